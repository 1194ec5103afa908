// Public answer envelopes per venue.
#include "exchanges/market_data/public_envelope.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "common/canonical_json.hpp"
#include "exchanges/market_data/json_members.hpp"

namespace duru::trader {
namespace {

// The member's compact text, or null when the document has no such member.
std::string member_text(const nlohmann::json& document, const char* key) {
  return canonical_json(member_or_null(document, key));
}

// An integer number equal to zero; a float or a text does not count.
bool member_is_integer_zero(const nlohmann::json& document, const char* key) {
  const nlohmann::json& member = member_or_null(document, key);
  // The JSON parser stores non-negative integers as unsigned, so a parsed 0 is caught here; the
  // signed test below covers the remaining integers.
  if (member.is_number_unsigned()) return member.get<std::uint64_t>() == 0;
  if (member.is_number_integer()) return member.get<std::int64_t>() == 0;
  return false;
}

}  // namespace

// Binance and Gate fail when an error member is present, while OKX, Bybit and Bitget must show
// their success value. An empty object therefore passes for the first two and fails for the other
// three.
Status check_public_envelope(const MarketRef& ref, const nlohmann::json& document) {
  switch (ref.venue) {
    case MarketVenue::Binance:
      // Presence alone decides, so a "code" of 0 or null is refused too. An answer that is a list
      // has no members and passes.
      if (document.is_object() && document.contains("code")) {
        return EngineError("Binance public API error: " + member_text(document, "code"));
      }
      return {};
    case MarketVenue::Okx:
      // The comparison is with JSON text, so a numeric 0 is refused.
      if (!member_is_text(document, "code", "0")) {
        return EngineError("OKX public API error or missing code: " + member_text(document, "code"));
      }
      return {};
    case MarketVenue::Bybit:
      if (!member_is_integer_zero(document, "retCode")) {
        return EngineError("Bybit public API error or missing retCode: " + member_text(document, "retCode"));
      }
      return {};
    case MarketVenue::Bitget:
      if (!member_is_text(document, "code", "00000")) {
        return EngineError("Bitget public API error or missing code: " + member_text(document, "code"));
      }
      return {};
    case MarketVenue::Gate:
      if (document.is_object() && document.contains("label")) {
        return EngineError("Gate public API error: " + member_text(document, "label"));
      }
      return {};
  }
  // Each venue returns inside the switch, so only a value outside the enumeration gets here.
  return {};
}

}  // namespace duru::trader
