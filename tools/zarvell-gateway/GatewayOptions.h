// SPDX-License-Identifier: MIT
// zarvell-gateway's command line.
#ifndef ZARVELL_GATEWAY_OPTIONS_H
#define ZARVELL_GATEWAY_OPTIONS_H

#include "LineWorker.h"
#include "NetAddress.h"
#include "Server.h"
#include "TlsContext.h"
#include "UnitHealth.h"

#include "qelsdk/ConnectionString.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvell::gateway {

struct GatewayOptions {
    qelsdk::LineSettings line;
    std::vector<ListenAddress> listen;
    std::optional<TlsFiles> tls; // with an mbaps:// listener
    std::optional<NetAddress> metrics;
    ServerPolicy server;
    LinePolicy linePolicy;
    HealthPolicy health;
    int queueLimit = 16; // outstanding requests per client
};

struct ParsedOptions {
    std::optional<GatewayOptions> options; // nullopt: exit with status (help, or a usage error)
    int status = 0;
    std::string text; // what to print: the help on stdout, or the error on stderr
};

ParsedOptions parseGatewayOptions(const std::vector<std::string>& args);

} // namespace zarvell::gateway

#endif
