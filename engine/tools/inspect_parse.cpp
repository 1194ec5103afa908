// duru_inspect parse FILE: the whole parsed Program of a script file, or the parser's error.
#include <cstdio>

#include "syntax/dump.hpp"
#include "syntax/script_parser.hpp"
#include "inspect_registry.hpp"

namespace {

int parse_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return duru::inspect::fail("usage: duru_inspect parse FILE");
  std::string text;
  if (!duru::inspect::read_file(args[0], text)) return 1;
  auto program = duru::parse_script(text);
  if (!program) return duru::inspect::fail(program.error().to_string());
  std::fputs(duru::dump_program(*program).c_str(), stdout);
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("parse", parse_command);
