// Sets and tables of script names, searchable by any text view without building a string.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

namespace duru {

using NameSet = std::set<std::string, std::less<>>;

template <class T>
using NameMap = std::map<std::string, T, std::less<>>;

}  // namespace duru
