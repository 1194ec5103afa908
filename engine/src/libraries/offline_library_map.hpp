// Exact library sources by their author/name/version reference, each with its SHA-256.
#pragma once

#include <map>
#include <string>

namespace duru {

struct LibrarySource {
  std::string source;
  std::string sha256;  // lower-case hexadecimal SHA-256 of `source`
};

// Ordered by the bytes of the reference, so that every list made from it comes out in one order.
using OfflineLibraryMap = std::map<std::string, LibrarySource>;

}  // namespace duru
