// SPDX-License-Identifier: MIT
// The simulator's insides, shared by the files that each do one part of its work: the facade
// (Simulator.cpp: starting, stopping, the state the units answer from), serving the pseudo-terminal
// (TerminalServing.cpp), serving TCP clients (TcpServing.cpp) and writing replies at the line's
// pace (PacedWriting.cpp).
#ifndef DIOSIM_SIMULATOR_IMPL_H
#define DIOSIM_SIMULATOR_IMPL_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <diosim/ListenAddress.h>
#include <diosim/Simulator.h>

#include <protocol/LineTiming.h>
#include <profiles/Profile.h>

#include "EchoRelay.h"
#include "FaultInjector.h"
#include <protocol/Mbap.h>
#include "ModuleState.h"
#include "PseudoTerminal.h"
#include "RequestReader.h"
#include "TcpListener.h"

namespace zarvell::sim {

using Clock = std::chrono::steady_clock;

// " 01 03 ...", as traces show frames.
std::string hex(std::span<const std::uint8_t> bytes);
// Bytes that have come in on fd and not been read.
std::size_t pendingBytes(int fd);

struct Simulator::Impl {
    explicit Impl(Config c);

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
    bool stopping() const;
    // Waits without holding up stop(): false when stopping.
    bool waitUntil(Clock::time_point when) const;
    void serve();
    void closeAll();

    // The module's reply to unit id and PDU with the fault to apply, or nothing when none is due.
    std::optional<std::pair<std::vector<std::uint8_t>, FaultPlan>>
    respond(std::span<const std::uint8_t> request);

    // TerminalServing.cpp
    void serveTerminal();
    std::optional<std::string> clientLineMismatch() const;
    // false when the line or connection is gone
    bool takeRtuRequest(RequestReader& reader);
    void answer(std::span<const std::uint8_t> request, Clock::time_point firstByteAt);

    // TcpServing.cpp
    // What is kept of the client being served between its reads.
    struct TcpSession {
        std::optional<RequestReader> rtu; // RTU frames over the connection
        protocol::mbap::Reader mbap;
        Clock::time_point idleSince{};
    };
    enum class TcpWait { Stop, Interrupted, Idle, Ready };
    void serveTcp();
    // Waits on the listener, or on the client until its idle timeout; *events: the client's.
    TcpWait waitOnTcp(const TcpSession& session, short* events);
    void acceptClient(TcpSession& session);
    void serveClient(TcpSession& session, short events);
    void dropClient(TcpSession& session, const char* why);
    // false when the connection is gone
    bool takeMbapRequests(protocol::mbap::Reader& reader);
    void answerMbap(const protocol::mbap::Frame& request);

    // PacedWriting.cpp
    void send(const std::vector<std::uint8_t>& frame);
    // Sends a reply's last bytes and counts it as one step: whoever has seen the reply sees the
    // count, and whoever waits for the count finds the reply on the line.
    void writeLastAndCount(const std::uint8_t* data, std::size_t size);
    void writeToLine(const std::uint8_t* data, std::size_t size);
};

} // namespace zarvell::sim

#endif
