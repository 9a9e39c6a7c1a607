// The far end of a socketpair, playing a module byte for byte: it reads each request frame,
// records it, and answers with the next scripted reply (an empty reply sends nothing). A reply may
// come in bursts, each after a pause and at a pace, as noise, another unit's frame or a module
// that trickles do on a line.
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

class FakeSlave {
public:
    FakeSlave();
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
    bool readExactly(std::uint8_t* into, std::size_t count);
    void sendReply(const std::vector<Burst>& reply);
    bool pause(std::chrono::microseconds duration); // false once cut

    int libraryFd_ = -1;
    int slaveFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable cut_;
    bool cutting_ = false;
    std::deque<std::vector<Burst>> replies_;
    std::vector<Bytes> requests_;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

} // namespace qelsdk::test

#endif
