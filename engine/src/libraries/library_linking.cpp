// Linking of offline libraries: verification, selection of what a library may contribute, checks and
// renaming, export clones, renumbering into the consumer's id space, and the final merge.
#include "libraries/library_linking.hpp"

#include <algorithm>
#include <utility>

#include "libraries/expr_id_remap.hpp"
#include "libraries/linked_names.hpp"
#include "syntax/script_parser.hpp"
#include "analysis/dynamic_requests.hpp"
#include "analysis/version_check.hpp"
#include "support/sha256.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// ["a", "b"] with a backslash before any double quote or backslash inside an entry.
std::string quoted_list(const std::vector<std::string>& items) {
  // Used in error messages; an empty list gives [].
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char ch : items[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += ']';
  return out;
}

// Gives Some(6) for version 6 and None when no version is present.
std::string optional_version_text(std::optional<std::uint8_t> version) {
  return version ? "Some(" + std::to_string(*version) + ")" : std::string("None");
}

// Accepts literals, names already in constants, math.e, math.pi, paths under color, and operators
// whose operands all qualify. After a = 2, the value -a * math.pi passes, while a call or an index
// does not, whatever its arguments.
bool is_constant_initializer(const Expression& e, const std::set<std::string>& constants) {
  switch (e.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
      return true;
    case ExprKind::Identifier:
      return constants.count(e.as<Identifier>().name) > 0;
    case ExprKind::Path: {
      const auto& s = e.as<Path>().segments;
      if (s.size() == 2 && s[0] == "math" && (s[1] == "e" || s[1] == "pi")) return true;
      return !s.empty() && s[0] == "color";
    }
    case ExprKind::Unary:
      return is_constant_initializer(*e.as<Unary>().operand, constants);
    case ExprKind::Binary:
    case ExprKind::Conditional:
      // Asks for an operand that is not constant and negates the answer, so every operand has to
      // qualify.
      return !any_chain_operand(e, [&](const Expression& operand) { return !is_constant_initializer(operand, constants); });
    default:
      return false;
  }
}

// Only a Duru v6 consumer can be dynamic; there the first named dynamic_requests argument decides.
Result<bool> read_consumer_dynamic_requests(const Program& program) {
  if (!program.version || *program.version != 6) return false;
  return read_dynamic_requests(program);
}

// The title of the library() call: the named title argument, else the first positional one.
const Expression* library_title(const Program& library) {
  for (const auto& arg : library.declaration_args) {
    if (arg.name && *arg.name == "title") return arg.value.get();
  }
  for (const auto& arg : library.declaration_args) {
    if (!arg.name) return arg.value.get();
  }
  return nullptr;
}

// Takes the second piece of the reference, so "pub/Bands/2" needs the title "Bands" exactly. A
// reference with fewer than two pieces, a missing title or a title that is not a plain string
// literal does not match.
bool title_matches_reference(const Program& library, const std::string& reference) {
  const Expression* title = library_title(library);
  if (!title || !title->is<StringLiteral>()) return false;
  SplitState split(reference, "/");
  std::string_view piece;
  if (!split_next(split, piece) || !split_next(split, piece)) return false;
  return title->as<StringLiteral>().value == piece;
}

// What a library contributes: its kept top-level declarations and the names they are linked under.
struct LibrarySelection {
  std::vector<Statement> kept;
  // Original name to linked name. A name that also ends up in non_const_globals keeps its entry
  // here, so lookups must test that set first.
  std::map<std::string, std::string> renames;
  std::map<std::string, std::string> method_renames;
  std::set<std::string> non_const_globals;
  std::set<std::string> mixed;  // function names with exported and private declarations
};

// Sorts the top-level statements in one pass in source order, so a constant can build only on
// constants declared above it. Names are collected on the way; the statements themselves are
// renamed later by check_library_statements.
Result<LibrarySelection> select_library_code(std::vector<Statement> statements, const std::string& reference,
                                             std::size_t number) {
  LibrarySelection sel;
  std::set<std::string> constants;
  std::map<std::string, std::pair<bool, bool>> overloads;  // name to (exported seen, private seen)
  auto record = [&](const std::string& name) { sel.renames[name] = linked_member_name(number, name); };
  for (auto& stmt : statements) {
    switch (stmt.kind()) {
      case StmtKind::Assign: {
        const auto& a = stmt.as<Assign>();
        // An assignment to a field declares no name and is not carried over.
        if (a.target.is_field_path() || a.target.segments.empty()) break;
        // Copied rather than referenced, because the statement that owns it may be moved into kept
        // below.
        const std::string name = a.target.segments.front();
        // With x = 1 followed by x := 2, the first is kept and the second puts x among the
        // non-constant globals, which removes the first again after the loop. Kept code that still
        // reads x is then refused by resolve_linked_name.
        if (!a.is_var && !a.is_varip && !a.reassign && is_constant_initializer(a.value, constants)) {
          constants.insert(name);
          record(name);
          sel.kept.push_back(std::move(stmt));
        } else {
          sel.non_const_globals.insert(name);
        }
        break;
      }
      case StmtKind::TupleAssign:
        // Names bound from a tuple count as non-constant whatever the value is.
        for (const auto& n : stmt.as<TupleAssign>().names) {
          if (n) sel.non_const_globals.insert(*n);
        }
        break;
      case StmtKind::EnumDecl:
        record(stmt.as<EnumDecl>().name);
        sel.kept.push_back(std::move(stmt));
        break;
      case StmtKind::TypeDecl:
        record(stmt.as<TypeDecl>().name);
        sel.kept.push_back(std::move(stmt));
        break;
      case StmtKind::FunctionDecl: {
        const auto& f = stmt.as<FunctionDecl>();
        auto& seen = overloads[f.name];
        (f.exported ? seen.first : seen.second) = true;
        // The requirement covers exported overloads; private ones may leave parameter types out.
        if (f.exported) {
          for (const auto& p : f.parameters) {
            if (!p.declared_type) {
              return EngineError("exported library function " + reference + "." + f.name +
                                 " requires typed parameters");
            }
          }
        }
        // A method is entered in both maps under the same linked name, so it can be called on a
        // receiver or as a plain function.
        if (f.is_method) sel.method_renames[f.name] = linked_member_name(number, f.name);
        // Overloads of one name share one linked name, which keeps calls inside the library
        // choosing among all of them.
        record(f.name);
        sel.kept.push_back(std::move(stmt));
        break;
      }
      default:
        // Top-level control flow and expression statements of a library never run in the consumer.
        break;
    }
  }
  // A global survives only when every top-level declaration of its name is a plain constant one.
  std::erase_if(sel.kept, [&](const Statement& s) {
    // Kept assignments were checked to have a target segment, so front() is valid here.
    const auto* a = s.get_if<Assign>();
    return a && !a->target.is_field_path() && sel.non_const_globals.count(a->target.segments.front());
  });
  // A name with both kinds of overload needs a second, export-only name, so that the consumer
  // cannot reach the private ones.
  for (const auto& [name, seen] : overloads) {
    if (seen.first && seen.second) sel.mixed.insert(name);
  }
  // A method name maps to a single linked name in method_renames, which leaves no room for a
  // separate export-only one.
  for (const auto& s : sel.kept) {
    const auto* f = s.get_if<FunctionDecl>();
    if (f && f->is_method && sel.mixed.count(f->name)) {
      return EngineError("unsupported mixed public/private method overloads of " + reference + "." + f->name);
    }
  }
  return sel;
}

// Copies of the exported overloads of mixed names, under their export-only names with fresh library ids;
// request records follow their calls onto the copies.
Result<std::vector<Statement>> clone_mixed_exports(const std::vector<Statement>& kept,
                                                   const LibrarySelection& sel, std::size_t number,
                                                   Program& library, const std::string& reference,
                                                   std::map<ExprId, LibraryRequest>& requests) {
  std::vector<Statement> clones;
  // The kept functions already carry linked names, because this runs after the check walk.
  // Removing the prefix made with an empty member name gives back the original name, which is how
  // mixed is keyed.
  const std::string prefix = linked_member_name(number, "");
  for (const auto& s : kept) {
    const auto* f = s.get_if<FunctionDecl>();
    if (!f || !f->exported || f->name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string member = f->name.substr(prefix.size());
    if (!sel.mixed.count(member)) continue;
    // The copy sits in a one-element list because the walk takes a list. The original stays in
    // kept for calls from inside the library.
    std::vector<Statement> copy{s};
    copy.front().as<FunctionDecl>().name = linked_export_name(number, member);
    // A new remap for each function keeps id_map limited to that copy. Source and destination sets
    // are the library's own, so the fresh ids are known to the library when link_library renumbers
    // everything later.
    ExprIdRemap remap;
    remap.counter = &library.next_expr_id;
    remap.float_ids = &library.float_literal_ids;
    remap.color_ids = &library.color_literal_ids;
    remap.source_float_ids = &library.float_literal_ids;
    remap.source_color_ids = &library.color_literal_ids;
    remap.library_reference = reference;
    remap.export_name = member;
    DURU_TRY(export_clone_walk_statements(copy, remap));
    // The consumer calls the copy, so its request calls need entries of their own; those of the
    // original stay as well.
    for (const auto& [old_id, new_id] : remap.id_map) {
      auto found = requests.find(old_id);
      if (found != requests.end()) {
        LibraryRequest record = found->second;
        requests.insert_or_assign(new_id, std::move(record));
      }
    }
    clones.push_back(std::move(copy.front()));
  }
  return clones;
}

}  // namespace

Result<LibraryExports> link_library(LibraryLinkState& state, const std::string& reference,
                                    std::optional<std::uint8_t> consumer_version) {
  // A library imported along several paths is linked once, and later importers get the same linked
  // names.
  if (auto memo = state.memo.find(reference); memo != state.memo.end()) return memo->second;
  // A library is on the stack from before its imports are linked until it is finished. If A
  // imports B and B imports A, the second visit to A finds the stack [A, B] and stops.
  if (std::find(state.stack.begin(), state.stack.end(), reference) != state.stack.end()) {
    return EngineError("cyclic offline library dependency: " + quoted_list(state.stack) + " -> " + reference);
  }
  if (state.stack.size() >= kMaxLibraryImportDepth) {
    return EngineError("library imports nested more than " + std::to_string(kMaxLibraryImportDepth) +
                       " deep: " + reference);
  }
  auto entry = state.library_map->find(reference);
  if (entry == state.library_map->end()) {
    return EngineError("unresolved library " + reference +
                       "; provide its exact original version in the offline library map");
  }
  const LibrarySource& source = entry->second;
  // The hash is compared before parsing, so the parser sees only the text that the map vouches
  // for.
  if (sha256_hex(source.source) != source.sha256) return EngineError("library SHA256 mismatch: " + reference);

  auto parsed = parse_script(source.source);
  if (!parsed) return std::move(parsed).error().with_context("parse original library " + reference);
  Program library = std::move(parsed).value();
  if (!library.is_library) return EngineError(reference + " does not contain a library() declaration");
  if (!library.version || *library.version < 5)
    return EngineError("libraries require Duru v5 or later: " + reference);
  const std::uint8_t version = *library.version;
  // The version compared is that of the direct importer, which for a nested import is another
  // library. Equal versions pass, and so does a version 5 library in a version 6 importer, but not
  // the reverse.
  const bool compatible =
      consumer_version && (*consumer_version == version || (*consumer_version == 6 && version == 5));
  if (!compatible) {
    return EngineError("unsupported cross-Duru-version library execution: " + reference + " is " +
                       optional_version_text(library.version) + ", consumer is " +
                       optional_version_text(consumer_version) + "; no version conversion was performed");
  }
  if (auto status = check_version_availability(library); !status) {
    return std::move(status).error().with_context("Duru API availability in exact original library " +
                                                  reference + " (source SHA256 " + source.sha256 + ")");
  }
  if (!title_matches_reference(library, reference)) {
    return EngineError("library declaration title does not match exact reference " + reference);
  }
  if (library.exported_names.empty()) return EngineError("library " + reference + " has no exports");

  // Popped only at the successful end. The error returns below leave the entry in place, which is
  // fine because link_libraries gives up on the first error and drops the state.
  state.stack.push_back(reference);
  // Taken before the imports are linked, so nested libraries get other, higher numbers and their
  // linked names stay apart from this one's.
  const std::size_t number = state.library_count++;

  std::map<std::string, LibraryExports> aliases;
  // The recursion appends the code of each dependency to linked_statements before this library's
  // own, so dependencies come first in the merged program.
  for (const auto& imp : library.imports) {
    DURU_TRY_ASSIGN(LibraryExports exports, link_library(state, imp.reference, version));
    aliases[imp.alias] = std::move(exports);
  }

  DURU_TRY_ASSIGN(LibrarySelection sel,
                  select_library_code(std::move(library.statements), reference, number));
  // The vector was moved from, and clearing it gives it a definite state.
  library.statements.clear();

  LibraryExports exports;
  for (const auto& name : library.exported_names) {
    auto renamed = sel.renames.find(name);
    if (renamed == sel.renames.end())
      return EngineError("missing exported declaration " + reference + "." + name);
    // For a mixed name the importer is given the name of the export clone, which
    // clone_mixed_exports creates further down.
    exports[name] = sel.mixed.count(name) ? linked_export_name(number, name) : renamed->second;
  }

  DURU_TRY_ASSIGN(bool library_dynamic, read_dynamic_requests(library));

  LibraryCheckContext context;
  // The set of float literal ids is copied here, before the clones add theirs to the library's
  // set.
  context.library = LibraryCheckRecord{
      reference, source.sha256, library.float_literal_ids, library_dynamic, state.consumer_dynamic_requests,
      version};
  // Copied, not moved, because sel is still passed on to clone_mixed_exports.
  context.renames = sel.renames;
  context.method_renames = sel.method_renames;
  context.aliases = std::move(aliases);
  context.non_const_globals = sel.non_const_globals;
  // These are the names of the program at the root even for a nested library, since all code ends
  // up in that one program.
  context.consumer_globals = state.consumer_globals;
  context.consumer_methods = state.consumer_methods;
  context.library_mode = true;
  std::vector<Statement> kept = std::move(sel.kept);
  // Starts at top level with an empty scope: the library's globals are to be found through
  // renames, not as locals.
  if (auto status = check_library_statements(context, kept, NameScope{}, true); !status) {
    return std::move(status).error().with_context("link original library " + reference);
  }

  // Has to follow the check walk, which sets the linked names and records the requests, and
  // precede the renumbering below, which must cover the clones too.
  DURU_TRY_ASSIGN(std::vector<Statement> clones,
                  clone_mixed_exports(kept, sel, number, library, reference, context.requests));
  for (auto& c : clones) kept.push_back(std::move(c));

  // This second remap draws from the consumer's counter and writes to the consumer's sets, while
  // literal ids are looked up in the library's sets.
  ExprIdRemap remap;
  remap.counter = &state.next_expr_id;
  remap.float_ids = &state.float_literal_ids;
  remap.color_ids = &state.color_literal_ids;
  remap.versions = &state.library_expression_versions;
  remap.source_float_ids = &library.float_literal_ids;
  remap.source_color_ids = &library.color_literal_ids;
  remap.library_version = version;
  remap.library_reference = reference;
  DURU_TRY(library_link_walk_statements(kept, remap));

  // The records are still keyed by library ids. id_map translates each key to the id its call
  // received in the merged program; a key without a mapping, or a new id already taken, is an
  // error.
  for (auto& [old_id, record] : context.requests) {
    auto mapped = remap.id_map.find(old_id);
    if (mapped == remap.id_map.end()) return EngineError("missing linked library request ID");
    if (!state.library_requests.emplace(mapped->second, std::move(record)).second) {
      return EngineError("duplicate linked library request ID");
    }
  }

  for (auto& s : kept) state.linked_statements.push_back(std::move(s));
  state.stack.pop_back();
  // Stored only once linking is complete. A library still in progress is therefore caught by the
  // stack test and not answered from the memo.
  state.memo[reference] = exports;
  return exports;
}

// Links every import, then resolves the consumer's alias references and joins all code into one
// program. The consumer's names must be gathered first, since each library is checked against
// them.
Result<Program> link_libraries(Program program, const OfflineLibraryMap& library_map) {
  LibraryLinkState state;
  // Only names declared at top level count; locals inside the consumer's functions cannot capture
  // library code.
  for (const auto& s : program.statements) {
    if (const auto* a = s.get_if<Assign>()) {
      if (!a->target.is_field_path() && !a->target.segments.empty())
        state.consumer_globals.insert(a->target.segments.front());
    } else if (const auto* t = s.get_if<TupleAssign>()) {
      for (const auto& n : t->names) {
        if (n) state.consumer_globals.insert(*n);
      }
    } else if (const auto* e = s.get_if<EnumDecl>()) {
      state.consumer_globals.insert(e->name);
    } else if (const auto* d = s.get_if<TypeDecl>()) {
      state.consumer_globals.insert(d->name);
    } else if (const auto* f = s.get_if<FunctionDecl>()) {
      state.consumer_globals.insert(f->name);
      if (f->is_method) state.consumer_methods.insert(f->name);
    }
  }
  DURU_TRY_ASSIGN(state.consumer_dynamic_requests, read_consumer_dynamic_requests(program));
  state.library_map = &library_map;
  // Continuing from the consumer's counter keeps the ids given to library code apart from those
  // already in the program.
  state.next_expr_id = program.next_expr_id;

  std::map<std::string, LibraryExports> aliases;
  for (const auto& imp : program.imports) {
    auto exports = link_library(state, imp.reference, program.version);
    if (!exports) {
      return std::move(exports).error().with_context("import " + imp.reference + " at line " +
                                                     std::to_string(imp.line_number));
    }
    aliases[imp.alias] = std::move(exports).value();
  }

  std::vector<std::string> unused;
  // The memo also holds libraries reached through other libraries, so a nested dependency counts
  // as used. An entry that no import reaches is refused.
  for (const auto& [reference, source] : library_map) {
    if (!state.memo.count(reference)) unused.push_back(reference);
  }
  if (!unused.empty()) return EngineError("unused offline library mappings: " + quoted_list(unused));

  // Library mode stays off and apart from the aliases the maps are empty, so this walk replaces
  // references through an alias and leaves the consumer's own names as they are.
  LibraryCheckContext consumer;
  consumer.aliases = std::move(aliases);
  for (auto& arg : program.declaration_args)
    DURU_TRY(check_library_expression(consumer, *arg.value, NameScope{}));
  DURU_TRY(check_library_statements(consumer, program.statements, NameScope{}, true));

  // Library code goes in front of the consumer's statements, so linked declarations come before
  // the code that uses them.
  for (auto& s : program.statements) state.linked_statements.push_back(std::move(s));
  program.statements = std::move(state.linked_statements);
  program.float_literal_ids.insert(state.float_literal_ids.begin(), state.float_literal_ids.end());
  program.color_literal_ids.insert(state.color_literal_ids.begin(), state.color_literal_ids.end());
  // The counter has moved past all linked code, so later ids do not repeat one given out here.
  program.next_expr_id = state.next_expr_id;
  // Every alias reference has been replaced by a linked name, so the imports have nothing left to
  // resolve.
  program.imports.clear();
  program.library_requests.merge(state.library_requests);
  program.library_expression_versions.merge(state.library_expression_versions);
  return program;
}

}  // namespace duru
