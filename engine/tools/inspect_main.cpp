// duru_inspect: a test-only tool that prints what the engine sees, one subcommand per view.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "inspect_registry.hpp"

// Dispatches on the first argument through a table that static registrations fill before main
// runs. A missing or unknown command exits with 2; otherwise the command's own status is passed
// on, or 1 when memory runs out.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: duru_inspect COMMAND ARGS...\ncommands:");
    for (const auto& [name, fn] : duru::inspect::commands()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  auto& cmds = duru::inspect::commands();
  auto it = cmds.find(argv[1]);
  if (it == cmds.end()) {
    std::fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
  }
  try {
    // argc is at least 2 here, so with no further arguments the range is just empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second(args);
  } catch (const std::bad_alloc&) {
    return duru::inspect::fail(std::string("out of memory while running ") + argv[1]);
  }
}
