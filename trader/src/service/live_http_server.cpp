// The local HTTP server: Asio coroutines over Beast's HTTP/1.1 parser, one strand per connection; a connection
// that opens with the HTTP/2 preface or asks for "Upgrade: h2c" is handed to the HTTP/2 driver.
#include "service/live_http_server.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "service/connection_limits.hpp"
#include "service/connection_table.hpp"
#include "service/http2_connection.hpp"
#include "service/live_answer.hpp"
#include "service/live_request_flow.hpp"
#include "service/request_framing.hpp"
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
// The most a request line and its headers may take. The API's own requests need well under 1 KiB, and a head is
// held before its sender has shown the token, so this bounds what each connection without it holds; the read
// buffer never grows past it either (a body is read through it in pieces of this size at most).
constexpr std::size_t kHeaderLimit = 16 * 1024;
// How many heads not yet screened may grow past what their connection's first read took, at once. An honest
// head comes whole in that read; past this many the others must too (else 431), so that heads from senders
// without the token hold at most a first read each and this many times the limit in all.
constexpr std::size_t kGrowingHeads = 256;

using Phase = ConnectionTable::Phase;

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  ConnectionTable::Id id = 0;
  // What the connection does, as the table also knows it; touched only on the connection's strand, where the
  // table's requests to close are carried out, so a request that became busy meanwhile is never cut short.
  Phase phase = Phase::idle;
  // Set while the connection speaks HTTP/2: how the table's request to close is carried out there (a GOAWAY,
  // then the close). Touched only on the strand.
  std::function<void()> http2_close;
};

// How the table closes a connection: on its strand, unless it is busy by then.
ConnectionTable::Close closer(const std::shared_ptr<Connection>& connection) {
  return [weak = std::weak_ptr<Connection>(connection)] {
    const std::shared_ptr<Connection> open = weak.lock();
    if (!open) return;
    asio::post(open->stream.get_executor(), [open] {
      if (open->phase == Phase::busy) return;
      if (open->http2_close) {
        open->http2_close();
        return;
      }
      beast::error_code ignored;
      open->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      open->stream.close();
    });
  };
}

// Accept failures that say the process or the system ran out of descriptors or memory: they last until something
// closes, so trying again at once would only spin.
bool is_exhaustion(const beast::error_code& error) {
  if (error.category() != asio::error::get_system_category()) return false;
  const int code = error.value();
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

LiveRequestHead request_head(const http::request_header<>& header) {
  LiveRequestHead head;
  head.method = std::string(header.method_string());
  head.target = std::string(header.target());
  // Only the first Authorization header is looked at.
  const auto it = header.find(http::field::authorization);
  if (it != header.end()) head.authorization = std::string(it->value());
  return head;
}

// The values of every field of a name, in the order received.
std::vector<std::string_view> field_values(const http::request_header<>& header, http::field name) {
  std::vector<std::string_view> values;
  const auto [first, last] = header.equal_range(name);
  for (auto it = first; it != last; ++it) values.emplace_back(it->value().data(), it->value().size());
  return values;
}

std::string_view buffers_text(const beast::flat_buffer& buffer) {
  return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
}

// The answer to a request the parser could not read to its end, or none when there is no one to answer (the
// peer closed or reset the connection, or a deadline closed it). `received`: what the buffer holds of the request.
std::optional<LiveAnswer> unreadable_request_answer(const beast::error_code& error, std::string_view received) {
  if (error.category() != http::make_error_code(http::error::end_of_stream).category()) return std::nullopt;
  switch (static_cast<http::error>(error.value())) {
    case http::error::end_of_stream:
      return std::nullopt;
    case http::error::body_limit:
      return live_error_answer(413, "live request too large");
    case http::error::header_limit:
    case http::error::buffer_overflow:  // a head (or a chunk's line) that outgrew the room it was given
      return live_error_answer(431, "request header too large");
    case http::error::bad_version:
      // Also what the parser says of a bare LF after the request line or a space inside the target.
      return request_line_refusal(received);
    case http::error::bad_content_length:
      return live_error_answer(400, "invalid Content-Length");
    case http::error::multiple_content_length:
      return live_error_answer(400, "Content-Length given more than once");
    case http::error::bad_transfer_encoding:
      return live_error_answer(400, "invalid Transfer-Encoding");
    case http::error::bad_chunk:
    case http::error::bad_chunk_extension:
      return live_error_answer(400, "invalid chunked body");
    case http::error::partial_message:
      return live_error_answer(400, "incomplete request");
    default:
      return live_error_answer(400, "malformed request");
  }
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

// One of the places for a head that grows past its first read, held until the head has been read.
class GrowingHead {
 public:
  GrowingHead() = default;
  GrowingHead(const GrowingHead&) = delete;
  GrowingHead& operator=(const GrowingHead&) = delete;
  ~GrowingHead() { release(); }

  // Takes a place when one is free; false otherwise.
  bool take(std::atomic<std::size_t>& taken) {
    std::size_t now = taken.load();
    while (now < kGrowingHeads) {
      if (taken.compare_exchange_weak(now, now + 1)) {
        taken_ = &taken;
        return true;
      }
    }
    return false;
  }
  void release() {
    if (taken_ != nullptr) taken_->fetch_sub(1);
    taken_ = nullptr;
  }

 private:
  std::atomic<std::size_t>* taken_ = nullptr;
};

}  // namespace

struct LiveHttpServer::Impl : std::enable_shared_from_this<LiveHttpServer::Impl> {
  explicit Impl(asio::io_context& context)
      : context(context), acceptor(asio::make_strand(context)), accept_pause(acceptor.get_executor()),
        table(connection_cap(process_descriptor_limit())) {}

  asio::io_context& context;
  // Where requests that may wait on a venue run. Its jobs hold no reference to the server, so the server is never
  // destroyed (and the pools joined) on one of the pools' own threads.
  VenueCallPools venue_calls;
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;  // on the acceptor's strand
  std::shared_ptr<ServiceState> state;
  std::optional<BearerTokenCheck> check;
  ConnectionTable table;
  std::atomic<std::size_t> growing_heads{0};

  std::mutex mutex;  // guards the members below; never held across a wait
  bool stopping = false;
  bool accepting = false;
  std::function<void()> drained;

  bool is_stopping() {
    std::lock_guard<std::mutex> guard(mutex);
    return stopping;
  }

  // Runs the drained callback once nothing is accepted or served any more.
  void notify_if_drained(std::unique_lock<std::mutex>& guard) {
    if (!stopping || accepting || table.size() != 0 || !drained) return;
    std::function<void()> done = std::move(drained);
    drained = nullptr;
    guard.unlock();
    asio::post(context, std::move(done));
  }

  void forget(const Connection& connection) {
    table.release(connection.id);
    std::unique_lock<std::mutex> guard(mutex);
    notify_if_drained(guard);
  }

  // Called on the connection's strand.
  void enter(Connection& connection, Phase phase) {
    connection.phase = phase;
    table.enter(connection.id, phase);
  }

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection);
  asio::awaitable<bool> serve_request(const std::shared_ptr<Connection>& connection, beast::flat_buffer& buffer);
  // The answer a request gets before its body is dispatched: from its head alone (the token, the route, a declared
  // length over the limit: no body byte is read then), or for a body that cannot be read; none once the body
  // has been read.
  asio::awaitable<std::optional<LiveAnswer>> read_request_body(http::request_parser<http::string_body>& parser,
                                                               Connection& connection, beast::flat_buffer& buffer,
                                                               bool& keep_alive);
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
  ~ConnectionRelease() { server->forget(*connection); }
};

// After refusing a body that is still arriving: stop sending, then read and drop what the peer sends for a
// short while, so that closing does not reset the connection before the peer has read the answer. What is
// dropped passes through the connection's own buffer, which holds nothing more of use.
asio::awaitable<void> linger_close(Connection& connection, beast::flat_buffer& buffer) {
  beast::error_code ignored;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  connection.stream.expires_after(std::chrono::seconds(2));
  buffer.clear();
  buffer.shrink_to_fit();
  std::size_t dropped = 0;
  while (dropped < 4 * kLiveBodyLimit) {
    auto [error, count] = co_await connection.stream.async_read_some(buffer.prepare(kFirstRead), kNoError);
    if (error) break;
    dropped += count;
    buffer.clear();
  }
}

// Writes one answer; false when the connection failed.
asio::awaitable<bool> write_answer(Connection& connection, const LiveAnswer& answer, unsigned version,
                                   bool keep_alive, bool head) {
  http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
  if (!answer.body.empty()) response.set(http::field::content_type, "application/json");
  response.body() = answer.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  // An answer to HEAD announces its length but carries no body.
  if (head) response.body().clear();
  connection.stream.expires_after(transfer_deadline(response.body().size()));
  auto [error, written] = co_await http::async_write(connection.stream, response, kNoError);
  co_return !error;
}

}  // namespace

asio::awaitable<void> LiveHttpServer::Impl::accept_loop() {
  auto self = shared_from_this();
  std::chrono::milliseconds back_off = kAcceptBackOffFirst;
  while (true) {
    // Each connection gets a strand of its own; named, not a temporary of the co_await expression
    // (see acquire in live_request_flow.cpp).
    auto strand = asio::make_strand(context);
    auto [error, socket] = co_await acceptor.async_accept(strand, kNoError);
    if (error) {
      if (error == asio::error::operation_aborted || !acceptor.is_open() || is_stopping()) break;
      if (!is_exhaustion(error)) continue;  // a connection that failed on its own way in ends only itself
      // Out of descriptors: an idle connection gives way, and the listener waits before it tries again, so that
      // the pending connection does not make it spin.
      table.close_oldest_waiting();
      accept_pause.expires_after(back_off);
      co_await accept_pause.async_wait(kNoError);  // a cancelled pause is seen as the shut-down below
      back_off = std::min(back_off * 2, kAcceptBackOffLongest);
      if (is_stopping()) break;
      continue;
    }
    back_off = kAcceptBackOffFirst;
    auto connection = std::make_shared<Connection>(std::move(socket));
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (stopping) break;
      const std::optional<ConnectionTable::Id> id = table.admit(closer(connection));
      if (!id) continue;  // every open connection is busy with a request: the new one is closed at once
      connection->id = *id;
    }
    asio::co_spawn(connection->stream.get_executor(), serve_connection(connection), [](std::exception_ptr) {});
  }
  std::unique_lock<std::mutex> guard(mutex);
  accepting = false;
  notify_if_drained(guard);
}

asio::awaitable<void> LiveHttpServer::Impl::serve_connection(std::shared_ptr<Connection> connection) {
  ConnectionRelease release{shared_from_this(), connection};
  beast::flat_buffer buffer(kHeaderLimit);
  // The first request's head is due within its deadline from the accept, silence before it included.
  connection->stream.expires_after(kRequestHeadDeadline);
  bool first = true;
  while (true) {
    if (buffer.size() == 0) {
      enter(*connection, Phase::idle);
      if (is_stopping()) break;
      if (!first) connection->stream.expires_after(kKeepAliveIdleTimeout);
      // What the last request needed is given back while the connection waits.
      buffer.shrink_to_fit();
      // The first bytes of the next request are read while the connection still counts as idle. A readiness
      // wait alone is not enough: it may report a socket readable that has nothing to read, and the header
      // read after it would then wait, no longer idle, where a shut-down cannot end it.
      auto [error, count] = co_await connection->stream.async_read_some(buffer.prepare(kFirstRead), kNoError);
      if (error) break;
      buffer.commit(count);
    }
    enter(*connection, Phase::head);
    if (!first) connection->stream.expires_after(kRequestHeadDeadline);
    if (first) {
      PrefaceMatch match = match_http2_preface(buffers_text(buffer));
      while (match == PrefaceMatch::kMore) {
        auto [error, count] = co_await connection->stream.async_read_some(buffer.prepare(kFirstRead), kNoError);
        if (error) break;
        buffer.commit(count);
        match = match_http2_preface(buffers_text(buffer));
      }
      if (match == PrefaceMatch::kMore) break;
      if (match == PrefaceMatch::kYes) {
        co_await serve_http2_connection(connection, buffer);
        break;
      }
    }
    first = false;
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
  parser.header_limit(kHeaderLimit);
  // A head that did not come whole in the first read grows to the head limit at once (rather than through every
  // size in between) when a place is free, else it must come whole within what the buffer holds already.
  GrowingHead growing;
  if (buffers_text(buffer).find("\r\n\r\n") == std::string_view::npos) {
    if (growing.take(growing_heads)) {
      buffer.reserve(kHeaderLimit);
    } else {
      buffer.max_size(std::max(buffer.capacity(), kFirstRead));
    }
  }
  // The body's limit is applied once the token and the route have been checked.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto [error, unused] = co_await http::async_read_header(connection->stream, buffer, parser, kNoError);
  // The head has been read (or refused): the buffer keeps only what follows it.
  buffer.max_size(kHeaderLimit);
  buffer.shrink_to_fit();
  growing.release();
  std::optional<LiveAnswer> refusal;
  if (error) {
    refusal = unreadable_request_answer(error, buffers_text(buffer));
    if (!refusal) co_return false;  // the peer went away or was too slow: nothing to answer
  } else {
    const auto& header = parser.get();
    refusal = framing_refusal(FramingFields{field_values(header, http::field::content_length),
                                            field_values(header, http::field::transfer_encoding),
                                            field_values(header, http::field::host)},
                              header.version());
  }
  if (refusal) {
    // Where this request ends is unknown, so nothing after it can be read: the answer is the connection's last.
    if (co_await write_answer(*connection, *refusal, 11, false, false)) co_await linger_close(*connection, buffer);
    co_return false;
  }

  bool keep_alive = parser.get().keep_alive();
  // An upgrade is screened and its body read like any request's; only a request that passed may switch.
  std::optional<LiveAnswer> answer = co_await read_request_body(parser, *connection, buffer, keep_alive);
  // The head and the body have been read: the buffer keeps only what follows them, while the request runs.
  buffer.shrink_to_fit();
  if (!answer) {
    if (auto settings = h2c_upgrade_settings(parser.get())) {
      if (co_await upgrade_to_http2(connection, buffer, parser, std::move(*settings))) co_return false;
    }
    // The request may wait for the lock and the venues as long as they take; their own time-outs bound that.
    connection->stream.expires_never();
    answer = co_await answer_live_request(*state, venue_calls, request_head(parser.get()),
                                          std::move(parser.get().body()));
  }
  const bool refused_body = !parser.is_done();
  keep_alive = keep_alive && !refused_body;
  const bool head = parser.get().method() == http::verb::head;
  if (!co_await write_answer(*connection, *answer, parser.get().version(), keep_alive, head)) co_return false;
  if (refused_body) co_await linger_close(*connection, buffer);
  co_return keep_alive;
}

asio::awaitable<std::optional<LiveAnswer>> LiveHttpServer::Impl::read_request_body(
    http::request_parser<http::string_body>& parser, Connection& connection, beast::flat_buffer& buffer,
    bool& keep_alive) {
  if (auto refused = live_answer_before_body(*check, request_head(parser.get()))) co_return refused;
  enter(connection, Phase::busy);

  const auto declared = parser.content_length();
  if (declared && *declared > kLiveBodyLimit) co_return live_too_large_answer();
  parser.body_limit(kLiveBodyLimit);
  if (!parser.is_done()) {
    connection.stream.expires_after(transfer_deadline(declared.value_or(kLiveBodyLimit)));
    auto [error, unused] = co_await http::async_read(connection.stream, buffer, parser, kNoError);
    if (error) {
      keep_alive = false;
      co_return unreadable_request_answer(error, {}).value_or(live_error_answer(400, "incomplete request"));
    }
  }
  co_return std::nullopt;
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
  // The connection outlives its HTTP/2 driver, which enters phases only while it serves.
  Connection* served = &connection;
  return Http2Host{context,
                   *state,
                   venue_calls,
                   *check,
                   [self] { return self->is_stopping(); },
                   [self, served](Phase phase) { self->enter(*served, phase); },
                   connection.http2_close};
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
  {
    std::unique_lock<std::mutex> guard(impl_->mutex);
    impl_->stopping = true;
    impl_->drained = std::move(drained);
    impl_->notify_if_drained(guard);
  }
  auto impl = impl_;
  asio::post(impl->acceptor.get_executor(), [impl] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->accept_pause.cancel();
  });
  // A request in progress finishes; its loop then sees the shut-down.
  impl->table.close_idle();
}

}  // namespace duru::trader
