// SPDX-License-Identifier: MIT
#include "TcpConnection.h"

#include "ErrorRecord.h"
#include "HostLookup.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qelsdk::detail {

namespace {

// Sorts the errno into three codes: a refusal becomes NoSuchPort, silence or no route becomes
// NoResponse, anything else IoError. The second text names the target and the first leaves it out.
Error failConnect(const std::string& name, int error) {
    const Where where{name, 0};
    switch (error) {
    case ECONNREFUSED:
        return failureWith(where, ErrorCode::NoSuchPort, "connection refused",
                           "connection refused by " + name);
    case ETIMEDOUT:
        return failureWith(where, ErrorCode::NoResponse, "no answer",
                           "no answer from " + name + " (connect timed out)");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return failureWith(where, ErrorCode::NoResponse,
                           "no answer (" + systemErrorText(error) + ")",
                           "no answer from " + name + " (" + systemErrorText(error) + ")");
    default:
        return failureWith(where, ErrorCode::IoError, "cannot connect: " + systemErrorText(error),
                           "cannot connect to " + name + ": " + systemErrorText(error));
    }
}

// One address: 0 when connected, else the errno that ended the attempt.
int connectOne(int fd, const addrinfo& address, Clock::time_point deadline) {
    // The socket is non-blocking, so EINPROGRESS means the attempt goes on in the background;
    // other errors end it here.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        // Rounding up turns a remainder of 0.4 ms into a poll of 1 ms; rounded down, it would be 0
        // and end the attempt early. Working it out on each pass keeps an interrupted poll from
        // extending the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        // A writable socket only shows that the attempt is over. SO_ERROR tells how: 0 when
        // connected, otherwise an errno such as ECONNREFUSED.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        return error;
    }
}

} // namespace

Outcome<std::unique_ptr<TcpConnection>> TcpConnection::open(const NetworkTarget& target,
                                                            Clock::time_point deadline) {
    const std::string name = target.name();
    const HostLookupResult lookup = lookUpHost(target.host, target.port, deadline);
    if (lookup.timedOut) {
        return failureWith(
            Where{name, 0}, ErrorCode::NoResponse, "no answer from the resolver for " + target.host,
            "no answer from the resolver for " + target.host + " (looking up " + name + ")");
    }
    if (lookup.error != 0) {
        const std::string why = gai_strerror(lookup.error);
        return failureWith(Where{name, 0}, ErrorCode::NoSuchPort, "unknown host: " + why,
                           "unknown host " + target.host + " (" + why + ")");
    }
    // Stands only if the lookup yields an empty list, which is then reported as no answer.
    int lastError = ETIMEDOUT;
    for (const addrinfo* address = lookup.addresses.get(); address; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                   address->ai_protocol);
        if (fd < 0) {
            // One address whose socket cannot be made does not rule out the next.
            lastError = errno;
            continue;
        }
        lastError = connectOne(fd, *address, deadline);
        if (lastError == 0) {
            // A request is one small segment: send it now, not after the last one's ACK.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // From here the connection owns the descriptor and its destructor closes it.
            return std::unique_ptr<TcpConnection>(new TcpConnection(fd, name));
        }
        ::close(fd);
        // The addresses share one deadline, so after a timeout the next would have no time left to
        // wait. Other errors move on to the next address, and the last one is what gets reported.
        if (lastError == ETIMEDOUT)
            break;
    }
    return failConnect(name, lastError);
}

TcpConnection::~TcpConnection() {
    ::close(fd_);
}

} // namespace qelsdk::detail
