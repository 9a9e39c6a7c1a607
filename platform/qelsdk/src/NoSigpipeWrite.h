// SPDX-License-Identifier: MIT
// Writing to a descriptor that may be a pipe or socket whose reader has gone (standard error piped
// into a program that has ended) without raising SIGPIPE, whose default action would end the
// program using the library.
#ifndef QELSDK_NO_SIGPIPE_WRITE_H
#define QELSDK_NO_SIGPIPE_WRITE_H

#include <string_view>

namespace qelsdk::detail {

// Writes all of text unless the descriptor fails; false then.
bool writeWithoutSigpipe(int fd, std::string_view text);

} // namespace qelsdk::detail

#endif
