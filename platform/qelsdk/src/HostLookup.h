// SPDX-License-Identifier: MIT
// A host name's lookup that ends by a deadline. getaddrinfo() waits for as long as the resolver's
// own timeouts and attempts say (seconds); it runs on a thread of its own here, which the caller
// stops waiting for at the deadline and which cleans up after itself whenever it ends.
#ifndef QELSDK_HOST_LOOKUP_H
#define QELSDK_HOST_LOOKUP_H

#include "Transport.h"

#include <memory>
#include <netdb.h>
#include <string>

namespace qelsdk::detail {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

struct HostLookupResult {
    AddressList addresses; // set on success
    int error = 0;         // getaddrinfo's EAI_* code; 0 on success or when the time ran out
    bool timedOut = false;
};

// Stream-socket addresses of host and port by the deadline.
HostLookupResult lookUpHost(const std::string& host, int port, Clock::time_point deadline);

// The resolver call, replaceable by tests that need one that does not answer.
using ResolverFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
void setResolverFunction(ResolverFunction resolver); // nullptr: getaddrinfo

} // namespace qelsdk::detail

#endif
