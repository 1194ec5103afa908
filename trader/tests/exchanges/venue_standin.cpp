// The venue stand-in: the book, the request router of each venue and the fault switch.
#include "exchanges/venue_standin.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/decimal.hpp"

namespace duru::trader::testing {

namespace {

using nlohmann::json;

// How old the timestamp of a write may be before the OKX routes refuse it. The Binance routes take
// their window from the request instead.
constexpr std::int64_t kOkxValidityMs = 30000;
// Kept as text so that dec() can turn it into a Decimal without passing through a double. fill()
// charges it on the traded value: 650 USDT costs 0.325.
constexpr std::string_view kFeeRate = "0.0005";

Decimal dec(std::string_view text) {
  Result<Decimal> value = parse_decimal_text(text);
  if (!value) throw std::runtime_error("stand-in decimal: " + std::string(text));
  return *value;
}

// Unwraps Decimal arithmetic, which can fail, and throws rather than let a failed result reach the
// book or an answer.
Decimal checked(Result<Decimal> value) {
  if (!value) throw std::runtime_error("stand-in arithmetic");
  return *value;
}

// Uses the system clock because requests carry calendar timestamps, which the expiry checks
// compare with this value.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns -1 for a character that is no hex digit; percent_decode() relies on this to leave a
// malformed escape as it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex before the escape is taken, so a lone percent sign near
    // the end is copied and nothing past the text is read. For %2F the digits give 2 * 16 + 15 =
    // 47, the slash.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips the two digits; the loop's own increment passes the percent sign.
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// A request's path and its query as name to value (the last of repeated names wins).
struct Target {
  std::string path;
  std::map<std::string, std::string> query;

  // An absent name and an empty value both give an empty string. Callers that must tell them apart
  // use has().
  std::string get(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  }
  bool has(const std::string& name) const { return query.count(name) != 0; }
};

// Splits at the raw & and = first and decodes each side afterwards, so an encoded %26 inside a
// value cannot break its pair apart. For "/p?a=1&b" the path is "/p", a holds "1" and b holds an
// empty string.
Target split_target(const std::string& target) {
  Target out;
  const std::size_t mark = target.find('?');
  out.path = target.substr(0, mark);
  // Without a question mark, substr() with npos has already taken the whole target as the path.
  if (mark == std::string::npos) return out;
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t equals = pair.find('=');
    out.query[percent_decode(pair.substr(0, equals))] =
        equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// "2020-12-08T09:08:57.715Z" as milliseconds since the epoch; nothing when it does not read.
std::optional<std::int64_t> iso_time_ms(const std::string& text) {
  std::tm parts{};
  int millis = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so December 2020 becomes 120 and 11.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm() takes the parts as UTC, which the Z in the text stands for; mktime() would shift them
  // by the machine's time zone.
  return static_cast<std::int64_t>(timegm(&parts)) * 1000 + millis;
}

CannedResponse answer(int status, const json& body) {
  return CannedResponse{status, {{"Content-Type", "application/json"}}, body.dump()};
}

// One tradable contract of one venue. Orders, trades and positions count venue units, and
// contract_size turns these into base units: 5 BTC-USDT-SWAP contracts are 5 * 0.01 = 0.05 BTC,
// while one Binance unit is one whole BTC.
struct Instrument {
  StandinVenue venue;
  std::string symbol;
  std::string base;
  std::string step;           // quantity step in venue units
  std::string tick;
  std::string contract_size;  // base units per venue unit
};

// A function-local static is built once and never moves, which matters because each Order keeps a
// pointer to its row. A new row needs a symbol that no other venue uses, since positions are keyed
// by symbol alone, and a base asset for which State::prices has an entry.
const std::vector<Instrument>& instruments() {
  static const std::vector<Instrument> table = {
      {StandinVenue::Binance, "BTCUSDT", "BTC", "0.001", "0.1", "1"},
      {StandinVenue::Binance, "ETHUSDT", "ETH", "0.001", "0.01", "1"},
      {StandinVenue::Okx, "BTC-USDT-SWAP", "BTC", "0.01", "0.1", "0.01"},
      {StandinVenue::Okx, "ETH-USDT-SWAP", "ETH", "0.01", "0.01", "0.1"},
  };
  return table;
}

// Returns null for a symbol the venue does not list, which the write routes turn into that venue's
// refusal.
const Instrument* find_instrument(StandinVenue venue, const std::string& symbol) {
  for (const Instrument& instrument : instruments()) {
    if (instrument.venue == venue && instrument.symbol == symbol) return &instrument;
  }
  return nullptr;
}

// One row of the book, for regular and conditional orders alike. Orders are built by listing
// values in member order, so a member inserted among the first fourteen shifts the lists in
// trigger(), add_conditional() and both write routes. The members with defaults come last so that
// those lists can leave them out.
struct Order {
  StandinVenue venue;
  const Instrument* instrument;
  std::int64_t order_id;
  std::string client_order_id;
  bool buy;
  bool limit;
  bool reduce_only;
  Decimal quantity;
  // Zero for an order without a limit, so it has a meaning only together with the limit flag.
  Decimal limit_price;
  Decimal filled;
  // Stays zero until the order fills; the answers test filled first and then decide how to show a
  // missing average.
  Decimal average;
  std::string state;  // "open", "filled", "cancelled", "expired"; a conditional order: "open", "triggered", "cancelled"
  std::int64_t created_ms;
  std::int64_t updated_ms;
  // A conditional (algo) order: its trigger, the side of the price it fires on, its venue type word, and the
  // market order it became.
  bool conditional = false;
  Decimal trigger = Decimal();
  bool fires_above = false;
  std::string algo_type = std::string();
  // These two link a triggered conditional order and its market order in both directions. Zero
  // means no link, which cannot be mistaken for an order because the counter starts far above it.
  std::int64_t child_order_id = 0;
  std::int64_t parent_order_id = 0;
};

// Refers to its order by ID and not by pointer, because the order vector may move its elements
// when it grows.
struct Trade {
  std::int64_t trade_id;
  std::int64_t order_id;
  Decimal quantity;
  Decimal price;
  Decimal fee;  // positive, in USDT
  std::int64_t time_ms;
};

struct Position {
  Decimal size;  // signed, venue units
  // Average price of the open quantity; fill() sets it back to zero when the position closes.
  Decimal entry;
};

}  // namespace

// The simulated market that both venues share. Its methods take no lock: handle() and the public
// methods of VenueStandin hold the mutex before they call in. As std::mutex is not recursive,
// nothing called while it is held may lock it again.
struct VenueStandin::State {
  mutable std::mutex mutex;
  std::map<std::string, Decimal> prices = {{"BTC", dec("65000")}, {"ETH", dec("3500")}};
  // Orders are never removed, they only change state. Appending can invalidate references into the
  // vector, and trigger() appends in the middle of an operation, so code that may trigger goes on
  // by index or by back().
  std::vector<Order> orders;
  std::vector<Trade> trades;
  std::map<std::string, Position> positions;  // by venue symbol (the two venues' symbols differ)
  std::vector<StandinWrite> writes;
  WriteFault fault = WriteFault::None;
  std::chrono::milliseconds late_delay{1000};
  std::map<std::string, int> bare_reads;  // path to HTTP status
  // A write on a connection at or below this number loses its answer, however many such writes
  // come, while newer connections are unaffected.
  std::uint64_t stale_through = 0;  // connections numbered up to this count as closed
  // One counter serves both venues and both kinds of order, so an ID names a single order in the
  // whole book and trades can be joined to orders by ID alone.
  std::int64_t next_order_id = 8000000001;
  std::int64_t next_trade_id = 5000001;
  LoopbackHttpsServer* server = nullptr;

  // at() throws for an unknown base asset; both bases of the instrument table have a price from
  // the start.
  Decimal price_of(const Instrument& instrument) const { return prices.at(instrument.base); }

  // Finds a regular order by its ID, or by client ID when no order ID is given. The order ID takes
  // precedence, so a wrong one finds nothing even beside a matching client ID. The returned
  // pointer holds only until the book grows.
  Order* find_order(StandinVenue venue, const std::string& symbol, const std::string& order_id,
                    const std::string& client_order_id) {
    for (Order& order : orders) {
      if (order.venue != venue || order.conditional || order.instrument->symbol != symbol) continue;
      if (!order_id.empty() && std::to_string(order.order_id) == order_id) return &order;
      if (order_id.empty() && !client_order_id.empty() && order.client_order_id == client_order_id) return &order;
    }
    return nullptr;
  }

  // Conditional orders keep their client IDs apart from regular ones, as both venues do.
  bool client_id_taken(StandinVenue venue, const std::string& client_order_id, bool conditional = false) const {
    for (const Order& order : orders) {
      if (order.venue == venue && order.client_order_id == client_order_id && order.conditional == conditional) {
        return true;
      }
    }
    return false;
  }

  // The IDs have the same precedence as in find_order(), but no symbol is asked for, as the algo
  // requests name an order by ID alone.
  Order* find_conditional(StandinVenue venue, const std::string& order_id, const std::string& client_order_id) {
    for (Order& order : orders) {
      if (order.venue != venue || !order.conditional) continue;
      if (!order_id.empty() && std::to_string(order.order_id) == order_id) return &order;
      if (order_id.empty() && !client_order_id.empty() && order.client_order_id == client_order_id) return &order;
    }
    return nullptr;
  }

  // A conditional order whose trigger the price has reached becomes a market order, filled at once.
  void trigger(Order& conditional) {
    const std::int64_t time = now_ms();
    Order child{conditional.venue, conditional.instrument, next_order_id++, std::string(), conditional.buy,
                false, conditional.reduce_only, conditional.quantity, Decimal(), Decimal(), Decimal(), "open",
                time, time};
    // Both links and the new state are written before push_back(), while the reference to the
    // conditional order is still good. After that, only child and orders.back() are used.
    child.parent_order_id = conditional.order_id;
    conditional.child_order_id = child.order_id;
    conditional.state = "triggered";
    conditional.updated_ms = time;
    orders.push_back(child);  // `conditional` may have moved
    // A reduce-only order with no position against it to reduce expires unfilled, as the venues' do.
    const Decimal held = positions[child.instrument->symbol].size;
    // Reducing needs a position on the other side: a short for a buy, a long for a sell. With -2
    // held and a buy, both sides of the comparison are true and the order goes on; with 2 held and
    // a buy they differ, and it expires.
    if (child.reduce_only && (held.is_zero() || held.is_negative() != child.buy)) {
      orders.back().state = "expired";
      return;
    }
    fill(orders.back(), price_of(*orders.back().instrument));
  }

  // Touching the trigger is enough: an order that fires above 66000 goes off at 66000 and at
  // 66500, but not at 65999.
  bool reached(const Order& conditional, const Decimal& price) const {
    return conditional.fires_above ? price >= conditional.trigger : price <= conditional.trigger;
  }

  // Executes the whole order at one price: it records the trade, closes the order and moves the
  // position. There are no partial fills, so filled is either zero or the full quantity. It adds
  // no order, so the caller's references into the book survive the call.
  void fill(Order& order, const Decimal& price) {
    const std::int64_t time = now_ms();
    // The fee is charged on base units times price. One BTC-USDT-SWAP contract at 65000 is worth
    // 0.01 * 65000 = 650 USDT, and 0.0005 of that is 0.325.
    const Decimal base = checked(order.quantity.mul(dec(order.instrument->contract_size)));
    const Decimal fee = checked(checked(base.mul(price)).mul(dec(kFeeRate)));
    trades.push_back(Trade{next_trade_id++, order.order_id, order.quantity, price, fee, time});
    order.filled = order.quantity;
    order.average = price;
    order.state = "filled";
    order.updated_ms = time;
    Position& position = positions[order.instrument->symbol];
    const Decimal signed_quantity = order.buy ? order.quantity : order.quantity.negated();
    const Decimal after = checked(position.size.add(signed_quantity));
    // The old size decides this, so it has to be read before position.size is overwritten at the
    // end.
    const bool grows = position.size.is_zero() || (position.size.is_negative() == signed_quantity.is_negative());
    if (grows) {
      // The entry becomes the quantity-weighted average of the old entry and this fill.
      const Decimal old_value = checked(position.size.abs().mul(position.entry));
      const Decimal new_value = checked(old_value.add(checked(order.quantity.mul(price))));
      position.entry = checked(new_value.div(after.abs()));
    } else if (after.is_zero()) {
      // A partial reduction takes none of these branches and keeps its entry: selling 1 out of a
      // long of 3 does not change what the other 2 cost.
      position.entry = Decimal();
    } else if (after.is_negative() != position.size.is_negative()) {
      position.entry = price;  // turned through flat
    }
    position.size = after;
  }

  // True at the limit or better: a buy limited to 64000 crosses at 64000 and below, a sell at
  // 64000 and above. Both callers test the limit flag first, as limit_price is zero without it.
  bool crosses(const Order& order, const Decimal& price) const {
    return order.buy ? price <= order.limit_price : price >= order.limit_price;
  }

  // Fills a new order at the current price if it can trade now, even when its limit allows a worse
  // one: a buy limited to 66000 pays 65000 when that is the price. Otherwise the order stays open
  // until set_price() reaches its limit.
  void execute_new(Order& order) {
    const Decimal price = price_of(*order.instrument);
    if (!order.limit || crosses(order, price)) fill(order, price);
  }

  // Places a conditional order, firing on the side of the price its trigger lies on now.
  Order& add_conditional(StandinVenue venue, const Instrument& instrument, const std::string& client_order_id,
                         bool buy, bool reduce_only, const Decimal& quantity, const Decimal& trigger_price,
                         std::string algo_type) {
    const std::int64_t time = now_ms();
    orders.push_back(Order{venue, &instrument, next_order_id++, client_order_id, buy, false, reduce_only, quantity,
                           Decimal(), Decimal(), Decimal(), "open", time, time});
    Order& order = orders.back();
    order.conditional = true;
    order.trigger = trigger_price;
    // A trigger equal to the price counts as below it, and reached() is then true at once. With
    // the price at 65000, a trigger of 66000 waits for a rise and one of 64000 for a fall, while
    // 65000 fires during placement.
    order.fires_above = trigger_price > price_of(instrument);
    order.algo_type = std::move(algo_type);
    // Taken before trigger() can append the market order, after which back() would name that order
    // instead of the conditional one.
    const std::size_t at = orders.size() - 1;
    if (reached(order, price_of(instrument))) trigger(order);
    return orders[at];
  }
};

namespace {

// Binance's names for an order's state and type.
std::string binance_status(const Order& order) {
  if (order.state == "filled") return "FILLED";
  if (order.state == "cancelled") return "CANCELED";
  if (order.state == "expired") return "EXPIRED";
  // Open is the only state left for a regular order; "triggered" occurs on conditional ones, which
  // binance_algo() puts into words itself.
  return "NEW";
}

// Expired orders are reported as canceled, so a reduce-only order that found nothing to reduce
// looks like a cancelled one here, while binance_status() keeps the two apart.
std::string okx_state(const Order& order) {
  if (order.state == "filled") return "filled";
  if (order.state == "cancelled" || order.state == "expired") return "canceled";
  return "live";
}

// Amounts and prices leave as JSON strings, but IDs and times as JSON numbers, where okx_order()
// sends strings for all of them. The quote value is quantity times price without a contract size,
// which holds because the Binance rows have a size of 1.
json binance_order(const Order& order) {
  const bool filled = !order.filled.is_zero();
  const Decimal quote = filled ? checked(order.filled.mul(order.average)) : Decimal();
  return json{{"orderId", order.order_id},
              {"symbol", order.instrument->symbol},
              {"status", binance_status(order)},
              {"clientOrderId", order.client_order_id},
              {"price", order.limit ? order.limit_price.to_string() : "0"},
              {"avgPrice", filled ? order.average.to_string() : "0"},
              {"origQty", order.quantity.to_string()},
              {"executedQty", order.filled.to_string()},
              {"cumQuote", quote.to_string()},
              {"timeInForce", "GTC"},
              {"type", order.limit ? "LIMIT" : "MARKET"},
              {"origType", order.limit ? "LIMIT" : "MARKET"},
              {"reduceOnly", order.reduce_only},
              {"closePosition", false},
              {"side", order.buy ? "BUY" : "SELL"},
              {"positionSide", "BOTH"},
              {"stopPrice", "0"},
              {"workingType", "CONTRACT_PRICE"},
              {"priceProtect", false},
              {"time", order.created_ms},
              {"updateTime", order.updated_ms}};
}

json okx_order(const Order& order) {
  // A price that does not exist, whether the average before a fill or the limit of a market order,
  // is an empty string here and not the "0" of binance_order().
  const bool filled = !order.filled.is_zero();
  return json{{"instType", "SWAP"},
              {"instId", order.instrument->symbol},
              {"ordId", std::to_string(order.order_id)},
              {"clOrdId", order.client_order_id},
              {"tag", ""},
              {"px", order.limit ? order.limit_price.to_string() : ""},
              {"sz", order.quantity.to_string()},
              {"ordType", order.limit ? "limit" : "market"},
              {"side", order.buy ? "buy" : "sell"},
              {"posSide", "net"},
              {"tdMode", "cross"},
              {"accFillSz", order.filled.to_string()},
              {"avgPx", filled ? order.average.to_string() : ""},
              {"state", okx_state(order)},
              {"lever", "1"},
              {"reduceOnly", order.reduce_only ? "true" : "false"},
              {"cTime", std::to_string(order.created_ms)},
              {"uTime", std::to_string(order.updated_ms)}};
}

json binance_algo(const Order& order) {
  json record = {{"algoId", order.order_id},
                 {"clientAlgoId", order.client_order_id},
                 {"algoType", "CONDITIONAL"},
                 {"orderType", order.algo_type},
                 {"symbol", order.instrument->symbol},
                 {"side", order.buy ? "BUY" : "SELL"},
                 {"positionSide", "BOTH"},
                 {"timeInForce", "GTC"},
                 {"quantity", order.quantity.to_string()},
                 {"algoStatus", order.state == "open" ? "NEW" : order.state == "cancelled" ? "CANCELED" : "FINISHED"},
                 {"triggerPrice", order.trigger.to_string()},
                 {"price", "0"},
                 {"workingType", "CONTRACT_PRICE"},
                 {"reduceOnly", order.reduce_only},
                 {"closePosition", false},
                 {"createTime", order.created_ms},
                 {"updateTime", order.updated_ms}};
  // The key is left out until the order has triggered, so its presence shows that a market order
  // exists; okx_algo() sends an empty ordId in that case.
  if (order.child_order_id != 0) record["actualOrderId"] = std::to_string(order.child_order_id);
  return record;
}

// A triggered order reads as "effective". Its market order is named twice, in ordId and in
// ordIdList, and the list is empty until there is one.
json okx_algo(const Order& order) {
  const std::string child = order.child_order_id != 0 ? std::to_string(order.child_order_id) : std::string();
  return json{{"instType", "SWAP"},
              {"instId", order.instrument->symbol},
              {"algoId", std::to_string(order.order_id)},
              {"algoClOrdId", order.client_order_id},
              {"ordType", "trigger"},
              {"side", order.buy ? "buy" : "sell"},
              {"posSide", "net"},
              {"tdMode", "cross"},
              {"sz", order.quantity.to_string()},
              {"triggerPx", order.trigger.to_string()},
              {"orderPx", "-1"},
              {"state", order.state == "open" ? "live" : order.state == "cancelled" ? "canceled" : "effective"},
              {"reduceOnly", order.reduce_only ? "true" : "false"},
              {"ordId", child},
              {"ordIdList", child.empty() ? json::array() : json::array({child})},
              {"cTime", std::to_string(order.created_ms)},
              {"uTime", std::to_string(order.updated_ms)}};
}

// Callers pass a JSON array even for a single record, so a client can read data as a list
// whichever route it asked.
json okx_envelope(const json& data) { return json{{"code", "0"}, {"msg", ""}, {"data", data}}; }

// Refuses the request as a whole, with the reason at the top level and no rows, unlike
// okx_row_failure(), which puts the reason into a row.
json okx_failure(const std::string& code, const std::string& message) {
  return json{{"code", code}, {"msg", message}, {"data", json::array()}};
}

// OKX answers a refused order with code "1" and the reason in the row.
json okx_row_failure(const std::string& client_order_id, const std::string& code, const std::string& message) {
  return json{{"code", "1"},
              {"msg", "All operations failed"},
              {"data", json::array({json{{"clOrdId", client_order_id}, {"ordId", ""}, {"sCode", code},
                                         {"sMsg", message}}})}};
}

json binance_error(int code, const std::string& message) { return json{{"code", code}, {"msg", message}}; }

// Any method but GET counts as a write, and so uses up an armed fault and enters the write log.
bool is_write(const ReceivedRequest& request) { return request.method != "GET"; }

// What routing a write did: the answer when nothing goes wrong, and what the write log keeps.
struct Routed {
  CannedResponse response;
  // Set only after the book has changed, so a refused write appears in the log as not executed.
  bool executed = false;
  std::string client_order_id;
};

// Names the path in the answer, so that a test that calls an unsupported route can be told from
// one that a venue route refused.
CannedResponse not_served(const Target& target) {
  return answer(404, json{{"code", -1}, {"msg", "not served by the stand-in: " + target.path}});
}

// The smallest price is one tick and the smallest quantity one step, so the instrument table needs
// no columns for them.
json binance_instrument(const Instrument& instrument) {
  return json{{"symbol", instrument.symbol},
              {"status", "TRADING"},
              {"contractType", "PERPETUAL"},
              {"baseAsset", instrument.base},
              {"quoteAsset", "USDT"},
              {"marginAsset", "USDT"},
              {"filters", json::array({json{{"filterType", "PRICE_FILTER"}, {"tickSize", instrument.tick},
                                            {"minPrice", instrument.tick}, {"maxPrice", "10000000"}},
                                       json{{"filterType", "LOT_SIZE"}, {"stepSize", instrument.step},
                                            {"minQty", instrument.step}, {"maxQty", "1000"}},
                                       json{{"filterType", "MARKET_LOT_SIZE"}, {"stepSize", instrument.step},
                                            {"minQty", instrument.step}, {"maxQty", "1000"}},
                                       json{{"filterType", "MIN_NOTIONAL"}, {"notional", "5"}}})}};
}

// The underlying is rebuilt from the base asset, as in BTC-USDT, because the symbol also carries
// the -SWAP ending. ctVal tells the client how many base units one contract holds, the same figure
// that fill() uses for the fee.
json okx_instrument(const Instrument& instrument) {
  return json{{"instType", "SWAP"},       {"instId", instrument.symbol},
              {"uly", instrument.base + "-USDT"}, {"instFamily", instrument.base + "-USDT"},
              {"settleCcy", "USDT"},      {"ctValCcy", instrument.base},
              {"ctVal", instrument.contract_size}, {"ctMult", "1"},
              {"ctType", "linear"},       {"lotSz", instrument.step},
              {"minSz", instrument.step}, {"tickSz", instrument.tick},
              {"maxLmtSz", "100000"},     {"maxMktSz", "10000"},
              {"state", "live"}};
}

// from_chars() stops at the first character that does not fit, so the end has to be checked as
// well: "12x" is refused, as are an empty text and a number too large for 64 bits.
std::optional<std::int64_t> whole_number(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing or unreadable timestamp counts as expired, and an absent recvWindow means 5000 ms.
// With a stamp of 10000 and that window, clock readings from 9000 to 15000 pass: the stamp may be
// one window old or one second ahead.
bool binance_timestamp_expired(const Target& target) {
  const std::optional<std::int64_t> stamp = whole_number(target.get("timestamp"));
  const std::optional<std::int64_t> window =
      target.has("recvWindow") ? whole_number(target.get("recvWindow")) : std::optional<std::int64_t>(5000);
  if (!stamp || !window) return true;
  const std::int64_t now = now_ms();
  return now > *stamp + *window || *stamp > now + 1000;
}

}  // namespace

// The request handlers of both venues. They run inside handle(), which already holds the mutex, so
// they use State directly and must not call the public methods that lock. A write checks its
// request before it touches the book, so a refusal leaves orders, trades and positions as they
// were.
struct VenueStandin::Routes {
  // Places or cancels a conditional order. binance_write() has already checked the timestamp and
  // put the client ID into routed, which is handed on, completed and returned.
  static Routed binance_algo_write(State& state, const ReceivedRequest& request, const Target& target,
                                   Routed routed) {
    const std::string symbol = target.get("symbol");
    if (request.method == "DELETE") {
      Order* order = state.find_conditional(StandinVenue::Binance, target.get("algoId"), routed.client_order_id);
      // An order that has triggered or been cancelled gets the same error as an unknown one, as
      // there is nothing left to cancel.
      if (order == nullptr || order->state != "open") {
        routed.response = answer(400, binance_error(-2011, "Unknown order sent."));
        return routed;
      }
      // A cancel by algoId carries no client ID, so the log takes it from the order that was
      // found.
      routed.client_order_id = order->client_order_id;
      order->state = "cancelled";
      order->updated_ms = now_ms();
      routed.executed = true;
      routed.response = answer(200, json{{"algoId", order->order_id}, {"clientAlgoId", order->client_order_id},
                                         {"code", "200"}, {"msg", "success"}});
      return routed;
    }
    const Instrument* instrument = find_instrument(StandinVenue::Binance, symbol);
    const Result<Decimal> quantity = parse_decimal_text(target.get("quantity"));
    const Result<Decimal> trigger = parse_decimal_text(target.get("triggerPrice"));
    // The chain stops at its first true part, so a value is read only after its parse result is
    // known to be good.
    if (instrument == nullptr || !quantity || !trigger || !(*quantity > Decimal()) || !(*trigger > Decimal()) ||
        routed.client_order_id.empty()) {
      routed.response = answer(400, binance_error(-1102, "Mandatory parameter was not sent, was empty/null, or "
                                                         "malformed."));
      return routed;
    }
    // The last argument limits the search to conditional orders, so a regular order may hold the
    // same ID.
    if (state.client_id_taken(StandinVenue::Binance, routed.client_order_id, true)) {
      routed.response = answer(400, binance_error(-4116, "ClientOrderId is duplicated."));
      return routed;
    }
    // The reference points into the book. It stays good for the rest of this call because nothing
    // more is appended before the answer is built.
    const Order& placed = state.add_conditional(StandinVenue::Binance, *instrument, routed.client_order_id,
                                                target.get("side") == "BUY", target.get("reduceOnly") == "true",
                                                *quantity, *trigger, target.get("type"));
    routed.executed = true;
    routed.response = answer(200, binance_algo(placed));
    return routed;
  }

  static Routed okx_algo_write(State& state, const ReceivedRequest& request, const Target& target) {
    Routed routed;
    // With exceptions turned off, a broken body gives a discarded value, which is neither object
    // nor list. Its fields then read as empty, and the checks below answer with a refusal.
    const json body = json::parse(request.body, nullptr, false);
    const auto text = [](const json& record, const char* name) {
      // find() is asked only of an object; for anything else both iterators are end() and the
      // field reads as empty. The same goes for a field that holds a number, since only text is
      // accepted.
      const auto found = record.is_object() ? record.find(name) : record.end();
      return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::optional<std::int64_t> stamp = iso_time_ms(request.header("ok-access-timestamp"));
    if (!stamp || now_ms() > *stamp + kOkxValidityMs) {
      routed.response = answer(401, okx_failure("50102", "Timestamp request expired"));
      return routed;
    }
    if (target.path == "/api/v5/trade/cancel-algos") {
      // Only the first row is cancelled. A body of another shape gives a null row, whose ID reads
      // as empty and so finds no order.
      const json row = body.is_array() && !body.empty() ? body.front() : json();
      Order* order = state.find_conditional(StandinVenue::Okx, text(row, "algoId"), std::string());
      if (order == nullptr || order->state != "open") {
        routed.response = answer(200, okx_row_failure("", "51400", "Order cancellation failed as the order has been "
                                                                   "filled, canceled or does not exist"));
        return routed;
      }
      routed.client_order_id = order->client_order_id;
      order->state = "cancelled";
      order->updated_ms = now_ms();
      routed.executed = true;
      routed.response = answer(200, okx_envelope(json::array(
                                        {json{{"algoId", std::to_string(order->order_id)}, {"sCode", "0"}, {"sMsg", ""}}})));
      return routed;
    }
    routed.client_order_id = text(body, "algoClOrdId");
    const Instrument* instrument = find_instrument(StandinVenue::Okx, text(body, "instId"));
    const Result<Decimal> quantity = parse_decimal_text(text(body, "sz"));
    const Result<Decimal> trigger = parse_decimal_text(text(body, "triggerPx"));
    if (instrument == nullptr || !quantity || !trigger || !(*quantity > Decimal()) || !(*trigger > Decimal())) {
      routed.response = answer(200, okx_row_failure(routed.client_order_id, "51000", "Parameter triggerPx error"));
      return routed;
    }
    if (state.client_id_taken(StandinVenue::Okx, routed.client_order_id, true)) {
      routed.response = answer(200, okx_row_failure(routed.client_order_id, "51016", "Duplicated clOrdId"));
      return routed;
    }
    const auto reduce = body.is_object() ? body.find("reduceOnly") : body.end();
    // Only a JSON true counts. An absent field or the text "true" gives an ordinary order that may
    // open a position.
    const bool reduce_only = reduce != body.end() && reduce->is_boolean() && reduce->get<bool>();
    const Order& placed = state.add_conditional(StandinVenue::Okx, *instrument, routed.client_order_id,
                                                text(body, "side") == "buy", reduce_only, *quantity, *trigger,
                                                "trigger");
    routed.executed = true;
    routed.response = answer(200, okx_envelope(json::array({json{{"algoId", std::to_string(placed.order_id)},
                                                                 {"algoClOrdId", placed.client_order_id},
                                                                 {"sCode", "0"},
                                                                 {"sMsg", ""}}})));
    return routed;
  }

  // Answers the GET routes by path, building each answer from the book and the prices as they are
  // at that moment.
  static CannedResponse binance_read(State& state, const Target& target) {
    const std::string path = target.path;
    const std::string symbol = target.get("symbol");
    // An empty symbol selects all Binance instruments, which is how requests without one get the
    // full list.
    const auto selected = [&](const Instrument& instrument) {
      return instrument.venue == StandinVenue::Binance && (symbol.empty() || instrument.symbol == symbol);
    };
    if (path == "/fapi/v1/exchangeInfo") {
      json symbols = json::array();
      for (const Instrument& instrument : instruments()) {
        if (selected(instrument)) symbols.push_back(binance_instrument(instrument));
      }
      return answer(200, json{{"timezone", "UTC"}, {"serverTime", now_ms()}, {"symbols", symbols}});
    }
    if (path == "/fapi/v1/ticker/price" || path == "/fapi/v1/premiumIndex") {
      json rows = json::array();
      for (const Instrument& instrument : instruments()) {
        if (!selected(instrument)) continue;
        const std::string price = state.price_of(instrument).to_string();
        // The book has one price per base asset, so last, mark and index price are the same number
        // on both routes.
        rows.push_back(path == "/fapi/v1/ticker/price"
                           ? json{{"symbol", instrument.symbol}, {"price", price}, {"time", now_ms()}}
                           : json{{"symbol", instrument.symbol}, {"markPrice", price}, {"indexPrice", price},
                                  {"lastFundingRate", "0.0001"}, {"time", now_ms()}});
      }
      // With a symbol the client gets a single object, or an error if the symbol is unknown;
      // without one it gets a list.
      if (!symbol.empty()) {
        if (rows.empty()) return answer(400, binance_error(-1121, "Invalid symbol."));
        return answer(200, rows.front());
      }
      return answer(200, rows);
    }
    if (path == "/fapi/v1/time") return answer(200, json{{"serverTime", now_ms()}});
    if (path == "/fapi/v1/positionSide/dual") return answer(200, json{{"dualSidePosition", false}});
    if (path == "/fapi/v1/order") {
      Order* order = state.find_order(StandinVenue::Binance, symbol, target.get("orderId"),
                                      target.get("origClientOrderId"));
      if (order == nullptr) return answer(400, binance_error(-2013, "Order does not exist."));
      return answer(200, binance_order(*order));
    }
    if (path == "/fapi/v1/openOrders") {
      json rows = json::array();
      for (const Order& order : state.orders) {
        // Conditional orders are listed by the openAlgoOrders route and must not appear twice.
        if (order.venue == StandinVenue::Binance && order.state == "open" && !order.conditional &&
            (symbol.empty() || order.instrument->symbol == symbol)) {
          rows.push_back(binance_order(order));
        }
      }
      return answer(200, rows);
    }
    if (path == "/fapi/v1/userTrades") {
      json rows = json::array();
      // Joins trades with orders to get the symbol and side, which a trade does not store. A trade
      // belongs to one order at most, as IDs are unique across venues. Fills of a triggered order
      // appear under the ID of its market order.
      for (const Trade& trade : state.trades) {
        for (const Order& order : state.orders) {
          if (order.order_id != trade.order_id || order.venue != StandinVenue::Binance) continue;
          if (order.instrument->symbol != symbol) continue;
          if (target.has("orderId") && std::to_string(order.order_id) != target.get("orderId")) continue;
          rows.push_back(json{{"symbol", symbol},
                              {"id", trade.trade_id},
                              {"orderId", trade.order_id},
                              {"side", order.buy ? "BUY" : "SELL"},
                              {"buyer", order.buy},
                              {"maker", order.limit},
                              {"price", trade.price.to_string()},
                              {"qty", trade.quantity.to_string()},
                              {"quoteQty", checked(trade.quantity.mul(trade.price)).to_string()},
                              {"realizedPnl", "0"},
                              {"commission", trade.fee.to_string()},
                              {"commissionAsset", "USDT"},
                              {"positionSide", "BOTH"},
                              {"time", trade.time_ms}});
        }
      }
      return answer(200, rows);
    }
    if (path == "/fapi/v2/positionRisk") {
      json rows = json::array();
      for (const Instrument& instrument : instruments()) {
        if (!selected(instrument)) continue;
        const auto found = state.positions.find(instrument.symbol);
        // find() keeps a read from adding an entry, as [] would. A symbol that was never traded
        // still gets a row, with size zero, whereas okx_read() leaves flat positions out.
        const Position position = found == state.positions.end() ? Position{} : found->second;
        const Decimal mark = state.price_of(instrument);
        rows.push_back(json{{"symbol", instrument.symbol},
                            {"positionAmt", position.size.to_string()},
                            {"entryPrice", position.entry.to_string()},
                            {"markPrice", mark.to_string()},
                            {"unRealizedProfit", "0"},
                            {"liquidationPrice", "0"},
                            {"leverage", "1"},
                            {"maxNotionalValue", "1000000"},
                            {"marginType", "cross"},
                            {"isolatedMargin", "0"},
                            {"isAutoAddMargin", "false"},
                            {"positionSide", "BOTH"},
                            {"notional", checked(position.size.mul(mark)).to_string()},
                            {"updateTime", now_ms()}});
      }
      return answer(200, rows);
    }
    if (path == "/fapi/v2/balance") {
      return answer(200, json::array({json{{"accountAlias", "standin"},
                                           {"asset", "USDT"},
                                           {"balance", "100000"},
                                           {"crossWalletBalance", "100000"},
                                           {"crossUnPnl", "0"},
                                           {"availableBalance", "100000"},
                                           {"maxWithdrawAmount", "100000"},
                                           {"marginAvailable", true},
                                           {"updateTime", now_ms()}}}));
    }
    if (path == "/fapi/v1/algoOrder") {
      const Order* order = state.find_conditional(StandinVenue::Binance, target.get("algoId"), target.get("clientAlgoId"));
      if (order == nullptr) return answer(400, binance_error(-2013, "Order does not exist."));
      return answer(200, binance_algo(*order));
    }
    if (path == "/fapi/v1/openAlgoOrders") {
      json rows = json::array();
      for (const Order& order : state.orders) {
        if (order.venue == StandinVenue::Binance && order.conditional && order.state == "open" &&
            (symbol.empty() || order.instrument->symbol == symbol)) {
          rows.push_back(binance_algo(order));
        }
      }
      return answer(200, rows);
    }
    return not_served(target);
  }

  // The parameters come from the query string; the body is not read. The checks run in a fixed
  // order: route, timestamp, then the order's own fields.
  static Routed binance_write(State& state, const ReceivedRequest& request, const Target& target) {
    Routed routed;
    const std::string symbol = target.get("symbol");
    const bool algo = target.path == "/fapi/v1/algoOrder";
    if ((target.path != "/fapi/v1/order" && !algo) || (request.method != "POST" && request.method != "DELETE")) {
      routed.response = not_served(target);
      return routed;
    }
    // Each route has its own name for the client ID. It is read before the timestamp check, so
    // that a write refused for its age is still logged under its ID and placements_of() can count
    // it.
    routed.client_order_id = algo ? target.get("clientAlgoId")
                             : request.method == "POST" ? target.get("newClientOrderId")
                                                        : target.get("origClientOrderId");
    if (binance_timestamp_expired(target)) {
      routed.response =
          answer(400, binance_error(-1021, "Timestamp for this request is outside of the recvWindow."));
      return routed;
    }
    if (algo) return binance_algo_write(state, request, target, std::move(routed));
    if (request.method == "DELETE") {
      Order* order = state.find_order(StandinVenue::Binance, symbol, target.get("orderId"), routed.client_order_id);
      if (order == nullptr || order->state != "open") {
        routed.response = answer(400, binance_error(-2011, "Unknown order sent."));
        return routed;
      }
      if (routed.client_order_id.empty()) routed.client_order_id = order->client_order_id;
      order->state = "cancelled";
      order->updated_ms = now_ms();
      routed.executed = true;
      routed.response = answer(200, binance_order(*order));
      return routed;
    }
    const Instrument* instrument = find_instrument(StandinVenue::Binance, symbol);
    if (instrument == nullptr) {
      routed.response = answer(400, binance_error(-1121, "Invalid symbol."));
      return routed;
    }
    if (state.client_id_taken(StandinVenue::Binance, routed.client_order_id)) {
      routed.response = answer(400, binance_error(-4116, "ClientOrderId is duplicated."));
      return routed;
    }
    const Result<Decimal> quantity = parse_decimal_text(target.get("quantity"));
    const bool limit = target.get("type") == "LIMIT";
    // A market order has no price, so a zero takes its place as a successful result, and only
    // limit orders must be above zero.
    const Result<Decimal> price = limit ? parse_decimal_text(target.get("price")) : Result<Decimal>(Decimal());
    if (!quantity || !price || !(*quantity > Decimal()) || (limit && !(*price > Decimal())) ||
        routed.client_order_id.empty()) {
      routed.response = answer(400, binance_error(-1102, "Mandatory parameter was not sent, was empty/null, "
                                                         "or malformed."));
      return routed;
    }
    const std::int64_t time = now_ms();
    state.orders.push_back(Order{StandinVenue::Binance, instrument, state.next_order_id++, routed.client_order_id,
                                 target.get("side") == "BUY", limit, target.get("reduceOnly") == "true", *quantity,
                                 *price, Decimal(), Decimal(), "open", time, time});
    // The order is executed before the answer is built, so one that trades at once is already
    // reported as FILLED with its average price.
    state.execute_new(state.orders.back());
    routed.executed = true;
    routed.response = answer(200, binance_order(state.orders.back()));
    return routed;
  }

  // Works like binance_read(), but wraps its rows in the OKX envelope. A failed lookup still has
  // HTTP status 200 and carries its error in the code field, so the client has to look there.
  static CannedResponse okx_read(State& state, const Target& target) {
    const std::string path = target.path;
    const std::string symbol = target.get("instId");
    const auto selected = [&](const Instrument& instrument) {
      return instrument.venue == StandinVenue::Okx && (symbol.empty() || instrument.symbol == symbol);
    };
    if (path == "/api/v5/public/instruments") {
      json rows = json::array();
      for (const Instrument& instrument : instruments()) {
        if (selected(instrument)) rows.push_back(okx_instrument(instrument));
      }
      return answer(200, okx_envelope(rows));
    }
    if (path == "/api/v5/market/ticker" || path == "/api/v5/public/mark-price") {
      json rows = json::array();
      for (const Instrument& instrument : instruments()) {
        if (!selected(instrument)) continue;
        const std::string price = state.price_of(instrument).to_string();
        const std::string time = std::to_string(now_ms());
        rows.push_back(path == "/api/v5/market/ticker"
                           ? json{{"instType", "SWAP"}, {"instId", instrument.symbol}, {"last", price},
                                  {"askPx", price}, {"bidPx", price}, {"ts", time}}
                           : json{{"instType", "SWAP"}, {"instId", instrument.symbol}, {"markPx", price},
                                  {"ts", time}});
      }
      return answer(200, okx_envelope(rows));
    }
    if (path == "/api/v5/public/time") {
      return answer(200, okx_envelope(json::array({json{{"ts", std::to_string(now_ms())}}})));
    }
    if (path == "/api/v5/account/config") {
      return answer(200, okx_envelope(json::array({json{{"uid", "1"}, {"acctLv", "2"}, {"posMode", "net_mode"}}})));
    }
    if (path == "/api/v5/account/leverage-info") {
      return answer(200, okx_envelope(json::array(
                             {json{{"instId", symbol}, {"mgnMode", target.get("mgnMode")}, {"posSide", "net"},
                                   {"lever", "1"}}})));
    }
    if (path == "/api/v5/account/balance") {
      return answer(200, okx_envelope(json::array({json{
                             {"totalEq", "100000"},
                             {"details", json::array({json{{"ccy", "USDT"}, {"availBal", "100000"},
                                                           {"frozenBal", "0"}, {"cashBal", "100000"},
                                                           {"eq", "100000"}, {"availEq", "100000"}}})}}})));
    }
    if (path == "/api/v5/account/positions") {
      json rows = json::array();
      for (const Instrument& instrument : instruments()) {
        const auto found = state.positions.find(instrument.symbol);
        // The order of the tests matters, as found may be read only once it is known not to be
        // end().
        if (!selected(instrument) || found == state.positions.end() || found->second.size.is_zero()) continue;
        const Decimal mark = state.price_of(instrument);
        // posId is built from the number of rows so far, giving 10 and then 11. It tells positions
        // apart within one answer but can change between answers.
        rows.push_back(json{{"instType", "SWAP"},
                            {"instId", instrument.symbol},
                            {"mgnMode", "cross"},
                            {"posId", "1" + std::to_string(rows.size())},
                            {"posSide", "net"},
                            {"pos", found->second.size.to_string()},
                            {"avgPx", found->second.entry.to_string()},
                            {"markPx", mark.to_string()},
                            {"upl", "0"},
                            {"lever", "1"},
                            {"liqPx", ""},
                            {"ccy", "USDT"},
                            {"uTime", std::to_string(now_ms())}});
      }
      return answer(200, okx_envelope(rows));
    }
    if (path == "/api/v5/trade/order") {
      Order* order = state.find_order(StandinVenue::Okx, symbol, target.get("ordId"), target.get("clOrdId"));
      if (order == nullptr) return answer(200, okx_failure("51603", "Order does not exist"));
      return answer(200, okx_envelope(json::array({okx_order(*order)})));
    }
    if (path == "/api/v5/trade/orders-pending") {
      json rows = json::array();
      for (const Order& order : state.orders) {
        if (order.venue == StandinVenue::Okx && order.state == "open" && !order.conditional &&
            (symbol.empty() || order.instrument->symbol == symbol)) {
          rows.push_back(okx_order(order));
        }
      }
      return answer(200, okx_envelope(rows));
    }
    if (path == "/api/v5/trade/fills-history" || path == "/api/v5/trade/fills") {
      json rows = json::array();
      for (const Trade& trade : state.trades) {
        for (const Order& order : state.orders) {
          if (order.order_id != trade.order_id || order.venue != StandinVenue::Okx) continue;
          // The symbol is an optional filter here, while the Binance trade route matches it
          // exactly and so returns nothing without one.
          if (!symbol.empty() && order.instrument->symbol != symbol) continue;
          if (target.has("ordId") && std::to_string(order.order_id) != target.get("ordId")) continue;
          // OKX shows a cost as a negative fee, so the positive fee of the trade is negated.
          // billId is derived from the trade ID, which keeps it distinct for each fill.
          rows.push_back(json{{"instType", "SWAP"},
                              {"instId", order.instrument->symbol},
                              {"tradeId", std::to_string(trade.trade_id)},
                              {"ordId", std::to_string(order.order_id)},
                              {"clOrdId", order.client_order_id},
                              {"billId", std::to_string(trade.trade_id + 100000)},
                              {"tag", ""},
                              {"fillPx", trade.price.to_string()},
                              {"fillSz", trade.quantity.to_string()},
                              {"side", order.buy ? "buy" : "sell"},
                              {"posSide", "net"},
                              {"execType", order.limit ? "M" : "T"},
                              {"feeCcy", "USDT"},
                              {"fee", trade.fee.negated().to_string()},
                              {"ts", std::to_string(trade.time_ms)},
                              {"fillTime", std::to_string(trade.time_ms)}});
        }
      }
      return answer(200, okx_envelope(rows));
    }
    if (path == "/api/v5/trade/order-algo") {
      const Order* order = state.find_conditional(StandinVenue::Okx, target.get("algoId"), target.get("algoClOrdId"));
      if (order == nullptr) return answer(200, okx_failure("51603", "Order does not exist"));
      return answer(200, okx_envelope(json::array({okx_algo(*order)})));
    }
    if (path == "/api/v5/trade/orders-algo-pending") {
      json rows = json::array();
      for (const Order& order : state.orders) {
        if (order.venue == StandinVenue::Okx && order.conditional && order.state == "open" &&
            (symbol.empty() || order.instrument->symbol == symbol)) {
          rows.push_back(okx_algo(order));
        }
      }
      return answer(200, okx_envelope(rows));
    }
    return not_served(target);
  }

  static Routed okx_write(State& state, const ReceivedRequest& request, const Target& target) {
    Routed routed;
    const bool place = target.path == "/api/v5/trade/order";
    // Conditional orders branch off before the path check below, which knows only the two regular
    // routes; okx_algo_write() parses the body and checks the timestamp itself.
    if (request.method == "POST" &&
        (target.path == "/api/v5/trade/order-algo" || target.path == "/api/v5/trade/cancel-algos")) {
      return okx_algo_write(state, request, target);
    }
    if (request.method != "POST" || (!place && target.path != "/api/v5/trade/cancel-order")) {
      routed.response = not_served(target);
      return routed;
    }
    const json body = json::parse(request.body, nullptr, false);
    const auto text = [&](const char* name) {
      const auto found = body.is_object() ? body.find(name) : body.end();
      return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    routed.client_order_id = text("clOrdId");
    // The timestamp travels in a header as ISO text, where Binance has a number in the query. One
    // that cannot be read is refused like one that is too old.
    const std::optional<std::int64_t> stamp = iso_time_ms(request.header("ok-access-timestamp"));
    if (!stamp || now_ms() > *stamp + kOkxValidityMs) {
      routed.response = answer(401, okx_failure("50102", "Timestamp request expired"));
      return routed;
    }
    const std::string symbol = text("instId");
    if (!place) {
      Order* order = state.find_order(StandinVenue::Okx, symbol, text("ordId"), routed.client_order_id);
      if (order == nullptr || order->state != "open") {
        routed.response = answer(200, okx_row_failure(routed.client_order_id, "51400",
                                                      "Order cancellation failed as the order has been filled, "
                                                      "canceled or does not exist"));
        return routed;
      }
      // A cancel by ordId may carry no client ID, so the order's own one goes into the log and the
      // answer.
      routed.client_order_id = order->client_order_id;
      order->state = "cancelled";
      order->updated_ms = now_ms();
      routed.executed = true;
      routed.response = answer(200, okx_envelope(json::array({json{{"clOrdId", order->client_order_id},
                                                                   {"ordId", std::to_string(order->order_id)},
                                                                   {"sCode", "0"},
                                                                   {"sMsg", ""}}})));
      return routed;
    }
    const Instrument* instrument = find_instrument(StandinVenue::Okx, symbol);
    if (instrument == nullptr) {
      routed.response = answer(200, okx_row_failure(routed.client_order_id, "51001", "Instrument ID does not exist"));
      return routed;
    }
    if (state.client_id_taken(StandinVenue::Okx, routed.client_order_id)) {
      routed.response = answer(200, okx_row_failure(routed.client_order_id, "51016", "Duplicated clOrdId"));
      return routed;
    }
    const bool limit = text("ordType") == "limit";
    const Result<Decimal> quantity = parse_decimal_text(text("sz"));
    // As on the Binance route, zero takes the place of the price that a market order lacks.
    const Result<Decimal> price = limit ? parse_decimal_text(text("px")) : Result<Decimal>(Decimal());
    if (!quantity || !price || !(*quantity > Decimal()) || (limit && !(*price > Decimal()))) {
      routed.response = answer(200, okx_row_failure(routed.client_order_id, "51000", "Parameter sz error"));
      return routed;
    }
    const auto reduce = body.is_object() ? body.find("reduceOnly") : body.end();
    const bool reduce_only = reduce != body.end() && reduce->is_boolean() && reduce->get<bool>();
    const std::int64_t time = now_ms();
    state.orders.push_back(Order{StandinVenue::Okx, instrument, state.next_order_id++, routed.client_order_id,
                                 text("side") == "buy", limit, reduce_only, *quantity, *price, Decimal(), Decimal(),
                                 "open", time, time});
    state.execute_new(state.orders.back());
    routed.executed = true;
    // The answer confirms only that the order was accepted. Unlike the Binance answer it says
    // nothing about a fill, so the client has to read the order to learn its state.
    routed.response = answer(200, okx_envelope(json::array({json{{"clOrdId", routed.client_order_id},
                                                                 {"ordId", std::to_string(state.orders.back().order_id)},
                                                                 {"tag", text("tag")},
                                                                 {"ts", std::to_string(time)},
                                                                 {"sCode", "0"},
                                                                 {"sMsg", "Order placed"}}})));
    return routed;
  }
};

// Entry point for every request. The mutex is held throughout, so requests change the book one at
// a time and a test never sees a half-finished write. Reads return early; writes pass through the
// fault switch, a route and the log.
CannedResponse VenueStandin::handle(const ReceivedRequest& request) {
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  const Target target = split_target(request.target);
  const bool okx = target.path.starts_with("/api/v5/");
  // Compares the connection's number with the mark left by arm_fault(). Only writes look at it.
  const bool stale = request.connection <= state.stale_through;
  if (!is_write(request)) {
    // Keyed by path without the query. The answer is HTML with no venue error inside, and it
    // repeats until it is cleared, unlike a fault.
    const auto bare = state.bare_reads.find(target.path);
    if (bare != state.bare_reads.end()) {
      return CannedResponse{bare->second, {{"Content-Type", "text/html"}}, "<html><body>Not Found</body></html>"};
    }
    return okx ? Routes::okx_read(state, target) : Routes::binance_read(state, target);
  }
  // The first write to arrive uses up the fault, whatever becomes of it, so the client's next
  // attempt meets a venue that behaves normally.
  WriteFault fault = state.fault;
  state.fault = WriteFault::None;
  // Takes precedence over an armed fault, which is spent all the same.
  if (stale) fault = WriteFault::StalePooledConnection;
  StandinWrite write{okx ? StandinVenue::Okx : StandinVenue::Binance, request.method, target.path, {}, false, fault};
  // Returns before any route runs, so the book stays as it was and the log entry keeps executed as
  // false. As no route has read the client ID, it is taken from the request here.
  if (fault == WriteFault::RefuseUnexecuted) {
    const Target& t = target;
    const json body = okx ? json::parse(request.body, nullptr, false) : json();
    const auto named = body.is_object() ? body.find("clOrdId") : body.end();
    write.client_order_id = okx ? (named != body.end() && named->is_string() ? named->get<std::string>() : "")
                                : (t.has("newClientOrderId") ? t.get("newClientOrderId") : t.get("origClientOrderId"));
    state.writes.push_back(write);
    if (okx) {
      return answer(200, okx_row_failure(write.client_order_id, "51008",
                                         "Order failed. Insufficient USDT margin in account"));
    }
    return answer(400, binance_error(-2019, "Margin is insufficient."));
  }
  // The write takes its real effect here, before the switch below replaces or delays the answer.
  // This is what lets a test have an order in the book while the client sees a failure.
  Routed routed = okx ? Routes::okx_write(state, request, target) : Routes::binance_write(state, request, target);
  write.client_order_id = routed.client_order_id;
  write.executed = routed.executed;
  // Logged before the answer is chosen, so a write whose answer is lost is still on record.
  state.writes.push_back(write);
  switch (fault) {
    case WriteFault::ExecuteThenClose:
    case WriteFault::StalePooledConnection:
      // The client gets no answer and cannot tell from the connection alone whether the order
      // exists; it has to look the order up.
      return CannedResponse{.close_without_answer = true};
    case WriteFault::ExecuteThenHttp503:
      return CannedResponse{503, {{"Content-Type", "text/html"}}, "<html><body>503 Service Unavailable</body></html>"};
    // A well-formed error in the venue's own format, which could be taken for a refusal although
    // the write has already gone through its route.
    case WriteFault::ExecuteThenVenueError:
      if (okx) return answer(200, okx_failure("50001", "Service temporarily unavailable. Please try again later."));
      return answer(400, binance_error(-1001, "Internal error; unable to process your request. Please try again."));
    // Sends the true answer, only later. The delay travels in the response instead of being slept
    // here, so the mutex is free while the answer waits.
    case WriteFault::AnswerLate:
      routed.response.delay = state.late_delay;
      return routed.response;
    // RefuseUnexecuted has already returned above; it is listed so that the switch names every
    // fault.
    case WriteFault::None:
    case WriteFault::RefuseUnexecuted:
      break;
  }
  return routed.response;
}

// The order of the steps matters: state_ has to exist before the server can call handle(), and the
// server before endpoint_replacements() can ask it for its address. The file maps each replaced
// host to that address, the shape that read_venue_endpoints() takes.
VenueStandin::VenueStandin(const std::string& scratch) : state_(std::make_unique<State>()) {
  State* state = state_.get();
  server_ = std::make_unique<LoopbackHttpsServer>(scratch, [this](const ReceivedRequest& request) {
    return handle(request);
  });
  state->server = server_.get();
  endpoints_file_ = scratch + "/venue-standin-endpoints.json";
  json hosts = json::object();
  for (const auto& [host, address] : endpoint_replacements()) hosts[host] = address;
  // The temporary stream closes at the end of the statement, so the file is fully written when the
  // constructor returns.
  std::ofstream(endpoints_file_) << hosts.dump();
}

// Destroys the server while state_ still exists, because its callback runs handle(), which uses
// state_ on every request.
VenueStandin::~VenueStandin() { server_.reset(); }

const std::string& VenueStandin::certificate_file() const { return server_->certificate_file(); }
const std::string& VenueStandin::endpoints_file() const { return endpoints_file_; }

// The variables for a program under test: one points it to the endpoints file, the other to the
// server's certificate, which it needs to verify the https connection.
std::map<std::string, std::optional<std::string>> VenueStandin::environment() const {
  return {{"TOLVAR_EXCHANGE_ENDPOINTS", endpoints_file_}, {"TOLVAR_EXTRA_CA_FILE", certificate_file()}};
}

// Both venues lead to one server at one address, so the host no longer tells them apart; handle()
// goes by the start of the path instead. Spot hosts are not replaced.
std::map<std::string, std::string> VenueStandin::endpoint_replacements() const {
  const std::string base = server_->base_address();
  return {{"fapi.binance.com", base}, {"demo-fapi.binance.com", base}, {"www.okx.com", base}};
}

// Moves the price and lets the book react before it returns, so a test can look at the results
// right away. An unreadable price throws in dec() before anything has changed.
void VenueStandin::set_price(const std::string& base_asset, const std::string& price) {
  std::lock_guard lock(state_->mutex);
  const Decimal value = dec(price);
  state_->prices[base_asset] = value;
  // By index: a trigger adds its market order to the book.
  for (std::size_t i = 0; i < state_->orders.size(); ++i) {
    Order& order = state_->orders[i];
    // Market orders added by a trigger are reached later in this same loop, but by then they are
    // filled or expired, so this check passes over them.
    if (order.state != "open" || order.instrument->base != base_asset) continue;
    if (order.conditional) {
      if (state_->reached(order, value)) state_->trigger(order);
    } else if (order.limit && state_->crosses(order, value)) {
      // A resting order fills at its own limit and not at the new price: a buy limited to 64000
      // pays 64000 even when the price drops to 63000. execute_new() fills new orders at the
      // current price instead.
      state_->fill(order, order.limit_price);
    }
  }
}

// Arms a fault for the next write only. The stale one works differently: it marks all connections
// up to the newest and leaves a fault that is already armed in place.
void VenueStandin::arm_fault(WriteFault fault) {
  std::lock_guard lock(state_->mutex);
  if (fault == WriteFault::StalePooledConnection) {
    state_->stale_through = server_->last_connection();
    return;
  }
  state_->fault = fault;
}

// A status of 0 is not sent but brings back the normal answer for the path.
void VenueStandin::answer_reads_bare(const std::string& path, int status) {
  std::lock_guard lock(state_->mutex);
  if (status == 0) {
    state_->bare_reads.erase(path);
  } else {
    state_->bare_reads[path] = status;
  }
}

// The value is read when the late answer is built, so it has to be set before the write arrives.
void VenueStandin::set_late_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->late_delay = delay;
}

// Returns a copy made under the lock, so a caller can go through it while the server logs more
// writes.
std::vector<StandinWrite> VenueStandin::writes() const {
  std::lock_guard lock(state_->mutex);
  return state_->writes;
}

// Counts attempts and not orders: refused and unanswered placements are included, cancels are not.
// A client that sends the same order again after a lost answer gives 2 here, although the book
// holds the order once.
std::size_t VenueStandin::placements_of(const std::string& client_order_id) const {
  std::lock_guard lock(state_->mutex);
  std::size_t count = 0;
  for (const StandinWrite& write : state_->writes) {
    const bool placement = write.method == "POST" &&
                           (write.path == "/fapi/v1/order" || write.path == "/fapi/v1/algoOrder" ||
                            write.path == "/api/v5/trade/order" || write.path == "/api/v5/trade/order-algo");
    if (placement && write.client_order_id == client_order_id) ++count;
  }
  return count;
}

// Copies the book into views that hold text, so callers keep no pointers into the state. A value
// that does not apply, such as the average of an unfilled order, is left as an empty string.
std::vector<StandinOrder> VenueStandin::orders() const {
  std::lock_guard lock(state_->mutex);
  std::vector<StandinOrder> out;
  for (const Order& order : state_->orders) {
    StandinOrder view;
    view.venue = order.venue;
    view.symbol = order.instrument->symbol;
    view.order_id = std::to_string(order.order_id);
    view.client_order_id = order.client_order_id;
    view.side = order.buy ? "buy" : "sell";
    // The conditional flag has to be tested first, because such an order has no limit and would
    // otherwise be shown as a market order.
    view.type = order.conditional ? "conditional" : order.limit ? "limit" : "market";
    view.state = order.state;
    view.quantity = order.quantity.to_string();
    view.filled = order.filled.to_string();
    view.average_price = order.filled.is_zero() ? std::string() : order.average.to_string();
    view.limit_price = order.limit ? order.limit_price.to_string() : std::string();
    view.reduce_only = order.reduce_only;
    view.trigger_price = order.conditional ? order.trigger.to_string() : std::string();
    if (order.child_order_id != 0) view.child_order_id = std::to_string(order.child_order_id);
    if (order.parent_order_id != 0) view.parent_order_id = std::to_string(order.parent_order_id);
    out.push_back(std::move(view));
  }
  return out;
}

// Takes no lock itself, because orders() does, and locking the same mutex twice on one thread can
// hang. A conditional and a regular order may share a client ID; the one placed first is returned.
std::optional<StandinOrder> VenueStandin::order(const std::string& client_order_id) const {
  for (StandinOrder& view : orders()) {
    if (view.client_order_id == client_order_id) return view;
  }
  return std::nullopt;
}

// Positions are keyed by symbol alone, so the venue serves only to check that the symbol belongs
// to it. The answer is "0" for a foreign symbol as well as for one that was never traded.
std::string VenueStandin::position(StandinVenue venue, const std::string& symbol) const {
  std::lock_guard lock(state_->mutex);
  if (find_instrument(venue, symbol) == nullptr) return "0";
  const auto found = state_->positions.find(symbol);
  return found == state_->positions.end() ? "0" : found->second.size.to_string();
}

// The market order that a trigger creates has an empty client ID, so its trade is not counted
// under the ID of the conditional order; a test has to follow child_order_id for that.
std::size_t VenueStandin::trade_count(const std::string& client_order_id) const {
  std::lock_guard lock(state_->mutex);
  std::size_t count = 0;
  for (const Order& order : state_->orders) {
    if (order.client_order_id != client_order_id) continue;
    for (const Trade& trade : state_->trades) count += trade.order_id == order.order_id ? 1 : 0;
  }
  return count;
}

LoopbackHttpsServer& VenueStandin::server() { return *server_; }

}  // namespace duru::trader::testing
