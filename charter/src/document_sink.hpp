// Where a document's text goes when it leaves the charter in parts.
#pragma once

#include <functional>
#include <string_view>

namespace duru::charter {

// Takes the next part of a document, parts in order; false when it could not take it.
using DocumentSink = std::function<bool(std::string_view)>;

}  // namespace duru::charter
