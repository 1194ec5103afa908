// Appending to an instance's runtime journal.
#include "scheduler/runtime_journal.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {

std::string runtime_journal_id(std::string_view instance_id, std::uint64_t seq) {
  char digits[21];
  std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(seq));
  return std::string(instance_id) + ":" + digits;
}

Status append_runtime_journal(Ledger& ledger, nlohmann::json& instance, nlohmann::json event) {
  const nlohmann::json* current = find_member(instance, "journal_seq");
  const std::optional<std::uint64_t> last = current != nullptr ? json_count(*current) : std::nullopt;
  const std::uint64_t seq = last ? *last + 1 : 1;
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  const nlohmann::json entry{{"event", std::move(event)}, {"instance_id", instance["id"]}, {"seq", seq}};
  DURU_TRY_ASSIGN(const bool inserted, insert_record_once(ledger, "runtime_journal", runtime_journal_id(id, seq), entry));
  if (!inserted) return EngineError("runtime journal entry already exists");
  instance["journal_seq"] = seq;
  return save_instance(ledger, instance);
}

}  // namespace duru::trader
