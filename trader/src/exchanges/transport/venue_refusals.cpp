// The refusal tables: per venue, the codes it documents as a refused, not executed request, with its own words.
#include "exchanges/transport/venue_refusals.hpp"

#include <algorithm>
#include <iterator>

#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {

namespace {

// Binance (USD-M futures and spot share the numbering).
constexpr std::string_view kBinanceRefusals[] = {
    "-1002",  // UNAUTHORIZED: "You are not authorized to execute this request."
    "-1013",  // INVALID_MESSAGE: "The request is rejected by the API. (i.e. The request didn't reach the Matching
              // Engine.)" (filter failures)
    "-1014",  // UNKNOWN_ORDER_COMPOSITION: "Unsupported order combination."
    "-1015",  // TOO_MANY_ORDERS: "Too many new orders."
    "-1021",  // INVALID_TIMESTAMP: "Timestamp for this request is outside of the recvWindow."
    "-1022",  // INVALID_SIGNATURE: "Signature for this request is not valid."
    "-1100",  // ILLEGAL_CHARS: "Illegal characters found in a parameter."
    "-1101",  // TOO_MANY_PARAMETERS: "Too many parameters sent for this endpoint."
    "-1102",  // MANDATORY_PARAM_EMPTY_OR_MALFORMED: "A mandatory parameter was not sent, was empty/null, or
              // malformed."
    "-1103",  // UNKNOWN_PARAM: "An unknown parameter was sent."
    "-1104",  // UNREAD_PARAMETERS: "Not all sent parameters were read."
    "-1105",  // PARAM_EMPTY: "A parameter was empty."
    "-1106",  // PARAM_NOT_REQUIRED: "A parameter was sent when not required."
    "-1111",  // BAD_PRECISION: "Precision is over the maximum defined for this asset."
    "-1114",  // TIF_NOT_REQUIRED: "TimeInForce parameter sent when not required."
    "-1115",  // INVALID_TIF: "Invalid timeInForce."
    "-1116",  // INVALID_ORDER_TYPE: "Invalid orderType."
    "-1117",  // INVALID_SIDE: "Invalid side."
    "-1118",  // EMPTY_NEW_CL_ORD_ID: "New client order ID was empty."
    "-1119",  // EMPTY_ORG_CL_ORD_ID: "Original client order ID was empty."
    "-1121",  // BAD_SYMBOL: "Invalid symbol."
    "-1128",  // OPTIONAL_PARAMS_BAD_COMBO: "Combination of optional parameters invalid."
    "-1130",  // INVALID_PARAMETER: "Invalid data sent for a parameter."
    "-2010",  // NEW_ORDER_REJECTED (but see the duplicate wording below)
    "-2011",  // CANCEL_REJECTED: "Unknown order sent." (a cancel of nothing cancels nothing)
    "-2013",  // NO_SUCH_ORDER: "Order does not exist."
    "-2014",  // BAD_API_KEY_FMT: "API-key format invalid."
    "-2015",  // REJECTED_MBX_KEY: "Invalid API-key, IP, or permissions for action."
    "-2018",  // BALANCE_NOT_SUFFICIENT: "Balance is insufficient."
    "-2019",  // MARGIN_NOT_SUFFICIEN: "Margin is insufficient."
    "-2020",  // UNABLE_TO_FILL: "Unable to fill."
    "-2021",  // ORDER_WOULD_IMMEDIATELY_TRIGGER: "Order would immediately trigger."
    "-2022",  // REDUCE_ONLY_REJECT: "ReduceOnly Order is rejected."
    "-2025",  // MAX_OPEN_ORDER_EXCEEDED: "Reach max open order limit."
    "-2027",  // MAX_LEVERAGE_RATIO: "Exceeded the maximum allowable position at current leverage."
    "-2028",  // MIN_LEVERAGE_RATIO: "Leverage is smaller than permitted: insufficient margin balance."
    "-4001",  // PRICE_LESS_THAN_ZERO: "Price less than 0."
    "-4002",  // PRICE_GREATER_THAN_MAX_PRICE: "Price greater than max price."
    "-4003",  // QTY_LESS_THAN_ZERO: "Quantity less than zero."
    "-4004",  // QTY_LESS_THAN_MIN_QTY: "Quantity less than min quantity."
    "-4005",  // QTY_GREATER_THAN_MAX_QTY: "Quantity greater than max quantity."
    "-4013",  // PRICE_LESS_THAN_MIN_PRICE: "Price less than min price."
    "-4014",  // PRICE_NOT_INCREASED_BY_TICK_SIZE: "Price not increased by tick size."
    "-4023",  // QTY_NOT_INCREASED_BY_STEP_SIZE: "Qty not increased by step size."
    "-4024",  // PRICE_LOWER_THAN_MULTIPLIER_DOWN: "Price is lower than mark price multiplier floor."
    "-4029",  // INVALID_TICK_SIZE_PRECISION: "Tick size precision is invalid."
    "-4031",  // INVALID_WORKING_TYPE: "Invalid parameter working type."
    "-4045",  // REACH_MAX_STOP_ORDER_LIMIT: "Reach max stop order limit."
    "-4046",  // NO_NEED_TO_CHANGE_MARGIN_TYPE: "No need to change margin type."
    "-4059",  // NO_NEED_TO_CHANGE_POSITION_SIDE: "No need to change position side."
    "-4061",  // POSITION_SIDE_NOT_MATCH: "Order's position side does not match user's setting."
    "-4062",  // REDUCE_ONLY_CONFLICT: "Invalid or improper reduceOnly value."
    "-4131",  // MARKET_ORDER_REJECT: "The counterparty's best price does not meet the PERCENT_PRICE filter
              // limit."
    "-4135",  // INVALID_ACTIVATION_PRICE: "Invalid activation price."
    "-4140",  // INVALID_SYMBOL_STATUS: "Invalid symbol status for opening position."
    "-4164",  // MIN_NOTIONAL: "Order's notional must be no smaller than 5.0 (unless you choose reduce only)."
    "-4183",  // PRICE_HIGHTER_THAN_STOP_MULTIPLIER_UP: "Limit price can't be higher than ..."
    "-4184",  // PRICE_LOWER_THAN_STOP_MULTIPLIER_DOWN: "Limit price can't be lower than ..."
};
// -4116 DUPLICATED_CLIENT_ORDER_ID: "ClientOrderId is duplicated."; -2010 with "Duplicate order sent."
constexpr std::string_view kBinanceDuplicates[] = {"-4116"};

// OKX: the envelope's "code", or for an order or cancel its row's "sCode".
constexpr std::string_view kOkxRefusals[] = {
    "50007",  // "Account blocked."
    "50014",  // "Parameter {param0} cannot be empty."
    "50027",  // "Account restricted from trading."
    "50101",  // "APIKey does not match current environment."
    "50102",  // "Timestamp request expired."
    "50103",  // "Request header OK-ACCESS-KEY cannot be empty."
    "50104",  // "Request header OK-ACCESS-PASSPHRASE cannot be empty."
    "50105",  // "Request header OK-ACCESS-PASSPHRASE incorrect."
    "50106",  // "Request header OK-ACCESS-SIGN cannot be empty."
    "50107",  // "Request header OK-ACCESS-TIMESTAMP cannot be empty."
    "50110",  // "Your IP {param0} is not included in your API key's IP whitelist."
    "50111",  // "Invalid OK-ACCESS-KEY."
    "50112",  // "Invalid OK-ACCESS-TIMESTAMP."
    "50113",  // "Invalid signature."
    "50114",  // "Invalid authorization."
    "51000",  // "Parameter {param0} error."
    "51001",  // "Instrument ID does not exist."
    "51004",  // "Order failed. The order amount exceeds the limit of the current tier."
    "51006",  // "Order price is not within the price limit."
    "51008",  // "Order failed. Insufficient {param0} balance in account."
    "51010",  // "You can't complete this request under your current account mode."
    "51020",  // "Your order should meet or exceed the minimum order amount."
    "51121",  // "Order quantity must be a multiple of the lot size."
    "51131",  // "Insufficient balance."
    "51169",  // "Order failed because you don't have any positions in this direction for this contract to reduce
              // or close."
    "51201",  // "Value of per market order cannot exceed 1,000,000 USDT."
    "51202",  // "Market order amount exceeds the maximum amount."
    "51400",  // "Order cancellation failed as the order has been filled, canceled or does not exist."
    "51401",  // "Cancellation failed as the order has been canceled."
    "51402",  // "Cancellation failed as the order has been completed."
    "51603",  // "Order does not exist."
};
// 51016: "Duplicated clOrdId."
constexpr std::string_view kOkxDuplicates[] = {"51016"};

// Bybit: "retCode".
constexpr std::string_view kBybitRefusals[] = {
    "10001",   // "Request parameter error."
    "10002",   // "The request time exceeds the time window range."
    "10003",   // "API key is invalid."
    "10004",   // "Error sign, please check your signature generation algorithm."
    "10005",   // "Permission denied, please check your API key permissions."
    "10010",   // "Unmatched IP, please check your API key's bound IP addresses."
    "110001",  // "Order does not exist."
    "110003",  // "Order price exceeds the allowable range."
    "110004",  // "Wallet balance is insufficient."
    "110007",  // "Available balance is insufficient."
    "110012",  // "Insufficient available balance."
    "110017",  // "Reduce-only rule not satisfied."
    "170131",  // "Balance insufficient." (spot)
    "170213",  // "Order does not exist." (spot)
};
// 110072: "OrderLinkedID is duplicate."
constexpr std::string_view kBybitDuplicates[] = {"110072"};

// Bitget: "code".
constexpr std::string_view kBitgetRefusals[] = {
    "40006",  // "Invalid ACCESS_KEY."
    "40009",  // "Sign signature error."
    "40012",  // "Apikey/password is incorrect."
    "40014",  // "Incorrect permissions."
    "40034",  // "Parameter does not exist."
    "40762",  // "The order amount exceeds the balance."
    "40768",  // "Order does not exist." (cancel)
    "40808",  // "Parameter verification exception."
    "43001",  // "The order does not exist."
    "43006",  // "The order amount is less than the minimum transaction amount."
    "43011",  // "The parameter does not meet the specification (clientOid)."
    "43012",  // "Insufficient balance."
    "25202",  // "Insufficient balance."
    "25204",  // "Order does not exist."
};

// Gate.io: "label".
constexpr std::string_view kGateRefusals[] = {
    "INVALID_PARAM_VALUE",    // "Invalid parameter value."
    "INVALID_PROTOCOL",       // "Invalid parameter value."
    "INVALID_ARGUMENT",       // "Invalid argument."
    "INVALID_REQUEST_BODY",   // "Invalid request body."
    "MISSING_REQUIRED_PARAM", // "Missing required parameter."
    "BAD_REQUEST",            // "Invalid request."
    "INVALID_KEY",            // "Invalid key provided."
    "INVALID_SIGNATURE",      // "Signature mismatch."
    "REQUEST_EXPIRED",        // "Request timestamp is far from the server time."
    "IP_FORBIDDEN",           // "Request IP not in whitelist."
    "READ_ONLY",              // "API key is read-only."
    "FORBIDDEN",              // "No permission to access."
    "INVALID_CREDENTIALS",    // "Invalid credentials provided."
    "BALANCE_NOT_ENOUGH",     // "Balance not enough."
    "INSUFFICIENT_AVAILABLE", // "Insufficient available balance." (futures)
    "ORDER_NOT_FOUND",        // "Order not found."
    "CONTRACT_NOT_FOUND",     // "Contract not found."
    "INVALID_CURRENCY_PAIR",  // "Invalid currency pair."
};

template <std::size_t N>
bool holds(const std::string_view (&table)[N], std::string_view code) {
  return std::find(std::begin(table), std::end(table), code) != std::end(table);
}

bool says_duplicate(std::string_view message) { return ascii_lower(message).find("duplicate") != std::string::npos; }

}  // namespace

WriteFailureKind classify_write_failure(Exchange exchange, std::string_view code, std::string_view message) {
  bool refused = false;
  bool duplicate = false;
  switch (exchange) {
    case Exchange::Binance:
      duplicate = holds(kBinanceDuplicates, code) || (code == "-2010" && says_duplicate(message));
      refused = holds(kBinanceRefusals, code);
      break;
    case Exchange::Okx:
      duplicate = holds(kOkxDuplicates, code);
      refused = holds(kOkxRefusals, code);
      break;
    case Exchange::Bybit:
      duplicate = holds(kBybitDuplicates, code);
      refused = holds(kBybitRefusals, code);
      break;
    case Exchange::Bitget:
      refused = holds(kBitgetRefusals, code);
      break;
    case Exchange::Gate:
      refused = holds(kGateRefusals, code);
      break;
  }
  // Bitget and Gate.io give no code of their own to a taken client order ID; their words say it.
  if (duplicate || says_duplicate(message)) return WriteFailureKind::DuplicateClientId;
  return refused ? WriteFailureKind::DocumentedRefusal : WriteFailureKind::Undocumented;
}

}  // namespace duru::trader
