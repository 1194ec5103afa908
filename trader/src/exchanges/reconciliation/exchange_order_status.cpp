// Identity checks and status-word predicates of order lookups.
#include "exchanges/reconciliation/exchange_order_status.hpp"

#include <algorithm>
#include <array>

#include "exchanges/transport/exchange_order_error.hpp"
#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {

Status check_order_identity(const ExchangeOrderStatus& status,
                            const std::optional<std::string>& exchange_order_id,
                            const std::optional<std::string>& client_order_id,
                            std::string_view venue_symbol) {
  if (status.symbol != venue_symbol) return EngineError("order symbol mismatch");
  if (exchange_order_id && status.exchange_order_id != *exchange_order_id) {
    return EngineError("exchange order ID mismatch");
  }
  if (client_order_id && status.client_order_id != client_order_id)
    return EngineError("client order ID mismatch");
  return {};
}

namespace {

// A venue's own answer, by its display name and code. A code counts only from its own venue: another may use
// the same digits for something else.
struct VenueCode {
  std::string_view exchange;
  std::string_view code;
};

// The venues' documented "no such order" answers to an order lookup. An HTTP status without a venue code is
// none of them (a moved endpoint or a proxy answers 404 as well), and neither is OKX's 51400, a cancel's
// answer for an order "filled, canceled or does not exist".
constexpr std::array<VenueCode, 4> kNotFoundCodes = {{
    {"Binance", "-2013"},            // NO_SUCH_ORDER: "Order does not exist."
    {"OKX", "51603"},                // "Order does not exist."
    {"Bitget", "43025"},             // "Plan order does not exist."
    {"Gate.io", "ORDER_NOT_FOUND"},  // "Order not found."
}};

// Bitget's futures order detail without data: "The data of the order cannot be found".
constexpr VenueCode kBitgetNoOrderData = {"Bitget", "40109"};

bool is_refusal_with(const EngineError& error, const VenueCode* first, const VenueCode* last) {
  const std::optional<ExchangeOrderError> found = find_exchange_order_error(error);
  if (!found || found->rejected() == nullptr) return false;
  const ExchangeOrderError::Rejected& refusal = *found->rejected();
  return std::any_of(first, last, [&refusal](const VenueCode& known) {
    return refusal.exchange == known.exchange && refusal.code == known.code;
  });
}

}  // namespace

bool is_order_not_found(const EngineError& error) {
  return is_refusal_with(error, kNotFoundCodes.data(), kNotFoundCodes.data() + kNotFoundCodes.size());
}

bool is_order_absent(const EngineError& error) {
  static constexpr std::array<std::string_view, 4> kEmptyAnswers = {
      "order not found", "protection order not found", "strategy not found in retained history",
      "protection client ID not found in retained native history"};
  if (is_order_not_found(error) || is_refusal_with(error, &kBitgetNoOrderData, &kBitgetNoOrderData + 1)) {
    return true;
  }
  for (const EngineError* level = &error; level != nullptr; level = level->cause()) {
    for (const std::string_view answer : kEmptyAnswers) {
      if (level->message() == answer) return true;
    }
  }
  return false;
}

bool is_waiting_or_cancelled_status(std::string_view status) {
  static constexpr std::array<std::string_view, 6> kWords = {"new",     "live",     "open",
                                                             "pending", "canceled", "cancelled"};
  const std::string lower = ascii_lower(status);
  for (const std::string_view word : kWords) {
    if (lower == word) return true;
  }
  return false;
}

}  // namespace duru::trader
