// The loopback HTTPS server: certificate, listener and a minimal HTTP/1.1 reader and writer.
#include "loopback_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace duru::trader::testing {

namespace {

// Makes a self-signed certificate, listens on a loopback port picked by the kernel and answers
// HTTPS requests through the test's handler. The constructor starts the accept thread as its last
// step; that thread gives each accepted socket to a worker, which does the TLS handshake and then
// reads, records and answers requests in turn. Workers share the request list under the mutex but
// call the handler outside it, so the handler can run on several threads at once. To shut down,
// the destructor sets a flag and joins the accept thread, which joins the workers before it ends.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The context names the certificate as both issuer and subject because it signs itself.
// X509_add_ext stores a copy, so the extension made here is freed here.
void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// The comparison is exact and stored names are lower-cased, so callers must ask for
// "content-type"; "Content-Type" finds nothing.
bool ReceivedRequest::has_header(const std::string& name) const {
  for (const auto& entry : headers) {
    if (entry.first == name) return true;
  }
  return false;
}

// With repeated headers the first one wins. An absent header and one with an empty value both give
// an empty string; has_header tells them apart.
std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& entry : headers) {
    if (entry.first == name) return entry.second;
  }
  return {};
}

// Owns the OpenSSL objects. The free functions accept null, so a constructor that throws halfway
// still releases what it had made.
struct LoopbackHttpsServer::Tls {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  SSL_CTX* context = nullptr;
  ~Tls() {
    SSL_CTX_free(context);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

LoopbackHttpsServer::LoopbackHttpsServer(const std::string& scratch, Handler handler)
    : handler_(std::move(handler)), tls_(std::make_unique<Tls>()) {
  // A client that gives up mid-answer must not kill the test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  tls_->key = EVP_EC_gen("P-256");
  tls_->certificate = X509_new();
  if (tls_->key == nullptr || tls_->certificate == nullptr) throw std::runtime_error("certificate");
  X509* certificate = tls_->certificate;
  // The field counts from zero: 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from one hour before now until 24 hours after, in seconds.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  // Subject and issuer are the same name, and with CA:TRUE below a client can load this one
  // certificate as its trust anchor.
  X509_set_issuer_name(certificate, name);
  X509_set_pubkey(certificate, tls_->key);
  add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes after every field and extension is set, because the signature covers them all.
  // X509_sign returns the signature's size, so 0 means failure.
  if (X509_sign(certificate, tls_->key, EVP_sha256()) == 0) throw std::runtime_error("certificate signature");

  certificate_file_ = scratch + "/loopback-ca.pem";
  {
    // Only the certificate is written; the key stays in memory. BIO_free closes the file, so it is
    // complete before the constructor returns.
    BIO* out = BIO_new_file(certificate_file_.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("certificate file");
    PEM_write_bio_X509(out, certificate);
    BIO_free(out);
  }

  tls_->context = SSL_CTX_new(TLS_server_method());
  if (tls_->context == nullptr || SSL_CTX_use_certificate(tls_->context, certificate) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->context, tls_->key) != 1) {
    throw std::runtime_error("TLS context");
  }

  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into the same
  // structure.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("listener");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  // The order matters: the threads use the listener, the TLS context and the request list, so they
  // must have ended before the socket is closed and the members are destroyed.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::vector<ReceivedRequest> LoopbackHttpsServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpsServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms limit makes the loop look at the stop flag again even when no client connects.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int socket = accept(listener_, nullptr, nullptr);
    if (socket < 0) continue;
    const auto serial = static_cast<std::uint64_t>(++connections_);
    std::lock_guard lock(mutex_);
    // The worker closes the socket itself, whichever way serve_connection returns. Finished
    // threads stay in the list until shutdown joins them.
    workers_.emplace_back([this, socket, serial] {
      serve_connection(socket, serial);
      close(socket);
    });
  }
  // The threads are moved out under the lock and joined without it: a worker takes the same mutex
  // to record a request, so joining while holding it could deadlock.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

void LoopbackHttpsServer::serve_connection(int socket, std::uint64_t serial) {
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, socket);
  // A client that rejects the certificate ends here. It has been counted as a connection, but no
  // request is recorded.
  if (SSL_accept(ssl) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  // Lives as long as the connection: bytes read beyond one request are the start of the next.
  std::string buffer;
  char chunk[16384];
  std::size_t served = 0;
  bool dropped = false;
  while (!stopping_) {
    // Read one request: the head up to the blank line, then Content-Length bytes of body.
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd readable{socket, POLLIN, 0};
      // Decrypted bytes can already wait inside the SSL object, where poll on the socket does not
      // see them, so SSL_pending is asked first.
      if (SSL_pending(ssl) == 0 && poll(&readable, 1, 50) <= 0) {
        if (stopping_) break;
        continue;
      }
      const int got = SSL_read(ssl, chunk, sizeof chunk);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    // Reached without a full head when the peer closed, a read failed or the server is stopping.
    if (head_end == std::string::npos) break;
    ReceivedRequest request;
    const std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // position 4.
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::size_t content_length = 0;
    // line_end marks the break before the next header line. The head was cut before its closing
    // blank line, so the last header has no break after it and npos ends the loop.
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(lower(line.substr(0, colon)), value);
      if (request.headers.back().first == "content-length") content_length = std::stoul(value);
    }
    // Part or all of the body may have arrived with the head, so only the rest is read. If the
    // peer stops early, the shorter body is recorded as it is.
    while (buffer.size() < content_length) {
      const int got = SSL_read(ssl, chunk, sizeof chunk);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    request.body = buffer.substr(0, content_length);
    buffer.erase(0, std::min(content_length, buffer.size()));
    request.connection = serial;
    request.earlier_on_connection = served++;
    {
      // Recording comes before the handler runs, so requests that are then dropped or answered
      // late are listed too.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }

    const CannedResponse response = handler_(request);
    if (response.close_without_answer) {
      dropped = true;
      break;
    }
    // The stop flag does not cut this sleep short, so the destructor waits for it to finish.
    if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // The length tells the client where the answer ends, which lets the connection stay open for
    // another request.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
    out += response.body;
    std::size_t written = 0;
    while (written < out.size()) {
      // Each call is offered at most 1 MiB, so the length fits an int.
      const int put = SSL_write(ssl, out.data() + written, static_cast<int>(std::min<std::size_t>(out.size() - written, 1 << 20)));
      if (put <= 0) break;
      written += static_cast<std::size_t>(put);
    }
    if (written < out.size()) break;
  }
  ERR_clear_error();
  // A dropped connection ends without a TLS close alert, as when the peer dies.
  if (!dropped) SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace duru::trader::testing
