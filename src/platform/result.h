// Errors are values with a display text; nothing here throws across the API.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

enum class ErrorKind {
  WindowLabelTaken,   // "a window with label `X` already exists"
  WebviewLabelTaken,  // "a webview with label `X` already exists"
  FailedToSend,       // the event loop no longer takes messages
  WindowNotFound,
  InvalidArgument,
  Io,
  Image,
  Runtime,
  Unsupported,
  Other,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string text;

  const std::string& display() const { return text; }

  static Error label_taken(const std::string& label) {
    return {ErrorKind::WindowLabelTaken, "a window with label `" + label + "` already exists"};
  }
  static Error webview_label_taken(const std::string& label) {
    return {ErrorKind::WebviewLabelTaken, "a webview with label `" + label + "` already exists"};
  }
  static Error failed_to_send() {
    return {ErrorKind::FailedToSend, "runtime error: failed to send message to the webview"};
  }
  static Error other(std::string text) { return {ErrorKind::Other, std::move(text)}; }
};

// Dropping one unread would lose the error: a call made only for its effect says so with (void).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace platform
