// SPDX-License-Identifier: MIT
// The far end of a line, playing a module byte for byte: it reads each request frame, records it,
// and answers with the next scripted reply (an empty reply sends nothing). A reply may come in
// bursts, each after a pause and at a pace, as noise, another unit's frame or a module that
// trickles do on a line. The line is a socketpair, a descriptor the test keeps (a pseudo-terminal's
// master), or a TCP connection it accepts on 127.0.0.1, with RTU or Modbus TCP framing.
#ifndef QELSDK_TESTS_FAKE_SLAVE_H
#define QELSDK_TESTS_FAKE_SLAVE_H

#include "ModbusFrame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qelsdk::test {

struct Burst {
    Bytes bytes;
    std::chrono::microseconds pauseBefore{0};
    std::chrono::microseconds byteInterval{0}; // 0: all at once
};

enum class Wire {
    Rtu,
    Mbap, // a scripted reply is unit id and PDU; the slave puts the request's MBAP header on it
};

struct Echoing {
    bool on = false;      // every request comes back before the reply
    bool damaged = false; // with one byte changed
    // How long after the request the echo is whole, as a wire's carrying of it takes; 0: at once,
    // as on a pseudo-terminal.
    std::chrono::milliseconds after{0};
};

class FakeSlave {
public:
    FakeSlave();                                      // on a socketpair
    explicit FakeSlave(int borrowedFd, Echoing echo); // on a descriptor the test keeps
    explicit FakeSlave(Wire wire);                    // accepts one connection on 127.0.0.1
    int tcpPort() const { return tcpPort_; }
    ~FakeSlave();
    FakeSlave(const FakeSlave&) = delete;
    FakeSlave& operator=(const FakeSlave&) = delete;

    int libraryFd() const { return libraryFd_; }
    void script(std::vector<Bytes> replies);      // appended, each sent verbatim at once
    void scriptBursts(std::vector<Burst> bursts); // one reply made of bursts
    std::vector<Bytes> requests() const;          // as received, CRC included

    // Ends a reply in progress: its remaining bytes are not sent.
    void cutReply();
    std::size_t bytesSent() const { return sent_.load(); }

private:
    void serve();
    bool nextRequest(Bytes& request);
    bool readExactly(std::uint8_t* into, std::size_t count);
    void sendReply(const std::vector<Burst>& reply);
    bool pause(std::chrono::microseconds duration); // false once cut

    int libraryFd_ = -1;
    int slaveFd_ = -1;
    bool ownsSlaveFd_ = true;
    int listenFd_ = -1;
    int tcpPort_ = 0;
    Wire wire_ = Wire::Rtu;
    Echoing echo_;
    mutable std::mutex mutex_;
    std::condition_variable cut_;
    bool cutting_ = false;
    // Readable once the slave is to stop: a read of a borrowed terminal cannot be ended by
    // shutdown(), which only sockets take.
    int stopPipe_[2] = {-1, -1};
    std::deque<std::vector<Burst>> replies_;
    std::vector<Bytes> requests_;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

} // namespace qelsdk::test

#endif
