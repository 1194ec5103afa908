// Whole-series kernels of the momentum oscillators (see kernel_columns.hpp for the contract). They differ
// from the per-bar handlers where na values meet windows: a NaN inside a window leaves NaN at that position
// (the per-bar stochastic skips NaN highs and lows instead), and the RSI kernel loses the two changes next
// to a NaN rather than skipping it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "builtins/ta/kernel_columns.hpp"

namespace duru {

// The rules both forms apply to one window (oldest first, the current value last):
// CMO of n + 1 values: (up - down) x 100 / (up + down), 0 when the total is within 1e-12 (or NaN).
double cmo_of_window(std::span<const double> w);
// MFI of n + 1 prices with their volumes: 100 - 100 / (positive / negative + 1); 100 with no negative flow,
// 50 with no flow at all, 0 with no positive flow. NaN prices count as no move.
double mfi_of_window(std::span<const double> price, std::span<const double> volume);
// CCI: (current - mean) / (mean deviation x 0.015); 0 when the mean deviation is 0.
double cci_of_window(std::span<const double> w);
// COG: -(1 x current + 2 x previous + ... + n x oldest) / sum; NaN when the sum is NaN or within 1e-12.
double cog_of_window(std::span<const double> w);
// RSI from the averages of the gains and of the losses: 100 - 100 / (gain / loss + 1), 100 with no loss.
inline double rsi_of_averages(double gain, double loss) {
  return loss == 0.0 ? 100.0 : 100.0 - 100.0 / (gain / loss + 1.0);
}

// Wilder averages (series_rma) of the gains and losses; 100 where the average loss is 0. First at n.
std::vector<double> series_rsi(std::span<const double> x, std::uint64_t n);
// Over the n + 1 values ending at i; 0 when the total movement is within 1e-12. First at n.
std::vector<double> series_cmo(std::span<const double> x, std::uint64_t n);
// Over the n + 1 values ending at i of both columns (cut to the shorter); 50 for no flow, 100 for no
// negative flow, 0 for no positive flow. First at n.
std::vector<double> series_mfi(std::span<const double> x, std::span<const double> volume, std::uint64_t n);
// (x[i] - x[i - n]) / x[i - n] x 100; NaN for a base within 1e-12. First at n.
std::vector<double> series_roc(std::span<const double> x, std::uint64_t n);
// x[i] - x[i - n]. First at n.
std::vector<double> series_change(std::span<const double> x, std::uint64_t n);
// (x - lowest low) / range x 100 over n bars; NaN where a high or low of the window is NaN or the range is
// within 1e-12. First at n - 1.
std::vector<double> series_stoch(std::span<const double> x, std::span<const double> high, std::span<const double> low,
                                 std::uint64_t n);
// (highest - close) / range x -100 over n bars, skipping NaN highs and lows; 0 for a range within 2^-52.
std::vector<double> series_wpr(const BarColumns& bars, std::uint64_t n);
// (x - mean) / (mean deviation x 0.015); 0 for no deviation. First at n - 1.
std::vector<double> series_cci(std::span<const double> x, std::uint64_t n);
// -sum((k + 1) x[i - k]) / sum(window); NaN for a sum within 1e-12. First at n - 1.
std::vector<double> series_cog(std::span<const double> x, std::uint64_t n);

}  // namespace duru
