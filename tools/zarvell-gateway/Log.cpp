// SPDX-License-Identifier: MIT
#include "Log.h"

#include <qelsdk/Log.h>
#include <service/Log.h>

#include <string_view>

namespace gateway {

namespace {

// The library's own lines (a failed call, traced frames) go the same way from before main on: a
// write of theirs to a full standard error would hold the line's thread just as well.
[[maybe_unused]] const bool kLibraryLinesLogged = [] {
    qelsdk::setLogSink(
        [](std::string_view line) { service::log(service::Severity::Warning, line); });
    return true;
}();

} // namespace

void logLine(const std::string& text) {
    // Every line as it came, as before; the call sites that may flood choose a summary themselves.
    service::logEach(service::Severity::Info, text);
}

} // namespace gateway
