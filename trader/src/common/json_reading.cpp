// Depth-checked JSON reading.
#include "common/json_reading.hpp"

#include <nlohmann/json.hpp>

namespace duru::trader {

namespace {

// The deepest nesting of brackets outside strings. Linear and tolerant of malformed text: the reader reports
// what is wrong with it afterwards.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Status check_json_nesting(std::string_view text) {
  if (nesting_depth(text) > kMaxJsonDepth) {
    return EngineError("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  return Status();
}

Result<nlohmann::json> read_json_text(std::string_view text) {
  DURU_TRY(check_json_nesting(text));
  // The reader's exceptions stay inside this function: a syntax error becomes the error value.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return EngineError(e.what());
  }
}

}  // namespace duru::trader
