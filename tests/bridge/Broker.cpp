// SPDX-License-Identifier: MIT
#include "Broker.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvell::bridge::test {

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Broker::Broker(std::filesystem::path folder, BrokerOptions options)
    : folder_(std::move(folder)), options_(std::move(options)), port_(freeLoopbackPort()) {}

Broker::~Broker() {
    stop();
}

bool Broker::prepare() {
    const std::string dir = folder_.string();
    if (options_.tls) {
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(folder_ / "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        const bool made =
            run("cd '" + dir + "' && openssl req -x509 " + ec +
                " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Zarvell test CA'") &&
            run("cd '" + dir + "' && openssl req -x509 " + ec +
                " -keyout other-ca.key -out other-ca.crt -days 2 -subj '/CN=Another CA'") &&
            run("cd '" + dir + "' && openssl req " + ec +
                " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'") &&
            run("cd '" + dir +
                "' && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key "
                "-CAcreateserial -out server.crt -days 2 -extfile san.ext");
        if (!made)
            return false;
    }
    if (options_.passwords) {
        if (!run("mosquitto_passwd -c -b '" + dir + "/passwd' bridge secret") ||
            !run("mosquitto_passwd -b '" + dir + "/passwd' watcher watch"))
            return false;
    }
    std::filesystem::create_directories(folder_ / "store");
    return writeConfig();
}

bool Broker::writeConfig() {
    const std::string dir = folder_.string();
    std::ofstream conf(folder_ / "mosquitto.conf");
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "persistence true\npersistence_location " << dir << "/store/\n"
         << "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n"
         << "log_type information\n"
         << "allow_anonymous " << (options_.passwords ? "false" : "true") << "\n";
    if (::geteuid() == 0)
        conf << "user root\n";
    if (options_.passwords)
        conf << "password_file " << dir << "/passwd\n";
    conf << options_.moreConfig;
    if (options_.tls)
        conf << "cafile " << dir << "/ca.crt\ncertfile " << dir << "/server.crt\nkeyfile " << dir
             << "/server.key\n";
    return static_cast<bool>(conf);
}

bool Broker::start() {
    if (!prepared_ && !(prepared_ = prepare()))
        return false;
    // The port was free when it was picked, not always still: another test's server may have
    // taken it since. Before the first start the broker takes another one then; a restart keeps
    // its port, which its clients know.
    constexpr int kPortTries = 5;
    for (int tries = 1;; ++tries) {
        process_ = std::make_unique<Process>(
            "/usr/sbin/mosquitto",
            std::vector<std::string>{"-c", (folder_ / "mosquitto.conf").string()});
        if (process_->started() && process_->waitForLine(" running", std::chrono::seconds(10))) {
            started_ = true;
            return true;
        }
        if (started_ || tries == kPortTries ||
            process_->output().find("Address already in use") == std::string::npos)
            return false;
        (void)process_->wait();
        port_ = freeLoopbackPort();
        if (!writeConfig())
            return false;
    }
}

void Broker::stop() {
    if (!process_)
        return;
    process_->signal(SIGTERM);
    (void)process_->wait();
    process_.reset();
}

} // namespace zarvell::bridge::test
