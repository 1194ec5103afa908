// Unicode case mapping of UTF-8 texts, from the system's ICU library.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru {

// The Unicode default full case mappings, without locale rules: one-to-many mappings apply ("ß" upper-cases
// to "SS") and lower-casing applies the final-sigma rule. The result may have another length. The text must
// be valid UTF-8; a failure of the library is returned as an error.
Result<std::string> upper_case_text(std::string_view text);
Result<std::string> lower_case_text(std::string_view text);

}  // namespace duru
