// A JSON value as the runtime-options reader needs it. Numbers keep the text they were written with, because
// whether a number was written as an integer decides what it may stand for (an input call id, a colour byte,
// an integer input that must stay exact). An object that names a member twice is refused: a document in which
// one "source_sha256" or input could silently override another is not taken at its word.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace duru::charter {

// The deepest nesting of arrays and objects any JSON document the charter reads may have.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The message of a document nested deeper than kMaxJsonDepth.
std::string json_too_deep_message();

// The JSON reader's message for a syntax error, whose last part quotes the text read: escaped and, past a few
// hundred characters, cut like any quoted input (the reader's own words always fit).
std::string json_reader_message(const char* what);

struct OptionsJson {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  bool integer_written = false;  // a number written without fraction or exponent
  std::string text;              // a string's content, or a number as written
  std::vector<OptionsJson> items;
  std::map<std::string, OptionsJson> members;  // in ascending byte order of the names

  bool is(Kind k) const { return kind == k; }
  const OptionsJson* member(const std::string& name) const;
};

// One JSON value from `text`; a syntax error, a repeated member name or nesting deeper than 64 levels is an
// error with the reader's message.
Result<OptionsJson> parse_options_json(std::string_view text);

}  // namespace duru::charter
