// Raw HTTP/2 for the tests of the local API (sent over a RawSocket): frames built by hand, header blocks from
// HPACK's tables and literals only, and the frames a server sent, split apart.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duru::trader::testing {

class RawSocket;

inline const std::string kHttp2ClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

namespace h2 {
constexpr std::uint8_t kData = 0x0, kHeaders = 0x1, kRstStream = 0x3, kSettings = 0x4, kPing = 0x6, kGoAway = 0x7,
                       kWindowUpdate = 0x8;
constexpr long kNoError = 0x0, kRefusedStream = 0x7, kCancel = 0x8, kEnhanceYourCalm = 0xb;
constexpr std::uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4;
}  // namespace h2

struct Http2Frame {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t stream = 0;
  std::string payload;
};

// A frame; `length` overrides the payload's own length in the frame header.
std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload = "");
std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload,
                        std::uint32_t length);

// A literal header field (`indexed`: also added to the peer's dynamic table), and a reference to a table entry.
std::string hpack_literal(const std::string& name, const std::string& value, bool indexed = false);
std::string hpack_indexed(std::size_t index);

// A request's header block: the method ("GET" or "POST"), scheme http, the path, authority "a", and an
// authorization header when not empty.
std::string http2_request_block(const std::string& method, const std::string& path,
                                const std::string& authorization = "");

// The whole frames among bytes a server sent.
std::vector<Http2Frame> http2_frames(std::string_view bytes);

// Whether the bytes hold a frame of the type with all the flags given (and the payload, when one is given).
bool has_http2_frame(std::string_view bytes, std::uint8_t type, std::uint8_t flags, const std::string& payload = "");

// Opens HTTP/2 on a raw connection and exchanges settings both ways; false when the server did not take part.
bool http2_handshake(RawSocket& connection);

// The error code of the first GOAWAY among a server's bytes, or -1 when it sent none.
long http2_goaway_error(std::string_view bytes);

// The error code of the first RST_STREAM on each stream among a server's bytes.
std::map<std::uint32_t, long> http2_resets(std::string_view bytes);

// The body of the answer on a stream once its last frame has arrived; none before.
std::optional<std::string> http2_answer(std::string_view bytes, std::uint32_t stream);

// What a server lets its peer send, from the frames it sent: the connection's window and a stream's, before the
// peer's own DATA is taken off (a stream's starts at the initial window of the server's SETTINGS).
struct Http2Windows {
  std::int64_t connection = 65535;
  std::int64_t initial_stream = 65535;
  std::map<std::uint32_t, std::int64_t> stream_increments;
  std::int64_t stream(std::uint32_t id) const;
};
Http2Windows http2_windows(std::string_view bytes);

}  // namespace duru::trader::testing
