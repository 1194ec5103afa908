// A minimal HTTP/1.1 client for the tests of the local API: one request per connection (or several on one
// connection), the answer's status, content type and body.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace duru::trader::testing {

struct LiveReply {
  int status = 0;  // 0: no answer (the connection failed or closed)
  std::string content_type;
  std::string body;
};

// Sends one request on a new connection. `authorization` empty: no header.
LiveReply live_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = "", const std::string& authorization = "");

// Sends raw bytes on a new connection and reads one answer.
LiveReply live_raw_request(std::uint16_t port, const std::string& bytes, bool head = false);

// A kept-alive connection that sends requests one after another.
class LiveConnection {
 public:
  explicit LiveConnection(std::uint16_t port);
  ~LiveConnection();
  LiveReply send(const std::string& method, const std::string& target, const std::string& body,
                 const std::string& authorization);
  // Whether the server has closed the connection (waits up to the given milliseconds).
  bool closed_by_server(int wait_ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace duru::trader::testing
