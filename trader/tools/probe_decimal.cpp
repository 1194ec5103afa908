// The probe's decimal area: parsing, arithmetic and comparison of exact decimals.
#include "common/decimal.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

namespace {

// The scale is printed beside the text so that decimals of equal value but different scale can be
// told apart.
nlohmann::json decimal_json(const Decimal& d) { return {{"scale", d.scale()}, {"text", d.to_string()}}; }

}  // namespace

Result<nlohmann::json> run_decimal(const Arguments& args) {
  if (args.empty()) return EngineError("usage: decimal parse T | add|sub|mul|div|rem|cmp A B");
  const std::string& op = args[0];
  if (op == "parse") {
    if (args.size() != 2) return EngineError("usage: decimal parse T");
    DURU_TRY_ASSIGN(Decimal d, parse_decimal_text(args[1]));
    return decimal_json(d);
  }
  if (args.size() != 3) return EngineError("usage: decimal " + op + " A B");
  DURU_TRY_ASSIGN(Decimal a, parse_decimal_text(args[1]));
  DURU_TRY_ASSIGN(Decimal b, parse_decimal_text(args[2]));
  // Answered apart from the arithmetic below, since a comparison gives a number and not a Decimal.
  if (op == "cmp") return nlohmann::json{{"cmp", a.compare(b)}};
  // Starts as the error for an unknown name, and a matching operation overwrites it. An unknown
  // name and a failed calculation thus leave through the same check below. Both operands are
  // parsed by now, so a bad operand is reported first.
  Result<Decimal> r = EngineError("unknown decimal operation '" + op + "'");
  if (op == "add") r = a.add(b);
  if (op == "sub") r = a.sub(b);
  if (op == "mul") r = a.mul(b);
  if (op == "div") r = a.div(b);
  if (op == "rem") r = a.rem(b);
  if (!r) return std::move(r).error();
  return decimal_json(*r);
}

}  // namespace duru::trader::probe
