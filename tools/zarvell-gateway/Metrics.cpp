// SPDX-License-Identifier: MIT
#include "Metrics.h"

#include <cstdio>

namespace zarvell::gateway {

namespace {

// A label value as the text format writes it: backslash, quote and newline escaped.
std::string labelValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

const char* reasonLabel(DropReason reason) {
    switch (reason) {
    case DropReason::NotModbus:
        return "not_modbus";
    case DropReason::Stalled:
        return "stalled";
    case DropReason::Idle:
        return "idle";
    case DropReason::MadeRoom:
        return "made_room";
    case DropReason::SlowReader:
        return "slow_reader";
    case DropReason::WriteFailed:
        return "write_failed";
    }
    return "other";
}

} // namespace

void Metrics::count(int unit, UnitEvent event) {
    std::lock_guard lock(mutex_);
    Unit& u = units_[unit];
    switch (event) {
    case UnitEvent::Request:
        ++u.requests;
        break;
    case UnitEvent::Reply:
        ++u.replies;
        break;
    case UnitEvent::NoReply:
        ++u.noReplies;
        break;
    case UnitEvent::Damaged:
        ++u.damaged;
        break;
    case UnitEvent::Broadcast:
        ++u.broadcasts;
        break;
    case UnitEvent::Dropped:
        ++u.dropped;
        break;
    case UnitEvent::Exception:
        ++u.exceptions;
        break;
    }
}

void Metrics::countAnswered(int unit, std::uint8_t code) {
    std::lock_guard lock(mutex_);
    ++units_[unit].answered[code];
}

void Metrics::setAbsent(int unit, bool absent) {
    std::lock_guard lock(mutex_);
    units_[unit].absent = absent;
}

void Metrics::clearAbsent() {
    std::lock_guard lock(mutex_);
    for (auto& [unit, u] : units_)
        u.absent = false;
}

void Metrics::setLineUp(bool up) {
    std::lock_guard lock(mutex_);
    lineUp_ = up;
}

void Metrics::countReopen() {
    std::lock_guard lock(mutex_);
    ++reopens_;
}

void Metrics::addBusy(std::chrono::nanoseconds time) {
    std::lock_guard lock(mutex_);
    busy_ += time;
}

void Metrics::setClients(int connected) {
    std::lock_guard lock(mutex_);
    clients_ = connected;
}

void Metrics::countRefused() {
    std::lock_guard lock(mutex_);
    ++refused_;
}

void Metrics::countDropped(DropReason reason) {
    std::lock_guard lock(mutex_);
    ++dropped_[reason];
}

void Metrics::countHandshake(bool resumed) {
    std::lock_guard lock(mutex_);
    ++(resumed ? resumedHandshakes_ : fullHandshakes_);
}

void Metrics::countTlsRefused(const std::string& reason) {
    std::lock_guard lock(mutex_);
    ++tlsRefused_[reason];
}

void Metrics::countRoleRequest(const std::string& role) {
    std::lock_guard lock(mutex_);
    ++roles_[role].requests;
}

void Metrics::countRoleRefused(const std::string& role) {
    std::lock_guard lock(mutex_);
    ++roles_[role].refused;
}

void Metrics::setExtra(std::function<std::string()> extra) {
    std::lock_guard lock(mutex_);
    extra_ = std::move(extra);
}

std::string Metrics::render() const {
    std::lock_guard lock(mutex_);
    std::string out;
    auto family = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP zarvell_gateway_") + name + " " + help +
               "\n# TYPE zarvell_gateway_" + name + " " + type + "\n";
    };
    auto perUnit = [&](const char* name, const char* type, const char* help, auto value) {
        family(name, type, help);
        for (const auto& [unit, u] : units_)
            out += std::string("zarvell_gateway_") + name + "{unit=\"" + std::to_string(unit) +
                   "\"} " + std::to_string(value(u)) + "\n";
    };
    auto single = [&](const char* name, const char* type, const char* help,
                      const std::string& value) {
        family(name, type, help);
        out += std::string("zarvell_gateway_") + name + " " + value + "\n";
    };
    perUnit("unit_requests_total", "counter", "Requests from clients to the unit.",
            [](const Unit& u) { return u.requests; });
    perUnit("unit_replies_total", "counter", "Replies of the unit (exceptions included).",
            [](const Unit& u) { return u.replies; });
    perUnit("unit_no_replies_total", "counter", "Exchanges with no reply by their deadline.",
            [](const Unit& u) { return u.noReplies; });
    perUnit("unit_exceptions_total", "counter", "Exception replies of the unit.",
            [](const Unit& u) { return u.exceptions; });
    perUnit("unit_damaged_replies_total", "counter",
            "Exchanges that got a damaged reply (CRC, truncated, noise).",
            [](const Unit& u) { return u.damaged; });
    perUnit("unit_broadcasts_total", "counter", "Broadcast writes sent (unit 0).",
            [](const Unit& u) { return u.broadcasts; });
    perUnit("unit_requests_dropped_total", "counter",
            "Requests whose client left before they reached the line.",
            [](const Unit& u) { return u.dropped; });
    family("unit_gateway_answers_total", "counter",
           "Requests the gateway answered itself with an exception, without the line.");
    for (const auto& [unit, u] : units_)
        for (const auto& [code, n] : u.answered)
            out += "zarvell_gateway_unit_gateway_answers_total{unit=\"" + std::to_string(unit) +
                   "\",exception=\"" + std::to_string(code) + "\"} " + std::to_string(n) + "\n";
    perUnit("unit_absent", "gauge", "1 while the unit is taken as absent.",
            [](const Unit& u) { return u.absent ? 1 : 0; });
    single("line_up", "gauge", "1 while the line is open.", lineUp_ ? "1" : "0");
    single("line_reopens_total", "counter", "Times the line was opened again after it was lost.",
           std::to_string(reopens_));
    char busy[32];
    (void)std::snprintf(busy, sizeof busy, "%.6f", std::chrono::duration<double>(busy_).count());
    single("line_busy_seconds_total", "counter", "Time the line spent in exchanges.", busy);
    single("clients_connected", "gauge", "Modbus TCP clients connected.", std::to_string(clients_));
    single("clients_refused_total", "counter",
           "Connections refused (address, limit, or no descriptor left).",
           std::to_string(refused_));
    family("clients_dropped_total", "counter", "Connections the gateway closed, by why.");
    for (const DropReason reason :
         {DropReason::NotModbus, DropReason::Stalled, DropReason::Idle, DropReason::MadeRoom,
          DropReason::SlowReader, DropReason::WriteFailed}) {
        const auto it = dropped_.find(reason);
        out += std::string("zarvell_gateway_clients_dropped_total{reason=\"") +
               reasonLabel(reason) + "\"} " +
               std::to_string(it == dropped_.end() ? 0 : it->second) + "\n";
    }
    family("tls_handshakes_total", "counter",
           "TLS handshakes completed on secure listeners: full, or resumed with a ticket.");
    out += "zarvell_gateway_tls_handshakes_total{kind=\"full\"} " +
           std::to_string(fullHandshakes_) + "\n";
    out += "zarvell_gateway_tls_handshakes_total{kind=\"resumed\"} " +
           std::to_string(resumedHandshakes_) + "\n";
    family("tls_refused_total", "counter", "Secure connections refused in the handshake, by why.");
    for (const auto& [reason, n] : tlsRefused_)
        out += "zarvell_gateway_tls_refused_total{reason=\"" + labelValue(reason) + "\"} " +
               std::to_string(n) + "\n";
    family("role_requests_total", "counter", "Requests from secure clients, by role.");
    for (const auto& [role, n] : roles_)
        out += "zarvell_gateway_role_requests_total{role=\"" + labelValue(role) + "\"} " +
               std::to_string(n.requests) + "\n";
    family("role_requests_refused_total", "counter",
           "Requests outside the role's rights, answered with exception 1, by role.");
    for (const auto& [role, n] : roles_)
        out += "zarvell_gateway_role_requests_refused_total{role=\"" + labelValue(role) + "\"} " +
               std::to_string(n.refused) + "\n";
    if (extra_)
        out += extra_();
    return out;
}

} // namespace zarvell::gateway
