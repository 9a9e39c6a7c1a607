// SPDX-License-Identifier: MIT
// An address another program listens on (a second gateway on the default address): the gateway
// ends and says where this line gets an address of its own.
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

using zarvell::io::test::runTool;

class HeldPort {
public:
    HeldPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            url_ = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~HeldPort() {
        if (fd_ >= 0)
            close(fd_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

TEST(Listen, AnAddressInUseSaysWhereThisLineGetsItsOwn) {
    const HeldPort held;
    ASSERT_FALSE(held.url().empty());
    const std::string inUse =
        held.url() + ": address already in use (another gateway or program listens there); ";
    const std::map<std::string, std::string> unit{
        {"ZARVELL_GATEWAY_OPTIONS_FILE", "/etc/default/zarvell-gateway-ttyUSB1"}};
    struct Case {
        const char* what;
        std::vector<std::string> addresses;
        std::map<std::string, std::string> env;
        std::string says;
    };
    const Case cases[] = {
        {"a unit's",
         {"--listen", held.url()},
         unit,
         inUse + "give this line its own LISTEN= in /etc/default/zarvell-gateway-ttyUSB1"},
        {"a unit's metrics",
         {"--listen", "tcp://127.0.0.1:0", "--metrics", held.url()},
         unit,
         inUse + "give this line its own --metrics in OPTIONS= in "
                 "/etc/default/zarvell-gateway-ttyUSB1"},
        // systemd reads EnvironmentFile= as a glob: a backslash quotes the character after it.
        {"a path-escaped unit's",
         {"--listen", held.url()},
         {{"ZARVELL_GATEWAY_OPTIONS_FILE",
           "/etc/default/zarvell-gateway-dev-serial-by\\x2did-usb\\x2dA-if00"}},
         inUse + "give this line its own LISTEN= in "
                 "/etc/default/zarvell-gateway-dev-serial-byx2did-usbx2dA-if00"},
        {"on the command line",
         {"--listen", held.url()},
         {},
         inUse + "give this gateway its own --listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--port", "/nonexistent/zarvell-gateway-test-port"};
        args.insert(args.end(), c.addresses.begin(), c.addresses.end());
        const auto run = runTool(args, c.env);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

} // namespace
