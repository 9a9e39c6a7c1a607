// SPDX-License-Identifier: MIT
// The library reaches the secure gateway through a port file's mbaps:// table (as the panel does
// through a COM alias, and zarvell-io and the bridge through a port name): it checks the gateway's
// certificate against the table's ca and the name, presents its own, and says each refusal in a
// technician's words. A connection made again resumes its session instead of a full handshake.
#include "SecureRig.h"

#include "TlsTransport.h"

#include <qelsdk/Session.h>

#include <QELSDK.h>

#include <cstdlib>

namespace zarvell::gateway::test {
namespace {

constexpr int kUnit = 2;
constexpr std::int32_t kAddress = MODULE_ADDRESS_FLAG | kUnit;

class SecureLibrary : public SecureRig {
protected:
    void SetUp() override {
        SecureRig::SetUp();
        startSecure();
        const std::string url = "mbaps://127.0.0.1:" + std::to_string(securePort_);
        auto table = [&](const std::string& name, const std::string& device,
                         const std::string& cert, const std::string& ca,
                         const std::string& more = "") {
            return "[" + name + "]\ndevice = \"" + device + "\"\ncert = \"" + cert +
                   ".pem\"\nkey = \"" + cert + ".key\"\nca = \"" + ca + "\"\n" + more;
        };
        // Relative paths: from the port file's folder.
        writeFile("ports.toml",
                  table("COM5", url, "operator", "ca.pem") +
                      table("gw-viewer", "mbaps://localhost:" + std::to_string(securePort_),
                            "viewer", "ca.pem") +
                      table("gw-other-ca", url, "operator", "otherca.pem") +
                      table("gw-stranger", url, "stranger", "ca.pem") +
                      table("gw-elsewhere", url, "operator", "ca.pem",
                            "server-name = \"plc.example\"\n"));
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before the test's first call, on its thread
        setenv("QELSDK_CONFIG", file("ports.toml").c_str(), 1);
        // The test presets point every COMn elsewhere, which wins over the port file's device.
        // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
        unsetenv("QELSDK_COM5");
        url_ = url;
    }

    std::string url_;
};

TEST_F(SecureLibrary, ReachesTheGatewayAndSaysEachRefusalInATechniciansWords) {
    struct Case {
        std::string port;
        bool write;
        const char* refusal; // nullptr: done
    };
    const Case cases[] = {
        {"COM5:", true, nullptr},
        {"COM5:", false, nullptr},
        {url_, false, nullptr}, // typed as it is: the table with that device lends its files
        {"gw-viewer", false, nullptr},
        {"gw-viewer", true, "role viewer may not write (exception 1)"},
        {"gw-other-ca", false, "the gateway's certificate is not signed by the CA in "},
        {"gw-stranger", false, "the gateway refused our certificate"},
        {"gw-elsewhere", false, "the gateway's certificate does not name plc.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port + (c.write ? " write" : " read"));
        qelsdk::LineSettings line;
        line.port = c.port;
        const auto session = qelsdk::Session::open(line);
        bool done = false;
        if (session)
            done = c.write ? session->module().writeDo(kAddress, 8, 0x5A)
                           : session->module().readDio(kAddress, 8, 8).has_value();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(done) << qelsdk::lastError().message;
        } else {
            EXPECT_FALSE(done);
            EXPECT_NE(qelsdk::lastError().message.find(c.refusal), std::string::npos)
                << qelsdk::lastError().message;
        }
    }
}

TEST_F(SecureLibrary, AnMbapsDeviceWithoutItsFilesOrMalformedIsRefusedBeforeConnecting) {
    const struct {
        const char* device;
        const char* refusal;
    } cases[] = {
        {"mbaps://127.0.0.1:1", "needs a certificate, its key and the gateway's CA"},
        {"mbaps://:802", "invalid network device \"mbaps://:802\": no host"},
        {"mbaps://127.0.0.1:0", "the port must be 1-65535"},
    };
    for (const auto& c : cases) {
        qelsdk::LineSettings line;
        line.port = c.device;
        EXPECT_FALSE(qelsdk::Session::open(line));
        EXPECT_EQ(qelsdk::lastError().code, qelsdk::ErrorCode::InvalidConnectionString);
        EXPECT_NE(qelsdk::lastError().message.find(c.refusal), std::string::npos)
            << qelsdk::lastError().message;
    }
}

TEST_F(SecureLibrary, AConnectionMadeAgainResumesTheSessionWithItsTicket) {
    const auto target = qelsdk::detail::parseNetworkTarget(url_);
    ASSERT_TRUE(target);
    const qelsdk::config::TlsFiles files{file("operator.pem"), file("operator.key"), file("ca.pem"),
                                         std::nullopt};
    auto soon = [] { return qelsdk::detail::Clock::now() + std::chrono::seconds(10); };
    auto opened = qelsdk::detail::TlsTransport::open(*target, files, soon());
    ASSERT_TRUE(opened) << opened.failure().message;
    auto& transport = **opened;
    EXPECT_EQ(transport.role(), "operator");
    auto exchange = [&] {
        const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, kUnit, 1, 0, 0, 0, 8};
        ASSERT_EQ(transport.write(request, soon()).bytes, sizeof request);
        std::uint8_t reply[10] = {};
        std::size_t got = 0;
        while (got < sizeof reply) {
            const auto read = transport.read(std::span(reply + got, sizeof reply - got), soon());
            ASSERT_FALSE(read.failed());
            ASSERT_GT(read.bytes, 0U);
            got += read.bytes;
        }
        EXPECT_EQ(reply[7], 1); // read coils, no exception
    };
    exchange(); // its reply brings the ticket
    EXPECT_FALSE(transport.resumed());
    transport.dropConnection();
    ASSERT_TRUE(transport.connect({transport.name(), 0}, soon()));
    EXPECT_TRUE(transport.resumed());
    exchange();
    EXPECT_EQ(metric("zarvell_gateway_tls_handshakes_total{kind=\"resumed\"}"), "1");
}

} // namespace
} // namespace zarvell::gateway::test
