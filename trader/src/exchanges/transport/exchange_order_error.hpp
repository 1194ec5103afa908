// The two ways a request that reached a venue can fail: the venue refused it, or nobody can tell whether it
// took effect.
//
// The difference decides what the broker may do next. A refusal is final and safe to report. An unknown
// outcome means the write may have happened; the broker must reconcile by the client order ID and never send
// the write again. Both travel inside the general error value as its message, written in one fixed display
// form, so any layer can pass them on unchanged and the broker can still recognise them with
// find_exchange_order_error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/error.hpp"

namespace duru::trader {

class ExchangeOrderError {
 public:
  struct OutcomeUnknown {
    std::string exchange;  // the venue's display name
    std::optional<std::string> client_order_id;
    std::string reason;
    friend bool operator==(const OutcomeUnknown&, const OutcomeUnknown&) = default;
  };
  struct Rejected {
    std::string exchange;
    std::string code;  // the venue's code, or "http_" and the status
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };

  ExchangeOrderError(OutcomeUnknown value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  ExchangeOrderError(Rejected value) : value_(std::move(value)) {}       // NOLINT

  const OutcomeUnknown* outcome_unknown() const { return std::get_if<OutcomeUnknown>(&value_); }
  const Rejected* rejected() const { return std::get_if<Rejected>(&value_); }

  // "<exchange> request outcome unknown (<reason>); reconcile client ID <Some("id") or None> before any
  // resubmission", or "<exchange> rejected request (code <code>)".
  std::string display() const;
  // The variant and its fields: OutcomeUnknown { exchange: "OKX", client_order_id: None, reason: "..." }.
  std::string debug() const;

  // The general error whose message is the display form.
  EngineError to_error() const { return EngineError(display()); }

  friend bool operator==(const ExchangeOrderError&, const ExchangeOrderError&) = default;

 private:
  std::variant<OutcomeUnknown, Rejected> value_;
};

// An optional text in the debug form messages show: None, or Some("text") with quotes and backslashes escaped.
std::string optional_debug(const std::optional<std::string>& value);

// The outcome error inside `error`: its own message or that of any cause in its chain, read back from the
// display form. Nothing for every other error.
std::optional<ExchangeOrderError> find_exchange_order_error(const EngineError& error);

}  // namespace duru::trader
