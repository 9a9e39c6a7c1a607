// SPDX-License-Identifier: MIT
#include "GatewayRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace zarvell::gateway::test {

namespace {

std::uint16_t portAtEnd(const std::string& line) {
    const auto colon = line.rfind(':');
    return colon == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
}

} // namespace

void GatewayRig::SetUp() {
    char folder[] = "/tmp/zarvell-gateway-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    link_ = folder_ + "/line";
}

void GatewayRig::TearDown() {
    gateway_.reset();
    if (sim_)
        sim_->stop();
    rmdir(folder_.c_str());
}

void GatewayRig::plugLine() {
    zarvell::sim::Config config;
    config.unit = kUnits.front();
    config.moreUnits.assign(kUnits.begin() + 1, kUnits.end());
    config.baud = kLineBaud;
    config.linkPath = link_;
    config.trace = [this](const std::string& line) {
        if (line.rfind("<- ", 0) != 0)
            return;
        std::lock_guard lock(orderMutex_);
        order_.push_back(static_cast<int>(std::strtol(line.c_str() + 3, nullptr, 16)));
    };
    sim_ = std::make_unique<zarvell::sim::Simulator>(config);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
}

void GatewayRig::unplugLine() {
    sim_->stop();
    sim_.reset();
}

void GatewayRig::startGateway(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--port",    link_,
                                  "--baud",    std::to_string(kLineBaud),
                                  "--listen",  "tcp://127.0.0.1:0",
                                  "--metrics", "tcp://127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    gateway_ = std::make_unique<zarvell::io::test::ToolProcess>(args);
    // The metrics address comes on standard error before the ready line.
    for (;;) {
        const auto line = gateway_->readErrLine();
        ASSERT_TRUE(line) << "the gateway ended before it listened";
        if (line->find("metrics on tcp://") != std::string::npos) {
            metricsPort_ = portAtEnd(line->substr(0, line->rfind("/metrics")));
            break;
        }
    }
    const auto ready = gateway_->readOutLine();
    ASSERT_TRUE(ready) << "no ready line";
    ASSERT_NE(ready->find(" on tcp://127.0.0.1:"), std::string::npos) << *ready;
    ready_ = *ready;
    port_ = portAtEnd(*ready);
    ASSERT_NE(port_, 0) << *ready;
}

std::vector<int> GatewayRig::lineOrder() const {
    std::lock_guard lock(orderMutex_);
    return order_;
}

bool GatewayRig::errorLineWith(const std::string& text) {
    while (const auto line = gateway_->readErrLine()) {
        if (line->find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string GatewayRig::httpGet(const std::string& path, bool wholeResponse) const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(metricsPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 10'000) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    if (wholeResponse)
        return response;
    const auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

std::string GatewayRig::metric(const std::string& name) const {
    std::istringstream lines(httpGet("/metrics"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + " ", 0) == 0)
            return line.substr(name.size() + 1);
    }
    return "(none)";
}

} // namespace zarvell::gateway::test
