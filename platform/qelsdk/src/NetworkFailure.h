// SPDX-License-Identifier: MIT
// A failed exchange with a gateway said in the gateway's terms: a connection reset rather than a
// line gone away, and a silence that may be the gateway's rather than the module's.
#ifndef QELSDK_NETWORK_FAILURE_H
#define QELSDK_NETWORK_FAILURE_H

#include "ErrorRecord.h"

namespace qelsdk::detail {

// The failure of an exchange over a TCP connection, said in the gateway's terms.
Error explainNetworkFailure(const Where& where, Error error);

} // namespace qelsdk::detail

#endif
