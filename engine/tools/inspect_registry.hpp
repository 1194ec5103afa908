// Subcommands of duru_inspect register themselves here, one source file each.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace duru::inspect {

using Command = std::function<int(const std::vector<std::string>& args)>;

inline std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> table;
  return table;
}

struct Registration {
  Registration(const char* name, Command fn) { commands().emplace(name, std::move(fn)); }
};

// Prints "error: " and the message on standard output and returns exit status 1.
int fail(const std::string& message);

// Reads a whole file; on failure prints the error and returns false.
bool read_file(const std::string& path, std::string& out);

}  // namespace duru::inspect

#define DURU_INSPECT_COMMAND(name, fn) \
  static const ::duru::inspect::Registration duru_inspect_registration_##fn(name, fn)
