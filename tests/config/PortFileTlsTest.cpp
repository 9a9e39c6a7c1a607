// SPDX-License-Identifier: MIT
// An mbaps:// port's cert, key, ca and server-name: required together, only for mbaps://, paths
// taken from the port file's folder, the files there when the file is read and the key kept
// from other users; each mistake named with its place.
#include "ConfigTestSupport.h"

#include "profiles/PortFile.h"

#include <sys/stat.h>

namespace qelsdk::config::test {
namespace {

class PortFileTls : public IsolatedConfigTest {
protected:
    PortFileTls() {
        temp.write("pki/me.pem", "certificate");
        temp.write("pki/ca.pem", "ca");
        key_ = temp.write("pki/me.key", "key").string();
        chmod(key_.c_str(), 0600);
    }
    Result<PortFile> parse(const std::string& table) const {
        return PortFile::parse("[gw]\n" + table, (temp.path() / "ports.toml").string());
    }
    std::string key_;
};

constexpr const char* kFiles = "cert = \"pki/me.pem\"\nkey = \"pki/me.key\"\nca = \"pki/ca.pem\"\n";

TEST_F(PortFileTls, TakesTheFilesOfAnMbapsDeviceFromTheFilesFolder) {
    const auto file = parse(std::string("device = \"mbaps://gw.plant:8802\"\n") + kFiles +
                            "server-name = \"gateway-7.plant\"\n");
    ASSERT_TRUE(file) << file.error();
    const auto entry = file->lookup("gw");
    ASSERT_TRUE(entry && entry->tls);
    EXPECT_EQ(entry->tls->cert, (temp.path() / "pki/me.pem").string());
    EXPECT_EQ(entry->tls->key, key_);
    EXPECT_EQ(entry->tls->ca, (temp.path() / "pki/ca.pem").string());
    EXPECT_EQ(entry->tls->serverName, "gateway-7.plant");
    const auto plain = parse("device = \"mbaps://[fd00::7]\"\n" + std::string(kFiles));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->lookup("gw")->tls->serverName, std::nullopt) << "the URL's host is checked";
}

TEST_F(PortFileTls, RefusesEachMistakeWithItsPlace) {
    const struct {
        const char* what;
        std::string table;
        const char* message;
    } cases[] = {
        {"no key", "device = \"mbaps://gw\"\ncert = \"pki/me.pem\"\nca = \"pki/ca.pem\"\n",
         "ports.toml:1:1: [gw] needs key"},
        {"a missing file",
         "device = \"mbaps://gw\"\ncert = \"pki/me.pem\"\nkey = \"pki/me.key\"\nca = \"ca.pem\"\n",
         "ports.toml:5:6: [gw] ca /"},
        {"files for a plain device", "device = \"tcp://gw\"\ncert = \"pki/me.pem\"\n",
         "ports.toml:3:8: [gw] cert applies to an mbaps:// device"},
        {"a folder for a file",
         "device = \"mbaps://gw\"\ncert = \"pki\"\nkey = \"pki/me.key\"\nca = \"pki/ca.pem\"\n",
         "pki is not a file"},
        {"a bad server name",
         std::string("device = \"mbaps://gw\"\n") + kFiles + "server-name = \"gw plant\"\n",
         "[gw] server-name \"gw plant\" is not a host name"},
        {"no host", "device = \"mbaps://:802\"\n", "[gw] device \"mbaps://:802\": no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = parse(c.table);
        ASSERT_FALSE(file);
        EXPECT_NE(file.error().find(c.message), std::string::npos) << file.error();
    }
}

TEST_F(PortFileTls, RefusesAKeyOthersCanRead) {
    chmod(key_.c_str(), 0644);
    const auto file = parse(std::string("device = \"mbaps://gw\"\n") + kFiles);
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().find(":4:7: [gw] key " + key_ +
                                " can be read by other users; a private key must not be"),
              std::string::npos)
        << file.error();
}

} // namespace
} // namespace qelsdk::config::test
