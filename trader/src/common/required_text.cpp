// Required text members.
#include "common/required_text.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"

namespace duru::trader {

// Looks the key up and copies the text out only after the pointer, the kind and the emptiness have
// been tested in that order, because get_ref needs a string member.
Result<std::string> require_text_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = find_member(object, key);
  if (member == nullptr || !member->is_string() || member->get_ref<const std::string&>().empty()) {
    return EngineError(std::string(key) + " is required");
  }
  return member->get<std::string>();
}

}  // namespace duru::trader
