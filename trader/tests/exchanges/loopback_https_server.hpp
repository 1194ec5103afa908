// A small HTTPS server on 127.0.0.1 for transport tests, with a certificate made when it starts.
//
// It serves each connection on a thread of its own, keeps connections open between requests, records
// every request it reads and answers each with what the test's handler returns (or, when the handler says so,
// closes the connection without answering, or answers late). The certificate is
// self-signed for 127.0.0.1 and written to a PEM file, so a client trusts it only when told to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace duru::trader::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
  std::string body;
  std::uint64_t connection = 0;  // numbered from 1 in the order connections were accepted
  std::size_t earlier_on_connection = 0;  // requests this connection had served before this one

  bool has_header(const std::string& name) const;
  std::string header(const std::string& name) const;
};

struct CannedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
  std::string body = "{}";
  bool close_without_answer = false;  // the connection is closed instead of answering
  std::chrono::milliseconds delay{0};  // waited before the answer goes out
};

class LoopbackHttpsServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;

  // Starts listening; `scratch` names the folder the certificate file goes to.
  LoopbackHttpsServer(const std::string& scratch, Handler handler);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  int port() const { return port_; }
  std::string base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& certificate_file() const { return certificate_file_; }

  std::vector<ReceivedRequest> requests();
  int connections() const { return connections_; }
  // The number the next accepted connection will get minus one: every connection open now has at most it.
  std::uint64_t last_connection() const { return static_cast<std::uint64_t>(connections_.load()); }

 private:
  struct Tls;
  void serve();
  void serve_connection(int socket, std::uint64_t serial);

  Handler handler_;
  std::unique_ptr<Tls> tls_;
  std::string certificate_file_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace duru::trader::testing
