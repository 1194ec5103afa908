// Leg outcomes written as one level of an error's context and read back from it.
#include "exchanges/orders/protection_legs.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/transport/exchange_order_error.hpp"

namespace duru::trader {

namespace {

// Writes the outcomes of both legs as one line of error context and finds that line again in an
// error's chain. with_protection_legs adds the line as a level of its own; find_protection_legs
// and protection_leg_error recognise it by running parse_legs on each message from the outermost
// inwards. Writer and parser share the constants below, but the words for refused, unknown and not
// sent are spelled in both parse_leg and protection_leg_text and must change together.
constexpr std::string_view kLegsStart = "protection legs (take_profit ";
constexpr std::string_view kLegsMiddle = ", stop_loss ";
constexpr std::string_view kLegsEnd = ")";
constexpr std::string_view kPlaced = "placed:";
constexpr std::string_view kAbsent = "none";

std::string leg_form(const std::optional<ProtectionLegOutcome>& outcome) {
  return outcome ? protection_leg_text(*outcome) : std::string(kAbsent);
}

// One leg's text back to its outcome; the outer optional is empty for a text that is no outcome at all.
std::optional<std::optional<ProtectionLegOutcome>> parse_leg(std::string_view text) {
  using Kind = ProtectionLegOutcome::Kind;
  // The inner type is spelled out because a bare nullopt would empty the outer optional and turn a
  // leg that was not asked for into unreadable text.
  if (text == kAbsent) return std::optional<ProtectionLegOutcome>();
  if (text == "refused") return std::optional<ProtectionLegOutcome>(ProtectionLegOutcome{Kind::Refused, ""});
  if (text == "unknown") return std::optional<ProtectionLegOutcome>(ProtectionLegOutcome{Kind::Unknown, ""});
  if (text == "not_sent") return std::optional<ProtectionLegOutcome>(ProtectionLegOutcome{Kind::NotSent, ""});
  // Only the first prefix is cut, so "placed:algo:77" yields the ID "algo:77". A prefix with no ID
  // after it is no outcome.
  if (text.starts_with(kPlaced) && text.size() > kPlaced.size()) {
    return std::optional<ProtectionLegOutcome>(
        ProtectionLegOutcome{Kind::Placed, std::string(text.substr(kPlaced.size()))});
  }
  return std::nullopt;
}

// Placed IDs hold neither spaces nor commas, so the first separator is the real one.
std::optional<ProtectionLegOutcomes> parse_legs(std::string_view message) {
  if (!message.starts_with(kLegsStart) || !message.ends_with(kLegsEnd)) return std::nullopt;
  // The start text ends in a space and the end text is a bracket, so the two cannot overlap in a
  // short message and this length cannot wrap below zero.
  const std::string_view body =
      message.substr(kLegsStart.size(), message.size() - kLegsStart.size() - kLegsEnd.size());
  const std::size_t split = body.find(kLegsMiddle);
  if (split == std::string_view::npos) return std::nullopt;
  const auto take_profit = parse_leg(body.substr(0, split));
  const auto stop_loss = parse_leg(body.substr(split + kLegsMiddle.size()));
  if (!take_profit || !stop_loss) return std::nullopt;
  return ProtectionLegOutcomes{*take_profit, *stop_loss};
}

}  // namespace

ProtectionLegOutcome failed_leg_outcome(const EngineError& error) {
  const std::optional<ExchangeOrderError> outcome = find_exchange_order_error(error);
  // An error with no exchange order error in its chain falls through to refused, so doubt about a
  // sent request must arrive as an unknown outcome.
  if (outcome && outcome->outcome_unknown()) return {ProtectionLegOutcome::Kind::Unknown, ""};
  return {ProtectionLegOutcome::Kind::Refused, ""};
}

EngineError with_protection_legs(EngineError error, const ProtectionLegOutcomes& legs) {
  return std::move(error).with_context(std::string(kLegsStart) + leg_form(legs.take_profit) +
                                       std::string(kLegsMiddle) + leg_form(legs.stop_loss) +
                                       std::string(kLegsEnd));
}

std::optional<ProtectionLegOutcomes> find_protection_legs(const EngineError& error) {
  for (const EngineError* level = &error; level != nullptr; level = level->cause()) {
    if (auto legs = parse_legs(level->message())) return legs;
  }
  return std::nullopt;
}

const EngineError& protection_leg_error(const EngineError& error) {
  for (const EngineError* level = &error; level != nullptr; level = level->cause()) {
    // The returned reference points into the chain of the error passed in and lives no longer than
    // it.
    if (parse_legs(level->message()) && level->cause() != nullptr) return *level->cause();
  }
  return error;
}

std::string protection_leg_text(const ProtectionLegOutcome& outcome) {
  switch (outcome.kind) {
    case ProtectionLegOutcome::Kind::Placed:
      return std::string(kPlaced) + outcome.order_id;
    case ProtectionLegOutcome::Kind::Refused:
      return "refused";
    case ProtectionLegOutcome::Kind::Unknown:
      return "unknown";
    case ProtectionLegOutcome::Kind::NotSent:
      return "not_sent";
  }
  // Reached only by a value outside the enumeration; unknown claims nothing about the order.
  return "unknown";
}

nlohmann::json protection_legs_to_json(const ProtectionLegOutcomes& legs) {
  const auto leg = [](const std::optional<ProtectionLegOutcome>& outcome) {
    return outcome ? nlohmann::json(protection_leg_text(*outcome)) : nlohmann::json();
  };
  return nlohmann::json{{"stop_loss", leg(legs.stop_loss)}, {"take_profit", leg(legs.take_profit)}};
}

}  // namespace duru::trader
