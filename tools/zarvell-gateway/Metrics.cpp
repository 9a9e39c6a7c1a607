// SPDX-License-Identifier: MIT
#include "Metrics.h"

#include <cstdio>

namespace gateway {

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
    case UnitEvent::Exception:
        ++u.exceptions;
        break;
    case UnitEvent::Damaged:
        ++u.damaged;
        break;
    }
}

void Metrics::setAbsent(int unit, bool absent) {
    std::lock_guard lock(mutex_);
    units_[unit].absent = absent;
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
    perUnit("unit_absent", "gauge", "1 while the unit is taken as absent.",
            [](const Unit& u) { return u.absent ? 1 : 0; });
    single("line_up", "gauge", "1 while the line is open.", lineUp_ ? "1" : "0");
    single("line_reopens_total", "counter", "Times the line was opened again after it was lost.",
           std::to_string(reopens_));
    char busy[32];
    (void)std::snprintf(busy, sizeof busy, "%.6f", std::chrono::duration<double>(busy_).count());
    single("line_busy_seconds_total", "counter", "Time the line spent in exchanges.", busy);
    single("clients_connected", "gauge", "Modbus TCP clients connected.", std::to_string(clients_));
    single("clients_refused_total", "counter", "Connections refused (address or limit).",
           std::to_string(refused_));
    return out;
}

} // namespace gateway
