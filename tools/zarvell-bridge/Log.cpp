// SPDX-License-Identifier: MIT
#include "Log.h"

#include <qelsdk/ErrorLog.h>
#include <service/Log.h>

#include <string_view>
#include <system_error>

namespace zarvellbridge {

namespace {

// The library's own lines (a module's failed read, traced frames) go the same way from before
// main on: a write of theirs to a full standard error would hold a port's thread just as well.
[[maybe_unused]] const bool kLibraryLinesLogged = [] {
    qelsdk::setLogSink(
        [](std::string_view line) { service::log(service::Severity::Warning, line); });
    return true;
}();

} // namespace

void logLine(const std::string& text) {
    // A module or a broker that comes and goes says so once, then once a minute with a count.
    service::log(service::Severity::Info, text);
}

std::string errnoText(int error) {
    return std::system_category().message(error);
}

} // namespace zarvellbridge
