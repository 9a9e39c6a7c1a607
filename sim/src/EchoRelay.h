// SPDX-License-Identifier: MIT
// The echo of a two-wire line (RS-485 without echo suppression): the client hears every byte it
// sends. The relay sits between the pseudo-terminal and the request reader on its own thread, so
// bytes go back to the client as they arrive, also while the reader waits for the rest of a frame.
#ifndef DIOSIM_ECHO_RELAY_H
#define DIOSIM_ECHO_RELAY_H

#include <array>
#include <string>
#include <thread>

namespace zarvell::sim {

class EchoRelay {
public:
    EchoRelay() = default;
    ~EchoRelay();
    EchoRelay(const EchoRelay&) = delete;
    EchoRelay& operator=(const EchoRelay&) = delete;

    // line: the pseudo-terminal's controlling end (non-blocking); stopFd: readable once the relay
    // is to end (it is never read, so it stays readable for every thread waiting on it).
    bool start(int line, int stopFd, std::string* error);
    void join();

    int output() const { return pair_[1]; } // what came in, for the reader

private:
    void relay(int line, int stopFd);

    std::array<int, 2> pair_{-1, -1};
    std::thread thread_;
};

} // namespace zarvell::sim

#endif
