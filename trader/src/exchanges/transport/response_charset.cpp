// Charset labels and the decoders of the encodings venues use.
#include "exchanges/transport/response_charset.hpp"

#include <array>
#include <cstdint>

#include "exchanges/venues/ascii_case.hpp"
#include "support/unicode.hpp"

namespace duru::trader {

namespace {

enum class Encoding : unsigned char { Utf8, Utf16Le, Utf16Be, Windows1252 };

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Label {
  std::string_view text;
  Encoding encoding;
};

// The Encoding Standard's labels of the four encodings decoded here.
constexpr std::array<Label, 30> kLabels = {{
    {"unicode-1-1-utf-8", Encoding::Utf8}, {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},     {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},              {"x-unicode20utf8", Encoding::Utf8},
    {"csunicode", Encoding::Utf16Le},      {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"ucs-2", Encoding::Utf16Le},          {"unicode", Encoding::Utf16Le},
    {"unicodefeff", Encoding::Utf16Le},    {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},       {"unicodefffe", Encoding::Utf16Be},
    {"utf-16be", Encoding::Utf16Be},       {"ansi_x3.4-1968", Encoding::Windows1252},
    {"ascii", Encoding::Windows1252},      {"cp1252", Encoding::Windows1252},
    {"cp819", Encoding::Windows1252},      {"csisolatin1", Encoding::Windows1252},
    {"ibm819", Encoding::Windows1252},     {"iso-8859-1", Encoding::Windows1252},
    {"iso-ir-100", Encoding::Windows1252}, {"iso8859-1", Encoding::Windows1252},
    {"iso88591", Encoding::Windows1252},   {"iso_8859-1", Encoding::Windows1252},
    {"iso_8859-1:1987", Encoding::Windows1252}, {"l1", Encoding::Windows1252},
    {"latin1", Encoding::Windows1252},     {"us-ascii", Encoding::Windows1252},
}};

// windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined map to the C1 controls.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_label_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string normalised_label(std::string_view label) {
  while (!label.empty() && is_label_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_label_space(label.back())) label.remove_suffix(1);
  return ascii_lower(label);
}

Encoding encoding_of(std::string_view label) {
  const std::string name = normalised_label(label);
  for (const Label& entry : kLabels) {
    if (entry.text == name) return entry.encoding;
  }
  return Encoding::Utf8;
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

std::string decode_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else if (byte < 0xA0) {
      append_utf8(out, kWindows1252High[byte - 0x80]);
    } else {
      append_utf8(out, byte);
    }
  }
  return out;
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
    if (equals != std::string_view::npos && normalised_label(parameter.substr(0, equals)) == "charset") {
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
  switch (encoding_of(charset_label)) {
    case Encoding::Utf16Le:
      return decode_utf16(bytes, false);
    case Encoding::Utf16Be:
      return decode_utf16(bytes, true);
    case Encoding::Windows1252:
      return decode_windows1252(bytes);
    case Encoding::Utf8:
      break;
  }
  return decode_utf8(bytes);
}

}  // namespace duru::trader
