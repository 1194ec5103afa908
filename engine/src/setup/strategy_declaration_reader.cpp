// The declaration reader: one pass over the declaration call's arguments.
#include "setup/strategy_declaration_reader.hpp"

#include <string_view>

#include "support/saturating_cast.hpp"

namespace duru {
namespace {

// A quoted string; a colour literal is not one.
const std::string* string_literal(const Expression& value, const Program& program) {
  const auto* s = value.get_if<StringLiteral>();
  // Colour literals are StringLiteral nodes too and are told apart only by their id. The returned
  // pointer refers into the expression and is valid only as long as that node.
  if (s == nullptr || program.color_literal_ids.count(value.id) != 0) return nullptr;
  return &s->value;
}

Result<std::string> read_string(const Expression& value, const Program& program) {
  const std::string* s = string_literal(value, program);
  if (s == nullptr) return EngineError("expected a string literal");
  return *s;
}

// Accepts only a literal node; any other expression is refused, not evaluated.
Result<double> read_number(const Expression& value) {
  const auto* n = value.get_if<NumberLiteral>();
  if (n == nullptr) return EngineError("expected a numeric literal");
  return n->value;
}

Result<bool> read_bool(const Expression& value) {
  const auto* b = value.get_if<BoolLiteral>();
  if (b == nullptr) return EngineError("expected a bool literal");
  return b->value;
}

// Three to five capital letters: USD and USDT pass, "usd" and "EU" do not. The code is not looked
// up in a list.
bool is_currency_code(std::string_view text) {
  if (text.size() < 3 || text.size() > 5) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

Status read_currency(const Expression& value, const Program& program, std::optional<std::string>& currency) {
  constexpr std::string_view kPrefix = "currency.";
  if (const std::optional<std::string> name = expression_name_text(value)) {
    // Tested before the general prefix, which would otherwise store "NONE" as a currency code.
    if (*name == "currency.NONE") {
      currency.reset();
      return {};
    }
    // The size must exceed the prefix, so a bare "currency." is not taken as an empty code.
    // currency.USD stores "USD"; the part after the dot is not checked by is_currency_code.
    if (name->size() > kPrefix.size() && name->compare(0, kPrefix.size(), kPrefix) == 0) {
      currency = name->substr(kPrefix.size());
      return {};
    }
  }
  // Other names fall through to here and end in the error, because only a quoted code is left to
  // accept.
  const std::string* code = string_literal(value, program);
  if (code == nullptr || !is_currency_code(*code)) {
    return EngineError("strategy currency must be a currency.* constant or uppercase currency code");
  }
  currency = *code;
  return {};
}

// Never fails: anything but the two cash names, including a value that has no name, reads as
// Percent.
CommissionType read_commission_type(const Expression& value) {
  const std::optional<std::string> name = expression_name_text(value);
  if (name == "strategy.commission.cash_per_order") return CommissionType::CashPerOrder;
  if (name == "strategy.commission.cash_per_contract") return CommissionType::CashPerContract;
  return CommissionType::Percent;
}

Result<QuantityType> read_quantity_type(const Expression& value, const Program& program) {
  std::optional<std::string> text = expression_name_text(value);
  // A quoted text is considered only when the expression has no name. Both then go through the
  // same comparisons, so strategy.cash, "strategy.cash" and "cash" all mean Cash, and a value that
  // is neither matches nothing and gets the error.
  if (!text) {
    if (const std::string* s = string_literal(value, program)) text = *s;
  }
  if (text == "strategy.fixed" || text == "fixed") return QuantityType::Fixed;
  if (text == "strategy.cash" || text == "cash") return QuantityType::Cash;
  if (text == "strategy.percent_of_equity" || text == "percent_of_equity") return QuantityType::PercentOfEquity;
  return EngineError(
      "unsupported strategy.default_qty_type; expected strategy.fixed, strategy.cash, strategy.percent_of_equity "
      "or the corresponding string literal");
}

// The number settings, each with where it is kept.
struct NumberSetting {
  // The script's argument name. A row sets either `real` or `count`, which decides whether the
  // number is kept as a double or converted to an unsigned count; null members are skipped.
  std::string_view name;
  double StrategyDeclaration::*real = nullptr;
  std::uint64_t StrategyDeclaration::*count = nullptr;
  bool StrategyDeclaration::*set_flag = nullptr;
};

// Only the margins have a set flag, which records that the script wrote the margin even when its
// value equals the default. A new plain number setting needs just a row here.
constexpr NumberSetting kNumberSettings[] = {
    {"pyramiding", nullptr, &StrategyDeclaration::pyramiding, nullptr},
    {"commission_value", &StrategyDeclaration::commission_value, nullptr, nullptr},
    {"initial_capital", &StrategyDeclaration::initial_capital, nullptr, nullptr},
    {"margin_long", &StrategyDeclaration::margin_long, nullptr, &StrategyDeclaration::margin_long_set},
    {"margin_short", &StrategyDeclaration::margin_short, nullptr, &StrategyDeclaration::margin_short_set},
    {"backtest_fill_limits_assumption", nullptr, &StrategyDeclaration::backtest_fill_limits_assumption, nullptr},
    {"slippage", nullptr, &StrategyDeclaration::slippage, nullptr},
    {"default_qty_value", &StrategyDeclaration::default_qty_value, nullptr, nullptr},
};

// Tries the number table first, then the settings with their own readers. A name found in neither
// is skipped without an error and its value is not looked at, while a known name with a bad value
// fails the whole read.
Status read_named(const std::string& name, const Expression& value, const Program& program,
                  StrategyDeclaration& d, bool& has_title) {
  for (const NumberSetting& setting : kNumberSettings) {
    if (setting.name != name) continue;
    DURU_TRY_ASSIGN(double number, read_number(value));
    if (setting.real) d.*setting.real = number;
    if (setting.count) d.*setting.count = saturating_to_u64(number);
    if (setting.set_flag) d.*setting.set_flag = true;
    return {};
  }
  if (name == "title") {
    DURU_TRY_ASSIGN(d.title, read_string(value, program));
    has_title = true;
  } else if (name == "process_orders_on_close") {
    DURU_TRY_ASSIGN(d.process_orders_on_close, read_bool(value));
  } else if (name == "calc_on_order_fills") {
    DURU_TRY_ASSIGN(d.calc_on_order_fills, read_bool(value));
  } else if (name == "close_entries_rule") {
    DURU_TRY_ASSIGN(std::string rule, read_string(value, program));
    // Only the exact text "ANY" selects Any; every other string gives Fifo.
    d.close_entries_rule = rule == "ANY" ? CloseEntriesRule::Any : CloseEntriesRule::Fifo;
  } else if (name == "currency") {
    DURU_TRY(read_currency(value, program, d.currency));
  } else if (name == "commission_type") {
    d.commission_type = read_commission_type(value);
  } else if (name == "default_qty_type") {
    DURU_TRY_ASSIGN(d.default_qty_type, read_quantity_type(value, program));
  }
  return {};
}

}  // namespace

// Starts from the defaults and applies the arguments in order, so a setting given twice keeps the
// later value. Among positional arguments only the first is read, as the title; later ones are
// passed over.
Result<StrategyDeclaration> read_strategy_declaration(const Program& program) {
  StrategyDeclaration d;
  // Must precede the loop so that margins written in the script overwrite the 100. The set flags
  // are left alone, so this default does not look like a margin the script chose.
  if (program.effective_version() >= 6) d.margin_long = d.margin_short = 100;
  bool has_title = false;
  for (std::size_t i = 0; i < program.declaration_args.size(); ++i) {
    const CallArg& arg = program.declaration_args[i];
    if (arg.is_named()) {
      DURU_TRY(read_named(*arg.name, *arg.value, program, d, has_title));
    } else if (i == 0) {
      DURU_TRY_ASSIGN(d.title, read_string(*arg.value, program));
      has_title = true;
    }
  }
  // The flag decides, not the text, so an empty title literal still counts as given.
  if (!has_title) return EngineError("strategy title is required");
  return d;
}

}  // namespace duru
