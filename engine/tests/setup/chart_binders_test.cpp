// Chart binders: each fact once, naming the chart symbol, consistent with what is bound; a failed binder
// changes nothing.
#include "setup/chart_binders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/number_text.hpp"

namespace duru {
namespace {

// Surrounding whitespace goes first, then exactly 1D, 1W and 1M lose their 1. The match is
// case-sensitive and covers no other count, so 1d and 2D stay as they are, and a blank text
// becomes empty. Dataset keys depend on this: the sequences below show which spellings count as
// the same timeframe.
TEST(ChartBinders, NormalizeTimeframe) {
  const std::pair<const char*, const char*> cases[] = {
      {" 1D ", "D"}, {"1W", "W"}, {"1M", "M"}, {"1d", "1d"}, {"60", "60"}, {"   ", ""}, {"2D", "2D"}, {"D", "D"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_timeframe(in), out) << '"' << in << '"';
}

// Turns success and failure into one text, so that a table column can hold either "ok" or the
// exact message expected.
std::string status_text(const Status& s) {
  return s ? "ok" : s.error().to_string();
}

// The symbol is empty in each metadata row because this validator does not look at it; the
// identity is checked when the metadata is bound. One field is enough, but each field given must
// be finite and positive. A pointvalue of 2 passes that test and is still refused, since only 1 is
// supported.
TEST(ChartBinders, ValidatesMetadataAndTimezoneNames) {
  // Stands for a field not given, which differs from a field given as 0: the first is allowed
  // beside another field, the second is an error.
  const std::optional<double> none;
  const std::pair<SymbolMetadata, const char*> metadata[] = {
      {{"", none, 0.001, none}, "ok"},
      {{"", 0.01, 0.001, 1.0}, "ok"},
      {{"", none, none, none}, "symbol metadata must explicitly provide at least one field"},
      {{"", 0.0, none, none}, "symbol mintick must be a finite positive number"},
      {{"", 0.01, -1.0, none}, "symbol mincontract must be a finite positive number"},
      {{"", 0.01, INFINITY, none}, "symbol mincontract must be a finite positive number"},
      {{"", none, none, NAN}, "symbol pointvalue must be a finite positive number"},
      {{"", none, none, 2.0}, "pointvalue other than 1 is not supported by the contract accounting model"},
  };
  for (const auto& [m, expected] : metadata) EXPECT_EQ(status_text(validate_symbol_metadata(m)), expected);

  // Whitespace is tested before the name is looked up, so " UTC" gets the whitespace message
  // although UTC is a valid zone. The empty name gets that message too. Names are case-sensitive,
  // and an offset such as UTC+5 is not a zone name.
  const std::pair<const char*, const char*> zones[] = {
      {"Europe/Berlin", "ok"},
      {"America/New_York", "ok"},
      {"UTC", "ok"},
      {"Europe/Berln", "chart timezone must be a valid IANA timezone: Europe/Berln"},
      {"europe/berlin", "chart timezone must be a valid IANA timezone: europe/berlin"},
      {"UTC+5", "chart timezone must be a valid IANA timezone: UTC+5"},
      {" UTC", "chart timezone must be nonempty without surrounding whitespace"},
      {"UTC\t", "chart timezone must be nonempty without surrounding whitespace"},
      {"", "chart timezone must be nonempty without surrounding whitespace"},
  };
  for (const auto& [zone, expected] : zones) EXPECT_EQ(status_text(validate_chart_timezone(zone)), expected) << zone;
}

// Everything bound, as one text, to show that a failed binder changed nothing.
std::string fingerprint(const ChartBinding& b) {
  // Covers the symbol, the three text facts, the metadata's symbol and mintick, and the dataset
  // keys. A binder that stores something else needs it added here, or a partial change would go
  // unnoticed.
  std::string out = b.symbol;
  // Writes the fact's own symbol beside its text, so a change of either one shows.
  auto fact = [&](const char* name, const std::optional<SymbolFact>& f) {
    if (f) out += std::string(" ") + name + "=" + f->symbol + ":" + f->text;
  };
  fact("type", b.instrument_type);
  fact("tz", b.timezone);
  fact("cur", b.currency);
  // A bound mintick is positive, so -1 can only mean metadata bound without one.
  if (b.metadata) out += " meta=" + b.metadata->symbol + ":" + format_number(b.metadata->mintick.value_or(-1));
  // Datasets are keyed by symbol and timeframe; their bars are not part of the text.
  for (const auto& [key, dataset] : b.requested_datasets) out += " ds=" + key.first + "/" + key.second;
  return out;
}

// The defaults form a consistent bar: low 0.5, open 1, close 1.5, high 2. A case overrides only
// the value it wants to break. The close time comes second here but last in RequestedBar.
RequestedBar bar(std::int64_t open_time, std::int64_t close_time, double open = 1, double high = 2, double low = 0.5,
                 double close = 1.5, double volume = 10) {
  return RequestedBar{open_time, open, high, low, close, volume, close_time};
}

// The defaults pass validation, so a refused case fails for the argument it changes. The currency
// is fixed to USDT; the case with an empty currency builds the struct itself.
RequestedDataset dataset(std::string symbol, std::string timeframe, std::vector<RequestedBar> bars = {},
                         std::string timezone = "UTC", double min_tick = 0.01) {
  return RequestedDataset{std::move(symbol), std::move(timeframe), std::move(timezone), "USDT", std::move(bars),
                          min_tick};
}

using Step = std::function<Status(ChartBinding&)>;

// The step runs long after this function has returned, so the lambda captures its arguments by
// value. Captures by reference would dangle. The other step builders follow the same rule.
Step currency(std::string identity, std::string code) {
  return [=](ChartBinding& b) { return bind_chart_currency(b, identity, code); };
}
Step type(std::string identity, std::string text) {
  return [=](ChartBinding& b) { return bind_chart_instrument_type(b, identity, text); };
}
Step zone(std::string identity, std::string text) {
  return [=](ChartBinding& b) { return bind_chart_timezone(b, identity, text); };
}
// The symbol inside the metadata is a decoy: the binder stores the identity it was passed. If it
// kept "ignored", the next bind would report a changed chart symbol. The mincontract is fixed at
// 0.001, so metadata without a mintick still provides one field and is accepted.
Step metadata(std::string identity, std::optional<double> mintick, std::optional<double> pointvalue = std::nullopt) {
  return [=](ChartBinding& b) {
    return bind_symbol_metadata(b, identity, SymbolMetadata{"ignored", mintick, 0.001, pointvalue});
  };
}
// The step keeps its own copy of the dataset, bars included.
Step data(RequestedDataset d) {
  return [=](ChartBinding& b) { return bind_requested_dataset(b, d); };
}
// Changes the binding behind the binders' backs and reports success, so its expected text is "ok".
// It makes states that the binders themselves refuse to create, such as an instrument type of
// "stock" or a fact that names another symbol.
Step tamper(std::function<void(ChartBinding&)> change) {
  return [=](ChartBinding& b) {
    change(b);
    return Status{};
  };
}

// Within a case the steps build on each other, so their order matters. After "D" is bound for a
// symbol, "1D" and " D " are duplicates because keys hold the normalized timeframe, while "1d" is
// a new key. Zone and mintick conflicts concern only datasets of the chart symbol and are found in
// whichever order the two are bound. Bars may touch or leave gaps: an open at 200 after a close at
// 200 is accepted, an open at 199 is not. Negative prices pass if low and high still enclose open
// and close.
TEST(ChartBinders, BindersInSequence) {
  const std::string X = "EX:BTCUSDT";
  // Fails comparisons as well as arithmetic, so a plain test for zero or less would let it
  // through; the min_tick and OHLCV cases use it to show that it is refused.
  const double nan = std::nan("");
  // The last two cases look at facts already bound. Once the symbol is changed, the type and
  // dataset binders fail on the old timezone fact, even for a dataset of an unrelated symbol. The
  // FX case binds a feed whose first currency is USDT, so a chart currency of USD conflicts with
  // it and USDT is accepted.
  struct Case {
    const char* name;
    std::vector<std::pair<Step, std::string>> steps;  // each with "ok" or the expected message
  } cases[] = {
      {"the live program's order, then every fact a second time",
       {{currency(X, "USDT"), "ok"},
        {type(X, "crypto"), "ok"},
        {zone(X, "UTC"), "ok"},
        {metadata(X, 0.01, 1.0), "ok"},
        {data(dataset(X, "D")), "ok"},
        {data(dataset("EX:ETHUSDT", "D", {}, "Europe/Berlin", 0.5)), "ok"},
        {currency(X, "USDT"), "chart currency is already bound"},
        {type(X, "crypto"), "chart instrument type is already bound"},
        {zone(X, "UTC"), "chart timezone is already bound"},
        {metadata(X, 0.01), "chart symbol metadata is already bound"},
        {data(dataset(X, "1D")), "duplicate requested dataset EX:BTCUSDT / D"},
        {data(dataset(X, " D ")), "duplicate requested dataset EX:BTCUSDT / D"},
        {data(dataset(X, "1d")), "ok"}}},
      {"identities and values",
       {{currency(X + " ", "USDT"), "chart currency identity must exactly match chart symbol"},
        {currency("", "USDT"), "chart currency identity must exactly match chart symbol"},
        {currency(X, "usdt"), "chart currency must be an uppercase currency code"},
        {currency(X, "US1"), "chart currency must be an uppercase currency code"},
        {currency(X, ""), "chart currency must be an uppercase currency code"},
        {type(X + " ", "crypto"), "chart instrument type identity must exactly match chart symbol"},
        {type("EX:ETHUSDT", "crypto"), "chart instrument type identity must exactly match chart symbol"},
        {type(X, "stock"), "unsupported chart instrument type; only explicit crypto is supported"},
        {zone(X + " ", "UTC"), "chart timezone identity must exactly match chart symbol"},
        {zone(X, "Europe/Berln"), "chart timezone must be a valid IANA timezone: Europe/Berln"},
        {zone(X, " UTC"), "chart timezone must be nonempty without surrounding whitespace"},
        {metadata("", 0.01), "symbol metadata identity must exactly match chart symbol"},
        {metadata(X, 0.0), "symbol mintick must be a finite positive number"},
        {metadata(X, 0.01, 2.0), "pointvalue other than 1 is not supported by the contract accounting model"},
        {zone(X, "Europe/Berlin"), "ok"}}},
      {"a dataset of the chart symbol in another zone, either order",
       {{zone(X, "Europe/Berlin"), "ok"},
        {data(dataset(X, "60")), "chart timezone conflicts with requested dataset for EX:BTCUSDT"},
        {data(dataset(X, "60", {}, "Europe/Berlin")), "ok"}}},
      {"the zone after a dataset in another zone",
       {{data(dataset(X, "60")), "ok"},
        {zone(X, "Europe/Berlin"), "chart timezone conflicts with requested dataset for EX:BTCUSDT"},
        {zone(X, "UTC"), "ok"}}},
      {"a dataset whose min_tick differs from the chart's, either order",
       {{metadata(X, 0.5), "ok"},
        {data(dataset(X, "60", {}, "UTC", 0.25)), "chart metadata mintick conflicts with requested dataset for EX:BTCUSDT"},
        {data(dataset("OTHER", "60", {}, "UTC", 0.25)), "ok"}}},
      {"metadata after a dataset with another min_tick",
       {{data(dataset(X, "60", {}, "UTC", 0.25)), "ok"},
        {metadata(X, 0.5), "chart metadata mintick conflicts with requested dataset for EX:BTCUSDT"},
        {metadata(X, std::nullopt), "ok"}}},
      {"dataset fields",
       {{data(dataset("", "60")), "requested symbol must not be empty"},
        {data(dataset(" ", "60")), "requested symbol must not be empty"},
        {data(dataset(" Y", "60")), "requested symbol has surrounding whitespace"},
        {data(dataset("Y", "  ")), "requested timeframe must not be empty"},
        {data(dataset("Y", "60", {}, "UTC", 0)), "requested min_tick must be positive and finite"},
        {data(dataset("Y", "60", {}, "UTC", nan)), "requested min_tick must be positive and finite"},
        {data(dataset("Y", "60", {}, "Mars/Base")), "invalid requested timezone Mars/Base"},
        {data(RequestedDataset{"Y", "60", "UTC", "", {}, 0.01}), "requested currency must not be empty"}}},
      {"dataset bars",
       {{data(dataset("Y", "60", {bar(100, 100)})), "requested bar 0: close time must follow open time"},
        {data(dataset("Y", "60", {bar(100, 200, nan)})), "requested bar 0: nonfinite OHLCV"},
        {data(dataset("Y", "60", {bar(100, 200, 1, 1.2, 0.5, 1.5)})), "requested bar 0: inconsistent OHLCV"},
        {data(dataset("Y", "60", {bar(100, 200, 1, 2, 1.2, 1.5)})), "requested bar 0: inconsistent OHLCV"},
        {data(dataset("Y", "60", {bar(100, 200, 1, 2, 0.5, 1.5, -1)})), "requested bar 0: inconsistent OHLCV"},
        {data(dataset("Y", "60", {bar(100, 200), bar(199, 300)})), "requested bar 1: overlapping or unordered bars"},
        {data(dataset("Y", "60", {bar(100, 200), bar(300, 250)})), "requested bar 1: close time must follow open time"},
        {data(dataset("Y", "60", {bar(100, 200), bar(300, 400, 1, 2, 0.5, INFINITY)})), "requested bar 1: nonfinite OHLCV"},
        {data(dataset("Y", "60", {bar(100, 200), bar(200, 300), bar(500, 600, -3, -1, -4, -2)})), "ok"}}},
      {"facts re-checked before binding",
       {{zone(X, "UTC"), "ok"},
        {tamper([](ChartBinding& b) { b.symbol = "EX:OTHER"; }), "ok"},
        {type("EX:OTHER", "crypto"), "chart symbol changed after timezone binding"},
        {data(dataset("Y", "60")), "chart symbol changed after timezone binding"},
        {tamper([](ChartBinding& b) { b.timezone.reset(); b.instrument_type = SymbolFact{"EX:OTHER", "stock"}; }), "ok"},
        {zone("EX:OTHER", "UTC"), "unsupported chart instrument type"},
        {tamper([](ChartBinding& b) { b.instrument_type = SymbolFact{"EX:GONE", "crypto"}; }), "ok"},
        {zone("EX:OTHER", "UTC"), "chart symbol changed after instrument type binding"},
        {tamper([](ChartBinding& b) { b.instrument_type.reset(); b.metadata = SymbolMetadata{"EX:GONE", 1.0, {}, {}}; }), "ok"},
        {zone("EX:OTHER", "UTC"), "chart symbol changed after metadata binding"}}},
      {"chart currency against a bound FX feed",
       {{tamper([](ChartBinding& b) { b.account_fx = AccountFxFeed{"USDT", "EUR", {}}; }), "ok"},
        {currency(X, "USD"), "FX quote currency conflicts with chart currency"},
        {currency(X, "USDT"), "ok"}}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh binding that its steps then share, so nothing carries over
    // from one case to the next.
    ChartBinding binding = new_chart_binding(X);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // Taken before each step, because the outcome is known only after the binder has run.
      const std::string before = fingerprint(binding);
      const Status status = c.steps[i].first(binding);
      // A mismatch does not stop the case, so later steps still run. When several steps of one
      // case fail, look at the first: the others may only follow from it.
      EXPECT_EQ(status_text(status), c.steps[i].second) << c.name << ", step " << i;
      // Only a refused step must leave the binding as it was; an accepted one is meant to change
      // it.
      if (!status) {
        EXPECT_EQ(fingerprint(binding), before) << c.name << ", step " << i;
      }
    }
  }
}

// The last check shows that the facts are optional: the consistency check compares what is bound
// and does not ask for what is absent.
TEST(ChartBinders, NewBindingHasNothingBound) {
  const ChartBinding b = new_chart_binding("EX:BTCUSDT");
  EXPECT_EQ(b.symbol, "EX:BTCUSDT");
  // The facts are joined with "or", so a single bound one fails the check.
  EXPECT_FALSE(b.metadata || b.instrument_type || b.timezone || b.currency || b.account_fx || b.bg_rgb);
  EXPECT_TRUE(b.requested_datasets.empty() && b.currency_rate_feeds.empty() && b.footprint_observations.empty());
  // The fallback is off until something turns it on.
  EXPECT_FALSE(b.chart_fallback_allowed);
  EXPECT_TRUE(check_chart_binding(b).ok());
}

}  // namespace
}  // namespace duru
