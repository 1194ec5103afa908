// Intent JSON and intent records.
#include "scheduler/intent_json.hpp"

#include <nlohmann/json.hpp>

#include "support/number_text.hpp"

namespace duru::trader {
namespace {

// Joins several lambdas into one callable whose overloads std::visit picks from by the body's
// type; the using line is needed so that the bases' call operators overload instead of being
// ambiguous.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Lets the template arguments be deduced from the lambdas, which an aggregate needs spelled out
// before C++20.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// An absent price is written as an explicit null, so the key is present either way and readers can
// tell a market entry by its null "limit".
nlohmann::json optional_price(const std::optional<double>& price) {
  return price ? nlohmann::json(shortest_decimal_text(*price)) : nlohmann::json();
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json();
}

nlohmann::json intent_body(const LiveIntentBody& body) {
  // There is no catch-all handler, so a new kind of intent fails to compile until it is given a
  // JSON form here.
  return std::visit(
      Overloaded{
          [](const LiveEntryIntent& e) {
            return nlohmann::json{{"kind", "entry"},
                                  {"direction", e.direction == TradeDirection::Long ? "long" : "short"},
                                  {"quantity", shortest_decimal_text(e.quantity)},
                                  {"limit", optional_price(e.limit)}};
          },
          [](const LiveCloseIntent& c) {
            return nlohmann::json{{"kind", "close"}, {"entry_id", optional_text(c.entry_id)}};
          },
          [](const LiveBracketIntent& b) {
            // A bracket's "entry_id" is plain text, unlike a close's, which may be null; either
            // price may be null.
            return nlohmann::json{{"kind", "bracket"},
                                  {"entry_id", b.entry_id},
                                  {"stop", optional_price(b.stop)},
                                  {"limit", optional_price(b.limit)}};
          },
          [](const LiveCancelIntent&) { return nlohmann::json{{"kind", "cancel"}}; },
          [](const LiveCancelAllIntent&) { return nlohmann::json{{"kind", "cancel_all"}}; },
      },
      body);
}

}  // namespace

nlohmann::json intent_to_json(const LiveIntent& intent) {
  // "duru_id" sits beside the body, not in it, which is why a cancel's body holds just its kind:
  // dispatch reads the id to cancel from this level.
  return nlohmann::json{{"intent_id", intent.intent_id},
                        {"duru_id", intent.duru_id},
                        {"timestamp", intent.timestamp},
                        {"body", intent_body(intent.body)}};
}

// "a1" and "i7" give "a1:i7"; the activation id keeps equal intent ids of two activations apart.
std::string intent_record_id(std::string_view activation_id, std::string_view intent_id) {
  return std::string(activation_id) + ":" + std::string(intent_id);
}

nlohmann::json intent_record(const nlohmann::json& instance_id, nlohmann::json intent) {
  return nlohmann::json{{"instance_id", instance_id}, {"intent", std::move(intent)}, {"status", "prepared"}};
}

}  // namespace duru::trader
