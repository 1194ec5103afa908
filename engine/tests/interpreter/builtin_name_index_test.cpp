// The builtin name index against the table of every served name (fixtures/interpreter/builtin_names.tsv):
// each name reaches its handler with its extras, each row and family of the index is in the table.
#include "interpreter/builtin_name_index.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace duru {
namespace {

// Compares the name index with a tab-separated table in both directions. One test looks up each
// listed name under several script versions and compares the handler, flags, text and argument
// switch. Another walks the index and checks that its entries are all listed, with no row twice.
// Names ending in "*" stand for a whole family and are probed with a made-up suffix.
struct FixtureRow {
  std::string name, handler, flags, text, args, gate;
};

std::vector<FixtureRow> read_fixture() {
  // A file that can't be opened yields no rows; the size check in the first test turns that into a
  // failure instead of an empty loop.
  std::ifstream in(std::string(DURU_FIXTURES_DIR) + "/interpreter/builtin_names.tsv");
  std::vector<FixtureRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FixtureRow r;
    std::getline(fields, r.name, '\t');
    std::getline(fields, r.handler, '\t');
    std::getline(fields, r.flags, '\t');
    std::getline(fields, r.text, '\t');
    std::getline(fields, r.args, '\t');
    std::getline(fields, r.gate, '\t');
    rows.push_back(r);
  }
  return rows;
}

std::string flags_text(const std::array<std::uint8_t, 3>& flags, std::size_t count) {
  std::string out;
  // Joins the first `count` flags with commas, so {1, 0, 2} with a count of 2 gives "1,0". No
  // flags give "-", the table's mark for an empty field.
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(flags[i]);
  return out.empty() ? "-" : out;
}

TEST(BuiltinNameIndex, EveryListedNameReachesItsHandlerWithItsExtras) {
  auto rows = read_fixture();
  ASSERT_GT(rows.size(), 400u);
  for (const FixtureRow& r : rows) {
    SCOPED_TRACE(r.name);
    bool family = r.name.back() == '*';
    std::string probe = family ? r.name.substr(0, r.name.size() - 1) + "zz_probe" : r.name;
    // Versions 4 and 5 lie on either side of the gate: a name marked "v<=4" must match up to 4 and
    // fail from 5 on.
    for (unsigned version : {0u, 1u, 4u, 5u, 6u}) {
      auto match = match_builtin_name(probe, version);
      bool gated = r.gate == "v<=4" && version > 4;
      if (r.handler == "strategy_unsupported" || gated) {
        EXPECT_FALSE(match) << "version " << version;
        continue;
      }
      ASSERT_TRUE(match) << "version " << version;
      EXPECT_EQ(handler_name(match->handler), r.handler);
      // Flags are single digits with commas between them, so a text of five characters such as
      // "1,0,2" holds (5 + 1) / 2 = 3.
      std::size_t flag_count = r.flags == "-" ? 0 : (r.flags.size() + 1) / 2;
      EXPECT_EQ(flags_text(match->flags, flag_count), r.flags);
      for (std::size_t i = flag_count; i < 3; ++i) EXPECT_EQ(match->flags[i], 0);
      // The word "suffix" means that the match must hand back what followed the family's prefix,
      // here the made-up probe.
      std::string text = r.text == "-" ? "" : r.text == "suffix" ? "zz_probe" : r.text;
      EXPECT_EQ(match->text, text);
      EXPECT_EQ(match->pass_args, r.args == "args");
    }
  }
}

TEST(BuiltinNameIndex, HoldsNothingBeyondTheTable) {
  std::set<std::string> listed;
  for (const FixtureRow& r : read_fixture()) listed.insert(r.name);
  std::set<std::string> seen;
  for (const IndexRow& row : builtin_index_rows()) {
    EXPECT_TRUE(listed.count(std::string(row.name))) << row.name;
    // insert reports false for a name already present, which catches a row entered twice. Without
    // this the count below could not prove that the table is fully covered.
    EXPECT_TRUE(seen.insert(std::string(row.name)).second) << "twice: " << row.name;
  }
  for (const IndexFamily& family : builtin_index_families())
    EXPECT_TRUE(listed.count(std::string(family.prefix) + "*")) << family.prefix;
  // Every listed name is a row or a family (the strategy family has no entry: it only fails).
  EXPECT_EQ(seen.size() + builtin_index_families().size() + 1, listed.size());
}

TEST(BuiltinNameIndex, NamesAreCaseSensitiveAndArrayNamesAClosedList) {
  EXPECT_TRUE(match_builtin_name("TEMA", 6));
  EXPECT_FALSE(match_builtin_name("Tema", 6));
  EXPECT_FALSE(match_builtin_name("array.whatever", 6));
  EXPECT_EQ(handler_name(match_builtin_name("array.new_whatever", 6)->handler), "builtin_array_new");
  EXPECT_EQ(handler_name(match_builtin_name("map.whatever", 6)->handler), "builtin_map_call");
  EXPECT_EQ(handler_name(match_builtin_name("box.get_left", 6)->handler), "builtin_box_get_coord");
  EXPECT_EQ(handler_name(match_builtin_name("box.get_price", 6)->handler), "builtin_display_noop");
  EXPECT_EQ(handler_name(match_builtin_name("strategy.risk.max_cons_loss_days", 6)->handler),
            "builtin_display_noop");
  EXPECT_FALSE(match_builtin_name("label.get_text", 6));
  EXPECT_FALSE(match_builtin_name("strategy.foo", 6));
}

TEST(BuiltinNameIndex, BuiltinNamespaces) {
  for (const char* n : {"ta", "alert", "strategy", "indicator", "syminfo"})
    EXPECT_TRUE(is_builtin_namespace(n)) << n;
  for (const char* n : {"trLib", "Ta", "math2", ""}) EXPECT_FALSE(is_builtin_namespace(n)) << n;
}

}  // namespace
}  // namespace duru
