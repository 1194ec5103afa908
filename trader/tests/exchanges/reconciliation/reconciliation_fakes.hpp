// An adapter of one venue on a recording HTTP client, for the reconciliation lookups: scripted answers in,
// the request targets (path and query, without Binance's signing pairs) out.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/exchange_test_support.hpp"

namespace duru::trader::testing {

struct VenueReader {
  explicit VenueReader(Exchange exchange)
      : client(std::make_shared<RecordingHttpClient>()),
        adapter(make_test_adapter(exchange, false, ApiCredentials("key", "secret", "phrase"), client)) {}

  void answer(const nlohmann::json& body, std::uint16_t status = 200) const {
    client->answer(status, body.dump());
  }

  // "/path?k=v&..." of every request sent, in order, without Binance's signing pairs.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const ExchangeHttpRequest& request : client->sent()) {
      const std::size_t path = request.url.find('/', request.url.find("://") + 3);
      std::string target = request.url.substr(path);
      for (const char* signing : {"&timestamp=", "&recvWindow=", "&signature="}) {
        const std::size_t at = target.find(signing);
        if (at == std::string::npos) continue;
        const std::size_t end = target.find('&', at + 1);
        target.erase(at, end == std::string::npos ? std::string::npos : end - at);
      }
      // A request without query pairs of its own carries the signing pairs alone.
      const std::size_t alone = target.find("?timestamp=");
      if (alone != std::string::npos && target.find('&', alone) == std::string::npos) target.erase(alone);
      out.push_back(target);
    }
    return out;
  }

  std::shared_ptr<RecordingHttpClient> client;
  HardenedAdapter adapter;
};

}  // namespace duru::trader::testing
