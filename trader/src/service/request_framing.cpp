// The framing checks: field values split into their list elements, codings compared without regard to case.
#include "service/request_framing.hpp"

#include <algorithm>
#include <cctype>

namespace duru::trader {

namespace {

// Turns the framing fields of a request head, or a raw request line, into a refusal.
// framing_refusal answers with the first check that fails, in the order version, transfer codings,
// content length, host, so a request with several faults gets the status of the earliest.
// request_line_refusal works on raw bytes and gives an answer for every input. The text helpers
// return views into the caller's bytes, which must outlive them.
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
    // Each round cuts one element off the front: "chunked;a=1, ,gzip" gives "chunked" and "gzip".
    // Without a comma, substr(0, npos) takes the whole rest and the loop ends.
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

std::optional<LiveAnswer> framing_refusal(const FramingFields& fields, unsigned version) {
  const std::vector<std::string_view>& content_lengths = fields.content_lengths;
  const std::vector<std::string_view>& transfer_encodings = fields.transfer_encodings;
  // Dividing by 10 leaves the major version: 11 gives 1 and passes, 20 gives 2 and is refused.
  if (version / 10 != 1) return live_error_answer(505, "HTTP version not supported");
  // An HTTP/1.0 peer may not know chunked at all: its framing cannot be trusted, Content-Length or not.
  if (version == 10 && !transfer_encodings.empty()) {
    return live_error_answer(400, "Transfer-Encoding in an HTTP/1.0 request");
  }
  if (!transfer_encodings.empty()) {
    const std::vector<std::string_view> codings = transfer_codings(transfer_encodings);
    for (std::string_view coding : codings) {
      // Runs before the count is checked, so "gzip, chunked" gets 501 while "chunked, chunked"
      // gets 400.
      if (!same_word(coding, "chunked")) return live_error_answer(501, "transfer coding not supported");
    }
    // Also catches a field that is present but holds no coding, such as "," alone, where the count
    // is 0.
    if (codings.size() != 1) return live_error_answer(400, "invalid Transfer-Encoding");
    if (!content_lengths.empty()) return live_error_answer(400, "Content-Length with Transfer-Encoding");
  }
  // A comma inside a single field counts as a repetition, so "5, 5" is refused although both
  // values agree.
  if (content_lengths.size() > 1 ||
      (content_lengths.size() == 1 && content_lengths[0].find(',') != std::string_view::npos)) {
    return live_error_answer(400, "Content-Length given more than once");
  }
  // Only HTTP/1.1 must have a Host; a second one is refused in HTTP/1.0 as well.
  if (version == 11 && fields.hosts.empty()) return live_error_answer(400, "Host is required");
  if (fields.hosts.size() > 1) return live_error_answer(400, "Host given more than once");
  return std::nullopt;
}

LiveAnswer request_line_refusal(std::string_view received) {
  const LiveAnswer malformed = live_error_answer(400, "malformed request");
  std::string_view line = received.substr(0, received.find('\n'));
  // Without an LF the line is all of the received bytes, the sizes are equal and the line end is
  // not checked.
  if (line.size() < received.size()) {
    if (!line.ends_with('\r')) return malformed;  // a bare LF ends the line
    line.remove_suffix(1);
  }
  // method SP target SP version, with no space inside any of them.
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // Refuses an empty method, a missing second space and an empty target, in that order.
  if (first == 0 || second == std::string_view::npos || second == first + 1) return malformed;
  // Everything after the second space counts as the version, so "GET /a b HTTP/1.1" leaves "b
  // HTTP/1.1", whose 10 characters fail the length check below.
  const std::string_view version = line.substr(second + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() != 8 || !version.starts_with("HTTP/") || !digit(version[5]) || version[6] != '.' ||
      !digit(version[7])) {
    return malformed;
  }
  // The digits are not compared with 1.0 or 1.1, so the caller must pass only lines that were
  // already refused.
  return live_error_answer(505, "HTTP version not supported");
}

}  // namespace duru::trader
