// The runtime-options document: schemas and members per version, the order of checks and their messages, the
// files it names, and binding its chart facts.
#include "runtime_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "charter_process.hpp"
#include "setup/chart_binders.hpp"
#include "support/sha256.hpp"

namespace duru::charter {
namespace {

namespace fs = std::filesystem;

// The default script that the documents are tied to by digest. Changing its text is harmless,
// since kDigest and the documents built from it follow.
const std::string kSource = "//@version=6\nstrategy(\"s\")\n";
// Must stay below kSource: both are set up at program start in the order they are defined, and
// this one reads the other.
const std::string kDigest = sha256_hex(kSource);

// Runs both stages as one call: text to JSON tree, then tree to options. The folder of
// options_path is the base for relative library and feed paths, so tests that name files pass
// their own path, while the others can keep the default.
Result<RuntimeOptions> parse(const std::string& json, const std::string& options_path = "options.json",
                             const std::string& source = kSource) {
  auto document = parse_options_json(json);
  // Broken JSON returns here with the reader's own message, so an expected text in the tables
  // below can come from either stage.
  if (!document) return std::move(document).error();
  return parse_runtime_options(*document, options_path, source);
}

// Accepted documents become "ok", which lets one table mix accepted and refused cases. It says
// nothing about what was read, so the values are checked separately after the tables.
std::string error_of(const Result<RuntimeOptions>& r) { return r ? "ok" : r.error().to_string(); }

// A document of `version` with the required members, then `extra` members (",\"name\":value...").
std::string doc(int version, const std::string& extra = "", const std::string& inputs = "[]",
                const std::string& libraries = "{}") {
  // The arguments are pasted in as raw JSON with no escaping, which is how a case can pass an
  // object where an array belongs. Since extra lands just before the closing brace, it must be
  // empty or start with its own comma.
  return "{\"schema\":\"duru-runtime-options-v" + std::to_string(version) + "\",\"source_sha256\":\"" + kDigest +
         "\",\"inputs\":" + inputs + ",\"libraries\":" + libraries + extra + "}";
}

// Gives an array with one input. call_id is JSON text rather than a number, so a case can write
// 1.0, -1 or a quoted "7" and have that exact spelling reach the parser.
std::string input(const std::string& call_id, const std::string& value) {
  return "[{\"source_sha256\":\"" + kDigest + "\",\"call_id\":" + call_id + ",\"value\":" + value + "}]";
}

// The digest is computed from the text argument and not from the file at path. Passing a text that
// differs from the stored one is how the tests below produce a SHA256 mismatch.
std::string feed(const std::string& path, const std::string& text) {
  return "{\"path\":\"" + path + "\",\"sha256\":\"" + sha256_hex(text) + "\"}";
}

TEST(OptionsJson, KeepsWrittenNumbersAndRefusesRepeatedNames) {
  auto v = parse_options_json(R"({"b":[1, -2, 1.0, 1e2, 100000000000000000000], "a":null})");
  // Fatal on failure, because the lines after it dereference the result.
  ASSERT_TRUE(v) << v.error().to_string();
  // integer_written describes the spelling and not the value: 1.0 and 1e2 are whole numbers, yet
  // it is false for both. The last item is above the 64-bit range and still keeps its digits,
  // which lets later checks judge the number before any rounding.
  const auto& items = v->members.at("b").items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, "1");
  EXPECT_TRUE(items[0].integer_written);
  EXPECT_EQ(items[1].text, "-2");
  EXPECT_FALSE(items[2].integer_written);
  EXPECT_FALSE(items[3].integer_written);
  EXPECT_EQ(items[4].text, "100000000000000000000");
  EXPECT_TRUE(items[4].integer_written);
  EXPECT_EQ(v->members.begin()->first, "a");  // members in byte order
  // A null member stays in the tree as a member of its own kind. This is why a later
  // "chart_timezone":null is refused as not being an object instead of counting as left out.
  EXPECT_TRUE(v->member("a")->is(OptionsJson::Kind::Null));

  EXPECT_EQ(parse_options_json(R"({"a":1,"a":2})").error().to_string(), "duplicate object member 'a'");
  // Cut-off text has to fail, but the wording of that message is left open here.
  EXPECT_FALSE(parse_options_json("{\"a\":"));
  // The two nesting checks sit on either side of the limit: 65 open brackets are refused and 64
  // are accepted.
  EXPECT_EQ(parse_options_json(std::string(65, '[') + std::string(65, ']')).error().to_string(),
            "JSON nesting deeper than 64 levels");
  EXPECT_TRUE(parse_options_json(std::string(64, '[') + std::string(64, ']')));
  // A name quoted in a message has its control characters escaped.
  EXPECT_EQ(parse_options_json(R"({"a\u0000":1,"a\u0000":2})").error().to_string(),
            "duplicate object member 'a\\u0000'");
}

TEST(RuntimeOptions, SchemaMembersAndSourceDigest) {
  // The right digest in the wrong case, so its refusal below is about spelling and not about a
  // mismatch.
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The schema is judged first: an empty object lacks the other required members too, yet the
  // schema is what gets reported. The members refused under versions 1 to 5 are refused by name,
  // even with a null or empty value, and version 6 reads them in FeedFilesAndBinding. A required
  // member that is missing gets the same message as one of the wrong type.
  const std::pair<std::string, std::string> cases[] = {
      {doc(1), "ok"},
      {doc(6), "ok"},
      {"[]", "unsupported runtime options schema"},
      {"{}", "unsupported runtime options schema"},
      {R"({"schema":1})", "unsupported runtime options schema"},
      {R"({"schema":"duru-runtime-options-v7"})", "unsupported runtime options schema"},
      {R"({"schema":"DURU-RUNTIME-OPTIONS-V1"})", "unsupported runtime options schema"},
      {doc(1, ",\"market_metadata\":null"), "unknown runtime options field 'market_metadata'"},
      {doc(2, ",\"chart_currency\":null"), "unknown runtime options field 'chart_currency'"},
      {doc(3, ",\"currency_rates\":[]"), "unknown runtime options field 'currency_rates'"},
      {doc(4, ",\"chart_instrument_type\":null"), "unknown runtime options field 'chart_instrument_type'"},
      {doc(5, ",\"chart_timezone\":null"), "unknown runtime options field 'chart_timezone'"},
      // Names are examined in byte order: "extra" before "zzz".
      {doc(6, ",\"zzz\":1,\"extra\":1"), "unknown runtime options field 'extra'"},
      // A name is quoted with its control characters escaped and cut after 200 characters.
      {doc(6, ",\"a\\u0000b\\u007f\":1"), "unknown runtime options field 'a\\u0000b\\u007f'"},
      {doc(6, ",\"" + std::string(300, 'x') + "\":1"),
       "unknown runtime options field '" + std::string(200, 'x') + "…'"},
      {R"({"schema":"duru-runtime-options-v1","inputs":[],"libraries":{}})", "source_sha256 must be a string"},
      {R"({"schema":"duru-runtime-options-v1","source_sha256":"abc","inputs":[],"libraries":{}})",
       "SHA256 must be 64 lowercase hexadecimal characters"},
      {"{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + upper + "\",\"inputs\":[],\"libraries\":{}}",
       "SHA256 must be 64 lowercase hexadecimal characters"},
      {"{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + sha256_hex("other") +
           "\",\"inputs\":[],\"libraries\":{}}",
       "runtime options source SHA256 mismatch"},
      {"{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + kDigest + "\",\"libraries\":{}}",
       "inputs must be an array"},
      {"{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + kDigest + "\",\"inputs\":[]}",
       "libraries must be an object"},
      {doc(1, "", "{}"), "inputs must be an array"},
      {doc(1, "", "[]", "[]"), "libraries must be an object"},
  };
  // One line serves the whole table, so the document is printed on failure to show which case it
  // was.
  for (const auto& [json, expected] : cases) EXPECT_EQ(error_of(parse(json)), expected) << json;
}

TEST(RuntimeOptions, Inputs) {
  // A well-formed value, so the cases that use it can fail only on the parts around it. The
  // accepted call_id range is 1 to 4294967295. 4294967296 is one too many, and 1.0 and 1e0 are
  // refused for their spelling although they equal 1.
  const std::string number = R"({"type":"number","value":5})";
  // An integer must survive conversion to double unchanged. 9007199254740992 is 2^53 and fits,
  // while one more has no double of its own and is refused. Size alone is not the limit:
  // 100000000000000000000 is exactly representable and passes, and the same number plus one is
  // not.
  const std::pair<std::string, std::string> cases[] = {
      {input("4294967295", number), "ok"},
      {input("0", number), "input call_id must be a positive u32 integer"},
      {input("-1", number), "input call_id must be a positive u32 integer"},
      {input("1.0", number), "input call_id must be a positive u32 integer"},
      {input("1e0", number), "input call_id must be a positive u32 integer"},
      {input("4294967296", number), "input call_id must be a positive u32 integer"},
      {input("\"7\"", number), "input call_id must be a positive u32 integer"},
      {"[{\"source_sha256\":\"" + kDigest + "\",\"value\":" + number + "}]",
       "input call_id must be a positive u32 integer"},
      {"[1]", "input must be an object"},
      {"[{\"source_sha256\":\"" + kDigest + "\",\"call_id\":1,\"value\":" + number + ",\"title\":\"x\"}]",
       "unknown input field 'title'"},
      {"[{\"call_id\":1,\"value\":" + number + "}]", "source_sha256 must be a string"},
      {"[{\"source_sha256\":\"" + sha256_hex("x") + "\",\"call_id\":1,\"value\":" + number + "}]",
       "input source SHA256 does not match options source"},
      {"[{\"source_sha256\":\"" + kDigest + "\",\"call_id\":7,\"value\":" + number + "},{\"source_sha256\":\"" +
           kDigest + "\",\"call_id\":7,\"value\":" + number + "}]",
       "duplicate input call_id 7"},
      {"[{\"source_sha256\":\"" + kDigest + "\",\"call_id\":1}]", "input value is missing"},
      {input("1", "5"), "input value must be an object"},
      {input("1", "\"5\""), "input value must be an object"},
      {input("1", R"({"type":"bool"})"), "input value is missing"},
      {input("1", R"({"value":true})"), "type must be a string"},
      {input("1", R"({"type":"number","value":1,"x":1})"), "unknown input value field 'x'"},
      {input("1", R"({"type":"int","value":1})"), "unsupported input value type 'int'"},
      {input("1", R"({"type":"Number","value":1})"), "unsupported input value type 'Number'"},
      {input("1", R"({"type":"bool","value":1})"), "bool input value must be boolean"},
      {input("1", R"({"type":"number","value":"1"})"), "number input value must be finite"},
      {input("1", R"({"type":"number","value":null})"), "number input value must be finite"},
      {input("1", R"({"type":"color","value":1})"), "color input value must be a string"},
      {input("1", R"({"type":"enum","value":true})"), "enum input value must be a string"},
      {input("1", R"({"type":"number","value":9007199254740993})"), "numeric input loses integer precision"},
      {input("1", R"({"type":"number","value":-9007199254740993})"), "numeric input loses integer precision"},
      {input("1", R"({"type":"number","value":100000000000000000001})"), "numeric input loses integer precision"},
      {input("1", R"({"type":"number","value":9007199254740992})"), "ok"},
      {input("1", R"({"type":"number","value":100000000000000000000})"), "ok"},
      {input("1", R"({"type":"number","value":9007199254740993.0})"), "ok"},  // fractional forms as they are
      {input("1", R"({"type":"number","value":-0})"), "ok"},
  };
  // Version 1 is enough here, since inputs belong to the oldest schema.
  for (const auto& [inputs, expected] : cases) EXPECT_EQ(error_of(parse(doc(1, "", inputs))), expected) << inputs;

  // The raw strings are closed and reopened around kDigest to splice it in. The call ids are
  // written as 9 and then 3, so a reader that sorted them would fail the checks below.
  auto read = parse(doc(1, "",
                        "[{\"source_sha256\":\"" + kDigest +
                            R"(","call_id":9,"value":{"type":"color","value":"#ff0000"}},{"source_sha256":")" +
                            kDigest + R"(","call_id":3,"value":{"type":"number","value":2.5}}])"));
  ASSERT_TRUE(read) << read.error().to_string();
  const auto& overrides = read->compile_options.overrides;
  ASSERT_EQ(overrides.size(), 2u);  // document order
  EXPECT_EQ(overrides[0].call_id, 9u);
  EXPECT_EQ(overrides[0].source_sha256, kDigest);
  // The kind is part of the comparison: the text has to come back as a color, not merely as the
  // same characters.
  EXPECT_TRUE(overrides[0].value == InputValue::of_text(InputValueKind::Color, "#ff0000"));
  EXPECT_EQ(overrides[1].call_id, 3u);
  EXPECT_TRUE(overrides[1].value == InputValue::of_number(2.5));
}

TEST(RuntimeOptions, Libraries) {
  const std::string text = "//@version=6\nlibrary(\"l\")\n";
  const std::string path = testing::temp_file("opt_lib.duru", text);
  const std::string dir = fs::path(path).parent_path().string();
  // No file is created at this path. The document is handed over as text, and the path serves to
  // supply the folder against which "opt_lib.duru" is resolved.
  const std::string options_path = dir + "/options.json";
  const std::string good = feed("opt_lib.duru", text);
  // A reference has exactly three parts. Names take letters, digits and underscores as in a_1/B2,
  // but not a hyphen or nothing at all. The version follows the range of call_id and has one
  // spelling, so 01 and +1 are refused. In the entry with "sha", the unknown field is reported
  // ahead of the missing sha256.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a_1/B2/4294967295\":" + good + "}", "ok"},
      {"{\"a/b/01\":" + good + "}", "library reference must be exact author/name/positive-version: a/b/01"},
      {"{\"a/b/0\":" + good + "}", "library reference must be exact author/name/positive-version: a/b/0"},
      {"{\"a/b/+1\":" + good + "}", "library reference must be exact author/name/positive-version: a/b/+1"},
      {"{\"a-b/c/1\":" + good + "}", "library reference must be exact author/name/positive-version: a-b/c/1"},
      {"{\"a/b/c/1\":" + good + "}", "library reference must be exact author/name/positive-version: a/b/c/1"},
      {"{\"a//1\":" + good + "}", "library reference must be exact author/name/positive-version: a//1"},
      {"{\"a/b/4294967296\":" + good + "}",
       "library reference must be exact author/name/positive-version: a/b/4294967296"},
      {"{\"a/b/1\":null}", "library must be an object"},
      {"{\"a/b/1\":{\"path\":\"opt_lib.duru\",\"sha\":\"x\"}}", "unknown library field 'sha'"},
      {"{\"a/b/1\":{\"path\":\"opt_lib.duru\"}}", "sha256 must be a string"},
      {"{\"a/b/1\":{\"path\":\"opt_lib.duru\",\"sha256\":\"ABC\"}}",
       "SHA256 must be 64 lowercase hexadecimal characters"},
      {"{\"a/b/1\":{\"sha256\":\"" + sha256_hex(text) + "\"}}", "path must be a string"},
      {"{\"a/b/1\":" + feed("http://x/l", text) + "}",
       "library paths must be local filesystem paths, not URLs or network shares"},
      {"{\"a/b/1\":" + feed("//srv/share/l", text) + "}",
       "library paths must be local filesystem paths, not URLs or network shares"},
      {"{\"a/b/1\":" + feed("none.duru", text) + "}",
       "resolve library " + dir + "/none.duru: No such file or directory (os error 2)"},
      {"{\"a/b/1\":" + feed(".", text) + "}",
       "library path is not a regular file: " + fs::canonical(dir).string()},
      {"{\"a/b/1\":" + feed("opt_lib.duru", text + " ") + "}", "library SHA256 mismatch: a/b/1"},
  };
  for (const auto& [libraries, expected] : cases) {
    // The relative paths in the table need options_path. With the default, they would be looked up
    // outside the folder that holds opt_lib.duru.
    EXPECT_EQ(error_of(parse(doc(1, "", "[]", libraries), options_path)), expected) << libraries;
  }
  // Two references may share one file. They are written with z/z/2 first, yet the map starts with
  // a/b/1, so libraries come out ordered by reference while inputs keep document order.
  auto read = parse(doc(1, "", "[]", "{\"z/z/2\":" + good + ",\"a/b/1\":" + good + "}"), options_path);
  ASSERT_TRUE(read) << read.error().to_string();
  const auto& map = read->compile_options.libraries;
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, "a/b/1");
  // The options carry the library's text itself, along with the digest that was checked against
  // it.
  EXPECT_EQ(map.begin()->second.source, text);
  EXPECT_EQ(map.begin()->second.sha256, sha256_hex(text));
}

TEST(RuntimeOptions, ChartFacts) {
  // A fact that is present must be complete: null is refused for the timezone, the background, the
  // FX feed and the rates alike, so leaving the member out is the way to state nothing. Background
  // components follow the written form, which is why 1.0 is refused although it equals 1. Metadata
  // needs at least one field besides its symbol.
  const std::pair<std::string, std::string> cases[] = {
      {",\"chart_timezone\":null", "chart timezone must be an object"},
      {",\"chart_timezone\":{\"symbol\":\" X\",\"value\":\"UTC\"}",
       "chart timezone symbol must be nonempty without surrounding whitespace"},
      {",\"chart_timezone\":{\"symbol\":\"X\"}", "value must be a string"},
      {",\"chart_timezone\":{\"symbol\":\"X\",\"value\":\"Mars/Base\"}",
       "chart timezone must be a valid IANA timezone: Mars/Base"},
      {",\"chart_timezone\":{\"symbol\":\"X\",\"value\":\"UTC\",\"x\":1}", "unknown chart timezone field 'x'"},
      {",\"chart_instrument_type\":{\"symbol\":\"X\",\"value\":\"Crypto\"}",
       "unsupported chart instrument type; only explicit crypto is supported"},
      {",\"chart_instrument_type\":{\"symbol\":\"\",\"value\":\"crypto\"}",
       "chart instrument type symbol must be nonempty without surrounding whitespace"},
      {",\"market_metadata\":{\"symbol\":\"X\"}", "symbol metadata must explicitly provide at least one field"},
      {",\"market_metadata\":{\"symbol\":\"X\",\"mintick\":0}", "market metadata mintick must be a finite positive number"},
      {",\"market_metadata\":{\"symbol\":\"X\",\"mincontract\":\"1\"}",
       "market metadata mincontract must be a finite positive number"},
      {",\"market_metadata\":{\"symbol\":\"X\",\"pointvalue\":2}",
       "pointvalue other than 1 is not supported by the contract accounting model"},
      {",\"market_metadata\":{\"symbol\":\"\",\"mintick\":1}", "market metadata symbol must not be empty"},
      {",\"chart_background_rgb\":[255,0]", "chart_background_rgb must contain exactly three integer bytes"},
      {",\"chart_background_rgb\":null", "chart_background_rgb must contain exactly three integer bytes"},
      {",\"chart_background_rgb\":[256,0,0]", "chart_background_rgb components must be integer bytes in 0..255"},
      {",\"chart_background_rgb\":[1.0,0,0]", "chart_background_rgb components must be integer bytes in 0..255"},
      {",\"chart_background_rgb\":[0,-1,0]", "chart_background_rgb components must be integer bytes in 0..255"},
      {",\"chart_background_rgb\":[0,0,\"1\"]", "chart_background_rgb components must be integer bytes in 0..255"},
      {",\"chart_currency\":{\"symbol\":\"X\"}", "currency must be a string"},
      {",\"chart_currency\":[]", "chart currency must be an object"},
      {",\"account_fx\":null", "account FX must be an object"},
      {",\"currency_rates\":null", "currency_rates must be an array"},
      {",\"currency_rates\":[1]", "currency-rate binding must be an object"},
  };
  // Version 6 is used because it takes all the members in the table. Under an older schema, some
  // cases would stop at the unknown-field check instead.
  for (const auto& [extra, expected] : cases) EXPECT_EQ(error_of(parse(doc(6, extra))), expected) << extra;
}

TEST(RuntimeOptions, FeedFilesAndBinding) {
  // The two feed formats differ in more than their header: na is accepted as a rate in a
  // currency-rates file, as in aud_text, but fails as a number in an account-fx file. The three
  // rows here are the ones counted after binding.
  const std::string fx_text = "# account-fx-v1\nUSD,EUR\n60000,0.9\n120000,0.91\n180000,0.92\n";
  const std::string eur_text = "# currency-rates-v1\nEUR,USD\n60000,1.1\n";
  const std::string aud_text = "# currency-rates-v1\nAUD,USD\n60000,na\n";
  // The path of this file stands for the folder of the others too, so the feeds can be named by
  // bare file name.
  const std::string fx_path = testing::temp_file("opt_fx.txt", fx_text);
  testing::temp_file("opt_eur.txt", eur_text);
  testing::temp_file("opt_eur_again.txt", eur_text);
  testing::temp_file("opt_aud.txt", aud_text);
  testing::temp_file("opt_bad_fx.txt", "# account-fx-v1\nUSD,EUR\n60000,na\n");
  const std::string options_path = fs::path(fx_path).parent_path().string() + "/options.json";

  // opt_eur_again.txt is a second file with the same content, so the duplicate is found by
  // currency pair and not by path. The digest given for opt_bad_fx.txt matches its content, which
  // lets that case get past the digest check and fail on its rate. Feeds are resolved like
  // libraries, hence the library wording in their path errors.
  const std::pair<std::string, std::string> failures[] = {
      {",\"account_fx\":" + feed("opt_fx.txt", fx_text + "\n"), "account FX feed SHA256 mismatch"},
      {",\"account_fx\":" + feed("//srv/fx", fx_text),
       "library paths must be local filesystem paths, not URLs or network shares"},
      {",\"account_fx\":" + feed("opt_bad_fx.txt", "# account-fx-v1\nUSD,EUR\n60000,na\n"),
       "invalid FX rate: invalid float literal"},
      {",\"currency_rates\":[" + feed("opt_eur.txt", eur_text) + "," + feed("opt_eur_again.txt", eur_text) + "]",
       "duplicate currency-rate pair"},
      {",\"currency_rates\":[" + feed("opt_eur.txt", aud_text) + "]", "currency-rate feed SHA256 mismatch"},
      {",\"currency_rates\":[" + feed("gone.txt", aud_text) + "]",
       "resolve library " + fs::path(options_path).parent_path().string() +
           "/gone.txt: No such file or directory (os error 2)"},
  };
  for (const auto& [extra, expected] : failures) {
    EXPECT_EQ(error_of(parse(doc(6, extra), options_path)), expected) << extra;
  }

  // States each version 6 fact once, with X as the symbol wherever one is asked for. The chart
  // currency has to be there for the FX feed to bind, as the last block of this test shows.
  const std::string all = doc(6,
                              ",\"chart_timezone\":{\"symbol\":\"X\",\"value\":\"Europe/Berlin\"}"
                              ",\"chart_instrument_type\":{\"symbol\":\"X\",\"value\":\"crypto\"}"
                              ",\"market_metadata\":{\"symbol\":\"X\",\"mincontract\":0.001}"
                              ",\"chart_background_rgb\":[255,0,0]"
                              ",\"chart_currency\":{\"symbol\":\"X\",\"currency\":\"USD\"}"
                              ",\"account_fx\":" +
                                  feed("opt_fx.txt", fx_text) + ",\"currency_rates\":[" +
                                  feed("opt_eur.txt", eur_text) + "," + feed("opt_aud.txt", aud_text) + "]");
  auto options = parse(all, options_path);
  // By this point the feed files have been found, matched to their digests and parsed. What
  // remains for binding is whether the facts fit the chart.
  ASSERT_TRUE(options) << options.error().to_string();
  ASSERT_EQ(options->currency_rates.size(), 2u);
  EXPECT_EQ(options->currency_rates[0].from, "EUR");  // document order

  // Binding fills an object made for one chart symbol, and that symbol has to equal the one the
  // facts were stated for.
  ChartBinding binding = new_chart_binding("X");
  ASSERT_TRUE(apply_runtime_bindings(*options, binding));
  EXPECT_EQ(binding.timezone->text, "Europe/Berlin");
  EXPECT_EQ(binding.instrument_type->text, "crypto");
  EXPECT_EQ(binding.metadata->mincontract, 0.001);
  // A metadata field that was left out stays empty after binding instead of getting a default.
  EXPECT_FALSE(binding.metadata->mintick);
  EXPECT_EQ(binding.bg_rgb, 0xFF0000u);
  EXPECT_EQ(binding.currency->text, "USD");
  EXPECT_EQ(binding.account_fx->rows.size(), 3u);
  // The AUD feed counts as well, although its single rate is na.
  EXPECT_EQ(binding.currency_rate_feeds.size(), 2u);

  // The facts are stated for X; on another chart the metadata is refused and what came before it stays.
  ChartBinding other = new_chart_binding("Y");
  // The background is written first and also comes first in byte order, yet it is bound after the
  // metadata. Binding follows an order of its own.
  const std::string for_x = doc(6,
                                ",\"chart_background_rgb\":[1,2,3]"
                                ",\"market_metadata\":{\"symbol\":\"X\",\"mintick\":0.5}");
  // Parsing succeeds because it isn't told the chart's symbol, so a mismatch can't show before the
  // facts are applied.
  auto partial = parse(for_x);
  ASSERT_TRUE(partial) << partial.error().to_string();
  auto applied = apply_runtime_bindings(*partial, other);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().to_string(), "symbol metadata identity must exactly match chart symbol");
  EXPECT_FALSE(other.metadata);
  EXPECT_FALSE(other.bg_rgb);  // the background comes after the metadata

  // A fresh binding, so nothing carried over from the earlier blocks can satisfy the checks below.
  ChartBinding later = new_chart_binding("X");
  // The feed is valid and parses. Without chart_currency, though, there is no bound currency to
  // compare its quote currency with, so the failure comes from binding.
  auto fx_without_currency =
      parse(doc(6, ",\"chart_background_rgb\":[1,2,3],\"account_fx\":" + feed("opt_fx.txt", fx_text)), options_path);
  ASSERT_TRUE(fx_without_currency) << fx_without_currency.error().to_string();
  applied = apply_runtime_bindings(*fx_without_currency, later);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().to_string(), "FX quote currency must match an explicitly bound chart currency");
  // Red is the highest byte: [1,2,3] becomes 1*65536 + 2*256 + 3 = 66051, which is 0x010203. A
  // failed call does not undo its earlier steps, so after an error a caller holds a partly filled
  // binding.
  EXPECT_EQ(later.bg_rgb, 0x010203u);  // bound before the failing feed, and kept
  EXPECT_FALSE(later.account_fx);
}

}  // namespace
}  // namespace duru::charter
