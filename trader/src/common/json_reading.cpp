// Depth-checked JSON reading.
#include "common/json_reading.hpp"

#include <nlohmann/json.hpp>

namespace duru::trader {

namespace {

struct TextShape {
  int deepest = 0;          // the deepest nesting of brackets
  std::size_t marks = 0;    // brackets, braces and commas
};

// The shape of the text outside strings. Linear and tolerant of malformed text: the reader reports what is wrong
// with it afterwards.
TextShape text_shape(std::string_view text) {
  TextShape shape;
  int depth = 0;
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
      shape.deepest = std::max(shape.deepest, ++depth);
      ++shape.marks;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',') {
      ++shape.marks;
    }
  }
  return shape;
}

}  // namespace

Status check_json_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return EngineError("JSON text holds a NUL byte");
  if (text_shape(text).deepest > kMaxJsonDepth) {
    return EngineError("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  return Status();
}

std::size_t json_structure_marks(std::string_view text) { return text_shape(text).marks; }

Result<nlohmann::json> read_json_text(std::string_view text) {
  DURU_TRY(check_json_text(text));
  // The reader's exceptions stay inside this function: a syntax error becomes the error value.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return EngineError(e.what());
  }
}

}  // namespace duru::trader
