// A fixed-width unsigned integer of 384 bits: the exact intermediate of decimal arithmetic.
//
// A decimal's mantissa has 96 bits and its scale reaches 28, so a quotient's dividend scaled for 28 places
// beyond a divisor of scale 28 needs 96 + 56 decimal digits' worth of bits (about 282); 384 leaves room. The
// operations are the few that exact decimal arithmetic needs and are written for clarity, not speed: the
// trader's decimals are prices and quantities of orders, not a per-bar path.
#pragma once

#include <array>
#include <cstdint>

namespace duru::trader {

class WideUnsigned {
 public:
  static constexpr int kLimbs = 6;

  WideUnsigned() = default;
  explicit WideUnsigned(unsigned __int128 value) {
    limbs_[0] = static_cast<std::uint64_t>(value);
    limbs_[1] = static_cast<std::uint64_t>(value >> 64);
  }

  static WideUnsigned pow10(int exponent) {
    WideUnsigned out(1);
    for (int i = 0; i < exponent; ++i) out.mul_small(10);
    return out;
  }

  bool is_zero() const {
    for (std::uint64_t limb : limbs_) {
      if (limb != 0) return false;
    }
    return true;
  }
  bool is_odd() const { return (limbs_[0] & 1U) != 0; }

  // True when the value stays below 2^bits.
  bool fits_bits(int bits) const {
    for (int i = 0; i < kLimbs; ++i) {
      const int low_bit = i * 64;
      if (low_bit >= bits) {
        if (limbs_[i] != 0) return false;
      } else if (low_bit + 64 > bits) {
        if ((limbs_[i] >> (bits - low_bit)) != 0) return false;
      }
    }
    return true;
  }

  unsigned __int128 low128() const {
    return (static_cast<unsigned __int128>(limbs_[1]) << 64) | limbs_[0];
  }

  // Multiplies in place; false when the product leaves 384 bits (the value is then unusable).
  bool mul_small(std::uint64_t factor) {
    unsigned __int128 carry = 0;
    for (std::uint64_t& limb : limbs_) {
      const unsigned __int128 product = static_cast<unsigned __int128>(limb) * factor + carry;
      limb = static_cast<std::uint64_t>(product);
      carry = product >> 64;
    }
    return carry == 0;
  }

  bool mul(const WideUnsigned& other) {
    std::array<std::uint64_t, kLimbs * 2> product{};
    for (int i = 0; i < kLimbs; ++i) {
      unsigned __int128 carry = 0;
      for (int j = 0; j < kLimbs; ++j) {
        const unsigned __int128 cell =
            static_cast<unsigned __int128>(limbs_[i]) * other.limbs_[j] + product[i + j] + carry;
        product[i + j] = static_cast<std::uint64_t>(cell);
        carry = cell >> 64;
      }
      product[i + kLimbs] = static_cast<std::uint64_t>(carry);
    }
    for (int i = kLimbs; i < kLimbs * 2; ++i) {
      if (product[i] != 0) return false;
    }
    for (int i = 0; i < kLimbs; ++i) limbs_[i] = product[i];
    return true;
  }

  bool add(const WideUnsigned& other) {
    unsigned __int128 carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const unsigned __int128 sum = static_cast<unsigned __int128>(limbs_[i]) + other.limbs_[i] + carry;
      limbs_[i] = static_cast<std::uint64_t>(sum);
      carry = sum >> 64;
    }
    return carry == 0;
  }

  // Subtracts a value that is not larger than this one.
  void sub(const WideUnsigned& other) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const std::uint64_t a = limbs_[i];
      const std::uint64_t b = other.limbs_[i];
      limbs_[i] = a - b - borrow;
      borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
    }
  }

  // -1, 0 or 1.
  int compare_to(const WideUnsigned& other) const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  // Long division by a nonzero divisor, one bit at a time: `quotient` and `remainder` receive the results.
  void divide(const WideUnsigned& divisor, WideUnsigned& quotient, WideUnsigned& remainder) const {
    quotient = WideUnsigned();
    remainder = WideUnsigned();
    for (int bit = kLimbs * 64 - 1; bit >= 0; --bit) {
      remainder.shift_left_one();
      if (((limbs_[bit / 64] >> (bit % 64)) & 1U) != 0) remainder.limbs_[0] |= 1U;
      if (remainder.compare_to(divisor) >= 0) {
        remainder.sub(divisor);
        quotient.limbs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
    }
  }

 private:
  void shift_left_one() {
    for (int i = kLimbs - 1; i > 0; --i) limbs_[i] = (limbs_[i] << 1) | (limbs_[i - 1] >> 63);
    limbs_[0] <<= 1;
  }

  std::array<std::uint64_t, kLimbs> limbs_{};
};

}  // namespace duru::trader
