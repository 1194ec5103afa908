// Row lists of account answers.
#include "exchanges/accounts/account_lists.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "common/json_members.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

// Tests for absence before passing the member to require_result_list, which sees just a value and
// could not say which list was missing; the caller's message can.
Result<std::vector<nlohmann::json>> require_list_member(const nlohmann::json& record, std::string_view name,
                                                        std::string_view missing_message) {
  const nlohmann::json* member = find_member(record, name);
  if (member == nullptr) return EngineError(std::string(missing_message));
  return require_result_list(*member);
}

}  // namespace duru::trader
