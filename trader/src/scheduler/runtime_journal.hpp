// The runtime journal: every input an instance's engine session was given after its warm-up, in order, so
// that a new session built from the warm-up candles and the journal reaches the same strategy state.
//
// Entries are records of kind "runtime_journal" under "<instance id>:<sequence in 20 digits>", so that an
// instance's entries list in sequence order. An entry is written once and never replaced: a record whose
// "journal_seq" is stale must not rewrite the history that a rebuilt session replays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// "a1" and 7 give "a1:00000000000000000007".
std::string runtime_journal_id(std::string_view instance_id, std::uint64_t seq);

// Stores {"event", "instance_id", "seq"} as the entry after the record's "journal_seq" (1 when it is not a
// count), then the record with "journal_seq" advanced. Fails with "id is required", with "runtime journal entry
// already exists" when that entry is stored already (nothing changes), or with the ledger's error; when storing
// the record fails the entry stays and only the record in memory has the new "journal_seq".
Status append_runtime_journal(Ledger& ledger, nlohmann::json& instance, nlohmann::json event);

}  // namespace duru::trader
