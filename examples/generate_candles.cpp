// generate_candles [COUNT]: prints COUNT (default 5000) deterministic hourly candles as a candle file,
// "time,open,high,low,close,volume" per line. examples/candles.csv is its output for 5000 bars.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "candle_text.hpp"

int main(int argc, char** argv) {
  std::size_t count = 5000;
  if (argc > 2 || (argc == 2 && (count = std::strtoull(argv[1], nullptr, 10)) == 0)) {
    std::fputs("usage: generate_candles [COUNT]\n", stderr);
    return 1;
  }
  std::string line;
  for (const duru::Candle& c : duru::examples::generate_candles(count)) {
    line.clear();
    duru::examples::append_candle_row(line, c);
    std::fputs(line.c_str(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
