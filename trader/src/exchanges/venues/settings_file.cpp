// Settings files: the path from the environment and the JSON document it holds.
#include "exchanges/venues/settings_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"
#include "common/utf8_check.hpp"

namespace duru::trader {

Result<std::optional<std::string>> settings_file_path(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::optional<std::string>();
  DURU_TRY(check_utf8(value, variable));
  return std::optional<std::string>(value);
}

Result<nlohmann::json> read_settings_file(const std::string& path) {
  // Binary mode hands the JSON reader the bytes as stored, without newline translation.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets the fail bit on the output stream, not on the input, so it does not count
  // as unreadable here and goes on to the JSON reader as empty text.
  if (in) text << in.rdbuf();
  if (!in || in.bad()) return EngineError("cannot read " + path);
  Result<nlohmann::json> document = read_json_text(text.str());
  if (!document) return std::move(document).error().with_context(path);
  return document;
}

}  // namespace duru::trader
