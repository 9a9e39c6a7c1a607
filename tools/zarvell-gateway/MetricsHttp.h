// SPDX-License-Identifier: MIT
// The answer to one plain HTTP request on the metrics address: /metrics in the Prometheus text
// format, anything else 404, a request that is not HTTP 400.
#ifndef ZARVELL_GATEWAY_METRICS_HTTP_H
#define ZARVELL_GATEWAY_METRICS_HTTP_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvell::gateway {

// The largest request head read before it is refused.
inline constexpr std::size_t kMaxHttpHead = 8192;

// nullopt while the request head has not come whole; then the whole response.
std::optional<std::string> httpResponse(std::string_view received,
                                        const std::function<std::string()>& metrics);

} // namespace zarvell::gateway

#endif
