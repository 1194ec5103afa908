// duru_inspect scan FILE: the program scan that requested evaluation consults.
#include <cstdio>

#include "syntax/script_parser.hpp"
#include "analysis/program_scan.hpp"
#include "inspect_registry.hpp"

namespace {

// Parses a script, scans it once and prints the parts of the scan as labelled sections in a fixed
// order. Expressions are shown by id, as #N, not as source text. An empty section still prints its
// label.
void print_names(const char* field, const duru::NameSet& names) {
  std::printf("%s:", field);
  for (const std::string& name : names) std::printf(" %s", name.c_str());
  std::printf("\n");
}

int scan_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return duru::inspect::fail("usage: scan FILE");
  std::string text;
  if (!duru::inspect::read_file(args[0], text)) return 1;
  auto program = duru::parse_script(text);
  if (!program) return duru::inspect::fail(program.error().to_string());
  const duru::ProgramScan scan = duru::scan_program(*program);

  std::printf("unique_declarations:\n");
  for (const auto& [name, declaration] : scan.unique_declarations) {
    std::printf("  %s: #%u", name.c_str(), declaration.value.id);
    // The test is for presence, not for a nonzero value, so element 0 is printed too.
    if (declaration.tuple_index) std::printf(" element %zu", *declaration.tuple_index);
    std::printf("\n");
  }
  print_names("declared_names", scan.declared_names);
  std::printf("assigned_values:\n");
  for (const auto& [name, values] : scan.assigned_values) {
    std::printf("  %s:", name.c_str());
    // All values recorded for a name share its line: ids 4 and 9 print as " #4 #9".
    for (const duru::Expression& value : values) std::printf(" #%u", value.id);
    std::printf("\n");
  }
  std::printf("functions:\n");
  for (const auto& [name, declarations] : scan.functions) {
    std::printf("  %s:", name.c_str());
    // Declarations that share a name also share a line. A method with parameters a and b prints as
    // " method (a, b)", a plain function as " (a, b)".
    for (const duru::FunctionDecl& decl : declarations) {
      std::printf(" %s(", decl.is_method ? "method " : "");
      for (std::size_t i = 0; i < decl.parameters.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", decl.parameters[i].name.c_str());
      }
      std::printf(")");
    }
    std::printf("\n");
  }
  print_names("static_names", scan.static_names);
  print_names("source_input_names", scan.source_input_names);
  std::printf("mutates_collections: %s\n", scan.mutates_collections ? "true" : "false");
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("scan", scan_command);
