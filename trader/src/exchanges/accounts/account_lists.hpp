// Finding the lists of rows inside account answers, where a missing list and a list of the wrong kind are
// different faults with different messages.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace duru::trader {

// The elements of the member `name` of a venue record. Missing (or the record is no object): the caller's
// `missing_message`; present but not a list, null included: "missing exchange result list".
Result<std::vector<nlohmann::json>> require_list_member(const nlohmann::json& record, std::string_view name,
                                                        std::string_view missing_message);

}  // namespace duru::trader
