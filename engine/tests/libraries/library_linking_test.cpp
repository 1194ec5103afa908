// Library linking over a fixture set of consumers and libraries, in code and through duru_inspect link.
//
// Each directory under fixtures/libraries holds consumer.duru, the library sources, libraries.txt (one
// "reference file [sha256]" per line; the digest is computed when absent, "upper" writes it in upper case)
// and expected.txt, the linked Program's dump or "error: " and the message.
#include "libraries/library_linking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "syntax/dump.hpp"
#include "syntax/script_parser.hpp"
#include "analysis/version_check.hpp"
#include "support/sha256.hpp"

namespace duru {
namespace {

namespace fs = std::filesystem;

// Library sources are read from fixture directories or built from strings, linked into a consumer,
// and judged by the dumped program or the error text. The fixture cases go through the linker in
// the process and through the duru_inspect command, and both have to match the same expected text.
// Further tests look inside the linked program for fresh ids, versions and literal facts, and at
// the limits on ids and import depth. The last tests give the command malformed library maps.
// Files are read as bytes, since the digests are computed over exact contents.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path fixtures() {
  return fs::path(DURU_FIXTURES_DIR) / "libraries";
}

// Reads one library per line, as a reference, a file name in the same directory and an optional
// digest word.
OfflineLibraryMap read_map(const fs::path& dir) {
  OfflineLibraryMap map;
  std::istringstream lines(read_text(dir / "libraries.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string reference, file, digest;
    // A blank line or one without a file name is skipped.
    if (!(words >> reference >> file)) continue;
    // A missing third word leaves the digest empty, and the computed one then stays.
    words >> digest;
    LibrarySource entry{read_text(dir / file), ""};
    entry.sha256 = sha256_hex(entry.source);
    if (digest == "upper") {
      // The characters are taken as unsigned, which toupper requires of values outside the basic
      // range.
      std::transform(entry.sha256.begin(), entry.sha256.end(), entry.sha256.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    } else if (!digest.empty()) {
      // Any other word is stored as it stands, so a fixture can give a digest that does not match
      // its source.
      entry.sha256 = digest;
    }
    // If a reference is repeated, the later line wins.
    map[reference] = std::move(entry);
  }
  return map;
}

// Parse and link errors take the same form, with a closing line break, so the text can be compared
// with expected.txt and with the command's output.
std::string link_text(const std::string& source, const OfflineLibraryMap& map) {
  auto program = parse_script(source);
  if (!program) return "error: " + program.error().to_string() + "\n";
  auto linked = link_libraries(std::move(program).value(), map);
  if (!linked) return "error: " + linked.error().to_string() + "\n";
  return dump_program(*linked);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  // As unsigned values, bytes from 128 up are not mistaken for control characters below 0x20.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // The escape is six characters and a terminating zero, which fits into eight.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Writes the map as JSON to a temporary file, runs the link command on it and returns what the
// command prints.
std::string run_inspect_link(const fs::path& consumer, const OfflineLibraryMap& map,
                             const std::string& name) {
  // The case name and the process id keep test processes running at the same time from sharing a
  // file.
  const fs::path map_path =
      fs::temp_directory_path() / ("duru_link_map_" + name + "_" + std::to_string(getpid()) + ".json");
  {
    // The stream lives in its own block, so it is flushed and closed before the command opens the
    // file.
    std::ofstream out(map_path, std::ios::binary);
    out << "{";
    bool first = true;
    for (const auto& [reference, entry] : map) {
      out << (first ? "" : ",") << json_string(reference) << ": {\"source\": " << json_string(entry.source)
          << ", \"sha256\": " << json_string(entry.sha256) << "}";
      first = false;
    }
    out << "}";
  }
  const std::string command =
      std::string(DURU_INSPECT_PATH) + " link '" + consumer.string() + "' '" + map_path.string() + "'";
  std::string output;
  // If the command cannot be started the output stays empty, and the comparison in the caller
  // fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    // Reads until fread returns nothing, so output longer than the buffer is gathered in pieces.
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    pclose(pipe);
  }
  fs::remove(map_path);
  return output;
}

std::vector<fs::path> cases() {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(fixtures())) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  // Directory iteration has no fixed order, and sorting makes the cases run the same way each
  // time.
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

TEST(LibraryLinkingTest, FixtureCases) {
  const auto dirs = cases();
  // Without this a missing or empty set of fixtures would pass with nothing checked.
  ASSERT_FALSE(dirs.empty());
  for (const auto& dir : dirs) {
    // Failures in this round are reported with the directory's name.
    SCOPED_TRACE(dir.filename().string());
    const OfflineLibraryMap map = read_map(dir);
    const std::string got = link_text(read_text(dir / "consumer.duru"), map);
    // A new fixture fails once and leaves its result beside it under another name, so the output
    // has to be accepted by hand before it counts as expected.
    if (!fs::exists(dir / "expected.txt")) {
      std::ofstream(dir / "expected.txt.new", std::ios::binary) << got;
      ADD_FAILURE() << "no expected.txt; wrote expected.txt.new";
      continue;
    }
    const std::string expected = read_text(dir / "expected.txt");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(run_inspect_link(dir / "consumer.duru", map, dir.filename().string()), expected);
  }
}

}  // namespace
}  // namespace duru

namespace duru {
namespace {

OfflineLibraryMap map_of(std::vector<std::pair<std::string, std::string>> libraries) {
  OfflineLibraryMap map;
  for (auto& [reference, source] : libraries) {
    // The digest is taken before the source is moved into the entry, as the text is gone from the
    // pair afterwards.
    std::string digest = sha256_hex(source);
    map[reference] = LibrarySource{std::move(source), std::move(digest)};
  }
  return map;
}

// Parses and links in one step. A next_expr_id other than zero replaces the parser's counter,
// which brings the end of the id space within reach, and zero keeps it.
Result<Program> link_source(const std::string& consumer, const OfflineLibraryMap& map,
                            std::uint32_t next_expr_id = 0) {
  auto program = parse_script(consumer);
  if (!program) return std::move(program).error();
  if (next_expr_id) program->next_expr_id = next_expr_id;
  return link_libraries(std::move(program).value(), map);
}

std::string error_of(const Result<Program>& r) {
  return r ? "linked" : r.error().to_string();
}

// Declared ahead because the statement overload below calls it.
void collect_ids(const Expression& e, std::vector<ExprId>& out);

// Gathers the ids of the expressions in a list of statements. Kinds without a branch here add
// nothing, so a test source that uses another kind needs a branch for it, or the counts below no
// longer agree.
void collect_ids(const std::vector<Statement>& list, std::vector<ExprId>& out) {
  for (const auto& s : list) {
    // The branches are chosen at compile time, so each one may use members that only its own
    // statement type has.
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, Assign> || std::is_same_v<T, TupleAssign>) {
            collect_ids(n.value, out);
          } else if constexpr (std::is_same_v<T, FunctionDecl>) {
            for (const auto& p : n.parameters) {
              if (p.default_value) collect_ids(*p.default_value, out);
            }
            collect_ids(n.body, out);
          } else if constexpr (std::is_same_v<T, ExprStmt>) {
            collect_ids(n.expression, out);
          } else if constexpr (std::is_same_v<T, TypeDecl>) {
            for (const auto& f : n.fields) {
              if (f.default_value) collect_ids(*f.default_value, out);
            }
          } else if constexpr (std::is_same_v<T, EnumDecl>) {
            for (const auto& m : n.members) collect_ids(m.value, out);
          }
        },
        s.node);
  }
}

// Adds the node's own id and then those of its children. An expression kind without a branch adds
// its own id only.
void collect_ids(const Expression& e, std::vector<ExprId>& out) {
  out.push_back(e.id);
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Call>) {
          collect_ids(*n.callee, out);
          for (const auto& a : n.args) collect_ids(*a.value, out);
        } else if constexpr (std::is_same_v<T, Binary>) {
          collect_ids(*n.left, out);
          collect_ids(*n.right, out);
        } else if constexpr (std::is_same_v<T, Unary>) {
          collect_ids(*n.operand, out);
        } else if constexpr (std::is_same_v<T, TupleLiteral>) {
          for (const auto& el : n.elements) collect_ids(el, out);
        } else if constexpr (std::is_same_v<T, Index>) {
          collect_ids(*n.base, out);
          collect_ids(*n.offset, out);
        }
      },
      e.node);
}

const char* const kFive =
    "//@version=5\nlibrary(\"five\")\nexport f(float v) => v * 1.5 + str.length(#00ff00)\n";
// This library imports the other one, so a consumer that names only six still pulls in five, and
// the two have different versions.
const char* const kSix =
    "//@version=6\nlibrary(\"six\")\nimport a/five/1\nexport g(float v) => five.f(v) + 2.5\n";

TEST(LibraryLinkingCodeTest, LinkedIdsAreFreshAndCarryTheirFacts) {
  const std::string consumer = "//@version=6\nindicator(\"t\")\nimport a/six/1\nx = six.g(0.5)\n";
  // The consumer is parsed once on its own to learn its ids and the first free one. Parsing the
  // same text again while linking gives the same numbers.
  auto parsed = parse_script(consumer);
  ASSERT_TRUE(parsed.ok());
  const std::uint32_t first_free = parsed->next_expr_id;
  std::vector<ExprId> consumer_ids;
  collect_ids(parsed->statements, consumer_ids);

  auto linked = link_source(consumer, map_of({{"a/six/1", kSix}, {"a/five/1", kFive}}));
  ASSERT_TRUE(linked.ok()) << linked.error().to_string();
  const Program& p = *linked;
  ASSERT_EQ(p.statements.size(), 3u);  // five's block, six's block, the consumer's statement
  std::vector<ExprId> five_ids, six_ids, all;
  collect_ids({p.statements[0]}, five_ids);
  collect_ids({p.statements[1]}, six_ids);
  collect_ids(p.statements, all);
  std::set<ExprId> unique(all.begin(), all.end());
  // An id used twice anywhere in the linked program would make the set smaller than the list.
  EXPECT_EQ(unique.size(), all.size());
  for (ExprId id : five_ids) {
    EXPECT_GE(id, first_free);
    // Each expression keeps the version of the library it was written in, even though five is
    // reached through a library of version 6.
    EXPECT_EQ(p.library_expression_versions.at(id), 5);
  }
  for (ExprId id : six_ids) EXPECT_EQ(p.library_expression_versions.at(id), 6);
  // The consumer's own expressions have no entry in the version map.
  for (ExprId id : consumer_ids) EXPECT_EQ(p.library_expression_versions.count(id), 0u);
  EXPECT_EQ(p.library_expression_versions.size(), five_ids.size() + six_ids.size());
  // The ids are handed out without gaps. The body of f has seven nodes and that of g five, so the
  // counter ends twelve above first_free.
  EXPECT_EQ(p.next_expr_id, first_free + five_ids.size() + six_ids.size());
  // 1.5 and 2.5 of the libraries and 0.5 of the consumer are float literals; #00ff00 is a colour.
  EXPECT_EQ(p.float_literal_ids.size(), 3u);
  ASSERT_EQ(p.color_literal_ids.size(), 1u);
  // The one colour comes from five, so its new id has to carry version 5.
  EXPECT_EQ(p.library_expression_versions.at(*p.color_literal_ids.begin()), 5);
  EXPECT_TRUE(p.imports.empty());
  // The linked Program passes the version check again with each library judged in its own version.
  EXPECT_TRUE(check_version_availability(p).ok());
}

TEST(LibraryLinkingCodeTest, IdSpaceExhaustion) {
  const std::string consumer = "//@version=6\nindicator(\"t\")\nimport a/five/1\nx = five.f(1)\n";
  const auto map = map_of({{"a/five/1", kFive}});
  // The counter starts at the maximum, so the first expression of the library finds no id.
  EXPECT_EQ(error_of(link_source(consumer, map, 4294967295u)),
            "import a/five/1 at line 3: expression ID space exhausted linking a/five/1");
  // Seven ids are needed, and 4294967280 to 4294967286 are still below the maximum.
  EXPECT_EQ(error_of(link_source(consumer, map, 4294967280u)), "linked");
}

TEST(LibraryLinkingCodeTest, DynamicRequestSettings) {
  const std::string request_lib =
      "//@version=6\nlibrary(\"six\")\nexport f(string s) => request.security(s, \"D\", close)\n";
  const auto map = map_of({{"a/six/1", request_lib}});
  // The text stops right before the library's setting, and each refused case adds both flags.
  const std::string refused =
      "import a/six/1 at line 3: link original library a/six/1: unsupported offline library request "
      "semantics: only a "
      "Duru v6 dynamic consumer and Duru v6 dynamic library are currently supported; a/six/1 has version 6 "
      "dynamic_requests=";
  struct Case {
    const char* declaration;
    std::string result;
  };
  // Without the argument a version 6 consumer counts as dynamic. The expression not false is
  // worked out as a constant, while a value that comes from an input is refused.
  const Case cases[] = {
      {"indicator(\"t\")", "linked"},
      {"indicator(\"t\", dynamic_requests = not false)", "linked"},
      {"indicator(\"t\", dynamic_requests = false)", refused + "true, consumer_dynamic=false"},
      {"indicator(\"t\", false, dynamic_requests = true)", "linked"},  // positional arguments are not read
      {"indicator(\"t\", dynamic_requests = input.bool(true))",
       "unsupported dynamic_requests setting: expected a constant boolean expression"},
  };
  for (const auto& c : cases) {
    // The import has to stay on the third line, because the messages name it.
    const std::string consumer =
        std::string("//@version=6\n") + c.declaration + "\nimport a/six/1\nx = six.f(\"X\")\n";
    EXPECT_EQ(error_of(link_source(consumer, map)), c.result) << c.declaration;
  }
  // A library that switches requests off is refused under a dynamic consumer.
  const auto off = map_of({{"a/six/1",
                            "//@version=6\nlibrary(\"six\", dynamic_requests = false)\n"
                            "export f(string s) => request.security(s, \"D\", close)\n"}});
  // The consumer never calls f here, so the import alone is enough for the refusal.
  EXPECT_EQ(error_of(link_source("//@version=6\nindicator(\"t\")\nimport a/six/1\n", off)),
            "import a/six/1 at line 3: link original library a/six/1: unsupported offline library request "
            "semantics: "
            "only a Duru v6 dynamic consumer and Duru v6 dynamic library are currently supported; a/six/1 "
            "has version "
            "6 dynamic_requests=false, consumer_dynamic=true");
}

// A chain of libraries each importing the next: the deepest accepted chain links, one more level is refused
// before that library is parsed.
TEST(LibraryLinkingCodeTest, ImportChainsAreBounded) {
  // Builds libraries l1 to the given level, each calling the next through the alias n. The last
  // one has no import and returns its argument.
  auto chain = [](std::size_t levels) {
    std::vector<std::pair<std::string, std::string>> libraries;
    for (std::size_t i = 1; i <= levels; ++i) {
      std::string source = "//@version=6\nlibrary(\"l" + std::to_string(i) + "\")\n";
      if (i < levels) source += "import a/l" + std::to_string(i + 1) + "/1 as n\nexport f(float v) => n.f(v)\n";
      else source += "export f(float v) => v\n";
      libraries.emplace_back("a/l" + std::to_string(i) + "/1", source);
    }
    return map_of(std::move(libraries));
  };
  const std::string consumer = "//@version=6\nindicator(\"t\")\nimport a/l1/1 as m\nplot(m.f(close))\n";
  EXPECT_EQ(error_of(link_source(consumer, chain(kMaxLibraryImportDepth))), "linked");
  // One level more makes l17 the first library past the limit of 16. The error names it, but is
  // reported at the consumer's import of l1.
  EXPECT_EQ(error_of(link_source(consumer, chain(kMaxLibraryImportDepth + 1))),
            "import a/l1/1 at line 3: library imports nested more than 16 deep: a/l17/1");
}

// Without imports an empty map is enough, and the single statement comes through.
TEST(LibraryLinkingCodeTest, NothingToLink) {
  auto linked = link_source("//@version=6\nindicator(\"t\")\nx = 1\n", {});
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked->statements.size(), 1u);
}

}  // namespace
}  // namespace duru

namespace duru {
namespace {

// The arguments reach the shell as they are, so a caller has to quote its paths.
std::string run_inspect(const std::string& args) {
  std::string output;
  if (FILE* pipe = popen((std::string(DURU_INSPECT_PATH) + " " + args).c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    pclose(pipe);
  }
  return output;
}

TEST(InspectLinkTest, RefusesMalformedMaps) {
  // This consumer imports a/alpha/1 on its third line, which the last case depends on.
  const fs::path consumer = fixtures() / "order" / "consumer.duru";
  const fs::path map_path =
      fs::temp_directory_path() / ("duru_link_bad_map_" + std::to_string(getpid()) + ".json");
  struct Case {
    const char* json;
    const char* output;
  };
  // An array and a cut-off object give the same message. An entry must have both members as texts,
  // so a missing digest and a numeric source fail alike. An empty object is a valid map, and the
  // failure then comes from linking.
  const Case cases[] = {
      {"[1]", "error: library map must be a JSON object\n"},
      {"{\"a/b/1\": ", "error: library map must be a JSON object\n"},
      {"{\"a/b/1\": {\"source\": \"x\"}}",
       "error: library map entry a/b/1 needs the texts source and sha256\n"},
      {"{\"a/b/1\": {\"source\": 1, \"sha256\": \"\"}}",
       "error: library map entry a/b/1 needs the texts source and sha256\n"},
      {"{}",
       "error: import a/alpha/1 at line 3: unresolved library a/alpha/1; provide its exact original version "
       "in "
       "the offline library map\n"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the command sees the complete
    // file, and each case overwrites the previous one.
    std::ofstream(map_path, std::ios::binary) << c.json;
    EXPECT_EQ(run_inspect("link '" + consumer.string() + "' '" + map_path.string() + "'"), c.output)
        << c.json;
  }
  fs::remove(map_path);
  // The usage error is read from the same output as the results, so the command prints it to
  // standard output.
  EXPECT_EQ(run_inspect("link only-one-argument"), "error: usage: link FILE MAP\n");
}

}  // namespace
}  // namespace duru
