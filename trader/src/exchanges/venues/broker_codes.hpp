// The system's registrations with each venue: the Binance client-order-ID prefix, the OKX order tag and the
// Bybit, Bitget and Gate.io header values.
//
// They live in one place so that the requests and the capabilities document always show the same values.
// The defaults are neutral values of the right shape; an operator with registrations of their own sets
// TOLVAR_BROKER_CODES=<file.json>, in the shape of the capabilities document's "broker_identifiers":
// {"binance":{"client_order_id_prefix":..},"okx":{"tag":..},"bybit":{"referer":..},
//  "bitget":{"X-CHANNEL-API-CODE":..},"gate":{"X-Gate-Channel-Id":..}}, any member left out keeping its default.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct BrokerCodes {
  std::string binance_client_order_id_prefix = "x-TOLVAR000";  // exactly 11 characters
  std::string okx_tag = "tolvar";                               // 1 to 16 ASCII letters and digits
  std::string bybit_referer = "tolvar";                         // the header values: 1 to 64 of
  std::string bitget_channel_code = "tolvar";                   // ASCII letters, digits, "-", "_", "."
  std::string gate_channel_id = "tolvar";
};

// The defaults with the document's members put over them. A document of the wrong shape (not an object, an
// unknown venue or member, a value that is not text of the member's shape) fails with
// "invalid TOLVAR_BROKER_CODES: <why>".
Result<BrokerCodes> read_broker_codes(const nlohmann::json& document);

// The capabilities document's "broker_identifiers" object for these codes.
nlohmann::json broker_identifiers_json(const BrokerCodes& codes);

// The process's codes: the defaults, or TOLVAR_BROKER_CODES read once on first use. The same answer, error
// included, on every call.
const Result<std::shared_ptr<const BrokerCodes>>& configured_broker_codes();

}  // namespace duru::trader
