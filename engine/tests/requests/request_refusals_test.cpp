// What a request refuses to evaluate because it would read a fact of the chart symbol alone: the explicit
// chart instrument type, the chart timezone, or a log call.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

const char* kHeader = "//@version=5\nindicator(\"t\")\n";

enum class Facts { None, InstrumentType, Timezone, TimezoneWithFallback };

// A daily dataset of EX:BBB from 2024-01-01 on, one bar per close (open 1, high 4 or 2, low 0.5).
RequestedDataset daily_bbb(std::initializer_list<double> closes) {
  RequestedDataset daily;
  daily.symbol = "EX:BBB";
  daily.timeframe = "D";
  daily.timezone = "Etc/UTC";
  daily.currency = "USD";
  daily.min_tick = 0.01;
  std::int64_t open = 1704067200000;
  for (const double close : closes) {
    daily.bars.push_back(RequestedBar{open, 1, close > 2 ? 4.0 : 2.0, 0.5, close, 10, open + 86400000});
    open += 86400000;
  }
  return daily;
}

// EX:AAA with the given facts and a daily dataset of EX:BBB.
ChartBinding chart_with(Facts facts) {
  ChartBinding chart = new_chart_binding("EX:AAA");
  if (facts == Facts::InstrumentType) {
    EXPECT_TRUE(bind_chart_instrument_type(chart, "EX:AAA", "crypto"));
  }
  if (facts == Facts::Timezone || facts == Facts::TimezoneWithFallback) {
    EXPECT_TRUE(bind_chart_timezone(chart, "EX:AAA", "America/New_York"));
  }
  chart.chart_fallback_allowed = facts == Facts::TimezoneWithFallback;
  EXPECT_TRUE(bind_requested_dataset(chart, daily_bbb({1.5})));
  return chart;
}

TEST(RequestRefusals, ChartOnlyFactsTable) {
  struct Case {
    Facts facts;
    const char* body;
    const char* error;  // empty: the run succeeds
  };
  const std::string tz = "unsupported requested timezone dependency ";
  const Case cases[] = {
      // An explicit instrument type is the chart's alone, also for the chart symbol's other timeframes.
      {Facts::InstrumentType, "t = syminfo.type\nx = request.security(syminfo.tickerid, \"D\", t == \"crypto\" ? 1 : 0)\n",
       "unsupported requested syminfo.type dependency; explicit chart instrument type is chart-only, not a "
       "requested-dataset attestation"},
      {Facts::InstrumentType, "t = syminfo.type\nx = request.security(syminfo.tickerid, \"D\", close)\n", ""},
      {Facts::InstrumentType,
       "t = syminfo.type\nx = request.security_lower_tf(syminfo.tickerid, \"15\", t == \"crypto\" ? 1 : 0)\n",
       "unsupported requested syminfo.type dependency; explicit chart instrument type is chart-only, not a "
       "requested-dataset attestation"},
      // Without the binding the type is no chart fact and the analysis is not made.
      {Facts::None, "t = syminfo.type\nx = request.security(\"EX:BBB\", \"D\", t == \"crypto\" ? 1 : 0)\n",
       "unsupported expression in requested context EX:BBB / D; chart fallback is forbidden"},
      // A log call is refused before the symbol is looked at.
      {Facts::None, "report(x) =>\n    log.info(\"x={0}\", x)\n    x\nx = request.security(\"EX:CCC\", \"D\", report(close))\n",
       "Duru logs in requested series context are not implemented: report; chart fallback and log suppression are "
       "forbidden"},
      {Facts::None, "report(x) =>\n    log.info(\"x={0}\", x)\n    x\nx = request.security(\"EX:BBB\", \"D\", close)\n", ""},
      // The legacy chart fallback may not carry the chart's timezone to another instrument.
      {Facts::TimezoneWithFallback, "x = request.security(\"EX:CCC\", \"D\", syminfo.timezone)\n",
       "unsupported requested timezone dependency for EX:CCC; an explicit chart timezone cannot attest a different "
       "instrument via legacy chart fallback"},
      {Facts::TimezoneWithFallback, "x = request.security(\"EX:CCC\", \"D\", close)\n", ""},
      {Facts::TimezoneWithFallback, "x = request.security_lower_tf(\"EX:CCC\", \"15\", syminfo.timezone)\n",
       "unsupported requested timezone dependency for EX:CCC; an explicit chart timezone cannot attest a different "
       "instrument via legacy chart fallback"},
      // A captured simple parameter read through the chart timezone.
      {Facts::Timezone, "f(p) => request.security(\"EX:BBB\", \"D\", p)\nx = f(syminfo.timezone)\n",
       "unsupported requested timezone dependency in captured chart locals or parameters; chart timezone was not "
       "substituted for EX:BBB"},
      // The same on the chart symbol's own daily bars is the chart's own timezone.
      {Facts::Timezone, "f(p) => request.security(syminfo.tickerid, \"D\", p)\nx = f(syminfo.timezone)\n", ""},
      // A series parameter is not captured; its chart value is still refused, not just left unevaluated.
      {Facts::Timezone,
       "f(p) => request.security(\"EX:BBB\", \"D\", p)\nx = f(syminfo.timezone + str.tostring(close))\n",
       "unsupported requested timezone dependency in shadowed chart parameter p; chart timezone was not "
       "substituted for EX:BBB"},
      // A name reassigned from its own history is evaluated bar by bar; a chart constant it reads may not depend
      // on the chart timezone. Names are not scoped: the local `value` of g marks the global of that name.
      {Facts::Timezone,
       "g() =>\n    value = syminfo.timezone\n    value\nvalue = 2\nn = g()\n"
       "f() =>\n    s = 0.0\n    s := nz(s[1]) + value\n    s\nx = request.security(\"EX:BBB\", \"D\", f())\n",
       "unsupported requested timezone dependency in recursive chart constant value; chart timezone was not "
       "substituted for EX:BBB"},
      {Facts::Timezone,
       "g() =>\n    value = syminfo.timezone\n    value\nvalue = 2\nn = g()\n"
       "f() =>\n    s = 0.0\n    s := nz(s[1]) + value\n    s\nx = request.security(syminfo.tickerid, \"D\", f())\n",
       ""},
      {Facts::Timezone,
       "g() =>\n    other = syminfo.timezone\n    other\nvalue = 2\nn = g()\n"
       "f() =>\n    s = 0.0\n    s := nz(s[1]) + value\n    s\nx = request.security(\"EX:BBB\", \"D\", f())\n",
       ""},
      // A script-level declaration is evaluated again over the requested bars: the dataset's own timezone.
      {Facts::Timezone, "tz = syminfo.timezone\nx = request.security(\"EX:BBB\", \"D\", tz)\n", ""},
  };
  for (const Case& c : cases) {
    RequestRun run = run_request_script(std::string(kHeader) + c.body, hourly_candles(2), chart_with(c.facts), "60", {"x"});
    EXPECT_EQ(run.error, c.error) << c.body;
  }
  RequestRun zone = run_request_script(std::string(kHeader) + "tz = syminfo.timezone\nx = request.security(\"EX:BBB\", "
                                       "\"D\", tz, lookahead = barmerge.lookahead_on)\n",
                                       hourly_candles(1), chart_with(Facts::Timezone), "60", {"x"});
  ASSERT_EQ(zone.error, "");
  EXPECT_EQ(zone.column(0), "\"Etc/UTC\"");
}

// A var or varip global declared once to a constant and never written again is a constant of the requested
// expression, as the same name declared plainly is; one written again anywhere changes from bar to bar and
// stays refused.
TEST(RequestRefusals, VarConstantsInRequestedExpressions) {
  ChartBinding chart = new_chart_binding("EX:AAA");
  ASSERT_TRUE(bind_requested_dataset(chart, daily_bbb({1.5, 2.25, 1.75, 3.0})));
  const auto run = [&](const std::string& declaration) {
    return run_request_script(std::string(kHeader) + declaration +
                                  "x = request.security(\"EX:BBB\", \"D\", ta.ema(close, L))\n",
                              hourly_candles(96), chart, "60", {"x"});
  };
  const RequestRun plain = run("L = 2\n");
  ASSERT_EQ(plain.error, "");
  EXPECT_NE(plain.column(0).find("2.5"), std::string::npos) << plain.column(0);  // the ema over two days
  for (const char* declaration : {"var L = 2\n", "varip L = 2\n", "var int L = 2\n", "var M = 1\nvar L = M + 1\n"}) {
    const RequestRun kept = run(declaration);
    EXPECT_EQ(kept.error, "") << declaration;
    EXPECT_EQ(kept.column(0), plain.column(0)) << declaration;
  }
  const std::string refused = "unsupported expression in requested context EX:BBB / D; chart fallback is forbidden";
  const std::string series = "Duru qualifier error: ta.ema.length requires simple or weaker; expression is series";
  const std::pair<const char*, const std::string&> written_again[] = {
      {"var L = 2\nL += 0\n", refused},
      {"var L = 2\nf() =>\n    L := 3\n    0\ny = f()\n", refused},
      {"var L = 2\nfor L = 0 to 1\n    y = L\n", refused},
      {"var L = 2\nif close > 100\n    L := 3\n", series},
      {"var L = bar_index + 2\n", series},
  };
  for (const auto& [declaration, error] : written_again) EXPECT_EQ(run(declaration).error, error) << declaration;
}

}  // namespace
}  // namespace duru::testing
