// SPDX-License-Identifier: MIT
#include "Failure.h"

#include "qelsdk/Error.h"
#include "profiles/TerminalText.h"

#include <cstdio>

namespace zarvell::io {

int reportLibraryFailure() {
    const qelsdk::Error& error = qelsdk::lastError();
    (void)std::fprintf(stderr, "zarvell-io: %s\n", qelsdk::terminalText(error.message).c_str());
    const bool usage = error.code == qelsdk::ErrorCode::InvalidConnectionString ||
                       error.code == qelsdk::ErrorCode::InvalidArgument;
    return usage ? 2 : 1;
}

int reportFailure(const std::string& reason) {
    (void)std::fprintf(stderr, "zarvell-io: %s\n", qelsdk::terminalText(reason).c_str());
    return 1;
}

} // namespace zarvell::io
