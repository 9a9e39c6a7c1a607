// SPDX-License-Identifier: MIT
// The simulator as its users see it: starting and stopping, and the state of its units, which the
// serving thread answers from.
#include <diosim/Simulator.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <protocol/FunctionCodes.h>

#include "ConfigChecks.h"

#include <posixio/ErrnoText.h>
#include "DeviceLink.h"
#include "RequestHandler.h"
#include "SimulatorImpl.h"

namespace zarvell::sim {

using qelsdk::config::Block;

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        std::array<char, 4> text{};
        (void)std::snprintf(text.data(), text.size(), " %02x", b);
        out += text.data();
    }
    return out;
}

Simulator::Impl::Impl(Config c)
    : config(std::move(c)), timing(protocol::lineTiming(lineOf(config))) {
    for (const int id : unitsOf(config)) {
        units.try_emplace(id, ModuleState(clampChannels(config.diChannels),
                                          clampChannels(config.doChannels), config.inputs,
                                          config.fixedInputs));
    }
}

void Simulator::Impl::serve() {
    if (listen) {
        serveTcp();
    } else {
        serveTerminal();
    }
}

std::optional<std::pair<std::vector<std::uint8_t>, FaultPlan>>
Simulator::Impl::respond(std::span<const std::uint8_t> request) {
    std::optional<std::vector<std::uint8_t>> reply;
    FaultPlan fault;
    {
        std::lock_guard lock(mutex);
        if (request[0] == protocol::kBroadcastUnit) {
            for (auto& [id, each] : units) {
                (void)answerRequest(each.state, profile, request);
                ++each.received;
            }
        } else {
            Unit& to = unit(request[0]);
            reply = answerRequest(to.state, profile, request);
            ++to.received;
            if (reply) {
                fault = to.faults.take();
            }
        }
        ++received;
    }
    counted.notify_all();
    if (!reply) {
        trace("   broadcast: no reply");
        return std::nullopt;
    }
    return std::make_pair(std::move(*reply), fault);
}

void Simulator::Impl::closeAll() {
    echo.join();
    listener.close();
    if (client >= 0) {
        close(client);
        client = -1;
    }
    if (linked) {
        removeDeviceLink(config.linkPath, devicePath);
        linked = false;
    }
    pty.close();
    for (int& fd : wake) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

Simulator::Simulator(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string* error) {
    auto failed = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        impl_->closeAll();
        return false;
    };
    if (impl_->server.joinable()) {
        return failed("already started");
    }
    if (auto problem = configProblem(impl_->config)) {
        return failed(*problem);
    }
    if (!impl_->config.profile.empty()) {
        auto loaded = qelsdk::config::loadProfile(impl_->config.profile);
        if (!loaded) {
            return failed("profile: " + loaded.error());
        }
        impl_->profile = std::move(*loaded);
    }
    std::string why;
    if (pipe2(impl_->wake.data(), O_CLOEXEC) != 0) {
        return failed(std::string("pipe: ") + posixio::errnoText(errno));
    }
    impl_->lastSendEnd = {};
    if (!impl_->config.listen.empty()) {
        impl_->listen = parseListenAddress(impl_->config.listen, nullptr);
        if (!impl_->listener.open(*impl_->listen, &why)) {
            return failed(why);
        }
        impl_->listen->port = impl_->listener.port();
        impl_->replyToSocket = true;
        impl_->server = std::thread([this] { impl_->serve(); });
        return true;
    }
    if (!impl_->pty.open(lineOf(impl_->config), &why)) {
        return failed(why);
    }
    impl_->devicePath = impl_->pty.devicePath();
    if (!impl_->config.linkPath.empty()) {
        if (!makeDeviceLink(impl_->config.linkPath, impl_->devicePath, &why)) {
            return failed(why);
        }
        impl_->linked = true;
    }
    impl_->replyFd = impl_->pty.controlFd();
    impl_->replyToSocket = false;
    if (impl_->config.echo && !impl_->echo.start(impl_->pty.controlFd(), impl_->wake[0], &why)) {
        return failed(why);
    }
    impl_->server = std::thread([this] { impl_->serve(); });
    return true;
}

void Simulator::stop() {
    if (impl_->server.joinable()) {
        const char byte = 1;
        while (write(impl_->wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
        impl_->server.join();
    }
    impl_->closeAll();
}

const std::string& Simulator::devicePath() const {
    return impl_->devicePath;
}
std::uint16_t Simulator::listenPort() const {
    return impl_->listen ? impl_->listen->port : 0;
}
std::string Simulator::endpoint() const {
    return impl_->listen ? toString(*impl_->listen) : impl_->devicePath;
}
const Config& Simulator::config() const {
    return impl_->config;
}

void Simulator::setInputs(std::uint32_t bits) {
    std::lock_guard lock(impl_->mutex);
    impl_->unit(impl_->config.unit).state.setInputs(bits);
}

std::uint32_t Simulator::inputs() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unit(impl_->config.unit).state.value(Block::Di);
}

std::uint32_t Simulator::outputs() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unit(impl_->config.unit).state.value(Block::Do);
}

std::uint32_t Simulator::latch(bool high, bool outputs) const {
    const Block block = high ? (outputs ? Block::DoHighLatch : Block::DiHighLatch)
                             : (outputs ? Block::DoLowLatch : Block::DiLowLatch);
    std::lock_guard lock(impl_->mutex);
    return impl_->unit(impl_->config.unit).state.value(block);
}

void Simulator::clearLatches() {
    std::lock_guard lock(impl_->mutex);
    impl_->unit(impl_->config.unit).state.clearLatches();
}

void Simulator::injectFault(FaultPlan plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->unit(impl_->config.unit).faults.set(plan);
}

void Simulator::injectFault(int unit, FaultPlan plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->unit(unit).faults.set(plan);
}

std::uint32_t Simulator::outputs(int unit) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unit(unit).state.value(Block::Do);
}

std::uint64_t Simulator::requestsReceived(int unit) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unit(unit).received;
}

bool Simulator::waitForRequests(int unit, std::uint64_t count, int timeoutMs) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->counted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->unit(unit).received >= count; });
}

std::uint64_t Simulator::requestsAnswered() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->answered;
}

std::uint64_t Simulator::requestsReceived() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool Simulator::waitForRequests(std::uint64_t count, int timeoutMs) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->counted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->received >= count; });
}

bool Simulator::waitForAnswers(std::uint64_t count, int timeoutMs) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->counted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->answered >= count; });
}

} // namespace zarvell::sim
