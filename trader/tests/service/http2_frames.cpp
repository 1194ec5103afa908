// Raw HTTP/2 frames for the tests.
#include "service/http2_frames.hpp"

#include "main/raw_socket.hpp"

namespace duru::trader::testing {

namespace {

// Builds HTTP/2 bytes by hand and reads back what a peer sent, so that a test controls each frame
// it sends. The hpack functions make header fields, which http2_request_block joins into a block
// for http2_frame to wrap. On the reading side http2_frames cuts the bytes into whole frames, and
// the other readers scan its result afresh on each call, with no state kept between them.
// http2_handshake sends the client preface, so it precedes any other frame on a connection.
std::uint32_t read_u32(std::string_view payload, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) value = (value << 8) | static_cast<unsigned char>(payload[i]);
  return value;
}

// An HPACK integer with a 7-bit prefix and the prefix's high bit as given.
std::string hpack_integer(std::size_t value, unsigned char high) {
  // 127 itself takes the long form, since a prefix of all ones means that more bytes follow. With
  // high 0, 300 becomes 7f ad 01: 300 - 127 = 173, whose low seven bits are 45 (ad with the
  // continuation bit), leaving 1.
  if (value < 127) return std::string(1, static_cast<char>(high | value));
  std::string out(1, static_cast<char>(high | 127));
  value -= 127;
  while (value >= 128) {
    out.push_back(static_cast<char>(0x80 | (value % 128)));
    value /= 128;
  }
  // Written even when it is zero, as its clear high bit ends the integer: 127 is 7f 00.
  out.push_back(static_cast<char>(value));
  return out;
}

}  // namespace

// An indexed literal also enters the peer's dynamic table and so shifts the entries already there;
// the other form leaves the table alone. Both strings go out without Huffman coding, hence the
// high bit of 0 for their lengths.
std::string hpack_literal(const std::string& name, const std::string& value, bool indexed) {
  return std::string(1, indexed ? '\x40' : '\0') + hpack_integer(name.size(), 0) + name +
         hpack_integer(value.size(), 0) + value;
}

std::string hpack_indexed(std::size_t index) { return hpack_integer(index, 0x80); }

// The length is separate from the payload so that a frame can declare a size it does not have.
// Only its low 24 bits are written.
std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload,
                        std::uint32_t length) {
  std::string out;
  for (int shift : {16, 8, 0}) out.push_back(static_cast<char>(length >> shift));
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(flags));
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(stream >> shift));
  return out + payload;
}

std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
  return http2_frame(type, flags, stream, payload, static_cast<std::uint32_t>(payload.size()));
}

std::string http2_request_block(const std::string& method, const std::string& path,
                                const std::string& authorization) {
  // Static table: 2 is ":method GET", 3 ":method POST", 6 ":scheme http"; 0x41 a literal ":authority".
  std::string block = method == "POST" ? "\x83\x86" : "\x82\x86";
  block += hpack_literal(":path", path);
  // Two string pieces, because "\x01a" would be read as the single byte 1a.
  block += std::string("\x41\x01") + "a";
  if (!authorization.empty()) block += hpack_literal("authorization", authorization);
  return block;
}

// The bytes must begin at a frame boundary. An incomplete frame at the end is left out, so this
// can be called again on a growing buffer while data arrives.
std::vector<Http2Frame> http2_frames(std::string_view bytes) {
  std::vector<Http2Frame> frames;
  std::size_t at = 0;
  auto byte = [&bytes](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  while (at + 9 <= bytes.size()) {
    const std::size_t length = (byte(at) << 16) | (byte(at + 1) << 8) | byte(at + 2);
    if (at + 9 + length > bytes.size()) break;
    Http2Frame frame;
    frame.type = static_cast<std::uint8_t>(byte(at + 3));
    frame.flags = static_cast<std::uint8_t>(byte(at + 4));
    // The top bit is reserved and not part of the stream number.
    frame.stream = ((byte(at + 5) & 0x7f) << 24) | (byte(at + 6) << 16) | (byte(at + 7) << 8) | byte(at + 8);
    frame.payload = std::string(bytes.substr(at + 9, length));
    frames.push_back(std::move(frame));
    at += 9 + length;
  }
  return frames;
}

// The error code follows the four bytes of the last stream id. -1 means no GOAWAY has arrived,
// while 0 is a real code: a close without error.
long http2_goaway_error(std::string_view bytes) {
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.type != h2::kGoAway || frame.payload.size() < 8) continue;
    long code = 0;
    for (int i = 4; i < 8; ++i) code = (code << 8) | static_cast<unsigned char>(frame.payload[i]);
    return code;
  }
  return -1;
}

// The given flags must all be set, but others may be too; an empty payload matches any.
bool has_http2_frame(std::string_view bytes, std::uint8_t type, std::uint8_t flags, const std::string& payload) {
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.type == type && (frame.flags & flags) == flags && (payload.empty() || frame.payload == payload)) {
      return true;
    }
  }
  return false;
}

bool http2_handshake(RawSocket& connection) {
  if (!connection.send(kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0))) return false;
  const bool acknowledged = connection.receive_until(
      [](std::string_view bytes) { return has_http2_frame(bytes, h2::kSettings, h2::kAck); }, 30'000);
  return acknowledged && connection.send(http2_frame(h2::kSettings, h2::kAck, 0));
}

// If a stream was reset more than once, the first code stays.
std::map<std::uint32_t, long> http2_resets(std::string_view bytes) {
  std::map<std::uint32_t, long> resets;
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.type == h2::kRstStream && frame.payload.size() == 4) {
      resets.try_emplace(frame.stream, static_cast<long>(read_u32(frame.payload, 0)));
    }
  }
  return resets;
}

std::optional<std::string> http2_answer(std::string_view bytes, std::uint32_t stream) {
  std::string body;
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.stream != stream) continue;
    if (frame.type == h2::kData) body += frame.payload;
    // HEADERS can end a stream too, with an empty body or as trailers. Without an end flag the
    // answer stays nullopt, even if part of the body is there.
    if ((frame.type == h2::kData || frame.type == h2::kHeaders) && (frame.flags & h2::kEndStream) != 0) return body;
  }
  return std::nullopt;
}

std::int64_t Http2Windows::stream(std::uint32_t id) const {
  const auto it = stream_increments.find(id);
  return initial_stream + (it == stream_increments.end() ? 0 : it->second);
}

// Adds up the credit the peer has granted and does not subtract data already sent. Stream
// increments stay apart from the initial size, so a later SETTINGS changes the total of every
// stream, as the protocol asks, but not the connection's.
Http2Windows http2_windows(std::string_view bytes) {
  Http2Windows windows;
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.type == h2::kSettings && (frame.flags & h2::kAck) == 0) {
      for (std::size_t at = 0; at + 6 <= frame.payload.size(); at += 6) {
        const unsigned id = (static_cast<unsigned char>(frame.payload[at]) << 8) |
                            static_cast<unsigned char>(frame.payload[at + 1]);
        if (id == 0x4) windows.initial_stream = read_u32(frame.payload, at + 2);
      }
    } else if (frame.type == h2::kWindowUpdate && frame.payload.size() == 4) {
      const std::int64_t increment = read_u32(frame.payload, 0) & 0x7fffffff;
      if (frame.stream == 0) {
        windows.connection += increment;
      } else {
        windows.stream_increments[frame.stream] += increment;
      }
    }
  }
  return windows;
}

}  // namespace duru::trader::testing
