// duru_inspect link FILE MAP: the script linked with the libraries of a JSON offline library map.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "libraries/library_linking.hpp"
#include "syntax/dump.hpp"
#include "syntax/script_parser.hpp"
#include "inspect_registry.hpp"

namespace {

// MAP is {"author/name/version": {"source": text, "sha256": hex}, ...}.
bool read_library_map(const std::string& text, duru::OfflineLibraryMap& out, std::string& error) {
  // With exceptions switched off, malformed text comes back as a discarded value, which the next
  // test catches together with arrays and plain values.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "library map must be a JSON object";
    return false;
  }
  for (const auto& [reference, entry] : json.items()) {
    // The order matters: the entry must be an object holding both keys before operator[] looks
    // them up and their types are tested.
    if (!entry.is_object() || !entry.contains("source") || !entry.contains("sha256") ||
        !entry["source"].is_string() || !entry["sha256"].is_string()) {
      // Entries accepted before this one stay in out, so a caller must not use the map after a
      // false return.
      error = "library map entry " + reference + " needs the texts source and sha256";
      return false;
    }
    out[reference] =
        duru::LibrarySource{entry["source"].get<std::string>(), entry["sha256"].get<std::string>()};
  }
  return true;
}

// The map is checked before the script is parsed, so when both are bad the map's error is the one
// reported.
int link_command(const std::vector<std::string>& args) {
  if (args.size() != 2) return duru::inspect::fail("usage: link FILE MAP");
  std::string source, map_text;
  if (!duru::inspect::read_file(args[0], source) || !duru::inspect::read_file(args[1], map_text)) return 1;
  duru::OfflineLibraryMap library_map;
  std::string error;
  if (!read_library_map(map_text, library_map, error)) return duru::inspect::fail(error);
  auto program = duru::parse_script(source);
  if (!program) return duru::inspect::fail(program.error().to_string());
  // The parsed program is moved into the linker and must not be used afterwards; the dump below
  // works on the linked result.
  auto linked = duru::link_libraries(std::move(program).value(), library_map);
  if (!linked) return duru::inspect::fail(linked.error().to_string());
  std::fputs(duru::dump_program(*linked).c_str(), stdout);
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("link", link_command);
