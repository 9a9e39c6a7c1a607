// SPDX-License-Identifier: MIT
#include "MetricsHttp.h"

namespace zarvell::gateway {

namespace {

std::string response(const char* status, const char* type, const std::string& body) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

} // namespace

std::optional<std::string> httpResponse(std::string_view received,
                                        const std::function<std::string()>& metrics) {
    const bool whole = received.find("\r\n\r\n") != std::string_view::npos ||
                       received.find("\n\n") != std::string_view::npos;
    if (!whole && received.size() < kMaxHttpHead)
        return std::nullopt;
    const std::string_view line = received.substr(0, received.find_first_of("\r\n"));
    const auto space = line.find(' ');
    const auto second = line.find(' ', space == std::string_view::npos ? space : space + 1);
    if (!whole || space == std::string_view::npos || second == std::string_view::npos)
        return response("400 Bad Request", "text/plain", "bad request\n");
    const std::string_view method = line.substr(0, space);
    const std::string_view target = line.substr(space + 1, second - space - 1);
    if (method != "GET" && method != "HEAD")
        return response("405 Method Not Allowed", "text/plain", "only GET\n");
    if (target != "/metrics" && !target.starts_with("/metrics?"))
        return response("404 Not Found", "text/plain", "see /metrics\n");
    std::string out = response("200 OK", "text/plain; version=0.0.4; charset=utf-8", metrics());
    if (method == "HEAD")
        out.resize(out.find("\r\n\r\n") + 4);
    return out;
}

} // namespace zarvell::gateway
