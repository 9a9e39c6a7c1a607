// SPDX-License-Identifier: MIT
#include "SecureRig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zarvell::gateway::test {

namespace fs = std::filesystem;

std::string SecureRig::made_;

namespace {

std::uint16_t portAfter(const std::string& line, const std::string& scheme) {
    const auto at = line.find(scheme + "127.0.0.1:");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::uint16_t>(
        std::atoi(line.c_str() + at + scheme.size() + std::string("127.0.0.1:").size()));
}

} // namespace

void SecureRig::SetUpTestSuite() {
    char folder[] = "/tmp/zarvell-mbaps-certs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    made_ = folder;
    const std::string command =
        std::string("sh '") + ZARVELL_MAKE_CERTIFICATES + "' '" + made_ + "' >/dev/null";
    // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): the test's own script, once
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the certificates";
}

void SecureRig::TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(made_, ignored);
}

void SecureRig::SetUp() {
    GatewayRig::SetUp();
    char folder[] = "/tmp/zarvell-mbaps-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    files_ = folder;
    for (const auto& entry : fs::directory_iterator(made_))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), files_ + "/" + entry.path().filename().string());
}

void SecureRig::TearDown() {
    GatewayRig::TearDown();
    std::error_code ignored;
    fs::remove_all(files_, ignored);
}

void SecureRig::writeFile(const std::string& name, const std::string& text) const {
    const std::string path = file(name);
    const std::string temporary = path + ".new";
    std::ofstream(temporary) << text;
    fs::rename(temporary, path);
}

void SecureRig::copyFile(const std::string& from, const std::string& to) const {
    fs::copy_file(file(from), file(to), fs::copy_options::overwrite_existing);
}

std::vector<std::string> SecureRig::secureOptions() const {
    return {"--listen", "mbaps://127.0.0.1:0", "--cert",      file("gateway.pem"),
            "--key",    file("gateway.key"),   "--client-ca", file("ca.pem"),
            "--crl",    file("crl.pem"),       "--roles",     file("roles.toml")};
}

void SecureRig::startSecure(const std::string& roles, const std::vector<std::string>& extra) {
    writeFile("roles.toml", roles);
    plugLine();
    std::vector<std::string> options = secureOptions();
    options.insert(options.end(), extra.begin(), extra.end());
    startGateway(options);
    plainPort_ = portAfter(readyLine(), "tcp://");
    securePort_ = portAfter(readyLine(), "mbaps://");
    ASSERT_NE(plainPort_, 0) << readyLine();
    ASSERT_NE(securePort_, 0) << readyLine();
}

} // namespace zarvell::gateway::test
