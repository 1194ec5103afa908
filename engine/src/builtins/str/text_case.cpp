// Case mapping through ICU's UTF-8 case mapper of the root locale.
#include "builtins/str/text_case.hpp"

#include <unicode/ucasemap.h>

#include <limits>
#include <memory>

namespace duru {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root-locale mapper ("" names the root locale, with no language rules), opened once; mapping reads it
// without changing it.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(opened);
  }();
  return map.get();
}

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

Result<std::string> map_case(std::string_view text, Mapper mapper) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3))
    return EngineError("text too long for case mapping");
  const UCaseMap* map = root_case_map();
  if (!map) return EngineError("case mapping is unavailable");
  const int32_t length = static_cast<int32_t>(text.size());
  // A full case mapping grows a text by at most three times; try the input's size first.
  std::string out(text.size(), '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = mapper(map, out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    needed = mapper(map, out.data(), needed, text.data(), length, &status);
  }
  if (U_FAILURE(status)) return EngineError(std::string("case mapping failed: ") + u_errorName(status));
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace

Result<std::string> upper_case_text(std::string_view text) {
  return map_case(text, ucasemap_utf8ToUpper);
}

Result<std::string> lower_case_text(std::string_view text) {
  return map_case(text, ucasemap_utf8ToLower);
}

}  // namespace duru
