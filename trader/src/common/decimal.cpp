// Exact decimal arithmetic and text over a 96-bit mantissa.
#include "common/decimal.hpp"

#include <algorithm>

#include "common/wide_unsigned.hpp"

namespace duru::trader {

namespace {

constexpr int kMantissaBits = 96;

EngineError overflow_error() { return EngineError("decimal overflow"); }
EngineError parse_error(std::string_view what) { return EngineError("Invalid decimal: " + std::string(what)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

WideUnsigned scaled(const Decimal& d, int to_scale) {
  WideUnsigned out(d.mantissa());
  out.mul(WideUnsigned::pow10(to_scale - d.scale()));
  return out;
}

}  // namespace

// The one place that builds decimals from exact intermediates, so that every result is fitted alike.
class DecimalArithmetic {
 public:
  static Decimal make(bool negative, unsigned __int128 mantissa, int scale) {
    return Decimal(negative, mantissa, scale);
  }

  // The exact value n / 10^scale as a decimal: unchanged when it fits, otherwise rounded half to even at the
  // largest scale where the mantissa has 96 bits and the scale at most 28.
  static Result<Decimal> fit(bool negative, const WideUnsigned& n, int scale) {
    for (int drop = std::max(0, scale - Decimal::kMaxScale); drop <= scale; ++drop) {
      WideUnsigned quotient = n;
      if (drop > 0) {
        const WideUnsigned divisor = WideUnsigned::pow10(drop);
        WideUnsigned remainder;
        n.divide(divisor, quotient, remainder);
        round_half_even(quotient, remainder, divisor);
      }
      if (quotient.fits_bits(kMantissaBits)) return make(negative, quotient.low128(), scale - drop);
    }
    return overflow_error();
  }

  // Adds one to `quotient` when the remainder is more than half the divisor, or exactly half and the
  // quotient odd.
  static void round_half_even(WideUnsigned& quotient, const WideUnsigned& remainder, const WideUnsigned& divisor) {
    WideUnsigned twice = remainder;
    twice.add(remainder);
    const int c = twice.compare_to(divisor);
    if (c > 0 || (c == 0 && quotient.is_odd())) quotient.add(WideUnsigned(1));
  }
};

Decimal Decimal::from_integer(std::int64_t value) {
  const bool negative = value < 0;
  const unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-(static_cast<__int128>(value))) : static_cast<unsigned __int128>(value);
  return Decimal(negative, magnitude, 0);
}

Result<Decimal> Decimal::from_parts(bool negative, unsigned __int128 mantissa, int scale) {
  if (scale < 0 || scale > kMaxScale || (mantissa >> kMantissaBits) != 0) return overflow_error();
  return Decimal(negative, mantissa, scale);
}

Result<Decimal> Decimal::parse(std::string_view text) {
  if (text.empty()) return parse_error("empty");
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  // Check the whole text first, so that a bad character is reported as such even after too many digits.
  bool point = false;
  bool after_digit = false;  // a "_" is skipped only in a run that follows a digit
  int digits = 0;
  int places = 0;
  for (std::size_t j = i; j < text.size(); ++j) {
    const char c = text[j];
    if (is_digit(c)) {
      ++digits;
      if (point) ++places;
      after_digit = true;
    } else if (c == '_' && after_digit) {
    } else if (c == '.' && !point) {
      point = true;
      after_digit = false;
    } else {
      return parse_error("invalid character");
    }
  }
  if (digits == 0) return parse_error("empty");
  if (places > kMaxScale) return parse_error("overflow");
  unsigned __int128 mantissa = 0;
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << kMantissaBits;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (!is_digit(text[j])) continue;
    mantissa = mantissa * 10 + static_cast<unsigned>(text[j] - '0');
    if (mantissa >= limit) return parse_error("overflow");
  }
  return Decimal(negative, mantissa, places);
}

Result<Decimal> Decimal::parse_scientific(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return EngineError("Failed to parse");
  DURU_TRY_ASSIGN(Decimal base, parse(text.substr(0, e)));
  std::string_view exponent_text = text.substr(e + 1);
  bool negative_exponent = false;
  if (!exponent_text.empty() && (exponent_text[0] == '-' || exponent_text[0] == '+')) {
    negative_exponent = exponent_text[0] == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty()) return parse_error("invalid character");
  int exponent = 0;
  for (char c : exponent_text) {
    if (!is_digit(c)) return parse_error("invalid character");
    // Any exponent beyond the decimal's whole range overflows; stop counting before the int could.
    if (exponent < 1000) exponent = exponent * 10 + (c - '0');
  }
  const int scale = base.scale() + (negative_exponent ? exponent : -exponent);
  if (scale > kMaxScale) return parse_error("overflow");
  if (scale >= 0) return Decimal(base.negative_, base.mantissa(), scale);
  if (base.is_zero()) return Decimal();
  // 10^29 alone needs more than 96 bits.
  if (-scale > kMaxScale + 1) return parse_error("overflow");
  WideUnsigned mantissa(base.mantissa());
  mantissa.mul(WideUnsigned::pow10(-scale));
  if (!mantissa.fits_bits(kMantissaBits)) return parse_error("overflow");
  return Decimal(base.negative_, mantissa.low128(), 0);
}

std::string Decimal::to_string() const {
  std::string digits;
  unsigned __int128 m = mantissa();
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  while (digits.size() < static_cast<std::size_t>(scale_) + 1) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  std::string out;
  out.reserve(digits.size() + 2);
  if (negative_) out.push_back('-');
  const std::size_t whole = digits.size() - scale_;
  out.append(digits, 0, whole);
  if (scale_ > 0) {
    out.push_back('.');
    out.append(digits, whole, std::string::npos);
  }
  return out;
}

Decimal Decimal::negated() const { return Decimal(!negative_, mantissa(), scale_); }

Decimal Decimal::abs() const { return Decimal(false, mantissa(), scale_); }

Result<Decimal> Decimal::add(const Decimal& other) const {
  const int common = std::max(scale(), other.scale());
  WideUnsigned a = scaled(*this, common);
  const WideUnsigned b = scaled(other, common);
  if (negative_ == other.negative_) {
    a.add(b);
    return DecimalArithmetic::fit(negative_, a, common);
  }
  if (a.compare_to(b) >= 0) {
    a.sub(b);
    return DecimalArithmetic::fit(negative_, a, common);
  }
  WideUnsigned difference = b;
  difference.sub(a);
  return DecimalArithmetic::fit(other.negative_, difference, common);
}

Result<Decimal> Decimal::sub(const Decimal& other) const { return add(other.negated()); }

Result<Decimal> Decimal::mul(const Decimal& other) const {
  WideUnsigned product(mantissa());
  product.mul(WideUnsigned(other.mantissa()));
  return DecimalArithmetic::fit(negative_ != other.negative_, product, scale() + other.scale());
}

Result<Decimal> Decimal::div(const Decimal& divisor) const {
  if (divisor.is_zero()) return EngineError("decimal division by zero");
  const bool negative = negative_ != divisor.negative_;
  const WideUnsigned numerator(mantissa());
  const WideUnsigned denominator(divisor.mantissa());
  // At scale s the quotient's mantissa is a * 10^(s + scale b) / (b * 10^scale a). First the smallest scale
  // from the preferred one up at which it is exact and fits; the mantissa only grows with the scale, so the
  // search ends at the first scale where it no longer fits.
  for (int s = std::max(0, scale() - divisor.scale()); s <= kMaxScale; ++s) {
    WideUnsigned n = numerator;
    n.mul(WideUnsigned::pow10(s + divisor.scale() - scale()));
    WideUnsigned quotient;
    WideUnsigned remainder;
    n.divide(denominator, quotient, remainder);
    if (!quotient.fits_bits(kMantissaBits)) break;
    if (remainder.is_zero()) return DecimalArithmetic::make(negative, quotient.low128(), s);
  }
  // Not exact within 28 places and 96 bits: rounded at the largest scale that holds it.
  for (int s = kMaxScale; s >= 0; --s) {
    WideUnsigned n = numerator;
    n.mul(WideUnsigned::pow10(s + divisor.scale()));
    WideUnsigned d = denominator;
    d.mul(WideUnsigned::pow10(scale()));
    WideUnsigned quotient;
    WideUnsigned remainder;
    n.divide(d, quotient, remainder);
    DecimalArithmetic::round_half_even(quotient, remainder, d);
    if (quotient.fits_bits(kMantissaBits)) return DecimalArithmetic::make(negative, quotient.low128(), s);
  }
  return overflow_error();
}

Result<Decimal> Decimal::rem(const Decimal& divisor) const {
  if (divisor.is_zero()) return EngineError("decimal division by zero");
  const int common = std::max(scale(), divisor.scale());
  const WideUnsigned a = scaled(*this, common);
  const WideUnsigned b = scaled(divisor, common);
  WideUnsigned quotient;
  WideUnsigned remainder;
  a.divide(b, quotient, remainder);
  return DecimalArithmetic::fit(negative_, remainder, common);
}

int Decimal::compare(const Decimal& other) const {
  if (negative_ != other.negative_) return negative_ ? -1 : 1;
  const int common = std::max(scale(), other.scale());
  const int magnitude = scaled(*this, common).compare_to(scaled(other, common));
  return negative_ ? -magnitude : magnitude;
}

Result<Decimal> parse_decimal_text(std::string_view text) {
  if (text.empty()) return parse_error("empty");
  Result<Decimal> plain = Decimal::parse(text);
  if (plain.ok() || text.find_first_of("eE") == std::string_view::npos) return plain;
  return Decimal::parse_scientific(text);
}

}  // namespace duru::trader
