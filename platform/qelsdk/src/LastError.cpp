// SPDX-License-Identifier: MIT
// qel_LastError: the C view of this thread's failure record. The message quotes what came from
// outside (a port file's text, a device's name), and callers print it to terminals: it is escaped
// as the library's own stderr line is, so that it cannot drive the terminal.
#include "qelsdk/Error.h"
#include "profiles/TerminalText.h"

#include <QELSDKError.h>

#include <string>

extern "C" const char* qel_LastError(void) {
    // Kept per thread, and made again only when the record changed, so that asking twice gives
    // the same text.
    thread_local std::string source;
    thread_local std::string escaped;
    const std::string& message = qelsdk::lastError().message;
    if (message != source) {
        source = message;
        escaped = qelsdk::terminalText(message);
    }
    return escaped.c_str();
}
