// SPDX-License-Identifier: MIT
// A simulated digital I/O module: a Modbus RTU slave on a pseudo-terminal (or a Modbus server on
// TCP), answering with a module profile's map. Used by the dio-module-sim program and, in process,
// by tests that need a module on a real terminal device (with faults injected on demand).
//
// Each block of the map answers reads at its channel 0 through channel 31 (0 above the module's
// channel count; 32 bits, or two registers of 16 channels each), so one read may run from a latch
// block into the next; addresses outside all blocks are exception 2. Only DO channels below the DO
// channel count, and the clear address, take writes. Other unit ids get silence; broadcast writes
// are applied without a reply.
#ifndef DIOSIM_SIMULATOR_H
#define DIOSIM_SIMULATOR_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <protocol/LineSettings.h>

namespace zarvell::sim {

enum class InputMode {
    // DI follows DO, as on a test rig whose outputs are wired to its inputs; setInputs() holds
    // inputs at 1 on top (an input reads its output OR its bit), 0 releases them.
    Loopback,
    Fixed, // DI is what setInputs() last gave
};

struct Config {
    int unit = 1;
    // Further units on the same line, each with its own state and faults and the same options.
    std::vector<int> moreUnits;
    // The line's rate and character format; 9600 8N1 unless set.
    int baud = protocol::LineSettings{}.baud;
    char parity = protocol::LineSettings{}.parity;
    int dataBits = protocol::LineSettings{}.dataBits;
    int stopBits = protocol::LineSettings{}.stopBits;
    int diChannels = 8;
    int doChannels = 8;
    InputMode inputs = InputMode::Loopback;
    std::uint32_t fixedInputs = 0;
    bool pace = false;    // emulate wire time at the configured baud (RTU framings only)
    std::string linkPath; // when set, a symlink to the terminal device, removed on stop
    bool echo = false;    // every byte the client sends comes back to it, as on a two-wire line
    // When set, "tcp://ADDR:PORT" or "rtu+tcp://ADDR:PORT" (see ListenAddress.h): served over TCP,
    // one client at a time, instead of on a pseudo-terminal.
    std::string listen;
    // A TCP client that sends nothing for this long is dropped, so that a forgotten one cannot
    // keep the simulator from everyone else.
    std::chrono::milliseconds idleTimeout{60'000};
    // A module profile, by NAME or path, as qelsdk::config::loadProfile finds it; empty: the
    // built-in default map.
    std::string profile;
    // When set, called on the serving thread with one line per frame seen or sent ("<- 01 02 ...",
    // "-> 01 02 ...") and per request dropped, with the reason.
    std::function<void(const std::string&)> trace;
};

enum class Fault {
    None,
    NoReply,       // read the request, send nothing
    BadCrc,        // send the reply with its CRC corrupted
    OtherUnit,     // send the reply as unit (unit % kMaxUnit) + 1, the next one up
    Truncate,      // send the reply without its last bytes
    Delay,         // send the reply after delayMs
    TrailingBytes, // send the reply followed by extra bytes
};

// On Modbus TCP, which has no CRC, BadCrc corrupts the reply's last byte instead.
struct FaultPlan {
    Fault fault = Fault::None;
    int count = 1;   // how many of the next requests to this unit it applies to; -1: until cleared
    int delayMs = 0; // for Fault::Delay
    int bytes = 0;   // Truncate: how many to cut off, TrailingBytes: how many to add (0: 3)
};

class Simulator {
public:
    explicit Simulator(Config config);
    ~Simulator(); // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the pseudo-terminal (raw, its terminal end held open by the simulator so clients may
    // open and close it again and again) and makes the link, or listens on TCP; then starts
    // serving on its own thread.
    bool start(std::string* error);
    void stop();

    const std::string& devicePath() const; // e.g. "/dev/pts/7"; empty when listening on TCP
    std::uint16_t listenPort() const;      // the port bound when listening (also for port 0)
    std::string endpoint() const; // where clients find it: the device or the address listened on
    const Config& config() const;

    void setInputs(std::uint32_t bits); // drives DI as the input mode says, latching edges
    std::uint32_t inputs() const;
    std::uint32_t outputs() const;
    std::uint32_t latch(bool high, bool outputs) const; // high/low block, of DO (true) or DI
    void clearLatches();                                // as the clear coil does

    void injectFault(FaultPlan plan);       // replaces any plan in force
    std::uint64_t requestsAnswered() const; // replies sent (faulty ones included)
    std::uint64_t requestsReceived() const; // well-formed requests to this unit (broadcasts too)

    // The same for one of the units on the line (the first for an id it does not serve).
    void injectFault(int unit, FaultPlan plan);
    std::uint32_t outputs(int unit) const;
    std::uint64_t requestsReceived(int unit) const;
    bool waitForRequests(int unit, std::uint64_t count, int timeoutMs) const;

    // Waits until requestsReceived() reaches count, or timeoutMs passes; true if it got there.
    // For a test that must know a request was taken in which gets no reply (broadcast, NoReply).
    bool waitForRequests(std::uint64_t count, int timeoutMs) const;
    // The same for requestsAnswered(): e.g. until a late (Delay) reply has gone out.
    bool waitForAnswers(std::uint64_t count, int timeoutMs) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zarvell::sim

#endif
