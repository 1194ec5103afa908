// Records and events: the JSON documents the trader keeps by kind and id, and the append-only event log.
//
// The ledger stores documents without looking inside them, as compact canonical JSON text (sorted keys). A
// stored text that no longer parses fails the read that meets it; nothing is skipped silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

struct CompanionRecord {
  std::string kind;
  std::string id;
  const nlohmann::json* value;
};

// The stored value, or none when (kind, id) does not exist.
Result<std::optional<nlohmann::json>> get_record(Ledger& ledger, const std::string& kind, const std::string& id);
// Stores the value, replacing an older one.
Status put_record(Ledger& ledger, const std::string& kind, const std::string& id, const nlohmann::json& value);
// All values of the kind in ascending byte order of their ids.
Result<std::vector<nlohmann::json>> list_records(Ledger& ledger, const std::string& kind);
// True when the record was created; false when it existed, which leaves the stored value as it was.
Result<bool> insert_record_once(Ledger& ledger, const std::string& kind, const std::string& id,
                                const nlohmann::json& value);
// In one transaction: the main record (only if it does not exist yet), the companions (inserted or replaced,
// in order) and an event of `event_kind` carrying the main value. False, with nothing written, when the main
// record existed; on any failure nothing is written either.
Result<bool> insert_records_with_event(Ledger& ledger, const std::string& kind, const std::string& id,
                                       const nlohmann::json& value, const std::vector<CompanionRecord>& companions,
                                       const std::string& event_kind);
// insert_records_with_event without the event.
Result<bool> insert_records(Ledger& ledger, const std::string& kind, const std::string& id,
                            const nlohmann::json& value, const std::vector<CompanionRecord>& companions);
// Appends an event; the new event's sequence number.
Result<std::int64_t> append_event(Ledger& ledger, const std::string& kind, const nlohmann::json& value);
// Up to 200 events after the cursor, oldest first: {"cursor":N,"events":[{"data":…,"kind":…,"seq":N,"time":N}]},
// the cursor being the last event's seq, or the given one when there are none.
Result<nlohmann::json> events_after(Ledger& ledger, std::int64_t cursor);

}  // namespace duru::trader
