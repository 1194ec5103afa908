// Broker and channel registrations: defaults, TOLVAR_BROKER_CODES and the capabilities form.
#include "exchanges/venues/broker_codes.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "exchanges/venues/settings_file.hpp"

namespace duru::trader {

namespace {

// Reads an operator's broker codes from JSON, checks them and writes them back out in the same
// layout. One table, kSlots, ties each venue to its JSON member, its BrokerCodes field and its
// permitted shape, and both the reader and the writer work from it, so they cannot disagree on
// names. configured_broker_codes runs the reader at most once per process and keeps the outcome.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

enum class CodeShape : unsigned char { ClientIdPrefix, Tag, HeaderValue };

// The pointer to member lets one loop read or write whichever BrokerCodes field the slot names.
struct CodeSlot {
  std::string_view venue;
  std::string_view member;
  std::string BrokerCodes::*field;
  CodeShape shape;
};

// A venue has one slot here, and find_venue returns the first match, so a second row for the same
// venue would never be reached when reading.
const std::array<CodeSlot, 5> kSlots = {{
    {"binance", "client_order_id_prefix", &BrokerCodes::binance_client_order_id_prefix, CodeShape::ClientIdPrefix},
    {"okx", "tag", &BrokerCodes::okx_tag, CodeShape::Tag},
    {"bybit", "referer", &BrokerCodes::bybit_referer, CodeShape::HeaderValue},
    {"bitget", "X-CHANNEL-API-CODE", &BrokerCodes::bitget_channel_code, CodeShape::HeaderValue},
    {"gate", "X-Gate-Channel-Id", &BrokerCodes::gate_channel_id, CodeShape::HeaderValue},
}};

// Why a value does not fit its slot, or empty when it fits. The prefix must itself be valid inside a Binance
// client order ID; the header values go out verbatim, so they stay within plain token characters.
std::string shape_problem(CodeShape shape, std::string_view value) {
  switch (shape) {
    case CodeShape::ClientIdPrefix:
      // The length is exact, not a limit: the default "x-TOLVAR000" has 2 + 6 + 3 = 11 characters.
      if (value.size() != 11) return "must be 11 characters";
      for (const char c : value) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return "must hold only letters, digits, \"-\" and \"_\"";
      }
      return {};
    case CodeShape::Tag:
      if (value.empty() || value.size() > 16) return "must be 1 to 16 characters";
      for (const char c : value) {
        if (!is_ascii_alnum(c)) return "must hold only letters and digits";
      }
      return {};
    case CodeShape::HeaderValue:
      if (value.empty() || value.size() > 64) return "must be 1 to 64 characters";
      for (const char c : value) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_' && c != '.') {
          return "must hold only letters, digits, \"-\", \"_\" and \".\"";
        }
      }
      return {};
  }
  // Reached only if shape holds a value outside the enumeration.
  return {};
}

EngineError invalid(const std::string& why) { return EngineError("invalid TOLVAR_BROKER_CODES: " + why); }

const CodeSlot* find_venue(std::string_view venue) {
  for (const CodeSlot& slot : kSlots) {
    if (slot.venue == venue) return &slot;
  }
  return nullptr;
}

}  // namespace

Result<BrokerCodes> read_broker_codes(const nlohmann::json& document) {
  if (!document.is_object()) return invalid("expected a JSON object");
  // Starts from the defaults, so a venue left out, or given as an empty object, keeps its default
  // code.
  BrokerCodes codes;
  for (const auto& [venue, members] : document.items()) {
    const CodeSlot* slot = find_venue(venue);
    if (slot == nullptr) return invalid("unknown venue " + venue);
    if (!members.is_object()) return invalid(venue + " must be an object");
    for (const auto& [member, value] : members.items()) {
      const std::string path = venue + "." + member;
      // Names are compared exactly, case included, so a misspelt member is reported instead of
      // being silently ignored.
      if (member != slot->member) return invalid("unknown member " + path);
      if (!value.is_string()) return invalid(path + " must be a string");
      const std::string text = value.get<std::string>();
      // The check comes before the assignment, and any failure returns an error in place of codes,
      // so a caller never sees a partly applied document.
      if (const std::string problem = shape_problem(slot->shape, text); !problem.empty()) {
        return invalid(path + " " + problem);
      }
      codes.*(slot->field) = text;
    }
  }
  return codes;
}

nlohmann::json broker_identifiers_json(const BrokerCodes& codes) {
  nlohmann::json out = nlohmann::json::object();
  for (const CodeSlot& slot : kSlots) {
    // The nested braces make a one-member object, as in "okx": {"tag": "tolvar"}, which
    // read_broker_codes accepts back.
    out[std::string(slot.venue)] = {{std::string(slot.member), codes.*(slot.field)}};
  }
  return out;
}

const Result<std::shared_ptr<const BrokerCodes>>& configured_broker_codes() {
  // A function-local static is initialised once even when several threads call first; a later
  // change to the file or setting needs a restart to be seen.
  static const Result<std::shared_ptr<const BrokerCodes>> configured =
      []() -> Result<std::shared_ptr<const BrokerCodes>> {
    DURU_TRY_ASSIGN(const std::optional<std::string> path, settings_file_path("TOLVAR_BROKER_CODES"));
    if (!path) return std::make_shared<const BrokerCodes>();
    Result<nlohmann::json> document = read_settings_file(*path);
    // Adds the setting's name to the file error; errors from read_broker_codes already carry it
    // and pass through as they are.
    if (!document) return invalid(std::move(document).error().to_string());
    DURU_TRY_ASSIGN(BrokerCodes codes, read_broker_codes(*document));
    return std::make_shared<const BrokerCodes>(std::move(codes));
  }();
  return configured;
}

}  // namespace duru::trader
