// SPDX-License-Identifier: MIT
// A device named as a network address: tcp://HOST[:PORT] (Modbus TCP, port 502 by default) or
// rtu+tcp://HOST:PORT (RTU frames over a TCP stream, as a serial device server in transparent mode
// carries them), or mbaps://HOST[:PORT] (Modbus TCP inside TLS, port 802 by default). An IPv6 host
// is written in brackets.
#ifndef QELSDK_NETWORK_TARGET_H
#define QELSDK_NETWORK_TARGET_H

#include "ErrorRecord.h"

#include <string>
#include <string_view>

namespace qelsdk::detail {

struct NetworkTarget {
    enum class Framing { Mbap, Rtu };
    Framing framing = Framing::Mbap;
    bool secure = false; // mbaps://
    std::string host;    // without brackets
    int port = 502;

    std::string name() const; // "HOST:PORT", "[::1]:502"
};

// True when device is meant as a network address (whether or not it is a valid one).
bool isNetworkDevice(std::string_view device);
bool isSecureDevice(std::string_view device);
// The target, or why the address is malformed.
Outcome<NetworkTarget> parseNetworkTarget(std::string_view device);

} // namespace qelsdk::detail

#endif
