// SPDX-License-Identifier: MIT
// The requests waiting for the line, one queue per client, and the answers coming back. The line
// takes them one at a time, round robin between the clients that have any waiting, so that a
// greedy client cannot starve another; a client's own requests keep their order. The network
// thread puts requests in and takes answers out; the line thread the other way round.
#ifndef ZARVELL_GATEWAY_REQUEST_QUEUE_H
#define ZARVELL_GATEWAY_REQUEST_QUEUE_H

#include <protocol/Mbap.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zarvell::gateway {

using ClientId = std::uint64_t;
// A request as a client sent it: transaction, unit and PDU.
using ClientRequest = protocol::mbap::Frame;

struct Job {
    ClientId client = 0;
    ClientRequest request;
};

struct Answer {
    ClientId client = 0;
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> pdu;
};

class RequestQueue {
public:
    // limit: how many requests of one client may be outstanding (waiting or on the line).
    explicit RequestQueue(int limit);
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // False when the client already has its limit outstanding.
    bool submit(Job job);
    // Forgets a client that has gone: its waiting requests are dropped (their units returned, to
    // be counted), an answer on its way is dropped when it comes.
    std::vector<std::uint8_t> forget(ClientId client);

    // The next request round robin, waiting until one comes, until passes, or interrupt() or
    // stop() is called.
    std::optional<Job> next(std::chrono::steady_clock::time_point until);
    // Makes the line's wait in next() end now (once), so that it sees news of its own.
    void interrupt();
    void answer(Answer answer);
    void stop();
    bool stopped();

    // Readable while answers wait to be taken; for the network thread's poll.
    int answerFd() const { return wake_; }
    std::vector<Answer> takeAnswers();
    bool hasAnswers();

private:
    const int limit_;
    int wake_ = -1; // an eventfd
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<ClientId, std::deque<Job>> waiting_;
    std::map<ClientId, int> outstanding_;
    ClientId lastServed_ = 0;
    std::vector<Answer> answers_;
    bool stopping_ = false;
    bool interrupted_ = false;
};

} // namespace zarvell::gateway

#endif
