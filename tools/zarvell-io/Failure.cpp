#include "Failure.h"

#include "qelsdk/Error.h"

#include <cstdio>

namespace zarvellio {

int reportLibraryFailure() {
    const qelsdk::Error& error = qelsdk::lastError();
    std::fprintf(stderr, "zarvell-io: %s\n", error.message.c_str());
    const bool usage = error.code == qelsdk::ErrorCode::InvalidConnectionString ||
                       error.code == qelsdk::ErrorCode::InvalidArgument;
    return usage ? 2 : 1;
}

qelsdk::LineSettings lineSettingsFor(const ToolOptions& options, int baud) {
    qelsdk::LineSettings line;
    line.port = options.port;
    line.baud = baud;
    line.parity = options.parity;
    line.dataBits = options.dataBits;
    line.stopBits = options.stopBits;
    return line;
}

} // namespace zarvellio
