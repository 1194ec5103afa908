// Client order ID checks per venue.
#include "exchanges/venues/client_order_ids.hpp"

#include <string>

namespace duru::trader {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Limits count bytes, as the caller compares them with the size of the string view.
std::size_t max_length(Exchange exchange) {
  switch (exchange) {
    case Exchange::Okx:
      return 32;
    case Exchange::Gate:
      return 30;
    case Exchange::Binance:
    case Exchange::Bitget:
    case Exchange::Bybit:
      return 36;
  }
  // A value outside the listed venues gets length 0, so no ID passes the length check for it.
  return 0;
}

}  // namespace

Status validate_client_order_id(Exchange exchange, const BrokerCodes& codes, std::string_view client_order_id) {
  if (client_order_id.empty() || client_order_id.size() > max_length(exchange)) {
    return EngineError("invalid client order ID length");
  }
  const bool letters_and_digits_only = exchange == Exchange::Okx;
  for (const char c : client_order_id) {
    if (!is_ascii_alnum(c) && (letters_and_digits_only || (c != '_' && c != '-'))) {
      return EngineError("invalid client order ID characters");
    }
  }
  if (exchange == Exchange::Binance) {
    const std::string& prefix = codes.binance_client_order_id_prefix;
    // substr stops at the end of the ID, so an ID shorter than the prefix compares unequal instead
    // of throwing. An empty configured prefix lets any ID through this step.
    if (client_order_id.substr(0, prefix.size()) != prefix) {
      return EngineError("Binance client ID must retain " + prefix);
    }
  }
  // The size test refuses a bare "t-"; the shortest ID that passes has three bytes, such as "t-1".
  if (exchange == Exchange::Gate && (client_order_id.size() < 3 || client_order_id.substr(0, 2) != "t-")) {
    return EngineError("Gate client ID must begin t-");
  }
  return {};
}

}  // namespace duru::trader
