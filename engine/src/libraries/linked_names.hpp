// Linked names of library members ("$library" N "$" name) and how the interpreter reads them back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace duru {

// "$library" + N + "$" + member: the name of a member of library number N in the linked Program.
std::string linked_member_name(std::size_t library_number, std::string_view member);

// "$library" + N + "$export$" + member: the export-only copy of a function with private overloads too.
std::string linked_export_name(std::size_t library_number, std::string_view member);

// The member part of a linked name (export$ and the name for an export copy); other texts unchanged.
std::string strip_library_prefix(std::string_view text);

// The linked name of `member` in the same library as the linked name `text`; nothing when `text` is not
// a linked name or the member is empty.
std::optional<std::string> library_sibling_name(std::string_view text, std::string_view member);

}  // namespace duru
