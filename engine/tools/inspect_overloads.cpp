// duru_inspect overloads FILE: the converged written qualifiers per (written call context, expression id) and
// of every method receiver, or the failure every lookup would report.
#include <cstdio>

#include "syntax/script_parser.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_context.hpp"
#include "inspect_registry.hpp"

namespace {

// Parses the script, resolves its overloads once and prints the two resulting maps through one
// shared printer, expressions before receivers. A failure is tested before either table, so
// standard output holds an error line or the tables, not both.
void print_table(const char* kind,
                 const std::map<duru::OverloadAnalysis::Key, std::optional<duru::Qualifier>>& table,
                 const std::set<duru::OverloadAnalysis::Key>& literals) {
  for (const auto& [key, qualifier] : table) {
    // The key pairs the written call context with the expression id. An empty qualifier prints as
    // "unknown", and " literal" follows when the same key is in the literal set.
    std::printf("%s %s %u: %s%s\n", kind, duru::written_call_context_text(key.first).c_str(), key.second,
                qualifier ? duru::qualifier_display_name(*qualifier) : "unknown",
                literals.count(key) ? " literal" : "");
  }
}

int overloads(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: duru_inspect overloads FILE\n");
    return 2;
  }
  std::string text;
  // read_file has already printed the error, so only the status is returned.
  if (!duru::inspect::read_file(args[0], text)) return 1;
  auto program = duru::parse_script(text);
  if (!program) return duru::inspect::fail(program.error().to_string());
  duru::OverloadAnalysis analysis = duru::resolve_overloads(*program);
  if (analysis.failure) return duru::inspect::fail(*analysis.failure);
  print_table("expression", analysis.written_qualifiers, analysis.literal_written);
  print_table("receiver", analysis.receiver_qualifiers, analysis.literal_receivers);
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("overloads", overloads);
