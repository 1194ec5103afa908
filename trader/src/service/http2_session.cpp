// The HTTP/2 session over libnghttp2: its callbacks collect each stream's head and body, and answers go out
// through a data source reading from the stream's own copy of the body. The library's automatic window updates
// are off: the session gives bytes back to the connection's window itself, every byte it no longer holds at
// once (the library, left to itself, would announce them only past half the window, and streams sent side by
// side could then wait on each other for good).
#include "service/http2_session.hpp"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <utility>

#include "service/connection_limits.hpp"

namespace duru::trader {

namespace {

using Time = Http2Session::Clock::time_point;

// What the connection's flow control lets the peer send before bytes come back: one body at its limit and the
// byte past it that tells it is over. Each stream's own window is the same, and never grows.
constexpr std::int32_t kBodyBudget = static_cast<std::int32_t>(kLiveBodyLimit + 1);
// How many header lists over the limit a connection that has shown the token may send; one more ends it.
constexpr int kHeaderOverflowsAllowed = 3;

struct Stream {
  LiveRequestHead head;
  std::size_t header_bytes = 0;
  bool header_overflow = false;
  std::optional<std::uint64_t> declared_length;
  std::string body;  // held against the budget
  bool screened = false;
  // Passed the screen: it waits for no early answer.
  bool admitted = false;
  // Answered, handed out or reset: later body bytes are dropped.
  bool settled = false;
  bool answered = false;
  // While the stream waits on its peer (its head, its body, the sending of its answer): when it is given up.
  std::optional<Time> due;
  std::string response;
  std::size_t sent = 0;
};

bool has_flag(const nghttp2_frame* frame, std::uint8_t flag) { return (frame->hd.flags & flag) != 0; }

// The HTTP2-Settings header: base64url without padding.
std::optional<std::string> decode_base64url(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  while (text.ends_with('=')) text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

}  // namespace

struct Http2Session::Impl {
  explicit Impl(Screen screen) : screen(std::move(screen)) {}
  ~Impl() {
    if (session != nullptr) nghttp2_session_del(session);
  }

  Screen screen;
  nghttp2_session* session = nullptr;
  std::map<std::int32_t, Stream> streams;
  std::vector<Request> ready;
  // The body bytes of requests handed out and not answered yet, by stream: still held against the budget.
  std::map<std::int32_t, std::size_t> dispatched;
  // Body bytes received and still held: in streams still arriving, and in requests handed out. Every other byte
  // received is given back to the connection's window at once.
  std::size_t held = 0;
  Time now;  // as the last call into the session told it
  bool authenticated = false;
  int header_overflows = 0;
  // The session ends with ENHANCE_YOUR_CALM (a header list overflow it does not allow) rather than a protocol error.
  bool calm_down = false;
  // A fatal error ended the session; `flushed` once its last bytes (a GOAWAY, if any) have been taken.
  bool broken = false;
  bool flushed = false;

  Stream* find(std::int32_t id) {
    const auto it = streams.find(id);
    return it == streams.end() ? nullptr : &it->second;
  }

  // Announces every received byte no longer held: the peer may send that much more at once.
  void give_back() {
    const std::int32_t received = nghttp2_session_get_effective_recv_data_length(session);
    if (received > static_cast<std::int64_t>(held)) {
      nghttp2_submit_window_update(session, NGHTTP2_FLAG_NONE, 0, received - static_cast<std::int32_t>(held));
    }
  }

  void drop_body(Stream& stream) {
    held -= stream.body.size();
    stream.body.clear();
    stream.body.shrink_to_fit();
  }

  // What the connection's streams may yet hold together: what they hold, and what each admitted stream still
  // arriving has declared beyond that.
  std::size_t committed() const {
    std::size_t total = held;
    for (const auto& [id, stream] : streams) {
      if (!stream.admitted || stream.settled || !stream.declared_length) continue;
      if (*stream.declared_length > stream.body.size()) total += *stream.declared_length - stream.body.size();
    }
    return total;
  }

  void respond(std::int32_t id, Stream& stream, const LiveAnswer& answer) {
    stream.settled = true;
    stream.answered = true;
    drop_body(stream);
    stream.response = answer.body;
    stream.due = now + transfer_deadline(answer.body.size());
    const std::string status = std::to_string(answer.status);
    const std::string length = std::to_string(answer.body.size());
    std::vector<nghttp2_nv> headers;
    auto add = [&headers](std::string_view name, std::string_view value) {
      headers.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                                   reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                                   value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    add(":status", status);
    if (!answer.body.empty()) add("content-type", "application/json");
    add("content-length", length);
    // An answer to HEAD announces its length but carries no body.
    const bool with_body = !answer.body.empty() && stream.head.method != "HEAD";
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = &Impl::read_body;
    nghttp2_submit_response(session, id, headers.data(), headers.size(), with_body ? &provider : nullptr);
  }

  // Gives up a stream, its body dropped; the peer learns it from a RST_STREAM with the code: CANCEL for a peer
  // that did not keep its deadline, REFUSED_STREAM for a body that does not fit what the others leave.
  void reset(std::int32_t id, Stream& stream, std::uint32_t code) {
    stream.settled = true;
    stream.due.reset();
    drop_body(stream);
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, code);
  }

  // The head is complete: screened once, answered at once when the screen or a declared length says so.
  void screen_stream(std::int32_t id, Stream& stream) {
    if (stream.screened) return;
    stream.screened = true;
    if (stream.header_overflow) {
      respond(id, stream, live_error_answer(431, "request header too large"));
    } else if (auto early = screen(stream.head)) {
      respond(id, stream, *early);
    } else if (stream.declared_length && *stream.declared_length > kLiveBodyLimit) {
      respond(id, stream, live_too_large_answer());
    } else if (stream.declared_length && committed() + *stream.declared_length > kLiveBodyLimit) {
      // The streams already admitted leave too little: refused now, before the peer sends any of it, rather
      // than let bodies that cannot all arrive wait on each other.
      authenticated = true;
      reset(id, stream, NGHTTP2_REFUSED_STREAM);
    } else {
      stream.admitted = true;
      authenticated = true;
      // The body moves at the slowest rate a body may, like an HTTP/1.1 one.
      stream.due = now + transfer_deadline(stream.declared_length.value_or(kLiveBodyLimit));
    }
  }

  void complete(std::int32_t id, Stream& stream) {
    if (stream.settled) return;
    stream.settled = true;
    stream.due.reset();
    dispatched[id] = stream.body.size();
    ready.push_back(Request{id, stream.head, std::move(stream.body)});
    stream.body.clear();
  }

  static Impl& of(void* user_data) { return *static_cast<Impl*>(user_data); }

  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Impl& self = of(user_data);
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    if (self.streams.size() >= kHttp2MaxConcurrentStreams) {
      // The library then skips the stream's header block, and sends this reset rather than its own.
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_REFUSED_STREAM);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    auto [it, unused] = self.streams.try_emplace(frame->hd.stream_id);
    it->second.due = self.now + kRequestHeadDeadline;
    return 0;
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name_bytes,
                       std::size_t name_size, const std::uint8_t* value_bytes, std::size_t value_size,
                       std::uint8_t, void* user_data) {
    Impl& self = of(user_data);
    Stream* stream = self.find(frame->hd.stream_id);
    if (stream == nullptr || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers are not looked at
    // Counted as the advertised limit counts it; past it the rest is not kept, and the stream is answered 431.
    stream->header_bytes += name_size + value_size + 32;
    if (stream->header_bytes > kHttp2MaxHeaderList && !stream->header_overflow) {
      stream->header_overflow = true;
      // Decoding a header list costs far more than sending it (an entry of the dynamic table named again and
      // again): a connection that has not shown the token gets none answered, a token holder a few.
      if (!self.authenticated || ++self.header_overflows > kHeaderOverflowsAllowed) {
        self.calm_down = true;
        nghttp2_session_terminate_session(session, NGHTTP2_ENHANCE_YOUR_CALM);
        return NGHTTP2_ERR_CALLBACK_FAILURE;  // no more of the input is read
      }
    }
    if (stream->header_overflow) return 0;
    const std::string_view name(reinterpret_cast<const char*>(name_bytes), name_size);
    const std::string_view value(reinterpret_cast<const char*>(value_bytes), value_size);
    if (name == ":method") {
      stream->head.method = value;
    } else if (name == ":path") {
      stream->head.target = value;
    } else if (name == "authorization") {
      if (!stream->head.authorization) stream->head.authorization = std::string(value);
    } else if (name == "content-length") {
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The library has checked the value's form; an overflow counts as too long.
      stream->declared_length = error == std::errc() ? length : std::numeric_limits<std::uint64_t>::max();
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    Impl& self = of(user_data);
    const bool request_frame = frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
    if (!request_frame) return 0;
    Stream* stream = self.find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      self.screen_stream(frame->hd.stream_id, *stream);
    }
    if (has_flag(frame, NGHTTP2_FLAG_END_STREAM)) self.complete(frame->hd.stream_id, *stream);
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                           std::size_t size, void* user_data) {
    Impl& self = of(user_data);
    Stream* stream = self.find(id);
    if (stream == nullptr || stream->settled) return 0;
    if (stream->body.size() + size > kLiveBodyLimit) {
      self.respond(id, *stream, live_too_large_answer());
      return 0;
    }
    if (!stream->declared_length && self.committed() + size > kLiveBodyLimit) {
      // A body of no declared length that the others leave no room for (a declared one had its room counted).
      self.reset(id, *stream, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    stream->body.append(reinterpret_cast<const char*>(data), size);
    self.held += size;
    return 0;
  }

  // An answer sent in full to a peer still sending: the stream is reset, so that the rest of its body is dropped
  // by the library and nothing the peer sends on it keeps the connection from being idle.
  static int on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    Impl& self = of(user_data);
    const bool answer_frame = frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
    if (!answer_frame || !has_flag(frame, NGHTTP2_FLAG_END_STREAM)) return 0;
    if (self.find(frame->hd.stream_id) == nullptr) return 0;
    if (nghttp2_session_get_stream_remote_close(session, frame->hd.stream_id) == 0) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* user_data) {
    Impl& self = of(user_data);
    if (Stream* stream = self.find(id)) self.drop_body(*stream);
    self.streams.erase(id);
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void*) {
    Stream& stream = *static_cast<Stream*>(source->ptr);
    const std::size_t count = std::min(length, stream.response.size() - stream.sent);
    std::copy_n(stream.response.data() + stream.sent, count, buffer);
    stream.sent += count;
    if (stream.sent == stream.response.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  Result<void> start(const std::string* upgrade_settings, bool head_request) {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return EngineError("HTTP/2 session failed");
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Impl::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Impl::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Impl::on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Impl::on_data_chunk);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Impl::on_frame_send);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Impl::on_stream_close);
    nghttp2_option* option = nullptr;
    if (nghttp2_option_new(&option) != 0) {
      nghttp2_session_callbacks_del(callbacks);
      return EngineError("HTTP/2 session failed");
    }
    nghttp2_option_set_no_auto_window_update(option, 1);
    const int created = nghttp2_session_server_new2(&session, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (created != 0) return EngineError("HTTP/2 session failed");

    if (upgrade_settings != nullptr) {
      const auto settings = decode_base64url(*upgrade_settings);
      if (!settings) return EngineError("invalid HTTP2-Settings");
      auto [it, unused] = streams.try_emplace(1);
      it->second.head.method = head_request ? "HEAD" : "";
      it->second.screened = true;
      it->second.settled = true;
      it->second.admitted = true;
      authenticated = true;
      const int upgraded =
          nghttp2_session_upgrade2(session, reinterpret_cast<const std::uint8_t*>(settings->data()),
                                   settings->size(), head_request ? 1 : 0, nullptr);
      if (upgraded != 0) return EngineError("invalid HTTP2-Settings");
    }
    const std::array<nghttp2_settings_entry, 3> local = {{
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kHttp2MaxHeaderList},
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kBodyBudget)},
    }};
    if (nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, local.data(), local.size()) != 0 ||
        nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, kBodyBudget) != 0) {
      return EngineError("HTTP/2 session failed");
    }
    return Result<void>();
  }
};

Http2Session::Http2Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Http2Session::~Http2Session() = default;

Result<std::unique_ptr<Http2Session>> Http2Session::open(Screen screen, Clock::time_point now) {
  auto impl = std::make_unique<Impl>(std::move(screen));
  impl->now = now;
  if (auto started = impl->start(nullptr, false); !started) return started.error();
  return std::unique_ptr<Http2Session>(new Http2Session(std::move(impl)));
}

Result<std::unique_ptr<Http2Session>> Http2Session::upgraded(Screen screen, std::string_view settings,
                                                             bool head_request, Clock::time_point now) {
  auto impl = std::make_unique<Impl>(std::move(screen));
  impl->now = now;
  const std::string text(settings);
  if (auto started = impl->start(&text, head_request); !started) return started.error();
  return std::unique_ptr<Http2Session>(new Http2Session(std::move(impl)));
}

void Http2Session::receive(std::string_view bytes, Clock::time_point now) {
  if (impl_->broken) return;
  impl_->now = now;
  const ssize_t used =
      nghttp2_session_mem_recv(impl_->session, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (used < 0) {
    // A fatal error (a wrong preface, a flood): no further input is read; the peer gets a GOAWAY if it can.
    impl_->broken = true;
    nghttp2_session_terminate_session(impl_->session,
                                      impl_->calm_down ? NGHTTP2_ENHANCE_YOUR_CALM : NGHTTP2_PROTOCOL_ERROR);
  }
}

std::vector<Http2Session::Request> Http2Session::take_requests() {
  std::vector<Request> taken = std::move(impl_->ready);
  impl_->ready.clear();
  return taken;
}

void Http2Session::answer(std::int32_t stream, const LiveAnswer& answer, Clock::time_point now) {
  impl_->now = now;
  if (const auto held = impl_->dispatched.find(stream); held != impl_->dispatched.end()) {
    impl_->held -= held->second;
    impl_->dispatched.erase(held);
  }
  Stream* found = impl_->find(stream);
  if (found == nullptr || found->answered) return;
  impl_->respond(stream, *found, answer);
}

std::optional<Http2Session::Clock::time_point> Http2Session::next_deadline() const {
  std::optional<Time> next;
  for (const auto& [id, stream] : impl_->streams) {
    if (stream.due && (!next || *stream.due < *next)) next = stream.due;
  }
  return next;
}

void Http2Session::expire(Clock::time_point now) {
  impl_->now = now;
  for (auto& [id, stream] : impl_->streams) {
    if (!stream.due || *stream.due > now) continue;
    if (!stream.screened) {
      // A header block not finished in time holds the whole connection: nothing else may arrive before its end.
      terminate();
      return;
    }
    impl_->reset(id, stream, NGHTTP2_CANCEL);
  }
}

std::string Http2Session::output(std::size_t limit) {
  if (!impl_->broken) impl_->give_back();
  std::string out;
  while (out.size() < limit) {
    const std::uint8_t* data = nullptr;
    const ssize_t count = nghttp2_session_mem_send(impl_->session, &data);
    if (count < 0) impl_->broken = true;
    if (count <= 0) {
      if (impl_->broken) impl_->flushed = true;
      break;
    }
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
  }
  return out;
}

bool Http2Session::finished() const {
  if (impl_->broken) return impl_->flushed || nghttp2_session_want_write(impl_->session) == 0;
  return nghttp2_session_want_read(impl_->session) == 0 && nghttp2_session_want_write(impl_->session) == 0;
}

bool Http2Session::authenticated() const { return impl_->authenticated; }

bool Http2Session::has_streams() const { return !impl_->streams.empty(); }

bool Http2Session::has_admitted_streams() const {
  return std::any_of(impl_->streams.begin(), impl_->streams.end(),
                     [](const auto& entry) { return entry.second.admitted; });
}

void Http2Session::go_away() {
  nghttp2_submit_goaway(impl_->session, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(impl_->session),
                        NGHTTP2_NO_ERROR, nullptr, 0);
}

void Http2Session::terminate() { nghttp2_session_terminate_session(impl_->session, NGHTTP2_NO_ERROR); }

}  // namespace duru::trader
