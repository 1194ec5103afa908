// The order of the compile steps and what list_input_sites reports for any kind of script.
#include "setup/compile_entry.hpp"

#include <gtest/gtest.h>

#include "support/sha256.hpp"
#include "syntax/dump.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

TEST(CompileEntry, StepsRunInOrderAndTheFirstFailureWins) {
  const std::string library = "//@version=5\nlibrary(\"lib\")\nx = input.int(3)\n";
  const std::string bad_version = "//@version=5\nindicator(\"t\")\nm = syminfo.mincontract\nx = input.int(1)\n";
  const std::string importing = "//@version=5\nindicator(\"t\")\nimport a/kit/1\nx = input.int(1)\n";
  const std::string plain = "//@version=5\nindicator(\"t\")\nx = input.int(1)\n";
  struct Case {
    std::string source;
    std::vector<InputOverride> overrides;
    OfflineLibraryMap libraries;
    std::string expected_prefix;  // of the error, or "ok"
  } cases[] = {
      {library, {}, {}, "a library cannot be executed as a standalone strategy"},
      {"//@version=5\nlibrary(\"lib\")\nx = (\n", {}, {}, "parse"},
      // The version check runs before any override is looked at.
      {bad_version, {{"wrong", InputValue::of_number(1), 1}}, {}, "Duru version error: "},
      // Overrides come before linking: the missing library is never reached.
      {importing, {{sha256_hex(importing), InputValue::of_number(1), 999}}, {}, "unknown input call IDs: [999]"},
      {importing, {}, {}, "import a/kit/1 at line 3"},
      // A library map with nothing that imports it reaches the linker, which refuses it.
      {plain, {}, {{"a/kit/1", LibrarySource{"x", sha256_hex("x")}}}, "unused offline library mappings: "},
      {plain, {}, {}, "ok"},
  };
  for (const Case& c : cases) {
    CompileOptions options{c.overrides, c.libraries};
    auto program = compile_script(c.source, options);
    const std::string got = program ? "ok" : program.error().to_string();
    if (c.expected_prefix == "parse") {
      EXPECT_NE(got.find(" at line "), std::string::npos) << got;
    } else {
      EXPECT_EQ(got.substr(0, c.expected_prefix.size()), c.expected_prefix) << c.source;
    }
  }
}

TEST(CompileEntry, WithoutOptionsTheParsedProgramComesBackUnchanged) {
  const std::string source = "//@version=6\nstrategy(\"s\")\nx = input.float(1)\ny = x * 2\n";
  auto compiled = compile_script(source, {});
  auto parsed = parse_script(source);
  ASSERT_TRUE(compiled.ok() && parsed.ok());
  EXPECT_EQ(dump_program(*compiled), dump_program(*parsed));
}

TEST(CompileEntry, ListsInputSitesOfLibrariesAndOfScriptsThatFailTheVersionCheck) {
  for (const char* source : {"//@version=5\nlibrary(\"lib\")\nx = input.int(3)\n",
                             "//@version=5\nindicator(\"t\")\nm = syminfo.mincontract\nx = input.int(3)\n"}) {
    auto sites = list_input_sites(source);
    ASSERT_TRUE(sites.ok()) << sites.error().to_string();
    ASSERT_EQ(sites->size(), 1u);
    EXPECT_EQ((*sites)[0].kind, "input.int");
    EXPECT_EQ((*sites)[0].title, "x");
  }
  auto broken = list_input_sites("//@version=5\nindicator(\"t\")\nx = (\n");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().to_string().find(" at line "), std::string::npos);
}

}  // namespace
}  // namespace duru
