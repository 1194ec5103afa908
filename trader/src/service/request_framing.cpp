// The framing checks: field values split into their list elements, codings compared without regard to case.
#include "service/request_framing.hpp"

#include <algorithm>
#include <cctype>

namespace duru::trader {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The codings of every Transfer-Encoding field in order, parameters left off; empty elements skipped.
std::vector<std::string_view> transfer_codings(const std::vector<std::string_view>& fields) {
  std::vector<std::string_view> codings;
  for (std::string_view field : fields) {
    while (true) {
      const std::size_t comma = field.find(',');
      std::string_view element = field.substr(0, comma);
      element = trimmed(element.substr(0, element.find(';')));
      if (!element.empty()) codings.push_back(element);
      if (comma == std::string_view::npos) break;
      field.remove_prefix(comma + 1);
    }
  }
  return codings;
}

}  // namespace

std::optional<LiveAnswer> framing_refusal(const std::vector<std::string_view>& content_lengths,
                                          const std::vector<std::string_view>& transfer_encodings, unsigned version) {
  if (version / 10 != 1) return live_error_answer(505, "HTTP version not supported");
  if (!transfer_encodings.empty()) {
    const std::vector<std::string_view> codings = transfer_codings(transfer_encodings);
    for (std::string_view coding : codings) {
      if (!same_word(coding, "chunked")) return live_error_answer(501, "transfer coding not supported");
    }
    if (codings.size() != 1) return live_error_answer(400, "invalid Transfer-Encoding");
    if (!content_lengths.empty()) return live_error_answer(400, "Content-Length with Transfer-Encoding");
  }
  if (content_lengths.size() > 1 ||
      (content_lengths.size() == 1 && content_lengths[0].find(',') != std::string_view::npos)) {
    return live_error_answer(400, "Content-Length given more than once");
  }
  return std::nullopt;
}

}  // namespace duru::trader
