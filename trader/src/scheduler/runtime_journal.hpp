// The runtime journal: every input an instance's engine session was given after its warm-up, in order, so
// that a new session built from the warm-up candles and the journal reaches the same strategy state.
//
// Entries are records of kind "runtime_journal" under "<instance id>:<sequence in 20 digits>", so that an
// instance's entries list in sequence order. An entry is written once and never replaced: a record whose
// "journal_seq" is stale must not rewrite the history that a rebuilt session replays. The entry and the record's
// new "journal_seq" are stored in one transaction. A ledger written before that may hold an entry past the
// record's "journal_seq" (the program ended between the two writes); it is the instance's history like any other,
// and an activation moves "journal_seq" up to it so that the journal goes on after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// "a1" and 7 give "a1:00000000000000000007".
std::string runtime_journal_id(std::string_view instance_id, std::uint64_t seq);

// Stores {"event", "instance_id", "seq"} as the entry after the record's "journal_seq" (1 when it is not a
// count) together with the record with "journal_seq" advanced, in one transaction. Fails with "id is required",
// with "runtime journal entry already exists" when that entry is stored already, or with the ledger's error;
// on any failure nothing is stored and the record in memory keeps its "journal_seq".
Status append_runtime_journal(Ledger& ledger, nlohmann::json& instance, nlohmann::json event);

// An instance's stored journal: the "event" of every entry in journal order, and the highest entry's sequence
// (0 without entries).
struct StoredJournal {
  std::vector<nlohmann::json> events;
  std::uint64_t last_seq = 0;
};
Result<StoredJournal> load_runtime_journal(Ledger& ledger, const std::string& instance_id);

// Raises the record's "journal_seq" (in memory) to its highest stored entry when that is further on.
Status follow_stored_journal(Ledger& ledger, nlohmann::json& instance);

}  // namespace duru::trader
