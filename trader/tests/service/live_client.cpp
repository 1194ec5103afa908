// The test client over Beast's synchronous calls.
#include "service/live_client.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace duru::trader::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sends HTTP/1.1 requests to the loopback address with blocking calls and reduces each answer to
// status, content type and body. The one-shot functions connect, write, read one answer and drop
// the socket, while LiveConnection keeps its socket and read buffer from one request to the next.
// Transport errors are not thrown but end as a reply with status 0.
LiveReply read_reply(tcp::socket& socket, beast::flat_buffer& buffer, bool head) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may announce a length and send no body; without this the read would wait for
  // bytes that do not come.
  parser.skip(head);
  beast::error_code error;
  http::read(socket, buffer, parser, error);
  if (error) return LiveReply{};
  const auto& response = parser.get();
  LiveReply reply;
  reply.status = static_cast<int>(response.result_int());
  const auto type = response.find(http::field::content_type);
  if (type != response.end()) reply.content_type = std::string(type->value());
  reply.body = response.body();
  return reply;
}

http::request<http::string_body> make_request(std::uint16_t port, const std::string& method,
                                              const std::string& target, const std::string& body,
                                              const std::string& authorization) {
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!authorization.empty()) request.set(http::field::authorization, authorization);
  request.body() = body;
  // Derives Content-Length from the body, so it has to follow the assignment.
  request.prepare_payload();
  return request;
}

tcp::socket connect(asio::io_context& context, std::uint16_t port) {
  tcp::socket socket(context);
  beast::error_code error;
  // A failed connect is not reported here: the later read on this socket fails and leaves status
  // 0.
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
  return socket;
}

}  // namespace

LiveReply live_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const std::string& authorization) {
  asio::io_context context;
  tcp::socket socket = connect(context, port);
  beast::error_code error;
  // The error is not looked at, because a server may answer before it has taken the whole body,
  // and that answer can still be read.
  http::write(socket, make_request(port, method, target, body, authorization), error);
  beast::flat_buffer buffer;
  return read_reply(socket, buffer, method == "HEAD");
}

LiveReply live_raw_request(std::uint16_t port, const std::string& bytes, bool head) {
  asio::io_context context;
  tcp::socket socket = connect(context, port);
  beast::error_code error;
  asio::write(socket, asio::buffer(bytes), error);
  beast::flat_buffer buffer;
  return read_reply(socket, buffer, head);
}

// The context is declared before the socket that uses it, and so outlives it.
struct LiveConnection::Impl {
  asio::io_context context;
  tcp::socket socket{context};
  // Bytes read beyond one answer stay here for the next.
  beast::flat_buffer buffer;
  std::uint16_t port = 0;
};

LiveConnection::LiveConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->socket = connect(impl_->context, port);
}

// Defined where Impl is complete, as unique_ptr needs to delete it.
LiveConnection::~LiveConnection() = default;

LiveReply LiveConnection::send(const std::string& method, const std::string& target, const std::string& body,
                               const std::string& authorization) {
  beast::error_code error;
  http::write(impl_->socket, make_request(impl_->port, method, target, body, authorization), error);
  if (error) return LiveReply{};
  return read_reply(impl_->socket, impl_->buffer, method == "HEAD");
}

// A socket at end of stream polls as readable, and recv then returns 0. Peeking leaves unread data
// in place; such data, or an error, gives false.
bool LiveConnection::closed_by_server(int wait_ms) {
  pollfd descriptor{impl_->socket.native_handle(), POLLIN, 0};
  if (::poll(&descriptor, 1, wait_ms) <= 0) return false;
  char byte;
  return ::recv(impl_->socket.native_handle(), &byte, 1, MSG_PEEK) == 0;
}

}  // namespace duru::trader::testing
