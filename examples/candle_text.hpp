// The candle file's text for generated candles: "time,open,high,low,close,volume" per line, each price in its
// shortest decimal form, as examples/candles.csv was written.
#pragma once

#include <cstddef>
#include <string>

#include "candle_generator.hpp"
#include "support/number_text.hpp"

namespace duru::examples {

// Appends one candle's line, newline included.
inline void append_candle_row(std::string& text, const Candle& c) {
  text += std::to_string(c.time);
  for (double v : {c.open, c.high, c.low, c.close, c.volume}) {
    text += ',';
    text += shortest_decimal_text(v);
  }
  text += '\n';
}

// The whole file of `rows` generated candles.
inline std::string candle_file_text(std::size_t rows) {
  std::string text;
  for (const Candle& c : generate_candles(rows)) append_candle_row(text, c);
  return text;
}

}  // namespace duru::examples
