// Test support for live sessions.
#include "live_session_fixture.hpp"

#include "support/number_text.hpp"

namespace duru::testing {

namespace {

// Writes a missing price as "-", so a market entry shows "-" where its limit would stand; whole
// numbers come out without decimals, as "1".
std::string price(const std::optional<double>& p) {
  return p ? shortest_decimal_text(*p) : "-";
}

}  // namespace

// Joins the intents in their given order with "; ", and gives an empty string for none.
std::string describe(const std::vector<LiveIntent>& intents) {
  std::string out;
  for (const LiveIntent& i : intents) {
    if (!out.empty()) out += "; ";
    out += i.intent_id + " ";
    if (const auto* e = std::get_if<LiveEntryIntent>(&i.body)) {
      out += std::string("entry ") + i.duru_id + (e->direction == TradeDirection::Long ? " long " : " short ") +
             price(e->quantity) + " " + price(e->limit);
    } else if (const auto* c = std::get_if<LiveCloseIntent>(&i.body)) {
      // A close that names no entry is written as "*".
      out += "close " + (c->entry_id ? *c->entry_id : std::string("*"));
    } else if (const auto* b = std::get_if<LiveBracketIntent>(&i.body)) {
      out += "bracket " + i.duru_id + " " + b->entry_id + " " + price(b->stop) + " " + price(b->limit);
    } else if (std::holds_alternative<LiveCancelIntent>(i.body)) {
      out += "cancel " + i.duru_id;
    } else {
      // Whatever is left after the four tested kinds is written as cancel_all.
      out += "cancel_all";
    }
  }
  return out;
}

}  // namespace duru::testing
