// The local names of one call frame: each local's plain name and the scoped name its values are stored under.
#pragma once

#include <utility>
#include <vector>

#include "interpreter/name_table.hpp"

namespace duru {

// Local name -> scoped name ("__user_call_<frame>_<local>") of one call frame. Functions have few locals, so
// a flat list beats hashing.
class LocalNames {
 public:
  NameId find(NameId local) const {
    for (const auto& [l, s] : entries_)
      if (l == local) return s;
    return kNoName;
  }
  void set(NameId local, NameId scoped);
  const std::vector<std::pair<NameId, NameId>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<NameId, NameId>> entries_;
};

}  // namespace duru
