// SPDX-License-Identifier: MIT
// A value, or the failure that says why there is none: the one result type of the profile readers
// and of the library's core. The failure type carries at least the message a user reads.
#ifndef QELSDK_CONFIG_RESULT_H
#define QELSDK_CONFIG_RESULT_H

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qelsdk {

template <class T, class E> class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

    const E& failure() const { return std::get<1>(state_); }
    const std::string& error() const { return failure().message; }

private:
    std::variant<T, E> state_;
};

// Done, or the failure.
template <class E> class Result<void, E> {
public:
    Result() = default;
    Result(E failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }

    const E& failure() const { return *failure_; }
    const std::string& error() const { return failure().message; }

private:
    std::optional<E> failure_;
};

namespace config {

// The reason, complete for a user to read: it names the file, the place in it and the key.
struct Failure {
    std::string message;
};

template <class T> using Result = qelsdk::Result<T, Failure>;

} // namespace config

} // namespace qelsdk

#endif
