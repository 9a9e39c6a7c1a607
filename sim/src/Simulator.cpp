// SPDX-License-Identifier: MIT
#include <system_error>
#include <diosim/Simulator.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <diosim/ListenAddress.h>

#include <protocol/BaudRates.h>
#include <protocol/Crc16.h>
#include <protocol/FunctionCodes.h>
#include <protocol/LineTiming.h>

#include "DeviceLink.h"
#include "EchoRelay.h"
#include "FaultInjector.h"
#include "MbapFrames.h"
#include "ModuleState.h"
#include "PseudoTerminal.h"
#include "RequestHandler.h"
#include "RequestReader.h"
#include "TcpListener.h"

namespace diosim {

namespace {

using Clock = std::chrono::steady_clock;
using qelsdk::config::Block;

int clampChannels(int n) {
    return std::clamp(n, 0, qelsdk::config::kMaxChannels);
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        std::array<char, 4> text{};
        (void)std::snprintf(text.data(), text.size(), " %02x", b);
        out += text.data();
    }
    return out;
}

protocol::LineSettings lineOf(const Config& c) {
    return {c.baud, c.parity, c.dataBits, c.stopBits};
}

std::size_t pendingBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

void discardPending(int fd) {
    std::array<std::uint8_t, 256> scrap{};
    while (pendingBytes(fd) > 0 && read(fd, scrap.data(), scrap.size()) > 0) {
    }
}

std::vector<int> unitsOf(const Config& c) {
    std::vector<int> units{c.unit};
    units.insert(units.end(), c.moreUnits.begin(), c.moreUnits.end());
    return units;
}

std::optional<std::string> configProblem(const Config& c) {
    for (const int unit : unitsOf(c)) {
        if (unit < protocol::kMinUnit || unit > protocol::kMaxUnit) {
            return "unit must be 1-247";
        }
    }
    if (!protocol::isStandardBaud(c.baud)) {
        return "unsupported baud rate " + std::to_string(c.baud);
    }
    if (!protocol::validParity(c.parity)) {
        return "parity must be N, E or O";
    }
    if (c.dataBits != 7 && c.dataBits != 8) {
        return "data bits must be 7 or 8";
    }
    if (c.stopBits != 1 && c.stopBits != 2) {
        return "stop bits must be 1 or 2";
    }
    if (!c.listen.empty()) {
        std::string why;
        if (!parseListenAddress(c.listen, &why)) {
            return "listen " + why;
        }
        if (!c.linkPath.empty() || c.echo) {
            return "a link and the echo are for the pseudo-terminal, not for listening on TCP";
        }
    }
    if (c.diChannels != clampChannels(c.diChannels) ||
        c.doChannels != clampChannels(c.doChannels)) {
        return "channel counts must be 0-32";
    }
    return std::nullopt;
}

} // namespace

struct Simulator::Impl {
    explicit Impl(Config c) : config(std::move(c)), timing(protocol::lineTiming(lineOf(config))) {
        for (const int id : unitsOf(config)) {
            units.try_emplace(id, ModuleState(clampChannels(config.diChannels),
                                              clampChannels(config.doChannels), config.inputs,
                                              config.fixedInputs));
        }
    }

    Config config;
    protocol::LineTiming timing;

    mutable std::mutex mutex;
    mutable std::condition_variable counted; // a request taken in or a reply sent
    // Every unit on the line has its own state and faults; the first is the one the plain
    // accessors mean.
    struct Unit {
        explicit Unit(ModuleState s) : state(s) {}
        ModuleState state;
        FaultInjector faults;
        std::uint64_t received = 0;
    };
    std::map<int, Unit> units;
    Unit& unit(int id) { return units.at(units.contains(id) ? id : config.unit); }
    const Unit& unit(int id) const { return units.at(units.contains(id) ? id : config.unit); }
    qelsdk::config::Profile profile = qelsdk::config::builtInDefaultProfile();
    std::uint64_t received = 0;
    std::uint64_t answered = 0;

    PseudoTerminal pty;
    std::string devicePath;
    bool linked = false;
    EchoRelay echo;
    std::optional<ListenAddress> listen;
    TcpListener listener;
    int client = -1;  // the TCP client being served
    int replyFd = -1; // where replies go: the terminal's controlling end or the client
    bool replyToSocket = false;
    bool sendFailed = false;         // a reply to the client could not be sent: it is dropped
    std::array<int, 2> wake{-1, -1}; // written once to stop the server thread
    std::thread server;
    Clock::time_point lastSendEnd{};

    void trace(const std::string& line) const {
        if (config.trace) {
            config.trace(line);
        }
    }
    bool stopping() const {
        pollfd p{wake[0], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    bool waitUntil(Clock::time_point when) const;
    void serve();
    void serveTerminal();
    void serveTcp();
    void dropClient(const char* why);
    // false when the line or connection is gone
    bool takeRtuRequest(RequestReader& reader);
    bool takeMbapRequests(MbapReader& reader);
    std::optional<std::string> clientLineMismatch() const;
    // The module's reply to unit id and PDU with the fault to apply, or nothing when none is due.
    std::optional<std::pair<std::vector<std::uint8_t>, FaultPlan>>
    respond(std::span<const std::uint8_t> request);
    void answer(std::span<const std::uint8_t> request, Clock::time_point firstByteAt);
    void answerMbap(const MbapRequest& request);
    void send(const std::vector<std::uint8_t>& frame);
    // Sends a reply's last bytes and counts it as one step: whoever has seen the reply sees the
    // count, and whoever waits for the count finds the reply on the line.
    void writeLastAndCount(const std::uint8_t* data, std::size_t size) {
        {
            std::lock_guard lock(mutex);
            ++answered;
            writeToLine(data, size);
        }
        counted.notify_all();
    }
    void writeToLine(const std::uint8_t* data, std::size_t size);
    void closeAll();
};

// Waits without holding up stop(): false when stopping.
bool Simulator::Impl::waitUntil(Clock::time_point when) const {
    for (;;) {
        const auto now = Clock::now();
        if (now >= when) {
            return !stopping();
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - now);
        timespec ts{static_cast<time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
        pollfd p{wake[0], POLLIN, 0};
        if (ppoll(&p, 1, &ts, nullptr) > 0) {
            return false;
        }
    }
}

void Simulator::Impl::serve() {
    if (listen) {
        serveTcp();
    } else {
        serveTerminal();
    }
}

// A pseudo-terminal's two ends share their settings, so the rate the client set is seen here. A
// client at another rate would be heard as noise on a wire: its frames are not understood. (Linux
// keeps no parity or character size on a pseudo-terminal, so only the rate can be compared.)
std::optional<std::string> Simulator::Impl::clientLineMismatch() const {
    const auto now = pty.currentSettings();
    if (!now || now->baud == config.baud) {
        return std::nullopt;
    }
    return "the client's line is at " + (now->baud > 0 ? std::to_string(now->baud) : "another") +
           " baud, the module's at " + std::to_string(config.baud);
}

void Simulator::Impl::serveTerminal() {
    // libmodbus takes the requests in; replies are built here so that faults can change them and
    // exceptions go out without the delay libmodbus's own replies would add.
    const int input = config.echo ? echo.output() : pty.controlFd();
    RequestReader reader(input, devicePath, lineOf(config), unitsOf(config));
    if (!reader.ready()) {
        trace(std::string("cannot serve: ") + modbus_strerror(errno));
        return;
    }
    for (;;) {
        std::array<pollfd, 2> fds{{{input, POLLIN, 0}, {wake[0], POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            trace(std::string("poll: ") + std::generic_category().message(errno));
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            // With our own descriptor on the device this does not happen; do not spin if it does.
            trace("line hung up");
            waitUntil(Clock::time_point::max());
            break;
        }
        if (const auto mismatch = clientLineMismatch()) {
            trace("   not understood: " + *mismatch);
            discardPending(input);
            continue;
        }
        takeRtuRequest(reader);
    }
}

bool Simulator::Impl::takeRtuRequest(RequestReader& reader) {
    const auto firstByteAt = Clock::now();
    const auto got = reader.read();
    switch (got.outcome) {
    case RequestReader::Outcome::Bad:
        if (got.error == ECONNRESET) {
            return false;
        }
        trace(std::string("   dropped: ") + modbus_strerror(got.error));
        break;
    case RequestReader::Outcome::OtherUnit:
        trace("   ignored: a request for unit " + std::to_string(got.unit));
        break;
    case RequestReader::Outcome::Request:
        trace("<-" + hex(got.frame));
        answer(got.frame.first(got.frame.size() - 2), firstByteAt);
        break;
    }
    return true;
}

void Simulator::Impl::serveTcp() {
    std::optional<RequestReader> rtu;
    MbapReader mbap;
    Clock::time_point idleSince{};
    for (;;) {
        const int waitingOn = client >= 0 ? client : listener.fd();
        // POLLRDHUP: a client that has closed its end is seen as gone even with requests of its
        // still queued here, which nobody would read the replies to.
        const short events = client >= 0 ? POLLIN | POLLRDHUP : POLLIN;
        std::array<pollfd, 2> fds{{{waitingOn, events, 0}, {wake[0], POLLIN, 0}}};
        int timeoutMs = -1;
        if (client >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                idleSince + config.idleTimeout - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            trace(std::string("poll: ") + std::generic_category().message(errno));
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        if (ready == 0) {
            dropClient("dropped: it sent nothing for the idle timeout");
            rtu.reset();
            continue;
        }
        if (client < 0) {
            client = listener.accept();
            if (client < 0) {
                continue;
            }
            trace("   client connected");
            replyFd = client;
            lastSendEnd = {};
            sendFailed = false;
            idleSince = Clock::now();
            mbap = MbapReader{};
            if (listen->framing == Framing::RtuOverTcp) {
                // libmodbus waits for bytes with select(), which cannot take a descriptor this
                // high.
                if (client >= FD_SETSIZE) {
                    dropClient("refused: too many descriptors open");
                    continue;
                }
                rtu.emplace(client, toString(*listen), lineOf(config), unitsOf(config));
                if (!rtu->ready()) {
                    dropClient("refused: cannot serve it");
                }
            }
            continue;
        }
        if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            dropClient(mbap.midFrame() ? "left in the middle of a frame" : "left");
            rtu.reset();
            continue;
        }
        idleSince = Clock::now();
        // Readable with nothing to read: the client has closed its end.
        const bool served = listen->framing == Framing::RtuOverTcp
                                ? pendingBytes(client) > 0 && takeRtuRequest(*rtu)
                                : takeMbapRequests(mbap);
        if (sendFailed) {
            // What it queued is dropped with the connection: the next client need not wait
            // for replies nobody takes.
            dropClient("dropped: it does not take its replies");
            rtu.reset();
        } else if (!served) {
            dropClient(mbap.midFrame() ? "left in the middle of a frame" : "left");
            rtu.reset();
        }
    }
    if (client >= 0) {
        dropClient("dropped: stopping");
    }
}

void Simulator::Impl::dropClient(const char* why) {
    trace(std::string("   client ") + why);
    close(client);
    client = -1;
    replyFd = -1;
}

bool Simulator::Impl::takeMbapRequests(MbapReader& reader) {
    std::array<std::uint8_t, 512> bytes{};
    const ssize_t n = read(client, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    reader.append(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
    MbapRequest request;
    for (;;) {
        switch (reader.next(&request)) {
        case MbapReader::Next::Incomplete:
            return true;
        case MbapReader::Next::Broken:
            trace("   not a Modbus TCP header: giving the connection up");
            return false;
        case MbapReader::Next::Request:
            answerMbap(request);
            if (sendFailed) {
                return false;
            }
            break;
        }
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

void Simulator::Impl::answerMbap(const MbapRequest& request) {
    const std::uint8_t unit = request.unitAndPdu[0];
    trace("<-" + hex(mbapFrame(request.transaction, request.unitAndPdu)));
    // 255 is how Modbus TCP addresses the device at the far end of the connection itself.
    constexpr std::uint8_t kThisDevice = 0xFF;
    if (!units.contains(unit) && unit != protocol::kBroadcastUnit && unit != kThisDevice) {
        trace("   ignored: a request for unit " + std::to_string(unit));
        return;
    }
    auto reply = respond(request.unitAndPdu);
    if (!reply) {
        return;
    }
    const auto frame =
        applyTcpFault(reply->second, mbapFrame(request.transaction, reply->first), unit);
    if (frame.empty()) {
        trace("   no reply (fault)");
        return;
    }
    if (reply->second.fault == Fault::Delay &&
        !waitUntil(Clock::now() + std::chrono::milliseconds(std::max(0, reply->second.delayMs)))) {
        return;
    }
    send(frame);
}

void Simulator::Impl::answer(std::span<const std::uint8_t> request, Clock::time_point firstByteAt) {
    auto reply = respond(request);
    if (!reply) {
        return;
    }
    const FaultPlan fault = reply->second;
    protocol::appendCrc(reply->first);
    const auto frame = applyFault(fault, std::move(reply->first), request[0]);
    if (frame.empty()) {
        trace("   no reply (fault)");
        return;
    }

    auto answerAt = Clock::now();
    if (config.pace) {
        // The request's bytes arrived together; on a line the last would come later, and the
        // module answers only after the silence that ends the frame.
        answerAt = firstByteAt + timing.bytes(request.size() + 2) + timing.frameGap;
    }
    if (lastSendEnd != Clock::time_point{}) {
        answerAt = std::max(answerAt, lastSendEnd + timing.frameGap);
    }
    if (fault.fault == Fault::Delay) {
        answerAt += std::chrono::milliseconds(std::max(0, fault.delayMs));
    }
    if (waitUntil(answerAt)) {
        send(frame);
    }
}

void Simulator::Impl::send(const std::vector<std::uint8_t>& frame) {
    trace("->" + hex(frame));
    if (!config.pace) {
        writeLastAndCount(frame.data(), frame.size());
        lastSendEnd = Clock::now();
        return;
    }
    // Each byte goes out when a line would have delivered it whole.
    const auto start = Clock::now();
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (!waitUntil(start + timing.bytes(i + 1))) {
            return;
        }
        if (i + 1 == frame.size()) {
            writeLastAndCount(&frame[i], 1);
        } else {
            writeToLine(&frame[i], 1);
        }
        if (sendFailed) {
            return;
        }
    }
    lastSendEnd = Clock::now();
}

void Simulator::Impl::writeToLine(const std::uint8_t* data, std::size_t size) {
    if (replyToSocket) {
        // A client that does not read its replies is not waited for, nor is one that has left.
        while (size > 0) {
            const ssize_t n = ::send(replyFd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                trace("   reply dropped: the client does not take it");
                sendFailed = true;
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return;
    }
    bool flushed = false;
    while (size > 0) {
        const ssize_t n = write(replyFd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && !flushed) {
            // Nobody has read what was sent before; on a line it would be gone by now.
            tcflush(pty.deviceFd(), TCIFLUSH);
            flushed = true;
        } else {
            trace("   reply dropped: the line does not take it");
            return;
        }
    }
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
        return failed(std::string("pipe: ") + std::generic_category().message(errno));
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
    if (impl_->pty.controlFd() >= FD_SETSIZE) {
        // libmodbus waits for bytes with select(), which cannot take a descriptor this high.
        return failed("too many descriptors open to serve a terminal");
    }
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

} // namespace diosim
