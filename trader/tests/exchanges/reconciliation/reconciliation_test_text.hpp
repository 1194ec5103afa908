// One-line texts of order statuses and fills, so table tests compare a whole record at once.
#pragma once

#include <string>

#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/reconciliation/fill_parsing.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader::testing {

template <class T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return "-";
  if constexpr (std::is_same_v<T, Decimal>) {
    return value->to_string();
  } else if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else {
    return std::string(variant_name(*value));
  }
}

// "id sym status cid qty filled avg side action reduce pos [children]"
inline std::string status_text(const ExchangeOrderStatus& s) {
  std::string text = s.exchange_order_id + " " + s.symbol + " " + s.native_status + " " +
                     optional_text(s.client_order_id) + " " + s.quantity.to_string() + " " +
                     s.filled_quantity.to_string() + " " + optional_text(s.avg_price) + " " +
                     std::string(variant_name(s.side)) + " " + optional_text(s.position_action) + " " +
                     optional_text(s.reduce_only) + " " + optional_text(s.position_side);
  for (const std::string& child : s.child_order_ids) text += " " + child;
  return text;
}

// "trade order sym qty@price fee ccy ts side"
inline std::string fill_text(const ExchangeFill& f) {
  return f.trade_id + " " + f.order_id + " " + f.symbol + " " + f.quantity.to_string() + "@" +
         f.price.to_string() + " " + f.fee.to_string() + " " + f.fee_currency + " " +
         std::to_string(f.timestamp) + " " + std::string(variant_name(f.side)) +
         (f.client_order_id ? " cid=" + *f.client_order_id : "");
}

template <class T>
std::string outcome_text(const Result<T>& result, std::string (*render)(const T&)) {
  return result ? render(*result) : "error: " + result.error().to_string();
}

}  // namespace duru::trader::testing
