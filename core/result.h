#pragma once
#include <string>
#include <utility>

// What an operation that can fail gives back: its value, or why it failed,
// in a sentence for the user. The one way the loaders, the tools and their
// writers report a failure (the core throws nothing). The message is the
// system's own text; the caller puts it where the user reads it.
template <typename Value>
struct Result {
    Value value{};
    std::string message;  // why it failed; empty when it went well
    bool failed = false;

    bool ok() const { return !failed; }
    explicit operator bool() const { return !failed; }
};

// The result of an operation that gives back nothing but its success.
struct Done {};
using Status = Result<Done>;

template <typename Value>
Result<Value> success(Value value) {
    return {std::move(value), {}, false};
}
inline Status success() { return {}; }

// A failure, which becomes a Result of any value type where it is returned.
struct Failure {
    std::string message;

    template <typename Value>
    operator Result<Value>() const& {
        return {Value{}, message, true};
    }
    template <typename Value>
    operator Result<Value>() && {
        return {Value{}, std::move(message), true};
    }
};
inline Failure failure(std::string message) { return {std::move(message)}; }

// The failure of `result`, handed on as a Result of another value type.
template <typename Value>
Failure failureOf(const Result<Value>& result) {
    return {result.message};
}
