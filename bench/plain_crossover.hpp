// The bundled crossover strategy written by hand in C++, for the benchmarks that set a script's run
// beside the same work done directly: both moving averages, the crosses, the reversals filled at the next
// bar's open with percent-of-equity sizing and commission, the closed trades and one equity sample per bar.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "interpreter/candle.hpp"
#include "strategy/equity_curve.hpp"

namespace duru::bench {

// The crossover written by hand: the lengths, capital, sizing and commission of examples/crossover.duru.
struct PlainTrade {
  std::int64_t entry_time, exit_time;
  double entry_price, exit_price, quantity, profit, commission;
};

struct PlainRun {
  std::vector<PlainTrade> trades;
  std::vector<EquityPoint> equity;
};

// A simple moving average kept by its window's running sum, recomputed from the window in written order so
// that it is the same number a fresh sum would give.
class PlainSma {
 public:
  explicit PlainSma(std::size_t length) : length_(length) {}
  double next(const std::vector<Candle>& bars, std::size_t i) const {
    if (i + 1 < length_) return NAN;
    double sum = 0;
    for (std::size_t k = i + 1 - length_; k <= i; ++k) sum += bars[k].close;
    return sum / static_cast<double>(length_);
  }

 private:
  std::size_t length_;
};

inline PlainRun run_plain_crossover(const std::vector<Candle>& bars) {
  constexpr double kCapital = 10000, kPercent = 50, kCommission = 0.05 / 100;
  PlainRun run;
  run.equity.reserve(bars.size());
  const PlainSma fast(20), slow(50);
  double net = 0, position = 0, entry_price = 0, entry_commission = 0;
  std::int64_t entry_time = 0;
  int pending = 0;  // +1 long, -1 short, 0 none
  double previous_fast = NAN, previous_slow = NAN;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Candle& bar = bars[i];
    if (pending != 0 && (position > 0 ? 1 : position < 0 ? -1 : 0) != pending) {
      const double price = bar.open;
      if (position != 0) {
        const double size = std::fabs(position);
        const double exit_commission = size * price * kCommission;
        const double profit = (position > 0 ? price - entry_price : entry_price - price) * size - entry_commission -
                              exit_commission;
        net += profit;
        run.trades.push_back(
            PlainTrade{entry_time, bar.time, entry_price, price, position, profit, entry_commission + exit_commission});
      }
      const double equity = kCapital + net;
      const double size = std::floor(equity * kPercent / 100 / price * 1e6) / 1e6;
      position = pending * size;
      entry_price = price;
      entry_time = bar.time;
      entry_commission = size * price * kCommission;
    }
    pending = 0;
    const double f = fast.next(bars, i), s = slow.next(bars, i);
    if (f > s && previous_fast <= previous_slow) pending = 1;
    if (f < s && previous_fast >= previous_slow) pending = -1;
    previous_fast = f;
    previous_slow = s;
    const double open_profit = position == 0 ? 0 : (bar.close - entry_price) * position;
    run.equity.push_back(EquityPoint{bar.time + 3600000, kCapital + net + open_profit, open_profit, position,
                                     position == 0 ? 0u : 1u});
  }
  return run;
}

}  // namespace duru::bench
