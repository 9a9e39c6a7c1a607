// SPDX-License-Identifier: MIT
// The system's words for an errno value ("No such file or directory"), for messages made on any
// thread: strerror() may hand back a buffer that another thread's call overwrites, and the
// standard library's error categories call it.
#ifndef POSIXIO_ERRNO_TEXT_H
#define POSIXIO_ERRNO_TEXT_H

#include <array>
#include <cstring>
#include <string>

namespace posixio {

namespace detail {

// strerror_r comes in two forms: GNU's returns the text (perhaps not in the buffer), POSIX's
// fills the buffer and returns 0.
inline std::string strerrorResult(const char* text, const char* /*buffer*/, int /*error*/) {
    return text;
}
inline std::string strerrorResult(int failed, const char* buffer, int error) {
    return failed == 0 ? std::string(buffer) : "Unknown error " + std::to_string(error);
}

} // namespace detail

inline std::string errnoText(int error) {
    std::array<char, 256> buffer{};
    return detail::strerrorResult(::strerror_r(error, buffer.data(), buffer.size()), buffer.data(),
                                  error);
}

} // namespace posixio

#endif
