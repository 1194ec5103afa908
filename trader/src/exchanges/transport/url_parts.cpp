// URL checks over libcurl's URL API, so the URL is read exactly as the client will read it.
#include "exchanges/transport/url_parts.hpp"

#include <memory>

#include <curl/curl.h>

namespace duru::trader {

namespace {

// Runs a URL through libcurl's parser and gives back either the parser's own error text or the
// host it found. Both public functions start from parse, which returns the handle with its result
// code, and the handle is freed when that value leaves scope.
struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Parsed {
  std::unique_ptr<CURLU, UrlFree> handle;
  CURLUcode code = CURLUE_OK;
};

Parsed parse(std::string_view text) {
  Parsed parsed{std::unique_ptr<CURLU, UrlFree>(curl_url())};
  if (!parsed.handle) {
    parsed.code = CURLUE_OUT_OF_MEMORY;
    return parsed;
  }
  // curl_url_set needs a null-terminated string, which a string_view does not promise.
  const std::string owned(text);
  // With no flags set, a text without a scheme fails instead of getting a guessed one.
  parsed.code = curl_url_set(parsed.handle.get(), CURLUPART_URL, owned.c_str(), 0);
  return parsed;
}

EngineError parser_error(CURLUcode code) { return EngineError(curl_url_strerror(code)); }

}  // namespace

Status check_url(std::string_view url) {
  const Parsed parsed = parse(url);
  if (parsed.code != CURLUE_OK) return parser_error(parsed.code);
  return {};
}

Result<std::string> url_host(std::string_view url) {
  const Parsed parsed = parse(url);
  if (parsed.code != CURLUE_OK) return parser_error(parsed.code);
  char* host = nullptr;
  const CURLUcode code = curl_url_get(parsed.handle.get(), CURLUPART_HOST, &host, 0);
  // curl_free accepts null, so one branch serves both an absent and an empty host.
  if (code == CURLUE_NO_HOST || (code == CURLUE_OK && (host == nullptr || *host == '\0'))) {
    curl_free(host);
    return EngineError("missing fixed exchange host");
  }
  if (code != CURLUE_OK) return parser_error(code);
  std::string out(host);
  curl_free(host);
  return out;
}

}  // namespace duru::trader
