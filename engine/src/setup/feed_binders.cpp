// Checking and binding the offline-only chart facts.
#include "setup/feed_binders.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "setup/chart_binders.hpp"
#include "interpreter/chart_lookups.hpp"
#include "support/text_trim.hpp"

namespace duru {
namespace {

// Checks offline feeds and stores them in a ChartBinding. A validate function looks at one record
// alone; the bind function for that record runs it first, then compares the record with what is
// already bound, and writes only as its last step, which is why an error leaves the binding
// untouched. Currency-rate feeds and the account FX feed guard the same rule from both sides, so a
// pair cannot come from both, whichever is bound first. Account FX needs the chart currency bound
// before it, and footprints of another symbol need that symbol's dataset.
bool finite_positive(double v) { return v > 0 && !std::isinf(v); }

// The empty test is needed because all_of is true for an empty range. "USD" passes; "usd" and
// "US1" do not.
bool is_uppercase_code(const std::string& code) {
  return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Times must rise strictly from row to row; `check_row` sees each row after its time has passed.
template <class Row, class TimeOf, class CheckRow>
Status check_rows(const std::vector<Row>& rows, const char* order_message, TimeOf time_of, CheckRow check_row) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Equal times are refused too: with times 100, 200, 200 the third row fails here, before
    // `check_row` sees it. The first row has nothing to be compared with.
    if (i > 0 && time_of(rows[i]) <= time_of(rows[i - 1])) return EngineError(order_message);
    DURU_TRY(check_row(rows[i]));
  }
  return {};
}

}  // namespace

Status validate_currency_rate_feed(const CurrencyRateFeed& feed) {
  if (!is_uppercase_code(feed.from) || !is_uppercase_code(feed.to)) {
    return EngineError("currency-rate identities must be explicit uppercase codes");
  }
  if (feed.from == feed.to) return EngineError("same-currency request does not need a rate feed");
  if (feed.rows.empty()) return EngineError("currency-rate feed must not be empty");
  return check_rows(
      feed.rows, "currency-rate timestamps must be strictly increasing",
      [](const CurrencyRatePoint& row) { return row.time; },
      [](const CurrencyRatePoint& row) -> Status {
        // A row without a rate is valid and states na. A rate that is present must be above zero,
        // and NaN fails as well, since NaN > 0 is false.
        if (row.rate && !finite_positive(*row.rate)) {
          return EngineError("currency rates must be finite positive numbers or explicit na");
        }
        return {};
      });
}

Status validate_account_fx_feed(const AccountFxFeed& feed) {
  // Only empty codes are refused here, not lowercase ones; bind_account_fx then requires the quote
  // code to equal the chart currency's text.
  if (feed.quote_currency.empty() || feed.account_currency.empty()) {
    return EngineError("FX currency identities must not be empty");
  }
  if (feed.quote_currency == feed.account_currency) {
    return EngineError("same-currency accounting does not need an FX feed");
  }
  if (feed.rows.empty()) return EngineError("FX feed must not be empty");
  return check_rows(
      feed.rows, "FX timestamps must be strictly increasing", [](const FxRateRow& row) { return row.time; },
      [](const FxRateRow& row) -> Status {
        if (!finite_positive(row.rate)) return EngineError("FX rates must be finite positive numbers");
        return {};
      });
}

Status validate_footprint_observations(const FootprintObservations& observations) {
  // The symbol goes unchanged into the key and is compared exactly with the chart symbol, so a
  // stray space would make it a different identity.
  if (observations.symbol.empty() || trim(observations.symbol) != observations.symbol) {
    return EngineError("footprint symbol identity must be explicit");
  }
  if (normalize_timeframe(observations.timeframe).empty()) return EngineError("footprint timeframe is required");
  if (observations.ticks_per_row == 0) return EngineError("footprint ticks_per_row must be positive");
  const double va = observations.va_percent;
  // The upper bound is included and the lower is not: 100 passes, 0 fails.
  if (!(std::isfinite(va) && va > 0 && va <= 100)) {
    return EngineError("footprint value-area percent must be in (0,100]");
  }
  if (!finite_positive(observations.imbalance_percent)) {
    return EngineError("footprint imbalance percent must be positive");
  }
  if (observations.rows.empty()) return EngineError("footprint observation feed is empty");
  return check_rows(
      observations.rows, "footprint timestamps must be strictly increasing",
      [](const FootprintObservation& row) { return row.timestamp; },
      [](const FootprintObservation& row) -> Status {
        // A row without figures has nothing more to check, but its timestamp has already taken
        // part in the order check.
        if (!row.figures) return {};
        const FootprintFigures& f = *row.figures;
        for (double v : {f.delta, f.buy, f.sell, f.total}) {
          if (!std::isfinite(v)) return EngineError("footprint scalar observation must be finite");
        }
        // Delta is left out because it may be negative; it only has to be finite.
        if (f.buy < 0 || f.sell < 0 || f.total < 0) return EngineError("footprint volumes must be nonnegative");
        return {};
      });
}

Status bind_currency_rate(ChartBinding& binding, CurrencyRateFeed feed) {
  DURU_TRY(validate_currency_rate_feed(feed));
  // The key has a direction, so USD to EUR and EUR to USD can both be bound. It holds its own
  // copies of the codes, which lets the feed be moved away below.
  CurrencyPairKey key{feed.from, feed.to};
  if (binding.currency_rate_feeds.count(key) != 0) return EngineError("currency-rate pair is already bound");
  // The same rule as in bind_account_fx, needed here for the case where account FX was bound
  // first.
  if (binding.account_fx && binding.account_fx->quote_currency == feed.from &&
      binding.account_fx->account_currency == feed.to) {
    return EngineError("currency-rate pair is already supplied by account FX");
  }
  binding.currency_rate_feeds.emplace(std::move(key), std::make_shared<const CurrencyRateFeed>(std::move(feed)));
  return {};
}

Status bind_account_fx(ChartBinding& binding, AccountFxFeed feed) {
  DURU_TRY(validate_account_fx_feed(feed));
  if (binding.account_fx) return EngineError("account FX feed is already bound");
  if (binding.currency_rate_feeds.count(CurrencyPairKey{feed.quote_currency, feed.account_currency}) != 0) {
    return EngineError("currency-rate pair is already supplied separately from account FX");
  }
  // The first test guards the dereference in the second, so an unbound chart currency gives this
  // error too.
  if (!binding.currency || binding.currency->text != feed.quote_currency) {
    return EngineError("FX quote currency must match an explicitly bound chart currency");
  }
  binding.account_fx = std::move(feed);
  return {};
}

Status bind_chart_background(ChartBinding& binding, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  if (binding.bg_rgb) return EngineError("chart background is already bound");
  // Packs the colour as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000. Each byte is widened
  // before its shift so that the arithmetic is unsigned and 32 bits wide.
  binding.bg_rgb = (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | std::uint32_t{blue};
  return {};
}

Status bind_footprint_observations(ChartBinding& binding, FootprintObservations observations) {
  DURU_TRY(validate_footprint_observations(observations));
  // Two spellings with the same normal form count as one timeframe, both for the duplicate test
  // and for the dataset lookup. The stored record keeps the spelling it came with.
  const std::string timeframe = normalize_timeframe(observations.timeframe);
  // The percentages enter the key as bit patterns, so they match exactly: 70 and 70.5 are separate
  // identities. Validation has already refused NaN and zero, so equal percentages have equal bits
  // here.
  FootprintKey key{observations.symbol, timeframe, observations.ticks_per_row,
                   std::bit_cast<std::uint64_t>(observations.va_percent),
                   std::bit_cast<std::uint64_t>(observations.imbalance_percent)};
  if (binding.footprint_observations.count(key) != 0) {
    return EngineError("footprint observation identity is already bound for " + observations.symbol + " / " +
                       timeframe);
  }
  // The chart's own symbol needs no dataset. For another symbol the requested dataset must be
  // bound before its footprints, or this lookup finds nothing.
  if (observations.symbol != binding.symbol &&
      find_requested_dataset(binding, observations.symbol, timeframe) == nullptr) {
    return EngineError("footprint observations require exact requested OHLCV for " + observations.symbol + " / " +
                       timeframe);
  }
  binding.footprint_observations.emplace(std::move(key),
                                         std::make_shared<const FootprintObservations>(std::move(observations)));
  return {};
}

std::vector<CurrencyRateFeedSummary> list_currency_rate_feeds(const ChartBinding& binding) {
  std::vector<CurrencyRateFeedSummary> feeds;
  feeds.reserve(binding.currency_rate_feeds.size());
  for (const auto& [pair, feed] : binding.currency_rate_feeds) {
    feeds.push_back(CurrencyRateFeedSummary{pair.first, pair.second, feed->rows.size()});
  }
  // Sorting makes the result independent of the order in which the container yields its pairs.
  std::sort(feeds.begin(), feeds.end(), [](const CurrencyRateFeedSummary& a, const CurrencyRateFeedSummary& b) {
    return std::tie(a.from, a.to, a.rows) < std::tie(b.from, b.to, b.rows);
  });
  return feeds;
}

}  // namespace duru
