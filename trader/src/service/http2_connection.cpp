// The HTTP/2 connection driver: a reader feeding the session, a writer sending its output, answer tasks.
#include "service/http2_connection.hpp"

#include <array>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include "service/connection_limits.hpp"
#include "service/http2_session.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

constexpr auto kNoError = asio::as_tuple(asio::use_awaitable);
using Clock = Http2Session::Clock;
// The longest prefix of the preface an HTTP/1.1 request line could never begin with.
constexpr std::string_view kPrefaceStart = kHttp2Preface.substr(0, 14);  // "PRI * HTTP/2.0"

}  // namespace

PrefaceMatch match_http2_preface(std::string_view first_bytes) {
  const std::size_t compared = std::min(first_bytes.size(), kPrefaceStart.size());
  if (first_bytes.substr(0, compared) != kPrefaceStart.substr(0, compared)) return PrefaceMatch::kNo;
  return compared == kPrefaceStart.size() ? PrefaceMatch::kYes : PrefaceMatch::kMore;
}

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(beast::tcp_stream& stream, Http2Host host)
      : stream_(stream), host_(std::move(host)), wake_(stream.get_executor()) {}

  Result<void> open(const Http2Upgrade* upgrade) {
    const BearerTokenCheck* check = &host_.check;
    Http2Session::Screen screen = [check](const LiveRequestHead& head) {
      return live_answer_before_body(*check, head);
    };
    const auto now = Clock::now();
    auto session = upgrade == nullptr ? Http2Session::open(std::move(screen), now)
                                      : Http2Session::upgraded(std::move(screen), upgrade->settings,
                                                               upgrade->head.method == "HEAD", now);
    if (!session) return session.error();
    session_ = std::move(*session);
    // The upgraded request is stream 1, answered like any other.
    if (upgrade != nullptr) upgraded_ = Http2Session::Request{1, upgrade->head, upgrade->body};
    return Result<void>();
  }

  asio::awaitable<void> run(std::string received);

 private:
  void wake() {
    woken_ = true;
    wake_.cancel();
  }

  void start_answers() {
    for (Http2Session::Request& request : session_->take_requests()) start_answer(std::move(request));
  }

  void start_answer(Http2Session::Request request) {
    ++in_flight_;
    auto self = shared_from_this();
    const std::int32_t id = request.stream;
    auto strand = asio::make_strand(host_.context);
    asio::co_spawn(strand,
                   answer_live_request(host_.state, host_.venue_calls, std::move(request.head),
                                       std::move(request.body)),
                   [self, id](std::exception_ptr error, LiveAnswer answer) {
                     if (error) answer = live_error_answer(400, "live request failed");
                     asio::post(self->stream_.get_executor(), [self, id, answer = std::move(answer)] {
                       --self->in_flight_;
                       self->session_->answer(id, answer, Clock::now());
                       self->wake();
                     });
                   });
  }

  asio::awaitable<void> read_loop();
  asio::awaitable<bool> send_output();
  ConnectionTable::Phase phase() const;
  // How long the connection may stay without streams: as long as a kept-alive HTTP/1.1 one once a stream has
  // shown the token, else only as long as a first request head may take.
  Clock::duration idle_limit() const;

  beast::tcp_stream& stream_;
  Http2Host host_;
  std::unique_ptr<Http2Session> session_;
  std::optional<Http2Session::Request> upgraded_;
  // Wakes the writer: cancelled on news, expiring when the connection has been idle too long.
  asio::steady_timer wake_;
  bool woken_ = false;
  bool reading_ = false;
  bool closed_ = false;
  std::size_t in_flight_ = 0;
  // When the connection last had a stream open (or began): what it sends without opening a stream, frames on
  // streams already settled included, does not keep it from being idle.
  Clock::time_point idle_since_;
};

asio::awaitable<void> Http2Connection::read_loop() {
  auto self = shared_from_this();
  std::array<char, 16 * 1024> buffer;
  while (!closed_ && !session_->finished()) {
    auto [error, count] = co_await stream_.socket().async_read_some(asio::buffer(buffer), kNoError);
    if (error) break;
    session_->receive(std::string_view(buffer.data(), count), Clock::now());
    start_answers();
    wake();
  }
  reading_ = false;
  wake();
}

// Sends what the session has to send; false when the peer cannot be written to, or reads slower than the slowest
// rate a transfer may move at.
asio::awaitable<bool> Http2Connection::send_output() {
  while (true) {
    const std::string out = session_->output();
    if (out.empty()) co_return true;
    stream_.expires_after(transfer_deadline(out.size()));
    auto [error, written] = co_await asio::async_write(stream_, asio::buffer(out), kNoError);
    if (error) co_return false;
  }
}

Clock::duration Http2Connection::idle_limit() const {
  if (session_->authenticated()) return kKeepAliveIdleTimeout;
  return kRequestHeadDeadline;
}

ConnectionTable::Phase Http2Connection::phase() const {
  if (in_flight_ > 0 || session_->has_admitted_streams()) return ConnectionTable::Phase::busy;
  return session_->has_streams() ? ConnectionTable::Phase::head : ConnectionTable::Phase::idle;
}

asio::awaitable<void> Http2Connection::run(std::string received) {
  auto self = shared_from_this();
  // From here the driver keeps the time: reads go to the socket itself, each write has its own deadline.
  stream_.expires_never();
  host_.close_hook = [this] {
    session_->terminate();
    wake();
  };
  idle_since_ = Clock::now();
  if (upgraded_) {
    start_answer(std::move(*upgraded_));
    upgraded_.reset();
  }
  if (!received.empty()) {
    session_->receive(received, Clock::now());
    start_answers();
  }
  reading_ = true;
  asio::co_spawn(stream_.get_executor(), read_loop(), [](std::exception_ptr) {});

  bool going_away = false;
  while (true) {
    const auto now = Clock::now();
    session_->expire(now);
    if (!going_away && host_.stopping()) {
      // No new stream from now on; those open are answered, then the session ends.
      going_away = true;
      session_->go_away();
    }
    const ConnectionTable::Phase current = phase();
    host_.enter(current);
    if (current != ConnectionTable::Phase::idle) {
      idle_since_ = now;
    } else if (now >= idle_since_ + idle_limit()) {
      // Idle for the whole time: a GOAWAY, then the connection ends.
      session_->terminate();
    }
    if (!co_await send_output()) break;
    if (session_->finished() || !reading_) break;
    if (!woken_) {
      // Until the next stream deadline, or the end of the idle time when no stream is open; news comes earlier.
      auto until = Clock::time_point::max();
      if (phase() == ConnectionTable::Phase::idle) until = idle_since_ + idle_limit();
      if (const auto due = session_->next_deadline()) until = std::min(until, *due);
      wake_.expires_at(until);
      co_await wake_.async_wait(kNoError);
    }
    woken_ = false;
  }

  closed_ = true;
  host_.close_hook = nullptr;
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  // The reader ends with the socket; answers in progress finish (their streams are gone) before the server may
  // count the connection as closed.
  while (reading_ || in_flight_ > 0) {
    if (!woken_) {
      wake_.expires_at(std::chrono::steady_clock::time_point::max());
      co_await wake_.async_wait(kNoError);
    }
    woken_ = false;
  }
}

Result<std::shared_ptr<Http2Connection>> open_http2(beast::tcp_stream& stream, Http2Host host,
                                                    const Http2Upgrade* upgrade) {
  auto connection = std::make_shared<Http2Connection>(stream, std::move(host));
  if (auto opened = connection->open(upgrade); !opened) return opened.error();
  return connection;
}

asio::awaitable<void> serve_http2(std::shared_ptr<Http2Connection> connection, std::string received) {
  co_await connection->run(std::move(received));
}

}  // namespace duru::trader
