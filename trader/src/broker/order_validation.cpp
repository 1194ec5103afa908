// Validating orders before they are sent.
#include "broker/order_validation.hpp"

#include <functional>

#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "broker/account_transport.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/instrument_rules_document.hpp"
#include "broker/request_fields.hpp"
#include "broker/validation_lookups.hpp"
#include "broker/venue_read_deadline.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/ticker_price.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/fill_ledger_check.hpp"
#include "ledger/paper_positions.hpp"

namespace duru::trader {
namespace {

// The highest leverage any venue configures.
constexpr std::uint64_t kMaxLeverage = 125;

// Gives member() something to refer to when a key is missing. It lives as long as the program, so
// that reference never dangles.
const nlohmann::json kNull = nullptr;

// The member, or null when it is missing (a null member and a missing one are alike throughout).
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  // The result points into `object` or at kNull, so `object` must outlive every use of it; do not
  // pass a temporary whose member is kept.
  const nlohmann::json* found = find_member(object, key);
  return found == nullptr ? kNull : *found;
}

// The view borrows the string held in `value` and copies nothing. A number, null or object gives
// no text rather than an error, so callers decide whether that means a default, a skipped check or
// a refusal.
std::optional<std::string_view> text_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

// A word member with a default when it is missing or not text.
std::string_view word_or(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  return text_of(member(object, key)).value_or(fallback);
}

// A word member that may be left out: present, it must be text (null counts as left out only when
// `null_is_absent`); the field is named in the refusal, its value is not.
Status check_word_type(const nlohmann::json& request, std::string_view key, bool null_is_absent) {
  const nlohmann::json* found = find_member(request, key);
  // A missing member passes in either case. A null passes for "order_type", whose check is called
  // with true, and is refused for "asset_type".
  if (found == nullptr || found->is_string() || (null_is_absent && found->is_null())) return {};
  return EngineError(std::string(key) + " must be a string");
}

bool is_non_negative_integer(const nlohmann::json& value) {
  // The JSON library keeps signed and unsigned integers apart, so both forms are tested. Testing
  // unsigned first means a value beyond the signed range is accepted without being converted to a
  // signed one. A number such as 5.0 is floating point and fails both tests.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The leverage, when given, is a whole JSON number: text, fractions, exponents and negatives are refused
// rather than read as 1.
Status check_leverage_type(const nlohmann::json& request) {
  const nlohmann::json& leverage = member(request, "leverage");
  if (leverage.is_null() || is_non_negative_integer(leverage)) return {};
  return EngineError("leverage must be a non-negative integer");
}

// The request's leverage when it is a non-negative integer number; 1 when it is left out.
std::uint64_t effective_leverage(const nlohmann::json& request) {
  const nlohmann::json& leverage = member(request, "leverage");
  // Anything that is not a non-negative integer becomes 1 here, so check_leverage_type must have
  // run first; otherwise a leverage given as text would quietly count as 1. An explicit 0 stays 0
  // and is left for the later checks to refuse.
  return is_non_negative_integer(leverage) ? leverage.get<std::uint64_t>() : 1;
}

// A remainder that cannot be computed counts as not a multiple. With step 0.01, 0.03 leaves
// nothing and passes, while 0.015 leaves 0.005 and fails. Callers test that the step is above zero
// before calling this.
bool is_multiple(const Decimal& value, const Decimal& step) {
  const Result<Decimal> remainder = value.rem(step);
  return remainder && remainder->is_zero();
}

// The request's own fields (steps 1 to 11), read once.
struct OrderFacts {
  LoadedAccount loaded;
  std::string symbol;
  Market market = Market::Swap;
  Decimal quantity;
  bool limit = false;
  bool buy = false;
  bool close_action = false;
};

// Fills the facts field by field and returns at the first refusal, so moving a check changes which
// message a request with several faults receives. A limit order's price is not read here;
// validate_order_request does that once the quantity has passed the rules.
Result<OrderFacts> read_order_facts(Ledger& ledger, const nlohmann::json& request) {
  OrderFacts facts;
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(request, "account_id"));
  DURU_TRY_ASSIGN(facts.loaded, load_enabled_account(ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(request, "symbol"));
  DURU_TRY_ASSIGN(facts.symbol, normalize_symbol(symbol));
  DURU_TRY(check_word_type(request, "asset_type", false));
  DURU_TRY_ASSIGN(facts.market, read_market_field(request));
  DURU_TRY_ASSIGN(facts.quantity, require_decimal_field(request, "quantity"));
  // Refuses zero as well as negatives. Later checks compare this quantity with the absolute size
  // of a position and rely on it being positive.
  if (!(facts.quantity > Decimal())) return EngineError("quantity must be positive");
  DURU_TRY(check_word_type(request, "order_type", true));
  const std::string_view order_type = word_or(request, "order_type", "market");
  if (order_type != "market" && order_type != "limit") return EngineError("unsupported order type");
  facts.limit = order_type == "limit";
  DURU_TRY_ASSIGN(const std::string_view side, require_text_field(request, "side"));
  if (side != "buy" && side != "sell") return EngineError("unsupported side");
  facts.buy = side == "buy";
  const std::string_view action = word_or(request, "action", "open");
  if (action != "open" && action != "close") return EngineError("unsupported order action");
  facts.close_action = action == "close";
  // Either field alone is enough to refuse the order, so a conditional order is never validated as
  // if it were an immediate one.
  if (!member(request, "trigger_price").is_null() || !member(request, "trigger_direction").is_null()) {
    return EngineError("use quantity-bound protection API for conditional orders");
  }
  const nlohmann::json& reverse = member(request, "auto_reverse");
  // Only an integer zero counts as "no reverse". The values false and 0.0 are not integers in JSON
  // terms and are refused along with any other non-null value.
  const bool integer_zero = (reverse.is_number_integer() || reverse.is_number_unsigned()) &&
                            reverse.get<std::int64_t>() == 0;
  if (!reverse.is_null() && !integer_zero) {
    return EngineError("reverse requires separately reconciled close/open intents");
  }
  // The price is refused rather than ignored, since a market order is valued at the ticker and the
  // caller's figure would have no effect.
  if (!facts.limit && !member(request, "price").is_null()) {
    return EngineError("market orders cannot carry a limit price");
  }
  DURU_TRY(check_leverage_type(request));
  return facts;
}

// Steps 13 to 17: the quantity against the rules' steps, minimum and maxima.
Status check_quantity(const OrderFacts& facts, const nlohmann::json& rules) {
  // A market order uses the market-specific step and minimum when the rules give them as text,
  // each chosen on its own, and otherwise falls back to the regular ones. Limit orders use the
  // regular ones.
  const bool market = !facts.limit;
  const char* step_key = market && member(rules, "market_quantity_step").is_string() ? "market_quantity_step"
                                                                                     : "quantity_step";
  const char* min_key = market && member(rules, "market_min_quantity").is_string() ? "market_min_quantity"
                                                                                  : "min_quantity";
  DURU_TRY_ASSIGN(const Decimal step, require_decimal_field(rules, step_key));
  DURU_TRY_ASSIGN(const Decimal minimum, require_decimal_field(rules, min_key));
  // The step is tested first so that is_multiple never sees a zero or negative one. With step 0.01
  // and minimum 0.05, 0.04 is too small, 0.055 is off the step, and 0.05 passes.
  if (!(step > Decimal()) || facts.quantity < minimum || !is_multiple(facts.quantity, step)) {
    return EngineError("quantity violates exchange step or minimum");
  }
  // This matters for market orders with their own step: with a market step of 0.01 and a regular
  // step of 0.1, 0.15 passes the check above and is refused here.
  DURU_TRY_ASSIGN(const Decimal regular_step, require_decimal_field(rules, "quantity_step"));
  if (!(regular_step > Decimal()) || !is_multiple(facts.quantity, regular_step)) {
    return EngineError("quantity violates regular exchange quantity step");
  }
  // A maximum is optional: a missing or non-text one sets no bound, but text that does not parse
  // as a decimal fails the validation. A quantity equal to the maximum passes.
  const auto check_maximum = [&](const char* key, const char* message) -> Status {
    const std::optional<std::string_view> text = text_of(member(rules, key));
    if (!text) return {};
    DURU_TRY_ASSIGN(const Decimal maximum, parse_decimal_text(*text));
    if (facts.quantity > maximum) return EngineError(message);
    return {};
  };
  DURU_TRY(check_maximum("max_quantity", "quantity exceeds exchange maximum"));
  // Adds to the general maximum rather than replacing it, so a market order has to stay within
  // both when both are given.
  if (market) DURU_TRY(check_maximum("market_max_quantity", "quantity exceeds exchange market maximum"));
  return {};
}

// What the account-state steps decide.
struct Verdict {
  // These stay null unless a check settles them, and go into the answer as they stand. A refusal
  // discards the whole verdict, so a check may fill a field before it has finished.
  nlohmann::json position_side = nullptr;
  nlohmann::json cost_basis = nullptr;
  nlohmann::json margin_mode = nullptr;
  std::uint64_t leverage = 1;
};

// Steps 27 to 29, and the margin mode's form.
Status check_offline_swap(const BrokerContext& context, const OrderFacts& facts, const nlohmann::json& request,
                          bool closing, Verdict& verdict) {
  DURU_TRY_ASSIGN(const nlohmann::json position,
                  load_paper_positions(context.ledger, facts.loaded.account.id, "swap", facts.symbol));
  DURU_TRY_ASSIGN(const Decimal held, require_decimal_field(position, "quantity"));
  if (closing) {
    // The held quantity is signed, negative for a short. A buy can only close a short and a sell
    // only a long; a flat position faces neither, so closing it is refused. Against a held -3, a
    // buy of 3 passes and a buy of 4 does not.
    const bool faces = facts.buy ? held.is_negative() : (held > Decimal());
    if (!faces) return EngineError("close side disagrees with actual position");
    if (facts.quantity > held.abs()) return EngineError("close exceeds actual position");
    verdict.cost_basis = member(position, "avg_price");
  }
  // An omitted leverage counts as 1 and passes; an explicit 0 is refused here too.
  if (verdict.leverage != 1) return EngineError("offline fixture supports unlevered exposure only");
  // Text is accepted but not copied into the verdict, so an offline order's answer carries a null
  // margin mode.
  const nlohmann::json& margin_mode = member(request, "margin_mode");
  if (!margin_mode.is_null() && !margin_mode.is_string()) return EngineError("requested margin mode not verified");
  return {};
}

// Steps 30 to 40.
Status check_exchange_swap(const BrokerContext& context, const OrderFacts& facts, const nlohmann::json& request,
                           const nlohmann::json& snapshot, bool closing, Verdict& verdict) {
  // The inner block releases this adapter as soon as the mode is known, before an opening order
  // opens its own below.
  PositionMode mode = PositionMode::NotApplicable;
  {
    DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter,
                    open_loaded_account_transport(context, facts.loaded));
    DURU_TRY_ASSIGN(mode, adapter->get_position_mode(facts.symbol, AssetType::Futures));
  }
  if (mode == PositionMode::NotApplicable) return EngineError("swap holding mode not verified");
  // An opening buy and a closing sell work on the long leg; an opening sell and a closing buy on the short.
  const std::string_view target = facts.buy != closing ? "long" : "short";
  const std::optional<std::string_view> requested_side = text_of(member(request, "position_side"));
  if (mode == PositionMode::OneWay) {
    if (!is_one_way_position_side(requested_side)) {
      return EngineError("one-way account requires both/net position side");
    }
    // A one-way account has no separate legs, so the answer says "both"; `target` still decides
    // which position the order is matched with below.
    verdict.position_side = "both";
  } else {
    if (facts.loaded.account.exchange == "gate") {
      return EngineError("Gate hedge order mapping is not verified; account mode will not be changed");
    }
    // In hedge mode the side may be left out, since side and action already fix the leg. A closing
    // sell works on "long", so a request that says "short" is refused.
    if (requested_side && *requested_side != target) return EngineError("position side contradicts order side/action");
    verdict.position_side = target;
  }
  const nlohmann::json& positions = member(snapshot, "positions");
  if (!positions.is_array()) return EngineError("positions not verified");
  // The pointers refer into the snapshot, which the caller keeps alive. Every match is collected,
  // not just the first, so that a close can detect an ambiguous selection.
  std::vector<const nlohmann::json*> selected;
  for (const nlohmann::json& position : positions) {
    if (position_matches(position, facts.symbol, target)) selected.push_back(&position);
  }
  // This is limited to one-way accounts because a hedge account can hold both legs side by side.
  if (!closing && mode == PositionMode::OneWay) {
    // The venue would net an opening order against the other side's position, closing what was opened and
    // perhaps opening the rest the other way: the same reversal a paper account refuses when it fills.
    const std::string_view other = target == "long" ? "short" : "long";
    for (const nlohmann::json& position : positions) {
      if (!position_matches(position, facts.symbol, other)) continue;
      DURU_TRY_ASSIGN(const Decimal size, require_decimal_field(position, "size"));
      // A row of size zero is an empty position and does not block the opening.
      if (!size.is_zero()) return EngineError("reverse requires closing existing position first");
    }
  }
  if (closing) {
    // With no match there is nothing to close, and with two there is no telling which entry price
    // applies. The lines below dereference selected[0] on the strength of this test.
    if (selected.size() != 1) return EngineError("selected close position is absent or ambiguous");
    DURU_TRY_ASSIGN(const Decimal size, require_decimal_field(*selected[0], "size"));
    // The absolute value is used so that a short reported with a negative size is measured the
    // same way as a long.
    if (facts.quantity > size.abs()) return EngineError("close exceeds selected actual position");
    verdict.cost_basis = member(*selected[0], "entry_price");
    verdict.margin_mode = member(*selected[0], "margin_mode");
    DURU_TRY_ASSIGN(const Decimal entry, require_decimal_field(*selected[0], "entry_price"));
    if (!(entry > Decimal())) return EngineError("close cost basis unavailable");
  }
  // Applies to closes as well, although only openings are compared with the venue's configuration
  // below. It refuses an explicit 0.
  if (verdict.leverage < 1 || verdict.leverage > kMaxLeverage) return EngineError("invalid leverage");
  if (!closing) {
    DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter,
                    open_loaded_account_transport(context, facts.loaded));
    // An omitted leverage is compared as 1, so a request that leaves it out does not adopt
    // whatever the account is configured with.
    DURU_TRY_ASSIGN(const LeverageConfiguration configured,
                    adapter->get_leverage_configuration(facts.symbol, AssetType::Futures));
    if (configured != verdict.leverage) {
      return EngineError(
          "requested leverage differs from verified exchange configuration; no leverage changes are performed");
    }
  }
  const nlohmann::json& margin_mode = member(request, "margin_mode");
  // Returning here keeps the mode a close has already taken from its position; an opening order
  // keeps null.
  if (margin_mode.is_null()) return {};
  // The only evidence for a margin mode is the matching position. An opening order that names one
  // is therefore refused when no position is held on that leg, even if the mode itself would be
  // acceptable.
  if (!margin_mode.is_string() || selected.size() != 1 || member(*selected[0], "margin_mode") != margin_mode) {
    return EngineError("requested margin mode not verified");
  }
  verdict.margin_mode = margin_mode;
  return {};
}

// Steps 41 to 44.
Status check_spot(const BrokerContext& context, const OrderFacts& facts, const nlohmann::json& request,
                  const nlohmann::json& rules, const nlohmann::json& balances, bool closing, const Verdict& verdict) {
  const AccountPublic& account = facts.loaded.account;
  const bool offline = account.environment == "offline";
  // Only market buys on non-offline accounts are stopped; limit buys and all sells go on to the
  // checks below.
  if (!offline && (account.exchange == "gate" || account.exchange == "bitget") && !facts.limit && facts.buy) {
    return EngineError(
        "this exchange's spot market buy uses quote amount; exact base-quantity market buys are unsupported");
  }
  if (!member(request, "position_side").is_null() || !member(request, "margin_mode").is_null() ||
      verdict.leverage != 1) {
    return EngineError("spot margin, shorts and leverage are unsupported");
  }
  // Every spot sell counts as closing, so only buys leave here. Their funds are checked later by
  // check_usdt_balance.
  if (!closing) return {};
  // Reached by a buy sent with action "close": spot has no short position that a buy could close.
  if (facts.buy) return EngineError("spot close must sell available inventory");
  Decimal available;
  if (offline) {
    DURU_TRY_ASSIGN(const nlohmann::json position,
                    load_paper_positions(context.ledger, account.id, "spot", facts.symbol));
    DURU_TRY_ASSIGN(available, require_decimal_field(position, "quantity"));
  } else {
    // The base asset is found through the instrument rules. A missing balance row is a refusal,
    // not a zero, because the holding is then unknown.
    const nlohmann::json* base = find_base_balance(balances, rules);
    if (base == nullptr) return EngineError("available base balance not verified");
    DURU_TRY_ASSIGN(available, require_decimal_field(*base, "available"));
  }
  if (facts.quantity > available) return EngineError("spot sell exceeds verified available base inventory");
  return {};
}

// Step 45.
Status check_instance_inventory(const BrokerContext& context, const OrderFacts& facts,
                                const nlohmann::json& request, bool closing, Verdict& verdict) {
  // An order without a text instance ID is bound by the account's position or balance alone.
  const std::optional<std::string_view> instance_id = text_of(member(request, "instance_id"));
  if (!instance_id) return {};
  // Runs for openings too, so an instance whose fill ledger fails its check cannot add to its
  // position either.
  DURU_TRY_ASSIGN(const InstanceFillPosition owned,
                  check_instance_fill_ledger(context.ledger, facts.loaded.account.id, market_word(facts.market),
                                             facts.symbol, instance_id));
  if (!closing) return {};
  const bool faces = facts.buy ? owned.quantity.is_negative() : (owned.quantity > Decimal());
  if (!faces) return EngineError("close side disagrees with instance inventory");
  // The account's position may be larger than this instance's share of it. If the account is long
  // 5 and the instance owns 2, a close of 3 passes the account check and is refused here.
  if (facts.quantity > owned.quantity.abs()) return EngineError("close exceeds this instance inventory");
  // Replaces the cost basis taken from the whole position, so an instance's close is measured
  // against its own average price.
  verdict.cost_basis = owned.avg_price.to_string();
  return {};
}

// Step 46: the whole notional must be covered, whatever the leverage.
Status check_usdt_balance(const nlohmann::json& balances, const Decimal& notional) {
  const nlohmann::json* usdt = find_usdt_balance(balances);
  // A missing USDT row and a row without a readable available amount both end in the same refusal.
  const std::optional<std::string> text = usdt == nullptr ? std::nullopt : balance_available_text(*usdt);
  if (!text) return EngineError("USDT available balance not verified");
  DURU_TRY_ASSIGN(const Decimal available, parse_decimal_text(*text));
  // An order of 0.5 at 20000 needs 10000 available, even at leverage 10. A balance equal to the
  // notional is enough.
  if (available < notional) return EngineError("insufficient available balance");
  return {};
}

// The market price of a market order: an exchange account's ticker read on the account's read threads by the
// deadline; an offline account's mark from the ledger.
Result<Decimal> ticker_by_deadline(const BrokerContext& context, const OrderFacts& facts, AssetType asset_type) {
  const std::string& account_id = facts.loaded.account.id;
  // No venue deadline applies to this read, so it runs directly on the calling thread.
  if (facts.loaded.account.environment == "offline") {
    return fetch_ticker_price(context.ledger, account_id, facts.symbol, asset_type, context.market_data);
  }
  // The read runs on another thread, so the account ID and symbol are captured by value rather
  // than through `facts`. The ledger is captured by reference and must outlive any read still in
  // progress.
  std::function<Result<Decimal>()> read = [&ledger = context.ledger, account_id, symbol = facts.symbol, asset_type,
                                           market_data = context.market_data] {
    return fetch_ticker_price(ledger, account_id, symbol, asset_type, market_data);
  };
  return read_by_deadline<Decimal>(context.read_threads->of(account_id), venue_reads_deadline(context),
                                   std::move(read));
}

}  // namespace

// Works from the request outwards: its own fields, the instrument rules, the price and notional,
// then the account's state. Requests that are wrong in themselves are thus refused before any
// venue is asked. The account checks share one Verdict, which the answer is built from.
Result<nlohmann::json> validate_order_request(const BrokerContext& given, const nlohmann::json& request) {
  DURU_TRY_ASSIGN(const OrderFacts facts, read_order_facts(given.ledger, request));
  // Every venue read from here to the answer counts against the write's one deadline.
  const BrokerContext context = with_bounded_reads(given, facts.loaded.account.id);
  const AssetType asset_type = market_asset_type(facts.market);
  DURU_TRY_ASSIGN(const nlohmann::json rules,
                  instrument_rules_of_account(context, facts.loaded, facts.symbol, asset_type));
  DURU_TRY(check_quantity(facts, rules));

  Decimal price;
  if (facts.limit) {
    // This is where a limit order without a price is refused.
    DURU_TRY_ASSIGN(price, require_decimal_field(request, "price"));
  } else {
    DURU_TRY_ASSIGN(price, ticker_by_deadline(context, facts, asset_type));
  }
  if (!(price > Decimal())) return EngineError("valid market price required");
  if (facts.limit) {
    // A market order skips the tick test because its price only values the order. With tick 0.5, a
    // limit price of 100.5 passes and 100.25 is refused.
    DURU_TRY_ASSIGN(const Decimal tick, require_decimal_field(rules, "tick_size"));
    if (!(tick > Decimal()) || !is_multiple(price, tick)) return EngineError("price violates exchange tick");
  }
  DURU_TRY_ASSIGN(const Decimal notional, facts.quantity.mul(price));
  // The minimum is optional, and a notional equal to it passes. A quantity of 0.001 at 50000 has a
  // notional of 50.
  if (member(rules, "min_notional").is_string()) {
    DURU_TRY_ASSIGN(const Decimal min_notional, require_decimal_field(rules, "min_notional"));
    if (notional < min_notional) return EngineError("order below minimum notional");
  }

  const std::string market(market_word(facts.market));
  // Only the errors and the balances are read here: the ledger's history pages are left out.
  SnapshotPages no_history;
  no_history.page = 0;
  DURU_TRY_ASSIGN(const nlohmann::json snapshot,
                  build_account_snapshot(context, facts.loaded.account.id, facts.symbol, market, no_history));
  const nlohmann::json& errors = member(snapshot, "errors");
  // A snapshot without an errors array is treated like one that reports errors, because its
  // balances and positions cannot then be relied on.
  if (!errors.is_array() || !errors.empty()) {
    if (venue_reads_late(context)) return EngineError(std::string(kVenueLateMessage));
    return EngineError("cannot validate account state");
  }
  const nlohmann::json& balances = member(member(snapshot, "balances"), facts.market == Market::Swap ? "futures" : "spot");
  // A spot sell is closing even when its action is "open", since it can only sell what is held. On
  // swap the action alone decides.
  const bool closing = facts.close_action || (facts.market == Market::Spot && !facts.buy);

  Verdict verdict;
  // Has to be set before the checks below, which all read it.
  verdict.leverage = effective_leverage(request);
  if (facts.market == Market::Spot) {
    DURU_TRY(check_spot(context, facts, request, rules, balances, closing, verdict));
  } else if (facts.loaded.account.environment == "offline") {
    DURU_TRY(check_offline_swap(context, facts, request, closing, verdict));
  } else {
    DURU_TRY(check_exchange_swap(context, facts, request, snapshot, closing, verdict));
  }
  // Runs after the market's own checks because its cost basis overrides theirs.
  DURU_TRY(check_instance_inventory(context, facts, request, closing, verdict));
  // A close is covered by the position or inventory already checked, so it needs no USDT.
  if (!closing) DURU_TRY(check_usdt_balance(balances, notional));

  // Decimals are returned as text to keep their exact digits.
  return nlohmann::json{{"symbol", facts.symbol},
                        {"quantity", facts.quantity.to_string()},
                        {"price", price.to_string()},
                        {"notional", notional.to_string()},
                        {"rules", rules},
                        {"position_side", verdict.position_side},
                        {"cost_basis", verdict.cost_basis},
                        {"margin_mode", verdict.margin_mode},
                        {"leverage", verdict.leverage}};
}

}  // namespace duru::trader
