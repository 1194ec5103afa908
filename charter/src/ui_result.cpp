// Building the result document.
#include "ui_result.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>

#include "chart_metadata_json.hpp"
#include "result_limitations.hpp"
#include "strategy_properties_json.hpp"
#include "support/huge_pages.hpp"
#include "support/number_text.hpp"
#include "support/shortest_digits.hpp"

namespace duru::charter {

namespace {

const char* direction_text(TradeDirection d) { return d == TradeDirection::Long ? "long" : "short"; }

// The larger of two values; a NaN operand is passed over (a NaN `candidate` leaves `current`).
void raise_to(double& current, double candidate) {
  if (std::isnan(candidate)) return;
  if (std::isnan(current) || candidate > current) current = candidate;
}

// max(x, 0) with a NaN counting as 0.
double positive_part(double x) { return x > 0 ? x : 0.0; }

}  // namespace

namespace {

// The pieces of a trade laid out by hand, as JsonWriter writes them: each member's name is written with its
// separator and colon before the value (the names need no escapes). Names, numbers and integers are laid
// out in a buffer of fixed size, without the checks and calls of a string append for each; the buffer goes
// to the row when a text member of any length comes, and at the end.
class TradeRowText {
 public:
  explicit TradeRowText(std::string& row) : row_(row) { row_.clear(); }

  template <std::size_t N>
  TradeRowText& name(const char (&text)[N]) {
    std::memcpy(at_, text, N - 1);
    at_ += N - 1;
    return *this;
  }
  void number(double value) { at_ = write_json_number(at_, value); }
  void integer(std::int64_t value) {
    *at_ = '-';
    at_ += value < 0 ? 1 : 0;
    // The magnitude in unsigned arithmetic, where the most negative value has one too.
    const auto bits = static_cast<std::uint64_t>(value);
    at_ = write_decimal_digits(at_, value < 0 ? 0 - bits : bits);
  }
  void unsigned_integer(std::uint64_t value) { at_ = write_decimal_digits(at_, value); }
  void text(std::string_view value) {
    pass_on();
    append_json_string(row_, value);
  }
  void text_or_null(const std::optional<std::string>& value) {
    if (value)
      text(*value);
    else
      name("null");
  }
  void finish() { pass_on(); }

 private:
  void pass_on() {
    row_.append(buffer_, at_);
    at_ = buffer_;
  }

  std::string& row_;
  // Room for all of a trade's members but its texts: names of about 300 bytes in all, 16 numbers and integers
  // given kNumberTextBytes each, and three nulls.
  char buffer_[1024];
  char* at_ = buffer_;
};

}  // namespace

void closed_trade_json(JsonWriter& out, const ClosedTrade& t, std::uint64_t index, std::string& row) {
  // A document holds tens of thousands of trades: each is laid out in one buffer and added to the writer
  // as one value, instead of through a writer call per member.
  TradeRowText r(row);
  r.name("{\"commission\":").number(t.commission);
  r.name(",\"cumulativeProfit\":").number(t.cumulative_profit);
  r.name(",\"direction\":").text(direction_text(t.direction));
  r.name(",\"entryBar\":").integer(t.entry_bar_index);
  r.name(",\"entryComment\":").text_or_null(t.entry_comment);
  r.name(",\"entryCommission\":").number(t.entry_commission_share);
  r.name(",\"entryPrice\":").number(t.entry_price);
  r.name(",\"entrySequence\":").unsigned_integer(t.entry_fill_seq);
  r.name(",\"entryTime\":").integer(t.entry_time);
  r.name(",\"exitBar\":").integer(t.exit_bar_index);
  r.name(",\"exitComment\":").text_or_null(t.exit_comment);
  r.name(",\"exitId\":").text_or_null(t.exit_id);
  r.name(",\"exitPrice\":").number(t.exit_price);
  r.name(",\"exitSequence\":").unsigned_integer(t.exit_fill_seq);
  r.name(",\"exitTime\":").integer(t.exit_time);
  r.name(",\"id\":").text(t.entry_id);
  r.name(",\"index\":").unsigned_integer(index);
  r.name(",\"maxDrawdown\":").number(t.max_drawdown);
  r.name(",\"maxRunup\":").number(t.max_runup);
  r.name(",\"profit\":").number(t.profit);
  r.name(",\"size\":").number(t.size);
  r.name("}");
  r.finish();
  out.raw(row);
}

void open_trade_json(JsonWriter& out, const OpenTradeSnapshot& t) {
  out.begin_object();
  out.key("direction").string(direction_text(t.direction));
  out.key("entryBar").unsigned_integer(t.entry_bar_index);
  out.key("entryComment").string_or_null(t.entry_comment);
  out.key("entryFxRate").number(t.entry_fx_rate);
  out.key("entryPrice").number(t.entry_price);
  out.key("entrySequence").unsigned_integer(t.entry_order);
  out.key("entryTime").integer(t.entry_time);
  out.key("id").string(t.entry_id);
  out.key("markBarTime").integer(t.mark_time);
  out.key("markFxRate").number(t.fx_rate);
  out.key("markPrice").number(t.mark_price);
  out.key("maxDrawdown").number(t.max_drawdown);
  out.key("maxRunup").number(t.max_runup);
  out.key("realizedCommission").number(t.commission_adjustment);
  out.key("realizedProfit").number(t.profit_adjustment);
  out.key("remainingEntryCommission").number(t.entry_commission);
  out.key("size").number(t.quantity);
  out.key("unrealizedProfit").number(t.open_profit);
  out.end_object();
}

char* EquityRowWriter::write(char* p, const EquityPoint& s) {
  *p++ = '[';
  if (s.time < 0) *p++ = '-';
  // The magnitude in unsigned arithmetic, where the most negative time has one too.
  const auto time_bits = static_cast<std::uint64_t>(s.time);
  p = time_digits(p, s.time < 0 ? 0 - time_bits : time_bits);
  *p++ = ',';
  p = number(p, s.equity, equity_);
  *p++ = ',';
  p = number(p, s.open_profit, open_profit_);
  *p++ = ',';
  p = number(p, s.position, position_);
  *p++ = ',';
  if (s.open_trade_count < 10)
    *p++ = static_cast<char>('0' + s.open_trade_count);
  else
    p = write_decimal_digits(p, s.open_trade_count);
  *p++ = ']';
  return p;
}

char* EquityRowWriter::time_digits(char* at, std::uint64_t magnitude) {
  constexpr std::uint64_t kLast8 = 100000000;
  if (magnitude < kLast8 || magnitude >= kLast8 * kLast8) return write_decimal_digits(at, magnitude);
  const std::uint64_t lead = magnitude / kLast8;
  if (lead != time_lead_.value) {
    time_lead_.size = static_cast<std::size_t>(write_decimal_digits(time_lead_.text, lead) - time_lead_.text);
    time_lead_.value = lead;
  }
  // The whole buffer in one fixed-size copy; the eight digits after the lead write over what follows it.
  std::memcpy(at, time_lead_.text, sizeof time_lead_.text);
  at += time_lead_.size;
  write_eight_digits(at, static_cast<std::uint32_t>(magnitude - lead * kLast8));
  return at + 8;
}

char* EquityRowWriter::number(char* at, double value, LastNumber& last) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (bits != last.bits) {
    last.size = static_cast<std::size_t>(write_json_number(last.text, value) - last.text);
    last.bits = bits;
  }
  // The whole text buffer in one fixed-size copy (the row has room for it); only `size` bytes count.
  std::memcpy(at, last.text, sizeof last.text);
  return at + last.size;
}

namespace {

// Text passed on to the sink at a time: rows are added until a part holds at least this much.
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

// The document's writer and where its text goes. With a sink the text leaves in parts of about kPartBytes
// as the large arrays are written, so the document never exists whole in memory; without one it stays in
// the writer. Once the sink has refused a part, the rest is written but passed on no more.
class DocumentOut {
 public:
  explicit DocumentOut(const DocumentSink* sink) : sink_(sink) {}

  JsonWriter json;

  // After each row of a large array: a full part is passed on.
  void row_written() {
    if (sink_ && json.text().size() >= kPartBytes) pass_on();
  }
  // The last part; false when the sink refused any part.
  bool finish() {
    if (sink_) pass_on();
    return passed_;
  }

 private:
  void pass_on() {
    if (passed_) passed_ = (*sink_)(json.text());
    json.clear_written();
  }

  const DocumentSink* sink_;
  bool passed_ = true;
};

// The report's sums over the closed trades, in closing order.
struct ClosedTradeSums {
  double net = 0.0, gross_profit = 0.0, closed_gross_loss = 0.0, commission = 0.0, drawdown = 0.0;
};

ClosedTradeSums closed_trade_sums(const std::vector<ClosedTrade>& trades, double initial_capital) {
  ClosedTradeSums sums;
  double peak = initial_capital;
  for (const ClosedTrade& t : trades) {
    sums.net += t.profit;
    sums.gross_profit += positive_part(t.profit);
    sums.closed_gross_loss += positive_part(-t.profit);
    sums.commission += t.commission;
    const double equity = initial_capital + sums.net;
    raise_to(peak, equity);
    raise_to(sums.drawdown, peak - equity);
  }
  return sums;
}

// The realised curve: the first bar's time at 0, then each closed trade's exit time with the running net
// profit (summed in the same order as the report's).
void realized_curve_json(DocumentOut& doc, const std::vector<ClosedTrade>& trades, std::int64_t first_time) {
  JsonWriter& out = doc.json;
  out.begin_array();
  out.begin_array();
  out.integer(first_time);
  out.number(0.0);
  out.end_array();
  double net = 0.0;
  for (const ClosedTrade& t : trades) {
    net += t.profit;
    out.begin_array();
    out.integer(t.exit_time);
    out.number(net);
    out.end_array();
    doc.row_written();
  }
  out.end_array();
}

// Rows of the equity array laid out at a time, a few dozen: they go to the writer together, as the elements
// they are, in one call. Less than the slack the parts are allowed past their mark.
constexpr std::size_t kEquityBatchBytes = 2048;

void equity_rows_json(DocumentOut& doc, const EquityCurve& samples) {
  EquityRowWriter rows;
  char batch[kEquityBatchBytes];
  char* p = batch;
  for (const EquityPoint& s : samples) {
    if (p != batch) *p++ = ',';
    p = rows.write(p, s);
    if (static_cast<std::size_t>(batch + sizeof batch - p) <= EquityRowWriter::kRowBytes) {
      doc.json.raw(std::string_view(batch, static_cast<std::size_t>(p - batch)));
      doc.row_written();
      p = batch;
    }
  }
  if (p != batch) doc.json.raw(std::string_view(batch, static_cast<std::size_t>(p - batch)));
}

// Room for the whole document, so that the text is never moved while it grows: an upper estimate of each
// large array's rows (pages reserved but never written cost no memory).
std::size_t document_size_estimate(const OfflineRunResult& run) {
  return run.equity_samples.size() * 112 + run.closed_trades.size() * (640 + 56) + run.open_trades.size() * 640 +
         8192;
}

void write_document(DocumentOut& doc, const OfflineRunResult& run, const std::vector<Candle>& candles,
                    const StrategyDeclaration& declaration, const ChartBinding& binding, double load_seconds,
                    double engine_seconds) {
  const std::int64_t first_time = candles.empty() ? 0 : candles.front().time;
  const std::int64_t last_time = candles.empty() ? 0 : candles.back().time;

  // The report's sums first; the trades and the realised curve are then written where the document has them,
  // straight into the one text.
  const ClosedTradeSums sums = closed_trade_sums(run.closed_trades, declaration.initial_capital);
  const double net = sums.net, gross_profit = sums.gross_profit, closed_gross_loss = sums.closed_gross_loss,
               commission = sums.commission, drawdown = sums.drawdown;
  const double gross_loss = closed_gross_loss + run.unclosed_entry_commission;

  JsonWriter& out = doc.json;
  out.begin_object();
  out.key("chartMetadata");
  effective_chart_metadata(out, binding);
  out.key("config");
  describe_strategy_properties(out, declaration);

  out.key("data").begin_object();
  out.key("bars").unsigned_integer(candles.size());
  out.key("first").integer(first_time);
  out.key("last").integer(last_time);
  out.end_object();

  out.key("engineMetrics").begin_object();
  out.key("maxDrawdown").number(run.max_drawdown);
  out.key("maxRunup").number(run.max_runup);
  out.end_object();

  out.key("equitySamples").begin_array();
  equity_rows_json(doc, run.equity_samples);
  out.end_array();

  out.key("limitations").begin_array();
  for (std::string_view text : kResultLimitations) out.string(text);
  out.end_array();

  out.key("marketMetadata");
  effective_market_metadata(out, binding);

  out.key("openTrades").begin_array();
  for (const OpenTradeSnapshot& t : run.open_trades) open_trade_json(out, t);
  out.end_array();

  out.key("realizedCurve");
  realized_curve_json(doc, run.closed_trades, first_time);

  const OfflineRunStats& s = run.stats;
  out.key("report").begin_object();
  out.key("closedEquityDrawdown").number(drawdown);
  out.key("closedGrossLoss").number(closed_gross_loss);
  out.key("commission").number(commission);
  out.key("commissionIncludingOpenFees").number(run.commission_including_open_fees);
  out.key("entryOrders").unsigned_integer(s.entry_orders);
  out.key("grossLoss").number(gross_loss);
  out.key("grossProfit").number(gross_profit);
  out.key("netProfit").number(net);
  out.key("netProfitIncludingOpenFees").number(run.net_profit_including_open_fees);
  out.key("profitFactor");
  if (gross_loss > 0)
    out.number(gross_profit / gross_loss);
  else
    out.null();
  out.key("title").string(s.title);
  out.key("tradeCumulativeDrawdown").number(run.trade_cumulative_drawdown);
  out.key("trades").unsigned_integer(s.closed_trades);
  out.key("unclosedEntryCommission").number(run.unclosed_entry_commission);
  out.key("version");
  if (s.version)
    out.unsigned_integer(*s.version);
  else
    out.null();
  out.key("visibleTrades").unsigned_integer(s.visible_trades);
  out.key("visibleWinRate").number(s.visible_win_rate);
  out.key("visibleWins").unsigned_integer(s.visible_wins);
  out.key("winRate").number(s.win_rate);
  out.key("wins").unsigned_integer(s.winning_trades);
  out.end_object();

  out.key("schema").string("duru-ui-result-v1");

  out.key("timing").begin_object();
  out.key("engineSeconds").number(engine_seconds);
  out.key("loadSeconds").number(load_seconds);
  out.end_object();

  out.key("trades").begin_array();
  std::uint64_t index = 0;
  std::string row;
  for (const ClosedTrade& t : run.closed_trades) {
    closed_trade_json(out, t, ++index, row);
    doc.row_written();
  }
  out.end_array();
  out.end_object();
}

}  // namespace

std::string build_ui_result(const OfflineRunResult& run, const std::vector<Candle>& candles,
                            const StrategyDeclaration& declaration, const ChartBinding& binding, double load_seconds,
                            double engine_seconds) {
  DocumentOut doc(nullptr);
  doc.json.reserve(document_size_estimate(run));
  advise_huge_pages(doc.json.text().data(), doc.json.text().capacity());
  write_document(doc, run, candles, declaration, binding, load_seconds, engine_seconds);
  return doc.json.take();
}

bool write_ui_result(const OfflineRunResult& run, const std::vector<Candle>& candles,
                     const StrategyDeclaration& declaration, const ChartBinding& binding, double load_seconds,
                     double engine_seconds, const DocumentSink& sink) {
  DocumentOut doc(&sink);
  // Room for a part and the rows that fill it past the mark; a longer row grows the buffer once.
  doc.json.reserve(kPartBytes + kPartBytes / 4);
  write_document(doc, run, candles, declaration, binding, load_seconds, engine_seconds);
  return doc.finish();
}

}  // namespace duru::charter
