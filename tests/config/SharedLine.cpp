// SPDX-License-Identifier: MIT
#include "SharedLine.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace qelsdk::config::test {

namespace {

// A simulator only understands a client at its own rate, so the relay sets the rate on its end.
int openModuleTerminal(const zarvell::sim::Simulator& module) {
    const int fd = ::open(module.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + module.devicePath());
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    const speed_t speed = module.config().baud == 115200 ? B115200 : B9600;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

bool copyOnce(int from, const std::vector<int>& to) {
    unsigned char buffer[512];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    for (int fd : to)
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (put <= 0)
                break;
            done += put;
        }
    return true;
}

} // namespace

SharedLine::SharedLine(const std::vector<zarvell::sim::Config>& modules) {
    lineHold_ = ::open(line_.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (lineHold_ < 0)
        throw std::runtime_error("cannot open " + line_.path());
    for (const zarvell::sim::Config& config : modules) {
        auto module = std::make_unique<zarvell::sim::Simulator>(config);
        std::string error;
        if (!module->start(&error))
            throw std::runtime_error("simulator: " + error);
        moduleFds_.push_back(openModuleTerminal(*module));
        modules_.push_back(std::move(module));
    }
    if (pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { relay(); });
}

SharedLine::~SharedLine() {
    const char stop = 0;
    if (::write(wake_[1], &stop, 1) != 1)
        std::terminate();
    thread_.join();
    for (int fd : moduleFds_)
        ::close(fd);
    ::close(lineHold_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    for (auto& module : modules_)
        module->stop();
}

void SharedLine::relay() {
    const std::vector<int> toLine{line_.masterFd()};
    for (;;) {
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {line_.masterFd(), POLLIN, 0}};
        for (int fd : moduleFds_)
            watched.push_back({fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents != 0)
            return;
        if ((watched[1].revents & POLLIN) != 0)
            copyOnce(line_.masterFd(), moduleFds_);
        for (std::size_t i = 0; i < moduleFds_.size(); ++i)
            if ((watched[2 + i].revents & POLLIN) != 0)
                copyOnce(moduleFds_[i], toLine);
    }
}

} // namespace qelsdk::config::test
