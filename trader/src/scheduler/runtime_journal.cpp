// Appending to an instance's runtime journal.
#include "scheduler/runtime_journal.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

// The padding makes text order equal number order: unpadded, "a1:10" would sort before "a1:9".
// Twenty digits hold the largest 64-bit value, and the buffer's 21st byte is for the terminator.
std::string runtime_journal_id(std::string_view instance_id, std::uint64_t seq) {
  char digits[21];
  std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(seq));
  return std::string(instance_id) + ":" + digits;
}

Status append_runtime_journal(Ledger& ledger, nlohmann::json& instance, nlohmann::json event) {
  const nlohmann::json* current = find_member(instance, "journal_seq");
  const std::optional<std::uint64_t> last = current != nullptr ? json_count(*current) : std::nullopt;
  // A record at 7 writes entry 8; one whose "journal_seq" is missing or not a count starts at 1.
  const std::uint64_t seq = last ? *last + 1 : 1;
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  const nlohmann::json entry{{"event", std::move(event)}, {"instance_id", instance["id"]}, {"seq", seq}};
  // The new sequence goes into a copy, so each early return below leaves the caller's record at
  // its old value.
  nlohmann::json advanced = instance;
  advanced["journal_seq"] = seq;
  const std::string instance_id(id);
  // The advanced record travels as a companion of the entry, so the ledger cannot end up holding
  // one without the other.
  DURU_TRY_ASSIGN(const bool inserted, insert_records(ledger, "runtime_journal", runtime_journal_id(instance_id, seq),
                                                      entry, {CompanionRecord{"instances", instance_id, &advanced}}));
  // Something is already stored under this sequence, which means the record lags behind its
  // journal; follow_stored_journal is what brings it level.
  if (!inserted) return EngineError("runtime journal entry already exists");
  // Adopted only once the insert has succeeded.
  instance = std::move(advanced);
  return {};
}

Result<StoredJournal> load_runtime_journal(Ledger& ledger, const std::string& instance_id) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> entries,
                  list_records_by_key(ledger, "runtime_journal", RecordKey::Instance, instance_id));
  StoredJournal journal;
  journal.events = select_journal_events(entries, instance_id);
  for (const nlohmann::json& entry : entries) {
    // Entries that name another instance do not count towards the highest sequence.
    if (!member_text_equals(entry, "instance_id", instance_id)) continue;
    const nlohmann::json* seq = find_member(entry, "seq");
    const std::optional<std::uint64_t> count = seq != nullptr ? json_count(*seq) : std::nullopt;
    // Taking the maximum makes the result independent of list order; an entry without a countable
    // "seq" is passed over.
    if (count) journal.last_seq = std::max(journal.last_seq, *count);
  }
  return journal;
}

Status follow_stored_journal(Ledger& ledger, nlohmann::json& instance) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(const StoredJournal journal, load_runtime_journal(ledger, std::string(id)));
  const nlohmann::json* current = find_member(instance, "journal_seq");
  const std::optional<std::uint64_t> last = current != nullptr ? json_count(*current) : std::nullopt;
  // Moves forward only: a record at 7 with entry 8 stored becomes 8, and the next append writes 9.
  // With no entries and no "journal_seq" nothing is set. The caller has to save the change.
  if (journal.last_seq > last.value_or(0)) instance["journal_seq"] = journal.last_seq;
  return {};
}

}  // namespace duru::trader
