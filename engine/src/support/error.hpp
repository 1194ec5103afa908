// The engine's one error value: a message with an optional wrapped cause, plus loop control for break/continue.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace duru {

// `break` and `continue` travel up to their loop as an error carrying one of these.
enum class LoopControl : unsigned char { None, Break, Continue };

class EngineError {
 public:
  explicit EngineError(std::string message) : message_(std::move(message)) {}

  static EngineError loop_control(LoopControl control) {
    EngineError e(control == LoopControl::Break ? "loop control Break" : "loop control Continue");
    e.loop_ = control;
    return e;
  }

  // A new error whose message is `context` and whose cause is this error.
  EngineError with_context(std::string context) const&;
  EngineError with_context(std::string context) &&;

  // This level's own message, without its causes.
  const std::string& message() const { return message_; }
  const EngineError* cause() const { return cause_.get(); }
  LoopControl loop() const { return loop_; }

  // The printed form: contexts outermost first, joined with ": ".
  std::string to_string() const;

  friend bool operator==(const EngineError& a, const EngineError& b) { return a.to_string() == b.to_string(); }

 private:
  std::string message_;
  std::shared_ptr<const EngineError> cause_;
  LoopControl loop_ = LoopControl::None;
};

// A value or an EngineError. A small expected-like type; callers must look at it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(EngineError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const EngineError& error() const& { return std::get<1>(v_); }
  EngineError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, EngineError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(EngineError error) : error_(std::make_unique<EngineError>(std::move(error))) {}  // NOLINT
  Result(const Result& o) : error_(o.error_ ? std::make_unique<EngineError>(*o.error_) : nullptr) {}
  Result(Result&&) noexcept = default;
  Result& operator=(const Result& o) {
    error_ = o.error_ ? std::make_unique<EngineError>(*o.error_) : nullptr;
    return *this;
  }
  Result& operator=(Result&&) noexcept = default;

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const EngineError& error() const& { return *error_; }
  EngineError&& error() && { return std::move(*error_); }

 private:
  std::unique_ptr<EngineError> error_;
};

using Status = Result<void>;

// Splits a text at a separator, yielding the pieces from left to right: the piece before the first
// separator, then each piece after one (empty where two separators meet); nothing after the last.
class SplitState {
 public:
  SplitState(std::string_view text, std::string_view separator) : text_(text), separator_(separator) {}
  friend bool split_next(SplitState& state, std::string_view& piece);

 private:
  std::string_view text_;
  std::string_view separator_;
  std::size_t position_ = 0;
  bool done_ = false;
};

bool split_next(SplitState& state, std::string_view& piece);

}  // namespace duru

// Propagates a failed Result out of the calling function; on success binds the value to `lhs`.
#define DURU_CONCAT_INNER(a, b) a##b
#define DURU_CONCAT(a, b) DURU_CONCAT_INNER(a, b)
#define DURU_TRY_ASSIGN(lhs, expr) DURU_TRY_ASSIGN_IMPL(DURU_CONCAT(duru_try_, __LINE__), lhs, expr)
#define DURU_TRY_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                         \
  if (!tmp) return std::move(tmp).error();   \
  lhs = std::move(tmp).value()
#define DURU_TRY(expr)                                                  \
  do {                                                                  \
    auto duru_try_status = (expr);                                      \
    if (!duru_try_status) return std::move(duru_try_status).error();    \
  } while (0)
