// Charset labels and the decoders of the encodings venues use.
#include "exchanges/transport/response_charset.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "exchanges/transport/charset_labels.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "support/unicode.hpp"

namespace duru::trader {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined map to the C1 controls.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_label_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The converter that decodes each remaining encoding of the standard as the standard does: GBK text is read
// by the gb18030 decoder, Big5 with the HKSCS extensions, EUC-KR as its Windows superset, ISO-8859-8-I as
// ISO-8859-8 (the two differ only in how the text is displayed).
std::string_view converter_for(std::string_view encoding) {
  if (encoding == "IBM866") return "ibm-866";
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  if (encoding == "GBK") return "gb18030";
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "Shift_JIS") return "windows-31j";
  if (encoding == "EUC-KR") return "windows-949";
  return encoding;
}

// Decodes with the ICU converter; malformed input becomes U+FFFD. A converter the ICU data lacks leaves the
// text to the UTF-8 decoder, as an unknown label would.
std::optional<std::string> decode_with_converter(std::string_view bytes, std::string_view encoding) {
  const std::string name(converter_for(encoding));
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

// UTF-8 with the Standard's error handling: each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[j]);
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == needed) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  auto unit_at = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  while (i + 1 < bytes.size()) {
    const char16_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        const char16_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      out += kReplacement;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) out += kReplacement;  // a final odd byte
  return out;
}

// A single-byte encoding: ASCII below 0x80, `high` maps each byte above.
template <class HighByte>
std::string decode_single_byte(std::string_view bytes, HighByte high) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      append_utf8(out, high(byte));
    }
  }
  return out;
}

std::string decode_windows1252(std::string_view bytes) {
  return decode_single_byte(bytes, [](unsigned char byte) -> char32_t {
    return byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
  });
}

// x-user-defined: bytes 0x80 to 0xFF stand for U+F780 to U+F7FF.
std::string decode_user_defined(std::string_view bytes) {
  return decode_single_byte(bytes, [](unsigned char byte) -> char32_t { return 0xF780 + byte - 0x80; });
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view parameter = content_type.substr(at + 1);
    const std::size_t next = parameter.find(';');
    parameter = parameter.substr(0, next);
    while (!parameter.empty() && is_label_space(parameter.front())) parameter.remove_prefix(1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && equals_ignoring_ascii_case(parameter.substr(0, equals), "charset")) {
      std::string_view value = parameter.substr(equals + 1);
      while (!value.empty() && is_label_space(value.back())) value.remove_suffix(1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return {};
}

std::string decode_response_body(std::string_view bytes, std::string_view charset_label) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
  if (starts_with(bytes, "\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (starts_with(bytes, "\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  const std::string_view encoding = encoding_for_label(charset_label);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "windows-1252") return decode_windows1252(bytes);
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (!encoding.empty() && encoding != "UTF-8") {
    if (auto decoded = decode_with_converter(bytes, encoding)) return std::move(*decoded);
  }
  return decode_utf8(bytes);
}

}  // namespace duru::trader
