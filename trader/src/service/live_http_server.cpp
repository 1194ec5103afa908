// The local HTTP server: Asio coroutines over Beast's HTTP/1.1 parser, one strand per connection; a connection
// that opens with the HTTP/2 preface or asks for "Upgrade: h2c" is handed to the HTTP/2 driver.
#include "service/live_http_server.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <set>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "service/http2_connection.hpp"
#include "service/live_answer.hpp"
#include "service/live_request_flow.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kNoError = asio::as_tuple(asio::use_awaitable);
// The most read at once while a keep-alive connection waits for its next request.
constexpr std::size_t kFirstRead = 4096;
// How long an HTTP/2 connection may stay without a request frame or an answer in progress.
constexpr std::chrono::seconds kIdleTimeout{60};

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  // Waiting for the first byte of a request: a shut-down may close it. Touched only on the connection's strand.
  bool idle = true;
  // Set while the connection speaks HTTP/2: what a shut-down calls instead. Touched only on the strand.
  std::function<void()> shut_down_hook;
};

LiveRequestHead request_head(const http::request_header<>& header) {
  LiveRequestHead head;
  head.method = std::string(header.method_string());
  head.target = std::string(header.target());
  // Only the first Authorization header is looked at.
  const auto it = header.find(http::field::authorization);
  if (it != header.end()) head.authorization = std::string(it->value());
  return head;
}

std::string_view buffers_text(const beast::flat_buffer& buffer) {
  return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
}

bool has_token(std::string_view list, std::string_view token) {
  for (const auto& item : http::token_list(list)) {
    if (beast::iequals(item, token)) return true;
  }
  return false;
}

// The HTTP2-Settings value of a request that asks to switch to HTTP/2 in clear text; none otherwise.
std::optional<std::string> h2c_upgrade_settings(const http::request_header<>& header) {
  if (header.version() != 11 || header.count("HTTP2-Settings") != 1) return std::nullopt;
  if (!has_token(header[http::field::upgrade], "h2c")) return std::nullopt;
  const auto connection = header[http::field::connection];
  if (!has_token(connection, "upgrade") || !has_token(connection, "http2-settings")) return std::nullopt;
  return std::string(header["HTTP2-Settings"]);
}

}  // namespace

struct LiveHttpServer::Impl : std::enable_shared_from_this<LiveHttpServer::Impl> {
  explicit Impl(asio::io_context& context) : context(context), acceptor(asio::make_strand(context)) {}

  asio::io_context& context;
  tcp::acceptor acceptor;
  std::shared_ptr<ServiceState> state;
  std::optional<BearerTokenCheck> check;

  std::mutex mutex;  // guards the members below; never held across a wait
  bool stopping = false;
  bool accepting = false;
  std::set<std::shared_ptr<Connection>> connections;
  std::function<void()> drained;

  bool is_stopping() {
    std::lock_guard<std::mutex> guard(mutex);
    return stopping;
  }

  // Runs the drained callback once nothing is accepted or served any more.
  void notify_if_drained(std::unique_lock<std::mutex>& guard) {
    if (!stopping || accepting || !connections.empty() || !drained) return;
    std::function<void()> done = std::move(drained);
    drained = nullptr;
    guard.unlock();
    asio::post(context, std::move(done));
  }

  void forget(const std::shared_ptr<Connection>& connection) {
    std::unique_lock<std::mutex> guard(mutex);
    connections.erase(connection);
    notify_if_drained(guard);
  }

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection);
  asio::awaitable<bool> serve_request(const std::shared_ptr<Connection>& connection, beast::flat_buffer& buffer);
  asio::awaitable<LiveAnswer> answer_request(http::request_parser<http::string_body>& parser, Connection& connection,
                                             beast::flat_buffer& buffer, bool& keep_alive);
  asio::awaitable<bool> upgrade_to_http2(const std::shared_ptr<Connection>& connection, beast::flat_buffer& buffer,
                                         http::request_parser<http::string_body>& parser, std::string settings);
  asio::awaitable<void> serve_http2_connection(const std::shared_ptr<Connection>& connection,
                                               beast::flat_buffer& buffer);
  Http2Host http2_host(Connection& connection);
};

namespace {

// Removes the connection from the server's set however its task ends.
struct ConnectionRelease {
  std::shared_ptr<LiveHttpServer::Impl> server;
  std::shared_ptr<Connection> connection;
  ~ConnectionRelease() { server->forget(connection); }
};

// After refusing a body that is still arriving: stop sending, then read and drop what the peer sends for a
// short while, so that closing does not reset the connection before the peer has read the answer.
asio::awaitable<void> linger_close(Connection& connection) {
  beast::error_code ignored;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  connection.stream.expires_after(std::chrono::seconds(2));
  std::array<char, 65536> scratch;
  std::size_t dropped = 0;
  while (dropped < 4 * kLiveBodyLimit) {
    auto [error, count] = co_await connection.stream.async_read_some(asio::buffer(scratch), kNoError);
    if (error) break;
    dropped += count;
  }
}

}  // namespace

asio::awaitable<void> LiveHttpServer::Impl::accept_loop() {
  auto self = shared_from_this();
  while (true) {
    // Each connection gets a strand of its own; named, not a temporary of the co_await expression (see acquire).
    auto strand = asio::make_strand(context);
    auto [error, socket] = co_await acceptor.async_accept(strand, kNoError);
    if (error) {
      if (error == asio::error::operation_aborted || !acceptor.is_open() || is_stopping()) break;
      continue;  // a refused or failed connection (resource limits) ends only itself
    }
    auto connection = std::make_shared<Connection>(std::move(socket));
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (stopping) break;
      connections.insert(connection);
    }
    asio::co_spawn(connection->stream.get_executor(), serve_connection(connection), [](std::exception_ptr) {});
  }
  std::unique_lock<std::mutex> guard(mutex);
  accepting = false;
  notify_if_drained(guard);
}

asio::awaitable<void> LiveHttpServer::Impl::serve_connection(std::shared_ptr<Connection> connection) {
  ConnectionRelease release{shared_from_this(), connection};
  beast::flat_buffer buffer;
  bool first = true;
  while (true) {
    if (buffer.size() == 0) {
      connection->idle = true;
      if (is_stopping()) break;
      // The first bytes of the next request are read while the connection still counts as idle. A readiness
      // wait alone is not enough: it may report a socket readable that has nothing to read, and the header
      // read after it would then wait, no longer idle, where a shut-down cannot end it.
      auto [error, count] = co_await connection->stream.async_read_some(buffer.prepare(kFirstRead), kNoError);
      if (error) break;
      buffer.commit(count);
    }
    if (first) {
      first = false;
      PrefaceMatch match = match_http2_preface(buffers_text(buffer));
      while (match == PrefaceMatch::kMore) {
        auto [error, count] = co_await connection->stream.async_read_some(buffer.prepare(kFirstRead), kNoError);
        if (error) break;
        buffer.commit(count);
        match = match_http2_preface(buffers_text(buffer));
      }
      if (match == PrefaceMatch::kMore) break;
      if (match == PrefaceMatch::kYes) {
        connection->idle = false;
        co_await serve_http2_connection(connection, buffer);
        break;
      }
    }
    connection->idle = false;
    const bool keep_alive = co_await serve_request(connection, buffer);
    if (!keep_alive || is_stopping()) break;
  }
  beast::error_code ignored;
  connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  connection->stream.close();
}

asio::awaitable<bool> LiveHttpServer::Impl::serve_request(const std::shared_ptr<Connection>& connection,
                                                           beast::flat_buffer& buffer) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  // The body's limit is applied once the token and the route have been checked.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto [error, unused] = co_await http::async_read_header(connection->stream, buffer, parser, kNoError);
  if (error) co_return false;

  bool keep_alive = parser.get().keep_alive();
  std::optional<LiveAnswer> answer;
  if (auto settings = h2c_upgrade_settings(parser.get())) {
    // The whole body is read before switching; one over the limit is answered here, without switching.
    const auto declared = parser.content_length();
    if (!declared || *declared <= kLiveBodyLimit) {
      parser.body_limit(kLiveBodyLimit);
      bool complete = parser.is_done();
      if (!complete) {
        auto [read_error, read] = co_await http::async_read(connection->stream, buffer, parser, kNoError);
        complete = !read_error;
      }
      if (complete && co_await upgrade_to_http2(connection, buffer, parser, std::move(*settings))) co_return false;
      if (!complete) {
        keep_alive = false;
        answer = live_answer_before_body(*check, request_head(parser.get())).value_or(live_too_large_answer());
      }
    }
  }
  if (!answer) answer = co_await answer_request(parser, *connection, buffer, keep_alive);
  const bool refused_body = !parser.is_done();

  http::response<http::string_body> response{static_cast<http::status>(answer->status), parser.get().version()};
  if (!answer->body.empty()) response.set(http::field::content_type, "application/json");
  response.body() = answer->body;
  keep_alive = keep_alive && !refused_body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  // An answer to HEAD announces its length but carries no body.
  if (parser.get().method() == http::verb::head) response.body().clear();
  auto [write_error, written] = co_await http::async_write(connection->stream, response, kNoError);
  if (write_error) co_return false;
  if (refused_body) co_await linger_close(*connection);
  co_return keep_alive;
}

asio::awaitable<LiveAnswer> LiveHttpServer::Impl::answer_request(http::request_parser<http::string_body>& parser,
                                                                 Connection& connection, beast::flat_buffer& buffer,
                                                                 bool& keep_alive) {
  LiveRequestHead head = request_head(parser.get());
  if (auto refused = live_answer_before_body(*check, head)) co_return *refused;

  const auto declared = parser.content_length();
  if (declared && *declared > kLiveBodyLimit) co_return live_too_large_answer();
  parser.body_limit(kLiveBodyLimit);
  if (!parser.is_done()) {
    auto [error, unused] = co_await http::async_read(connection.stream, buffer, parser, kNoError);
    if (error) {
      keep_alive = false;
      co_return live_too_large_answer();
    }
  }
  co_return co_await answer_live_request(*state, std::move(head), std::move(parser.get().body()));
}

// Switches a connection whose request asked for it to HTTP/2, that request becoming stream 1; false (nothing
// sent) when its settings are not valid, and the request is answered over HTTP/1.1.
asio::awaitable<bool> LiveHttpServer::Impl::upgrade_to_http2(const std::shared_ptr<Connection>& connection,
                                                             beast::flat_buffer& buffer,
                                                             http::request_parser<http::string_body>& parser,
                                                             std::string settings) {
  Http2Upgrade upgrade{std::move(settings), request_head(parser.get()), std::move(parser.get().body())};
  auto http2 = open_http2(connection->stream, http2_host(*connection), &upgrade);
  if (!http2) {
    parser.get().body() = std::move(upgrade.body);
    co_return false;
  }
  static constexpr std::string_view kSwitching =
      "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n";
  auto [error, written] = co_await asio::async_write(connection->stream, asio::buffer(kSwitching), kNoError);
  if (error) co_return true;
  std::string received = beast::buffers_to_string(buffer.data());
  buffer.consume(buffer.size());
  co_await serve_http2(std::move(*http2), std::move(received));
  co_return true;
}

// Serves a connection that opened with the HTTP/2 preface.
asio::awaitable<void> LiveHttpServer::Impl::serve_http2_connection(const std::shared_ptr<Connection>& connection,
                                                                   beast::flat_buffer& buffer) {
  auto http2 = open_http2(connection->stream, http2_host(*connection), nullptr);
  if (!http2) co_return;
  std::string received = beast::buffers_to_string(buffer.data());
  buffer.consume(buffer.size());
  co_await serve_http2(std::move(*http2), std::move(received));
}

Http2Host LiveHttpServer::Impl::http2_host(Connection& connection) {
  auto self = shared_from_this();
  return Http2Host{context, *state, *check, [self] { return self->is_stopping(); }, connection.shut_down_hook,
                   kIdleTimeout};
}

Result<std::unique_ptr<LiveHttpServer>> LiveHttpServer::bind(asio::io_context& context, std::uint16_t port) {
  auto impl = std::make_shared<Impl>(context);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  beast::error_code error;
  impl->acceptor.open(endpoint.protocol(), error);
  if (!error) impl->acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) impl->acceptor.bind(endpoint, error);
  if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return EngineError(error.message());
  impl->acceptor.local_endpoint(error);
  if (error) return EngineError(error.message());
  return std::unique_ptr<LiveHttpServer>(new LiveHttpServer(std::move(impl)));
}

LiveHttpServer::~LiveHttpServer() = default;

std::uint16_t LiveHttpServer::port() const {
  beast::error_code error;
  return impl_->acceptor.local_endpoint(error).port();
}

void LiveHttpServer::start(std::shared_ptr<ServiceState> state, BearerTokenCheck check) {
  impl_->state = std::move(state);
  impl_->check.emplace(check);
  {
    std::lock_guard<std::mutex> guard(impl_->mutex);
    impl_->accepting = true;
  }
  asio::co_spawn(impl_->acceptor.get_executor(), impl_->accept_loop(), [](std::exception_ptr) {});
}

void LiveHttpServer::shut_down(std::function<void()> drained) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::unique_lock<std::mutex> guard(impl_->mutex);
    impl_->stopping = true;
    impl_->drained = std::move(drained);
    open.assign(impl_->connections.begin(), impl_->connections.end());
    impl_->notify_if_drained(guard);
  }
  auto impl = impl_;
  asio::post(impl->acceptor.get_executor(), [impl] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  for (const auto& connection : open) {
    asio::post(connection->stream.get_executor(), [connection] {
      if (connection->shut_down_hook) {
        connection->shut_down_hook();
        return;
      }
      if (!connection->idle) return;  // the request in progress finishes; its loop then sees the shut-down
      beast::error_code ignored;
      connection->stream.socket().cancel(ignored);
    });
  }
}

}  // namespace duru::trader
