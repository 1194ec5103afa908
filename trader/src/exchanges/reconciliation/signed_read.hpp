// The one kind of request reconciliation sends: a signed GET without body, and the query edits its paging
// needs.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// send_exchange_request with a signed GET of `path` and `query`; its errors unchanged.
Result<nlohmann::json> send_signed_read(const HardenedAdapter& adapter, AssetType asset_type,
                                        std::string path, QueryPairs query);

// Every pair named `key` removed, then (key, value) appended: the other pairs keep their order.
void replace_query_pair(QueryPairs& query, std::string_view key, std::string_view value);

// The member `name` of a venue payload when it is present and not null; nothing otherwise.
const nlohmann::json* find_present_member(const nlohmann::json& payload, std::string_view name);

}  // namespace duru::trader
