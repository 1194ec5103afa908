// Signed reads and query edits.
#include "exchanges/reconciliation/signed_read.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "exchanges/transport/send_exchange_request.hpp"

namespace duru::trader {

Result<nlohmann::json> send_signed_read(const HardenedAdapter& adapter, AssetType asset_type,
                                        std::string path, QueryPairs query) {
  VenueCall call;
  call.asset_type = asset_type;
  call.method = "GET";
  call.path = std::move(path);
  call.query = std::move(query);
  call.signed_call = true;
  return send_exchange_request(adapter, call);
}

void replace_query_pair(QueryPairs& query, std::string_view key, std::string_view value) {
  // Removing first means the query ends with exactly one pair for the key, even if it held several
  // before. The new pair moves to the end.
  std::erase_if(query, [&](const auto& pair) { return pair.first == key; });
  push_query_pair(query, key, value);
}

const nlohmann::json* find_present_member(const nlohmann::json& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(name);
  // A JSON null is treated like a missing member. The pointer refers into payload, so it is valid
  // only while that object lives and is not modified.
  return found == payload.end() || found->is_null() ? nullptr : &*found;
}

}  // namespace duru::trader
