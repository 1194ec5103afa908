// Identity checks and status-word predicates of order lookups.
#include "exchanges/reconciliation/exchange_order_status.hpp"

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

bool is_order_not_found(const EngineError& error) {
  static constexpr std::array<std::string_view, 6> kNotFoundCodes = {"ORDER_NOT_FOUND", "http_404", "-2013",
                                                                     "51603",           "51400",    "43025"};
  const std::optional<ExchangeOrderError> found = find_exchange_order_error(error);
  if (!found || found->rejected() == nullptr) return false;
  for (const std::string_view code : kNotFoundCodes) {
    if (found->rejected()->code == code) return true;
  }
  return false;
}

bool is_order_absent(const EngineError& error) {
  static constexpr std::array<std::string_view, 4> kEmptyAnswers = {
      "order not found", "protection order not found", "strategy not found in retained history",
      "protection client ID not found in retained native history"};
  if (is_order_not_found(error)) return true;
  const std::optional<ExchangeOrderError> found = find_exchange_order_error(error);
  if (found && found->rejected() != nullptr && found->rejected()->exchange == "Bitget" &&
      found->rejected()->code == "40109") {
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
