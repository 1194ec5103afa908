// Writing the printed form of a wire record.
#include "wire/field_json.hpp"

#include <ostream>

#include "common/canonical_json.hpp"

namespace duru::trader {

std::ostream& write_print_form(std::ostream& out, const nlohmann::json& form) { return out << canonical_json(form); }

}  // namespace duru::trader
