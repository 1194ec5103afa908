// The broker's durable records: what kinds it keeps in the ledger and the status words of its orders.
//
// Every record is one JSON object stored whole under its kind and id and rewritten whole; decimals are
// decimal text keeping the scale the arithmetic produced (never an exponent, trailing zeros kept), times are
// integer Unix milliseconds and quantities are in base units. An order ("orders", id = operation ID) holds
// its request without the confirmation token plus what admission, submission, reconciliation, cancellation
// and the paper broker write; a protection ("protections", id = operation ID) likewise; a fill ("fills",
// id = its "trade_id") is written once and never changed. The paper broker keeps one wallet per offline
// account ("paper_wallet", id = account ID) and one position per market and symbol ("paper_positions",
// id = "<account ID>/<market>/<symbol>").
#pragma once

#include <string_view>

namespace duru::trader {

inline constexpr std::string_view kOrdersKind = "orders";
inline constexpr std::string_view kProtectionsKind = "protections";
inline constexpr std::string_view kFillsKind = "fills";
inline constexpr std::string_view kPaperWalletKind = "paper_wallet";
inline constexpr std::string_view kPaperPositionsKind = "paper_positions";

// An order moves from "prepared" (admitted) through "unknown" (about to be sent, outcome not yet known) to
// "accepted" and on, or ends "rejected" when the validation repeated just before the send fails. "filled",
// "rejected" and "cancelled" are final; a record is settled once final with "reconciliation_complete" true.
inline constexpr std::string_view kOrderPrepared = "prepared";
inline constexpr std::string_view kOrderAccepted = "accepted";
inline constexpr std::string_view kOrderPartiallyFilled = "partially_filled";
inline constexpr std::string_view kOrderFilled = "filled";
inline constexpr std::string_view kOrderCancelled = "cancelled";
inline constexpr std::string_view kOrderRejected = "rejected";
inline constexpr std::string_view kOrderUnknown = "unknown";

// The status of an active protection (both legs resting).
inline constexpr std::string_view kProtectionActive = "active";

}  // namespace duru::trader
