// Raw HTTP/2 frames and a blocking client socket for the tests.
#include "service/http2_frames.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace duru::trader::testing {

namespace {

// An HPACK integer with a 7-bit prefix and the prefix's high bit as given.
std::string hpack_integer(std::size_t value, unsigned char high) {
  if (value < 127) return std::string(1, static_cast<char>(high | value));
  std::string out(1, static_cast<char>(high | 127));
  value -= 127;
  while (value >= 128) {
    out.push_back(static_cast<char>(0x80 | (value % 128)));
    value /= 128;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

}  // namespace

std::string hpack_literal(const std::string& name, const std::string& value, bool indexed) {
  return std::string(1, indexed ? '\x40' : '\0') + hpack_integer(name.size(), 0) + name +
         hpack_integer(value.size(), 0) + value;
}

std::string hpack_indexed(std::size_t index) { return hpack_integer(index, 0x80); }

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
  block += std::string("\x41\x01") + "a";
  if (!authorization.empty()) block += hpack_literal("authorization", authorization);
  return block;
}

std::vector<Http2Frame> http2_frames(const std::string& bytes) {
  std::vector<Http2Frame> frames;
  std::size_t at = 0;
  auto byte = [&bytes](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  while (at + 9 <= bytes.size()) {
    const std::size_t length = (byte(at) << 16) | (byte(at + 1) << 8) | byte(at + 2);
    if (at + 9 + length > bytes.size()) break;
    Http2Frame frame;
    frame.type = static_cast<std::uint8_t>(byte(at + 3));
    frame.flags = static_cast<std::uint8_t>(byte(at + 4));
    frame.stream = ((byte(at + 5) & 0x7f) << 24) | (byte(at + 6) << 16) | (byte(at + 7) << 8) | byte(at + 8);
    frame.payload = bytes.substr(at + 9, length);
    frames.push_back(std::move(frame));
    at += 9 + length;
  }
  return frames;
}

long http2_goaway_error(const std::string& bytes) {
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.type != h2::kGoAway || frame.payload.size() < 8) continue;
    long code = 0;
    for (int i = 4; i < 8; ++i) code = (code << 8) | static_cast<unsigned char>(frame.payload[i]);
    return code;
  }
  return -1;
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection() { close(fd_); }

bool RawConnection::send_bytes(const std::string& bytes) {
  std::size_t done = 0;
  while (connected_ && done < bytes.size()) {
    const ssize_t count = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return connected_;
}

bool RawConnection::read_until(const std::function<bool(const std::string&)>& until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!until(received_)) {
    if (read_some(deadline) <= 0) return false;
  }
  return true;
}

bool RawConnection::read_until_closed() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    const int read = read_some(deadline);
    if (read < 0) return false;
    if (read == 0) return true;
  }
}

int RawConnection::read_some(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return -1;
  pollfd descriptor{fd_, POLLIN, 0};
  if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return -1;
  char buffer[16384];
  const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
  if (count <= 0) return 0;
  received_.append(buffer, static_cast<std::size_t>(count));
  return 1;
}

}  // namespace duru::trader::testing
