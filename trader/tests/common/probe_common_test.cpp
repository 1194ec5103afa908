// tolvar_probe's decimal and json-hash areas, as the program prints them.
#include <gtest/gtest.h>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

// A run either succeeds with JSON on standard output, nothing on standard error and status 0, or
// fails with one error line, no output and status 1. Each row therefore leaves out or err empty.
TEST(ProbeCommon, PrintsDecimalResultsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  // The json-hash rows expect the same digests as the canonical JSON tests, so a change to the
  // canonical form must update both. Its "text" member is itself a JSON string, hence the escaped
  // quotes. Arguments are counted from the area name, which makes the bad byte's argument number
  // 2.
  const std::vector<Case> cases = {
      {{"decimal", "div", "1", "3"}, R"({"scale":28,"text":"0.3333333333333333333333333333"})", ""},
      {{"decimal", "div", "100", "3"}, R"({"scale":27,"text":"33.333333333333333333333333333"})", ""},
      {{"decimal", "div", "1.00", "2"}, R"({"scale":2,"text":"0.50"})", ""},
      {{"decimal", "mul", "200", "0.0004"}, R"({"scale":4,"text":"0.0800"})", ""},
      {{"decimal", "parse", "1.5e-3"}, R"({"scale":4,"text":"0.0015"})", ""},
      {{"decimal", "cmp", "1.0", "1.00"}, R"({"cmp":0})", ""},
      {{"decimal", "add", "79228162514264337593543950335", "1"}, "", "error: decimal overflow\n"},
      {{"decimal", "div", "1", "0"}, "", "error: decimal division by zero\n"},
      {{"decimal", "parse", "1x"}, "", "error: Invalid decimal: invalid character\n"},
      {{"json-hash", R"({"b":1,"a":"x"})"},
       R"({"sha256":"cdab067e9f3beb32d1252cfd63e492592fecbf591b0d08cadb24bb17f3864246","text":"{\"a\":\"x\",\"b\":1}"})",
       ""},
      {{"json-hash", R"({"a":1.0})"},
       R"({"sha256":"c29a44abc114a1d75486434c013102c9e736f526b4fd19658d9492b7b224de6d","text":"{\"a\":1.0}"})", ""},
      {{"json-hash", "\xff"}, "", "error: argument 2 is not valid UTF-8 (byte 0)\n"},
  };
  for (const Case& c : cases) {
    const ProbeResult r = run_probe(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    // The expected status follows from err, so a row does not state it separately.
    EXPECT_EQ(r.status, *c.err == '\0' ? 0 : 1) << c.args[1];
  }
}

}  // namespace
}  // namespace duru::trader::testing
