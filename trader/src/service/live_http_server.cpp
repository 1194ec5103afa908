// The local HTTP server: Asio coroutines over Beast's HTTP/1.1 parser, one strand per connection.
#include "service/live_http_server.hpp"

#include <array>
#include <cerrno>
#include <limits>
#include <mutex>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "service/blocking_call_pool.hpp"
#include "service/connection_limits.hpp"
#include "service/connection_table.hpp"
#include "service/live_answer.hpp"
#include "service/live_dispatch.hpp"
#include "service/live_request.hpp"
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
// Reads that may wait on a venue at once; more wait their turn.
constexpr std::size_t kVenueReadThreads = 16;
// The most a request line and its headers may take.
constexpr std::size_t kHeaderLimit = 64 * 1024;

using Phase = ConnectionTable::Phase;

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  ConnectionTable::Id id = 0;
  // What the connection does, as the table also knows it; touched only on the connection's strand, where the
  // table's requests to close are carried out, so a request that became busy meanwhile is never cut short.
  Phase phase = Phase::idle;
};

// How the table closes a connection: on its strand, unless it is busy by then.
ConnectionTable::Close closer(const std::shared_ptr<Connection>& connection) {
  return [weak = std::weak_ptr<Connection>(connection)] {
    const std::shared_ptr<Connection> open = weak.lock();
    if (!open) return;
    asio::post(open->stream.get_executor(), [open] {
      if (open->phase == Phase::busy) return;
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

// Waits in arrival order for the lock; the holder's continuation resumes on the waiter's own executor.
asio::awaitable<FifoAsyncLock::Hold> acquire(FifoAsyncLock& lock) {
  auto executor = co_await asio::this_coro::executor;
  // Built outside the co_await expression: g++ 12 may destroy a non-trivial temporary of such an expression
  // twice, and the executor inside the initiation is one.
  auto granted = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&lock, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        lock.acquire([shared, executor] { asio::post(executor, std::move(*shared)); });
      },
      asio::use_awaitable);
  co_await std::move(granted);
  co_return FifoAsyncLock::Hold(lock);
}

// The values of every field of a name, in the order received.
std::vector<std::string_view> field_values(const http::request_header<>& header, http::field name) {
  std::vector<std::string_view> values;
  const auto [first, last] = header.equal_range(name);
  for (auto it = first; it != last; ++it) values.emplace_back(it->value().data(), it->value().size());
  return values;
}

// The answer to a request the parser could not read to its end, or none when there is no one to answer (the
// peer closed or reset the connection, or a deadline closed it).
std::optional<LiveAnswer> unreadable_request_answer(const beast::error_code& error) {
  if (error.category() != http::make_error_code(http::error::end_of_stream).category()) return std::nullopt;
  switch (static_cast<http::error>(error.value())) {
    case http::error::end_of_stream:
      return std::nullopt;
    case http::error::body_limit:
      return live_error_answer(413, "live request too large");
    case http::error::header_limit:
      return live_error_answer(431, "request header too large");
    case http::error::bad_version:
      return live_error_answer(505, "HTTP version not supported");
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

// The dispatcher with a broken invariant inside one request ending that request, not the server.
Result<nlohmann::json> guarded_dispatch(ServiceState& state, std::string_view method, std::string_view path,
                                        const LiveQuery& query, const nlohmann::json& body) {
  try {
    return dispatch_live_request(state, method, path, query, body);
  } catch (const std::exception&) {
    return EngineError("live request failed");
  }
}

// Runs a blocking call on a pool; the coroutine waits for it without holding a runtime thread and resumes on its
// own executor.
asio::awaitable<Result<nlohmann::json>> run_on_pool(BlockingCallPool& pool,
                                                    std::function<Result<nlohmann::json>()> call) {
  auto executor = co_await asio::this_coro::executor;
  // Built outside the co_await expression (see acquire).
  auto done = asio::async_initiate<decltype(asio::use_awaitable), void(Result<nlohmann::json>)>(
      [&pool, executor, &call](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        pool.post([shared, executor, call = std::move(call)]() mutable {
          Result<nlohmann::json> result = call();
          // The pool's thread keeps nothing of the request once the answer is handed over.
          asio::post(executor, [shared = std::move(shared), result = std::move(result)]() mutable {
            (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
  co_return co_await std::move(done);
}

std::optional<std::string_view> first_authorization(const http::request_header<>& header) {
  const auto it = header.find(http::field::authorization);
  if (it == header.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

}  // namespace

struct LiveHttpServer::Impl : std::enable_shared_from_this<LiveHttpServer::Impl> {
  explicit Impl(asio::io_context& context)
      : context(context), acceptor(asio::make_strand(context)), accept_pause(acceptor.get_executor()),
        table(connection_cap(process_descriptor_limit())) {}

  asio::io_context& context;
  // Requests that may wait on a venue run here: reads on a pool of their own, writers (one at a time, as the
  // request lock has them) on a thread of their own, so that no read can keep a writer from its venue.
  BlockingCallPool venue_reads{kVenueReadThreads};
  BlockingCallPool venue_writes{1};
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;  // on the acceptor's strand
  std::shared_ptr<ServiceState> state;
  std::optional<BearerTokenCheck> check;
  ConnectionTable table;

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
  asio::awaitable<bool> serve_request(Connection& connection, beast::flat_buffer& buffer);
  asio::awaitable<LiveAnswer> answer_request(http::request_parser<http::string_body>& parser, Connection& connection,
                                             beast::flat_buffer& buffer, bool& keep_alive);
};

namespace {

// Removes the connection from the server's set however its task ends.
struct ConnectionRelease {
  std::shared_ptr<LiveHttpServer::Impl> server;
  std::shared_ptr<Connection> connection;
  ~ConnectionRelease() { server->forget(*connection); }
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
    // Each connection gets a strand of its own; named, not a temporary of the co_await expression (see acquire).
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
  beast::flat_buffer buffer;
  // The first request's head is due within its deadline from the accept, silence before it included.
  connection->stream.expires_after(kRequestHeadDeadline);
  bool first = true;
  while (true) {
    if (buffer.size() == 0) {
      enter(*connection, Phase::idle);
      if (is_stopping()) break;
      if (!first) connection->stream.expires_after(kKeepAliveIdleTimeout);
      // The first bytes of the next request are read while the connection still counts as idle. A readiness
      // wait alone is not enough: it may report a socket readable that has nothing to read, and the header
      // read after it would then wait, no longer idle, where a shut-down cannot end it.
      auto [error, count] = co_await connection->stream.async_read_some(buffer.prepare(kFirstRead), kNoError);
      if (error) break;
      buffer.commit(count);
    }
    enter(*connection, Phase::head);
    if (!first) connection->stream.expires_after(kRequestHeadDeadline);
    first = false;
    const bool keep_alive = co_await serve_request(*connection, buffer);
    if (!keep_alive || is_stopping()) break;
  }
  beast::error_code ignored;
  connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  connection->stream.close();
}

asio::awaitable<bool> LiveHttpServer::Impl::serve_request(Connection& connection, beast::flat_buffer& buffer) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  // The body's limit is applied once the token and the route have been checked.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto [error, unused] = co_await http::async_read_header(connection.stream, buffer, parser, kNoError);
  std::optional<LiveAnswer> refusal;
  if (error) {
    refusal = unreadable_request_answer(error);
    if (!refusal) co_return false;  // the peer went away or was too slow: nothing to answer
  } else {
    const auto& header = parser.get();
    refusal = framing_refusal(field_values(header, http::field::content_length),
                              field_values(header, http::field::transfer_encoding), header.version());
  }
  if (refusal) {
    // Where this request ends is unknown, so nothing after it can be read: the answer is the connection's last.
    if (co_await write_answer(connection, *refusal, 11, false, false)) co_await linger_close(connection);
    co_return false;
  }

  bool keep_alive = parser.get().keep_alive();
  const LiveAnswer answer = co_await answer_request(parser, connection, buffer, keep_alive);
  const bool refused_body = !parser.is_done();
  keep_alive = keep_alive && !refused_body;
  const bool head = parser.get().method() == http::verb::head;
  if (!co_await write_answer(connection, answer, parser.get().version(), keep_alive, head)) co_return false;
  if (refused_body) co_await linger_close(connection);
  co_return keep_alive;
}

asio::awaitable<LiveAnswer> LiveHttpServer::Impl::answer_request(http::request_parser<http::string_body>& parser,
                                                                 Connection& connection, beast::flat_buffer& buffer,
                                                                 bool& keep_alive) {
  const auto& header = parser.get();
  if (!check->accepts(first_authorization(header))) {
    co_return live_error_answer(401, "internal authentication required");
  }
  enter(connection, Phase::busy);
  const std::string_view target(header.target().data(), header.target().size());
  const std::optional<std::string> path = live_route_path(target);
  if (!path) co_return LiveAnswer{404, ""};

  const auto declared = parser.content_length();
  if (declared && *declared > kLiveBodyLimit) co_return live_error_answer(413, "live request too large");
  parser.body_limit(kLiveBodyLimit);
  if (!parser.is_done()) {
    connection.stream.expires_after(transfer_deadline(declared.value_or(kLiveBodyLimit)));
    auto [error, unused] = co_await http::async_read(connection.stream, buffer, parser, kNoError);
    if (error) {
      keep_alive = false;
      co_return unreadable_request_answer(error).value_or(live_error_answer(400, "incomplete request"));
    }
  }

  Result<nlohmann::json> body = read_live_body(parser.get().body());
  if (!body) co_return live_error_answer(400, body.error().message());

  // The request may wait for the lock and the venues as long as they take; their own time-outs bound that.
  connection.stream.expires_never();
  const std::string method(header.method_string().data(), header.method_string().size());
  const LiveQuery query = live_query(target);
  FifoAsyncLock::Hold hold;
  if (method != "GET") hold = co_await acquire(state->request_lock);
  if (live_request_stays_local(method, *path)) {
    co_return live_result_answer(guarded_dispatch(*state, method, *path, query, *body));
  }
  // The lock, when taken, is held until the venue's answer (or its time-out) is in.
  BlockingCallPool& pool = method == "GET" ? venue_reads : venue_writes;
  // Named, not temporaries of the co_await expression (see acquire).
  std::function<Result<nlohmann::json>()> call = [state = state, method, path = *path, query,
                                                  body = std::move(*body)] {
    return guarded_dispatch(*state, method, path, query, body);
  };
  auto dispatched = run_on_pool(pool, std::move(call));
  const Result<nlohmann::json> result = co_await std::move(dispatched);
  co_return live_result_answer(result);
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
