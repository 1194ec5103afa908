// Setting a frame's local names.
#include "interpreter/local_names.hpp"

namespace duru {

void LocalNames::set(NameId local, NameId scoped) {
  for (auto& [l, s] : entries_) {
    if (l == local) {
      s = scoped;
      return;
    }
  }
  entries_.emplace_back(local, scoped);
}

}  // namespace duru
