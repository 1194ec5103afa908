// libcurl behind ExchangeHttpClient: the transfer-handle pool, the shared TLS session cache and the extra
// trusted roots.
#include "exchanges/transport/curl_http_client.hpp"

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "exchanges/transport/response_charset.hpp"
#include "exchanges/venues/settings_file.hpp"

namespace duru::trader {

namespace {

// Sends exchange requests through libcurl, with clients borrowing transfer handles from a shared
// cache. A request takes a handle, sets its options afresh, runs the transfer, decodes the answer
// and gives the handle back. The give-back resets the handle, because its options point at memory
// that belongs to that one request. Reads can reuse a handle's live connections, while other
// methods open their own. One factory builds a new cache per call and the other shares one across
// the process; this constant limits idle handles, not transfers in flight.
constexpr std::size_t kIdleHandles = 8;

EngineError configuration_error(const std::string& why) { return EngineError("HTTP client configuration: " + why); }

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// The certificates of a PEM file.
Result<std::vector<Certificate>> read_pem_certificates(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets the failure bit on `text`, not on `in`, so it passes the read check and
  // ends in the "no certificate" error below.
  if (in) text << in.rdbuf();
  if (!in) return configuration_error("cannot read TOLVAR_EXTRA_CA_FILE " + path);
  const std::string pem = text.str();
  // The BIO reads straight from `pem` without copying it. `pem` is declared first and so outlives
  // the BIO.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return configuration_error("out of memory");
  std::vector<Certificate> certificates;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate);
  }
  // The loop ends on a failed read, which leaves an entry in this thread's OpenSSL error queue.
  // Left there, it could be taken for the failure of a later TLS call.
  ERR_clear_error();
  if (certificates.empty()) return configuration_error("no certificate in TOLVAR_EXTRA_CA_FILE " + path);
  return certificates;
}

// The share object's locks, one per kind of shared data.
class ShareLocks {
 public:
  // Each kind of data has its own mutex, so name lookups do not wait for TLS session access. The
  // access mode is ignored, so readers lock exclusively too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ShareLocks*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ShareLocks*>(self)->mutexes_[index(data)].unlock();
  }

 private:
  static std::size_t index(curl_lock_data data) {
    const auto at = static_cast<std::size_t>(data);
    // Keeps the subscript inside the array. Lock and unlock use the same mapping, so they always
    // reach the same mutex.
    return at < CURL_LOCK_DATA_LAST ? at : 0;
  }
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct Transfer {
  std::string body;
  bool too_large = false;
};

// libcurl hands over the body in pieces. The size is checked before appending, so the buffer never
// grows past the limit, and a body of exactly the limit is accepted. Returning fewer bytes than
// were offered makes libcurl abort the transfer.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > kMaxResponseBodyBytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Header lines never carry a line break or NUL: the builder checks credentials, this checks everything.
bool is_clean_header_part(std::string_view text) {
  for (const char c : text) {
    // A line break would end the header and start another one, and a NUL would cut the line short
    // when it is passed as a C string.
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Idle transfer handles (each keeping its live connections), the share object holding TLS sessions and
// resolved names, and the trusted roots they were opened with. Clients with different time-outs share one.
class CurlConnectionCache {
 public:
  // Takes ownership of the share object, so the destructor also frees it when set_up_share fails.
  CurlConnectionCache(CURLSH* share, std::vector<Certificate> extra_roots)
      : share_(share), extra_roots_(std::move(extra_roots)) {}
  // The share keeps the address of `locks_` and the TLS callback gets `this`, so the object must
  // stay where it was built. Deleting the copies also rules out moves.
  CurlConnectionCache(const CurlConnectionCache&) = delete;
  CurlConnectionCache& operator=(const CurlConnectionCache&) = delete;
  ~CurlConnectionCache() {
    // Handles go first, because libcurl refuses to free a share that handles are still attached
    // to. The mutexes are members and outlive this body, so the lock callbacks still work during
    // cleanup.
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
    curl_share_cleanup(share_);
  }

  // The lock callbacks are installed before any handle uses the share. Only TLS sessions and
  // resolved names are shared; live connections stay with their handle.
  Status set_up_share() {
    if (curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ShareLocks::lock) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ShareLocks::unlock) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_USERDATA, &locks_) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
      return configuration_error("cannot set up the shared session cache");
    }
    return {};
  }

  CURL* take_handle() {
    {
      std::lock_guard lock(pool_mutex_);
      if (!idle_.empty()) {
        // The handle given back last goes out first, as its connections are the most likely to be
        // still alive.
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  // Reset keeps the handle's live connections for the next request; beyond the pool's size they are closed.
  void give_back(CURL* handle) {
    // Must come before the handle is pooled: the header list it points to was freed when perform
    // returned, and the next borrower must not inherit any options.
    curl_easy_reset(handle);
    std::lock_guard lock(pool_mutex_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
    curl_easy_cleanup(handle);
  }

  // The share, and the extra roots put into every new TLS context.
  bool attach(CURL* handle) {
    // Needed for every request, because the reset in give_back clears the TLS callback. Without
    // extra roots the callback stays unset and libcurl's own trust settings apply.
    bool attached = curl_easy_setopt(handle, CURLOPT_SHARE, share_) == CURLE_OK;
    if (attached && !extra_roots_.empty()) {
      attached = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this) == CURLE_OK;
    }
    return attached;
  }

 private:
  static CURLcode add_extra_roots(CURL*, void* ssl_context, void* self) {
    auto* cache = static_cast<CurlConnectionCache*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    // The store takes its own reference to each certificate, so extra_roots_ keeps ownership and
    // can serve the next context as well.
    for (const Certificate& root : cache->extra_roots_) X509_STORE_add_cert(store, root.get());
    ERR_clear_error();  // a root the store already holds is reported as an error; it changes nothing
    return CURLE_OK;
  }

  CURLSH* share_;
  ShareLocks locks_;
  std::vector<Certificate> extra_roots_;
  std::mutex pool_mutex_;
  std::vector<CURL*> idle_;
};

class CurlHttpClient final : public ExchangeHttpClient {
 public:
  CurlHttpClient(std::shared_ptr<CurlConnectionCache> cache, HttpTimeouts timeouts)
      : cache_(std::move(cache)), timeouts_(timeouts) {}

  Result<ExchangeHttpResponse> send(const ExchangeHttpRequest& request) override {
    CURL* handle = cache_->take_handle();
    if (handle == nullptr) return EngineError("HTTP send failed");
    // Lives outside perform so that the handle's write pointer stays valid until give_back has
    // reset it. The handle goes back on failure as well as on success.
    Transfer transfer;
    Result<ExchangeHttpResponse> result = perform(handle, request, transfer);
    cache_->give_back(handle);
    return result;
  }

 private:
  Result<ExchangeHttpResponse> perform(CURL* handle, const ExchangeHttpRequest& request, Transfer& transfer) {
    std::unique_ptr<curl_slist, SlistFree> headers;
    auto append = [&](const std::string& line) {
      // libcurl copies the line and returns the head of the list, which changes only when the
      // first line is added. On failure the old list is left intact and its owner still frees it.
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown == nullptr) return false;
      if (!headers) headers.reset(grown);
      return true;
    };
    // A name with nothing after the colon tells libcurl to leave out the header it would add
    // itself. Without "Expect:" a larger upload could wait for a 100-continue answer first.
    bool built = append("Accept:") && append("Expect:");
    for (const auto& [name, value] : request.headers) {
      if (!built || !is_clean_header_part(name) || !is_clean_header_part(value)) {
        built = false;
        break;
      }
      // "Name:" would remove the header, so an empty value is written as "Name;", which libcurl
      // sends as a header with no value.
      built = append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!built) return EngineError("HTTP send failed");

    // The chain stops at the first option that fails, and nothing is sent. Redirects are not
    // followed, so a signed request goes only to the URL it was built for. Turning signals off
    // matters for a program with several threads. A CA cache time of zero makes libcurl build a
    // certificate store for each context, and that store is the one add_extra_roots extends.
    bool options_set =
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        cache_->attach(handle) &&
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.request.count())) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count())) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    if (options_set) {
      if (request.body) {
        // libcurl keeps only a pointer to the body, so the request must live until the transfer
        // ends. The explicit size lets a body containing NUL bytes go out whole.
        options_set = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                       static_cast<curl_off_t>(request.body->size())) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->c_str()) == CURLE_OK;
      } else if (request.method == "POST") {
        // An explicit empty body makes this a POST of length zero. Without it libcurl would look
        // to a read callback for the data.
        options_set = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "") == CURLE_OK;
      } else if (request.method == "GET") {
        options_set = curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
      }
      if (request.method != "GET" && request.method != "POST") {
        // Replaces only the method word. A DELETE with a body is set up like a POST, and one
        // without like a GET.
        options_set = options_set && curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
      }
    }
    if (options_set && request.method != "GET") {
      // A write goes out once. On a kept-alive connection that turns out dead before any answer byte, the
      // library sends the same request again by itself, and a venue that had executed the first copy gets a
      // second; an HTTP/2 stream the server refuses is resent the same way. So a write opens a connection of
      // its own, speaks HTTP/1.1 on it and closes it afterwards: it can fail, but it is never repeated.
      // Reads stay on the pooled connections.
      options_set = curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) ==
                        CURLE_OK;
    }
    if (!options_set) return EngineError("HTTP send failed");

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
      if (transfer.too_large || code == CURLE_WRITE_ERROR || code == CURLE_RECV_ERROR ||
          code == CURLE_PARTIAL_FILE) {
        return EngineError("HTTP response body failed");
      }
      return EngineError("HTTP send failed");
    }
    long status = 0;
    // The text belongs to the handle and is null when the answer has no content type, in which
    // case an empty charset goes to the decoder.
    char* content_type = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
    // Keeps the narrowing cast below within 16 bits.
    if (status < 0 || status > 65535) return EngineError("HTTP send failed");
    const std::string charset = content_type != nullptr ? content_type_charset(content_type) : std::string();
    ExchangeHttpResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.body = decode_response_body(transfer.body, charset);
    // Rate-limit answers say how long to stay away; the last such header of the final answer counts.
    curl_header* retry_after = nullptr;
    if (curl_easy_header(handle, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK &&
        retry_after != nullptr && retry_after->value != nullptr) {
      response.retry_after = std::string(retry_after->value);
    }
    return response;
  }

  std::shared_ptr<CurlConnectionCache> cache_;
  HttpTimeouts timeouts_;
};

Result<std::shared_ptr<CurlConnectionCache>> build_connection_cache(const HttpClientSettings& settings) {
  // A local static is initialised once even when several threads arrive together, so the global
  // set-up runs once and before the other libcurl calls here. A failure is remembered and returned
  // to later callers too.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return configuration_error(curl_easy_strerror(global));
  std::vector<Certificate> extra_roots;
  if (settings.extra_ca_file) {
    // Read before the share is created, so a bad file returns with nothing to free.
    DURU_TRY_ASSIGN(extra_roots, read_pem_certificates(*settings.extra_ca_file));
  }
  CURLSH* share = curl_share_init();
  if (share == nullptr) return configuration_error("cannot create the shared session cache");
  auto cache = std::make_shared<CurlConnectionCache>(share, std::move(extra_roots));
  DURU_TRY(cache->set_up_share());
  return cache;
}

}  // namespace

Result<std::shared_ptr<ExchangeHttpClient>> build_adapter_http_client(const HttpClientSettings& settings,
                                                                     HttpTimeouts timeouts) {
  DURU_TRY_ASSIGN(std::shared_ptr<CurlConnectionCache> cache, build_connection_cache(settings));
  return std::shared_ptr<ExchangeHttpClient>(std::make_shared<CurlHttpClient>(std::move(cache), timeouts));
}

Result<std::shared_ptr<ExchangeHttpClient>> process_http_client(HttpTimeouts timeouts) {
  // Runs once, on the first call. A failure is kept as well, so later calls return the same error
  // without reading the setting again. Time-outs are not part of the cached value, so each caller
  // can choose its own.
  static const Result<std::shared_ptr<CurlConnectionCache>> cache =
      []() -> Result<std::shared_ptr<CurlConnectionCache>> {
    HttpClientSettings settings;
    DURU_TRY_ASSIGN(settings.extra_ca_file, settings_file_path("TOLVAR_EXTRA_CA_FILE"));
    return build_connection_cache(settings);
  }();
  if (!cache) return cache.error();
  return std::shared_ptr<ExchangeHttpClient>(std::make_shared<CurlHttpClient>(*cache, timeouts));
}

}  // namespace duru::trader
