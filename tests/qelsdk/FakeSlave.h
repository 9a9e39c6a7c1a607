// The far end of a socketpair, playing a module byte for byte: it reads each request frame,
// records it, and answers with the next scripted reply (an empty reply sends nothing).
#ifndef QELSDK_TESTS_FAKE_SLAVE_H
#define QELSDK_TESTS_FAKE_SLAVE_H

#include "ModbusFrame.h"

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qelsdk::test {

class FakeSlave {
public:
    FakeSlave();
    ~FakeSlave();
    FakeSlave(const FakeSlave&) = delete;
    FakeSlave& operator=(const FakeSlave&) = delete;

    int libraryFd() const { return libraryFd_; }
    void script(std::vector<Bytes> replies); // appended, sent verbatim
    std::vector<Bytes> requests() const;     // as received, CRC included

private:
    void serve();
    bool readExactly(std::uint8_t* into, std::size_t count);

    int libraryFd_ = -1;
    int slaveFd_ = -1;
    mutable std::mutex mutex_;
    std::deque<Bytes> replies_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

} // namespace qelsdk::test

#endif
