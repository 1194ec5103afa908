// The charter's file readers on one fuzzed file.
#include "file_readers.hpp"

#include "candle_reader.hpp"
#include "options_json.hpp"
#include "setup/feed_files.hpp"
#include "strategy_properties_json.hpp"
#include "support/unicode.hpp"

namespace duru::fuzz {

void file_readers_input(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::string_view text = bytes.substr(1);
  // The programs refuse text that is not UTF-8 before any reader sees it.
  if (find_invalid_utf8(text)) return;
  switch (static_cast<unsigned char>(bytes[0]) % 8) {
    case 0:
      (void)charter::parse_candles(text, "fuzz.csv", false);
      break;
    case 1:
      (void)charter::parse_candles(text, "fuzz.csv", true);
      break;
    case 2:
      (void)parse_requested_series(text);
      break;
    case 3:
      (void)parse_footprint_observations(text);
      break;
    case 4:
      (void)read_currency_rates(text);
      break;
    case 5:
      (void)read_account_fx(text);
      break;
    case 6: {
      StrategyDeclaration declaration;
      (void)charter::apply_ui_properties(declaration, text);
      break;
    }
    default:
      (void)charter::parse_options_json(text);
      break;
  }
}

}  // namespace duru::fuzz
