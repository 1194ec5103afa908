// Correctly rounded conversion of decimal number text whose grammar the caller has already checked.
#include "support/decimal_to_double.hpp"

#include <charconv>
#include <limits>

namespace duru {

double decimal_to_double(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0.0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset; the power of ten of the first significant digit, plus the written
    // exponent, tells overflow from underflow.
    std::size_t mantissa_end = text.find_first_of("eE");
    if (mantissa_end == std::string_view::npos) mantissa_end = text.size();
    long long exponent = 0;
    if (mantissa_end < text.size()) {
      std::size_t k = mantissa_end + 1;
      bool exponent_negative = k < text.size() && text[k] == '-';
      if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
      for (; k < text.size(); ++k) {
        if (exponent < 100000) exponent = exponent * 10 + (text[k] - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    std::size_t point = text.find('.');
    if (point == std::string_view::npos || point > mantissa_end) point = mantissa_end;
    long long position = 0;
    for (std::size_t i = 0; i < mantissa_end; ++i) {
      if (text[i] == '.' || text[i] == '0') continue;
      position = i < point ? static_cast<long long>(point - i) - 1 : -static_cast<long long>(i - point);
      break;
    }
    value = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace duru
