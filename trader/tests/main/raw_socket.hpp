// A plain TCP client socket to a loopback port, for tests that must send what no HTTP client would (half a
// request head, broken framing) and watch when the server answers or closes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace duru::trader::testing {

class RawSocket {
 public:
  // Connects to 127.0.0.1 and the port; `connected()` tells whether that worked.
  explicit RawSocket(int port);
  ~RawSocket();
  RawSocket(RawSocket&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) { other.fd_ = -1; }
  RawSocket& operator=(RawSocket&&) = delete;
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all the bytes; false when the connection failed.
  bool send(std::string_view bytes);
  // Stops sending (the peer reads an end of stream) and keeps reading.
  void shut_down_sending();
  // Everything the server sends until it closes the connection, within the time; `closed` tells whether it did.
  struct Received {
    std::string bytes;
    bool closed = false;
  };
  Received receive_until_closed(int wait_ms);
  // One answer: its head and as many body bytes as its Content-Length says; empty when none came complete in
  // the time.
  std::string receive_answer(int wait_ms);
  // Reads until `done` holds for the bytes received and not yet taken, within the time; false when the server
  // closed first or the time ran out. The bytes stay, for `pending()` and the calls after.
  bool receive_until(const std::function<bool(std::string_view)>& done, int wait_ms);
  const std::string& pending() const { return pending_; }
  // Whether the server closed the connection (an end of stream or a reset) within the time, reading and dropping
  // whatever came before.
  bool closed_by_server(int wait_ms);

 private:
  enum class Read { data, closed, timed_out };
  // Reads what comes first within the time onto `pending_`.
  Read read_some(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string pending_;  // read beyond the last answer taken
};

// The status code of an HTTP answer's status line; 0 when the bytes do not begin with one.
int http_status_of(std::string_view answer);
// The body of an HTTP answer: what follows the blank line after its head.
std::string http_body_of(std::string_view answer);

}  // namespace duru::trader::testing
