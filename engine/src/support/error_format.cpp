// Filling message templates.
#include "support/error_format.hpp"

#include <string>

namespace duru {

// Fills the template in one pass, going by position alone: the text between braces is not looked
// at, and inserted arguments are not searched for placeholders.
EngineError error_from_format(std::string_view message_template,
                              std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  std::size_t i = 0;
  while (i < message_template.size()) {
    std::size_t open = message_template.find('{', i);
    // With no opening brace, close becomes npos too, so one test covers either brace missing.
    std::size_t close = open == std::string_view::npos ? open : message_template.find('}', open);
    if (close == std::string_view::npos || next == args.end()) {
      out.append(message_template.substr(i));
      break;
    }
    out.append(message_template.substr(i, open - i));
    out.append(*next++);
    i = close + 1;
  }
  return EngineError(std::move(out));
}

}  // namespace duru
