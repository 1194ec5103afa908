// Writing the outcome errors' display and debug forms, and reading the display form back.
#include "exchanges/transport/exchange_order_error.hpp"

#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {

namespace {

// Turns the two failure outcomes into text and recovers them from it. The writer `display` and the
// reader `parse_display` share the fragments below, so rewording one changes both together, while
// a change to the order of the parts must be made in each. An error travels as its display text;
// `find_exchange_order_error` walks the cause chain and parses each message until one fits. The
// quoting helpers form a pair too, so a client order ID with quotes or backslashes comes back
// unchanged.
constexpr std::string_view kUnknownMiddle = " request outcome unknown (";
constexpr std::string_view kUnknownClient = "); reconcile client ID ";
constexpr std::string_view kUnknownEnd = " before any resubmission";
constexpr std::string_view kRejectedMiddle = " rejected request (code ";

// A text as a quoted debug string: the quote and the backslash escaped, so the form reads back unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Undoes `debug_quoted`: strips the outer quotes and takes the character after a backslash as it
// stands. A bare quote inside means that function did not write the text, so nothing is returned.
// For example "a\"b" gives a"b, while "a\" fails because its backslash has nothing left to escape.
std::optional<std::string> unquoted(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (++i == text.size()) return std::nullopt;
    } else if (text[i] == '"') {
      return std::nullopt;
    }
    out.push_back(text[i]);
  }
  return out;
}

// A text shorter than the prefix gives a shorter `substr`, which compares unequal, so no length
// check is needed; `ends_with` needs one because its subtraction would wrap around.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<ExchangeOrderError> parse_display(std::string_view message) {
  // An outcome reads back only if its venue is in this list, so a new venue must be added here as
  // well.
  for (const Exchange exchange : {Exchange::Okx, Exchange::Binance, Exchange::Bitget, Exchange::Gate, Exchange::Bybit}) {
    const std::string venue = display_exchange_name(exchange);
    if (!starts_with(message, venue)) continue;
    const std::string_view rest = message.substr(venue.size());
    if (starts_with(rest, kRejectedMiddle) && ends_with(rest, ")")) {
      // The final 1 drops the closing parenthesis: "OKX rejected request (code http_400)" leaves
      // http_400.
      const std::string_view code = rest.substr(kRejectedMiddle.size(), rest.size() - kRejectedMiddle.size() - 1);
      return ExchangeOrderError(ExchangeOrderError::Rejected{venue, std::string(code)});
    }
    if (starts_with(rest, kUnknownMiddle) && ends_with(rest, kUnknownEnd)) {
      // Reasons are the transport's own fixed words, so the first separator after them is the real one.
      const std::string_view body = rest.substr(kUnknownMiddle.size(), rest.size() - kUnknownMiddle.size() -
                                                                            kUnknownEnd.size());
      const std::size_t split = body.find(kUnknownClient);
      if (split == std::string_view::npos) return std::nullopt;
      const std::string_view reason = body.substr(0, split);
      const std::string_view client = body.substr(split + kUnknownClient.size());
      std::optional<std::string> client_order_id;
      if (client != "None") {
        if (!starts_with(client, "Some(") || !ends_with(client, ")")) return std::nullopt;
        // "Some(" takes five characters and the closing parenthesis one: Some("ab") has 10
        // characters, and 10 - 6 leaves the four of "ab" with its quotes.
        client_order_id = unquoted(client.substr(5, client.size() - 6));
        if (!client_order_id) return std::nullopt;
      }
      return ExchangeOrderError(
          ExchangeOrderError::OutcomeUnknown{venue, std::move(client_order_id), std::string(reason)});
    }
  }
  return std::nullopt;
}

}  // namespace

std::string optional_debug(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_quoted(*value) + ")" : "None";
}

std::string ExchangeOrderError::display() const {
  if (const auto* unknown = outcome_unknown()) {
    return unknown->exchange + std::string(kUnknownMiddle) + unknown->reason + std::string(kUnknownClient) +
           optional_debug(unknown->client_order_id) + std::string(kUnknownEnd);
  }
  // With the unknown case handled above, the variant must hold `Rejected`; a third alternative
  // would make this `get` throw.
  const Rejected& refused = std::get<Rejected>(value_);
  return refused.exchange + std::string(kRejectedMiddle) + refused.code + ")";
}

std::string ExchangeOrderError::debug() const {
  if (const auto* unknown = outcome_unknown()) {
    return "OutcomeUnknown { exchange: " + debug_quoted(unknown->exchange) +
           ", client_order_id: " + optional_debug(unknown->client_order_id) +
           ", reason: " + debug_quoted(unknown->reason) + " }";
  }
  const Rejected& refused = std::get<Rejected>(value_);
  return "Rejected { exchange: " + debug_quoted(refused.exchange) + ", code: " + debug_quoted(refused.code) + " }";
}

std::optional<ExchangeOrderError> find_exchange_order_error(const EngineError& error) {
  // The search starts at the error itself, so the outermost match wins. A layer that puts words in
  // front of the message, rather than wrapping the error as a cause, hides the outcome from it.
  for (const EngineError* level = &error; level != nullptr; level = level->cause()) {
    if (auto found = parse_display(level->message())) return found;
  }
  return std::nullopt;
}

}  // namespace duru::trader
