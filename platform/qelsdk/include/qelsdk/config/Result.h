// SPDX-License-Identifier: MIT
// A value read from a configuration file, or the message that says why it could not be read.
#ifndef QELSDK_CONFIG_RESULT_H
#define QELSDK_CONFIG_RESULT_H

#include <string>
#include <utility>
#include <variant>

namespace qelsdk::config {

// The reason, complete for a user to read: it names the file, the place in it and the key.
struct Failure {
    std::string message;
};

template <class T> class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

    const std::string& error() const { return std::get<1>(state_).message; }

private:
    std::variant<T, Failure> state_;
};

} // namespace qelsdk::config

#endif
