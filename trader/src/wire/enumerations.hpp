// The small closed choices that travel inside exchange requests and results: market, side, position leg,
// margin mode, action, venue, order type, trigger direction, quantity unit and the kind of a resting order.
//
// Every enumeration is read from JSON by one rule: a string naming an accepted text, or an object with one
// member whose key names one and whose value is null ({"swap": null}). Aliases ("perp", "gateio", "none")
// read as their variant and are never written back: a variant's written name is its own.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

enum class AssetType : unsigned char { Spot, Futures };
enum class OrderSide : unsigned char { Buy, Sell };
enum class PositionSide : unsigned char { Long, Short, Both };
enum class MarginMode : unsigned char { Cross, Isolated };
enum class OrderAction : unsigned char { Open, Close };
// In transport order.
enum class Exchange : unsigned char { Okx, Binance, Bitget, Gate, Bybit };
enum class OrderType : unsigned char { Market, Limit };
enum class TriggerDirection : unsigned char { Above, Below };
enum class QuantityUnit : unsigned char { Base, Exchange };
enum class OpenOrderKind : unsigned char { Regular, Conditional };

// Reads one enumeration value from a JSON value; the messages are the JSON decoder's ("unknown variant
// `BUY`, expected `buy` or `sell`", "invalid type: integer `1`, expected string or map", ...). Defined for the
// ten enumerations above.
template <class Enum>
Result<Enum> enumeration_from_json(const nlohmann::json& value);

// The variant's own name: "spot", "futures", "buy", ..., "gate" for every spelling of Gate.io.
std::string_view variant_name(AssetType value);
std::string_view variant_name(OrderSide value);
std::string_view variant_name(PositionSide value);
std::string_view variant_name(MarginMode value);
std::string_view variant_name(OrderAction value);
std::string_view variant_name(Exchange value);
std::string_view variant_name(OrderType value);
std::string_view variant_name(TriggerDirection value);
std::string_view variant_name(QuantityUnit value);
std::string_view variant_name(OpenOrderKind value);

// An asset type given as plain text ("swap"), with the same accepted texts and message as the JSON reader.
Result<AssetType> asset_type_from_string(std::string_view text);

// "okx", "binance", "bitget", "gate" or "bybit" as a JSON string.
nlohmann::json exchange_to_json(Exchange value);
// "long", "short" or "both" as a JSON string ("none" was read as both and is written "both").
nlohmann::json position_side_to_json(PositionSide value);

}  // namespace duru::trader
