// The raw test socket over POSIX calls.
#include "main/raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>

namespace duru::trader::testing {

// Holds one blocking TCP connection to a loopback port and gathers what the server sends in
// `pending_`. The receiving methods all go through `read_some`, which waits for input up to a
// deadline and appends it, while the caller decides when enough has come. `receive_until_closed`
// and `receive_answer` take bytes out of `pending_` and `receive_until` leaves them there, so
// bytes read beyond one answer serve the next call. The two free functions at the end pick the
// status and the body out of an answer already received.
RawSocket::RawSocket(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawSocket::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test program. A send may take only part of the bytes, hence the loop.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawSocket::shut_down_sending() { ::shutdown(fd_, SHUT_WR); }

RawSocket::Read RawSocket::read_some(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Polled once at least, also when the time is already up.
    const auto left = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd descriptor{fd_, POLLIN, 0};
    // Zero (time up) and -1 (interrupted) both land here, and only the clock decides whether to
    // give up. With 0.4 ms left the wait rounds down to 0, so the loop polls again until the
    // deadline has really passed.
    if (::poll(&descriptor, 1, static_cast<int>(left)) <= 0) {
      if (std::chrono::steady_clock::now() >= deadline) return Read::timed_out;
      continue;
    }
    char buffer[65536];
    const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return Read::closed;  // an end of stream or a reset
    pending_.append(buffer, static_cast<std::size_t>(count));
    return Read::data;
  }
}

RawSocket::Received RawSocket::receive_until_closed(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  Read outcome = Read::data;
  while (outcome == Read::data) outcome = read_some(deadline);
  Received received;
  received.closed = outcome == Read::closed;
  received.bytes = std::move(pending_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  pending_.clear();
  return received;
}

std::string RawSocket::receive_answer(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    const std::size_t head_end = pending_.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::string head = pending_.substr(0, head_end);
      // Header names are case-insensitive. Only this copy is lowered; the answer returned keeps
      // its case.
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t length = 0;
      const std::size_t field = head.find("\r\ncontent-length:");
      // 17 is the length of "\r\ncontent-length:". The leading line break keeps a longer name that
      // ends the same way from matching, and `stoul` skips the space and stops at the carriage
      // return.
      if (field != std::string::npos) length = std::stoul(head.substr(field + 17));
      // A head of 40 bytes with a length of 5 ends at 40 + 4 + 5 = 49; without the field the
      // answer ends at the blank line.
      const std::size_t end = head_end + 4 + length;
      if (pending_.size() >= end) {
        std::string answer = pending_.substr(0, end);
        pending_.erase(0, end);
        return answer;
      }
    }
    if (read_some(deadline) != Read::data) return "";
  }
}

bool RawSocket::receive_until(const std::function<bool(std::string_view)>& done, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!done(pending_)) {
    if (read_some(deadline) != Read::data) return false;
  }
  return true;
}

bool RawSocket::closed_by_server(int wait_ms) { return receive_until_closed(wait_ms).closed; }

int http_status_of(std::string_view answer) {
  // "HTTP/1.1 200 ..."
  if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) return 0;
  int status = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return 0;
    status = status * 10 + (answer[i] - '0');
  }
  return status;
}

std::string http_body_of(std::string_view answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

}  // namespace duru::trader::testing
