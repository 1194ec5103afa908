// Reading, checking and binding the runtime-options document.
#include "runtime_options.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "input_sites_json.hpp"
#include "library_path.hpp"
#include "runtime_option_checks.hpp"
#include "setup/chart_binders.hpp"
#include "setup/feed_binders.hpp"
#include "setup/feed_files.hpp"
#include "support/echoed_text.hpp"
#include "support/sha256.hpp"
#include "support/text_trim.hpp"
#include "text_file.hpp"

namespace duru::charter {

namespace {

using Kind = OptionsJson::Kind;

// The members each schema version allows: the first 4, 6, 8, 9, 10 or 11 of this list.
constexpr std::string_view kTopLevelMembers[] = {
    "schema",         "source_sha256", "inputs",   "libraries", "market_metadata", "chart_background_rgb",
    "chart_currency", "account_fx",    "currency_rates", "chart_instrument_type", "chart_timezone"};
// Indexed by version - 1: version 3 takes the first 8 names, up to account_fx, so currency_rates
// is unknown to it. New names belong at the end of the list, because one put in the middle would
// change what the earlier versions allow.
constexpr std::size_t kMembersOfVersion[] = {4, 6, 8, 9, 10, 11};

// 1 to 6, or 0 for anything that is not one of the six schema texts.
int schema_version(const OptionsJson& document) {
  if (!document.is(Kind::Object)) return 0;
  const OptionsJson* schema = document.member("schema");
  if (!schema || !schema->is(Kind::String)) return 0;
  for (int version = 1; version <= 6; ++version) {
    // The whole text must match, so "duru-runtime-options-v01" or a trailing space gives 0.
    if (schema->text == "duru-runtime-options-v" + std::to_string(version)) return version;
  }
  return 0;
}

// `version` must be 1 to 6 because it indexes the table; parse_runtime_options turns 0 away first.
// The later reads need no version tests, since a member too new for its schema has already failed
// here.
Status check_top_level_members(const OptionsJson& document, int version) {
  const std::size_t allowed = kMembersOfVersion[version - 1];
  for (const auto& [name, member] : document.members) {
    const std::string_view* end = kTopLevelMembers + allowed;
    if (std::find(kTopLevelMembers, end, std::string_view(name)) == end) {
      return EngineError("unknown runtime options field '" + echoed_text(name) + "'");
    }
  }
  return {};
}

bool is_reference_word(std::string_view word) {
  // Plain ASCII ranges, independent of the locale: a hyphen, a dot, a space or a byte outside
  // ASCII is refused, and so is an empty part.
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// author/name/version with a version in canonical decimal from 1 to 4294967295.
bool is_exact_library_reference(const std::string& reference) {
  std::vector<std::string_view> parts;
  SplitState split(reference, "/");
  std::string_view piece;
  while (split_next(split, piece)) parts.push_back(piece);
  if (parts.size() != 3 || !is_reference_word(parts[0]) || !is_reference_word(parts[1])) return false;
  const std::string_view version = parts[2];
  std::uint32_t number = 0;
  // For an unsigned number from_chars accepts no sign or leading space and reports a value above
  // 4294967295 as an error. Comparing `end` refuses trailing characters, as in "2x", and the round
  // trip through to_string refuses leading zeros: "02" reads as 2, which prints as "2".
  const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), number);
  return error == std::errc() && end == version.data() + version.size() && number > 0 &&
         std::to_string(number) == version;
}

// A number written as an integer must stand for exactly that integer as a 64-bit float.
bool keeps_integer_precision(const OptionsJson& number) {
  // Only integers promise exactness; 0.1 or 1e300 passes here whatever rounding its conversion
  // took.
  if (!number.integer_written) return true;
  // The largest finite double has 309 digits before the point, so 400 characters hold it with its
  // sign.
  char digits[400];
  // Fixed notation without decimals prints the exact integer the double holds. 9007199254740993 is
  // stored as 9007199254740992, so the two texts differ and the input is refused, while
  // 9007199254740992 itself passes.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number.number, std::chars_format::fixed, 0);
  if (error != std::errc()) return false;
  std::string_view exact(digits, static_cast<std::size_t>(end - digits));
  std::string_view written = number.text;
  // "-0" reads as 0, which is the same integer.
  if (exact == "-0") exact = "0";
  if (written == "-0") written = "0";
  return exact == written;
}

// The type name decides which kind of JSON value is accepted, and nothing is converted: the string
// "1" is an error for a number, and 0 is an error for a bool.
Result<InputValue> read_typed_value(const OptionsJson& typed) {
  DURU_TRY(check_object_keys(typed, {"type", "value"}, "input value"));
  const OptionsJson* value = typed.member("value");
  if (!value) return EngineError("input value is missing");
  DURU_TRY_ASSIGN(std::string type, required_string_member(typed, "type"));
  if (type == "bool") {
    if (!value->is(Kind::Bool)) return EngineError("bool input value must be boolean");
    return InputValue::of_bool(value->boolean);
  }
  if (type == "number") {
    if (!value->is(Kind::Number)) return EngineError("number input value must be finite");
    if (!keeps_integer_precision(*value)) return EngineError("numeric input loses integer precision");
    return InputValue::of_number(value->number);
  }
  // The four text kinds share one rule and differ only in the kind stored with the text. What the
  // text says is not examined here.
  for (InputValueKind kind :
       {InputValueKind::String, InputValueKind::Source, InputValueKind::Color, InputValueKind::Enum}) {
    if (type != input_value_kind_name(kind)) continue;
    if (!value->is(Kind::String)) return EngineError(type + " input value must be a string");
    return InputValue::of_text(kind, value->text);
  }
  return EngineError("unsupported input value type '" + echoed_text(type) + "'");
}

// Appends to `overrides` in document order and stops at the first bad entry. Entries before it are
// already appended then, which does no harm because parse_runtime_options returns the error and
// drops its options.
Status read_inputs(const OptionsJson& document, const std::string& source_sha256,
                   std::vector<InputOverride>& overrides) {
  const OptionsJson* inputs = document.member("inputs");
  if (!inputs || !inputs->is(Kind::Array)) return EngineError("inputs must be an array");
  std::set<std::uint64_t> call_ids;
  for (const OptionsJson& input : inputs->items) {
    DURU_TRY(check_object_keys(input, {"source_sha256", "call_id", "value"}, "input"));
    DURU_TRY_ASSIGN(std::string digest, required_string_member(input, "source_sha256"));
    // `source_sha256` has already been matched with the script, so this ties the input to that
    // same script; an override written for another source is refused even when its call id would
    // fit.
    if (digest != source_sha256) return EngineError("input source SHA256 does not match options source");
    const OptionsJson* call_id_member = input.member("call_id");
    // A missing member, -1, 1.0 and 4294967296 all end up as none and share one message. Zero does
    // pass plain_unsigned, so it is tested separately.
    const auto call_id = call_id_member ? plain_unsigned(*call_id_member, 4294967295u) : std::nullopt;
    if (!call_id || *call_id == 0) return EngineError("input call_id must be a positive u32 integer");
    // 1 and 1 again is an error even when both entries carry the same value.
    if (!call_ids.insert(*call_id).second) return EngineError("duplicate input call_id " + std::to_string(*call_id));
    const OptionsJson* typed = input.member("value");
    if (!typed) return EngineError("input value is missing");
    DURU_TRY_ASSIGN(InputValue value, read_typed_value(*typed));
    overrides.push_back(InputOverride{std::move(digest), std::move(value), static_cast<ExprId>(*call_id)});
  }
  return {};
}

// A file named by "path" and "sha256": its text once the path is local and the digest is right.
struct NamedFile {
  std::string resolved_path;
  std::string text;
  std::string sha256;
};

// Resolves and reads the file but checks only the form of the digest. Comparing it with the hash
// of the text is the caller's part, because each caller words the mismatch differently; a new
// caller must do it before using the text.
Result<NamedFile> read_named_file(const OptionsJson& entry, const std::string& base_directory,
                                  const std::string& read_context) {
  NamedFile file;
  DURU_TRY_ASSIGN(file.sha256, required_string_member(entry, "sha256"));
  // Comes before the path is resolved, so an entry with a malformed digest opens no file.
  DURU_TRY(check_sha256_text(file.sha256));
  DURU_TRY_ASSIGN(std::string path, required_string_member(entry, "path"));
  DURU_TRY_ASSIGN(file.resolved_path, resolve_library_path(path, base_directory));
  // Reads by the canonical path, the one resolve_library_path made its checks on, and not by the
  // path as written, which may go through links.
  auto text = read_text_file(file.resolved_path);
  if (!text) return std::move(text).error().with_context(read_context + file.resolved_path);
  file.text = std::move(*text);
  return file;
}

// An empty object is accepted; a missing member is not. Entries are read in byte order of their
// references, so with several bad ones the first in that order is reported.
Status read_libraries(const OptionsJson& document, const std::string& base_directory, OfflineLibraryMap& libraries) {
  const OptionsJson* members = document.member("libraries");
  if (!members || !members->is(Kind::Object)) return EngineError("libraries must be an object");
  for (const auto& [reference, entry] : members->members) {
    if (!is_exact_library_reference(reference)) {
      return EngineError("library reference must be exact author/name/positive-version: " + echoed_text(reference));
    }
    DURU_TRY(check_object_keys(entry, {"path", "sha256"}, "library"));
    DURU_TRY_ASSIGN(NamedFile file, read_named_file(entry, base_directory, "read original library "));
    // The hash is taken from the text in memory, the same text that is stored below, so what was
    // checked is what is used. The hash must come before the move. `reference` needs no escaping
    // in the message, since only letters, digits, underscores and slashes got past
    // is_exact_library_reference.
    if (sha256_hex(file.text) != file.sha256) return EngineError("library SHA256 mismatch: " + reference);
    libraries.emplace(reference, LibrarySource{std::move(file.text), std::move(file.sha256)});
  }
  return {};
}

// {"symbol", "value"} with a symbol free of surrounding white space.
Result<SymbolFact> read_symbol_fact(const OptionsJson& object, const std::string& context,
                                    const std::string& symbol_message) {
  DURU_TRY(check_object_keys(object, {"symbol", "value"}, context));
  DURU_TRY_ASSIGN(std::string symbol, required_string_member(object, "symbol"));
  // Surrounding white space is refused rather than removed, so the symbol bound later is exactly
  // the one in the document. `value` gets no such test and may be empty; its meaning is checked by
  // the caller.
  if (symbol.empty() || trim(symbol) != symbol) return EngineError(symbol_message);
  DURU_TRY_ASSIGN(std::string value, required_string_member(object, "value"));
  return SymbolFact{std::move(symbol), std::move(value)};
}

// The symbol is required and the three numbers are optional. validate_symbol_metadata runs last
// because it takes the filled value as a whole.
Result<SymbolMetadata> read_market_metadata(const OptionsJson& object) {
  DURU_TRY(check_object_keys(object, {"symbol", "mintick", "mincontract", "pointvalue"}, "market metadata"));
  SymbolMetadata metadata;
  DURU_TRY_ASSIGN(metadata.symbol, required_string_member(object, "symbol"));
  if (metadata.symbol.empty()) return EngineError("market metadata symbol must not be empty");
  DURU_TRY_ASSIGN(metadata.mintick, read_metadata_number(object, "mintick"));
  DURU_TRY_ASSIGN(metadata.mincontract, read_metadata_number(object, "mincontract"));
  DURU_TRY_ASSIGN(metadata.pointvalue, read_metadata_number(object, "pointvalue"));
  DURU_TRY(validate_symbol_metadata(metadata));
  return metadata;
}

Result<std::array<std::uint8_t, 3>> read_background(const OptionsJson& value) {
  // The size test also keeps the indexing in read_background_component within range. [18, 52, 255]
  // passes both steps; [18, 52, 256] and [18.0, 52, 255] pass this one and fail on a component.
  if (!value.is(Kind::Array) || value.items.size() != 3) {
    return EngineError("chart_background_rgb must contain exactly three integer bytes");
  }
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    DURU_TRY_ASSIGN(rgb[i], read_background_component(value, i));
  }
  return rgb;
}

Result<AccountFxFeed> read_account_fx_entry(const OptionsJson& entry, const std::string& base_directory) {
  DURU_TRY(check_object_keys(entry, {"path", "sha256"}, "account FX"));
  DURU_TRY_ASSIGN(NamedFile file, read_named_file(entry, base_directory, "read account FX feed "));
  // Compared before the feed is parsed, so a file that has changed is reported as a mismatch and
  // not as a format error.
  if (sha256_hex(file.text) != file.sha256) return EngineError("account FX feed SHA256 mismatch");
  return read_account_fx(file.text);
}

Status read_currency_rate_entries(const OptionsJson& value, const std::string& base_directory,
                                  std::vector<CurrencyRateFeed>& feeds) {
  if (!value.is(Kind::Array)) return EngineError("currency_rates must be an array");
  for (const OptionsJson& entry : value.items) {
    DURU_TRY(check_object_keys(entry, {"path", "sha256"}, "currency-rate binding"));
    DURU_TRY_ASSIGN(NamedFile file, read_named_file(entry, base_directory, "read currency-rate feed "));
    if (sha256_hex(file.text) != file.sha256) return EngineError("currency-rate feed SHA256 mismatch");
    DURU_TRY_ASSIGN(CurrencyRateFeed feed, read_currency_rates(file.text));
    // The pair is known only once the feed has been parsed, so duplicates are found here and not
    // from the entries. Direction counts: EUR to USD and USD to EUR may stand side by side, while
    // the same pair from two files is refused even if the rates agree.
    for (const CurrencyRateFeed& earlier : feeds) {
      if (earlier.from == feed.from && earlier.to == feed.to) return EngineError("duplicate currency-rate pair");
    }
    feeds.push_back(std::move(feed));
  }
  return {};
}

}  // namespace

// An unset variable means a run without an options document and gives empty options. Once it is
// set, a failure to read, parse or check the document is an error; there is no falling back to the
// defaults.
Result<RuntimeOptions> load_runtime_options(std::string_view source) {
  const char* variable = std::getenv("DURU_RUNTIME_OPTIONS_FILE");
  if (!variable) return RuntimeOptions{};
  auto path = checked_utf8(variable, "DURU_RUNTIME_OPTIONS_FILE");
  if (!path) return std::move(path).error().with_context("read runtime options");
  auto text = read_text_file(*path);
  if (!text) return std::move(text).error().with_context("read runtime options");
  auto document = parse_options_json(*text);
  if (!document) return std::move(document).error().with_context("parse runtime options JSON");
  // The document's path goes along because the files it names are found relative to its directory.
  return parse_runtime_options(*document, *path, source);
}

// Works from the document's identity to its contents: schema, member names, source digest, and
// only then the files it names. A document written for another script therefore fails before any
// library or feed is opened. The inputs and libraries members must be present, though they may be
// empty; the members read after them are optional.
Result<RuntimeOptions> parse_runtime_options(const OptionsJson& document, const std::string& options_path,
                                             std::string_view source) {
  const int version = schema_version(document);
  if (version == 0) return EngineError("unsupported runtime options schema");
  DURU_TRY(check_top_level_members(document, version));

  DURU_TRY_ASSIGN(std::string source_sha256, required_string_member(document, "source_sha256"));
  DURU_TRY(check_sha256_text(source_sha256));
  if (source_sha256 != sha256_hex(source)) return EngineError("runtime options source SHA256 mismatch");

  RuntimeOptions options;
  DURU_TRY(read_inputs(document, source_sha256, options.compile_options.overrides));
  // "conf/options.json" gives "conf", so a library path "lib/a.txt" becomes "conf/lib/a.txt". A
  // bare "options.json" gives an empty base, which leaves the path relative to the current
  // directory.
  const std::string base_directory = std::filesystem::path(options_path).parent_path().string();
  DURU_TRY(read_libraries(document, base_directory, options.compile_options.libraries));

  // Only a missing name counts as absent. A null is a member like any other and fails in the read
  // as not being an object; the optional members below likewise refuse it as the wrong kind of
  // value.
  if (const OptionsJson* timezone = document.member("chart_timezone")) {
    DURU_TRY_ASSIGN(SymbolFact fact, read_symbol_fact(*timezone, "chart timezone",
                                                      "chart timezone symbol must be nonempty without surrounding "
                                                      "whitespace"));
    // read_symbol_fact looks only at the symbol, so the zone text is checked here, before `fact`
    // is moved into the options.
    DURU_TRY(validate_chart_timezone(fact.text));
    options.chart_timezone = std::move(fact);
  }
  if (const OptionsJson* instrument = document.member("chart_instrument_type")) {
    DURU_TRY_ASSIGN(SymbolFact fact, read_symbol_fact(*instrument, "chart instrument type",
                                                      "chart instrument type symbol must be nonempty without "
                                                      "surrounding whitespace"));
    // The comparison is exact, so "Crypto" is refused as well.
    if (fact.text != "crypto") {
      return EngineError("unsupported chart instrument type; only explicit crypto is supported");
    }
    options.chart_instrument_type = std::move(fact);
  }
  if (const OptionsJson* metadata = document.member("market_metadata")) {
    DURU_TRY_ASSIGN(options.market_metadata, read_market_metadata(*metadata));
  }
  if (const OptionsJson* background = document.member("chart_background_rgb")) {
    DURU_TRY_ASSIGN(options.chart_background_rgb, read_background(*background));
  }
  if (const OptionsJson* currency = document.member("chart_currency")) {
    DURU_TRY(check_object_keys(*currency, {"symbol", "currency"}, "chart currency"));
    DURU_TRY_ASSIGN(std::string symbol, required_string_member(*currency, "symbol"));
    DURU_TRY_ASSIGN(std::string code, required_string_member(*currency, "currency"));
    options.chart_currency = SymbolFact{std::move(symbol), std::move(code)};
  }
  if (const OptionsJson* account_fx = document.member("account_fx")) {
    DURU_TRY_ASSIGN(options.account_fx, read_account_fx_entry(*account_fx, base_directory));
  }
  if (const OptionsJson* rates = document.member("currency_rates")) {
    DURU_TRY(read_currency_rate_entries(*rates, base_directory, options.currency_rates));
  }
  return options;
}

// Hands over only what the document gave; an option left out makes no call. The first binder that
// fails ends the run through the list, and what earlier binders did to `binding` is not undone
// here, so after an error the caller should not go on with it.
Status apply_runtime_bindings(const RuntimeOptions& options, ChartBinding& binding) {
  if (options.chart_timezone) {
    DURU_TRY(bind_chart_timezone(binding, options.chart_timezone->symbol, options.chart_timezone->text));
  }
  if (options.chart_instrument_type) {
    DURU_TRY(bind_chart_instrument_type(binding, options.chart_instrument_type->symbol,
                                        options.chart_instrument_type->text));
  }
  if (options.market_metadata) {
    DURU_TRY(bind_symbol_metadata(binding, options.market_metadata->symbol, *options.market_metadata));
  }
  if (options.chart_background_rgb) {
    const auto& rgb = *options.chart_background_rgb;
    DURU_TRY(bind_chart_background(binding, rgb[0], rgb[1], rgb[2]));
  }
  if (options.chart_currency) {
    DURU_TRY(bind_chart_currency(binding, options.chart_currency->symbol, options.chart_currency->text));
  }
  if (options.account_fx) DURU_TRY(bind_account_fx(binding, *options.account_fx));
  // The feeds go in document order, and read_currency_rate_entries has already refused a repeated
  // pair.
  for (const CurrencyRateFeed& feed : options.currency_rates) DURU_TRY(bind_currency_rate(binding, feed));
  return {};
}

}  // namespace duru::charter
