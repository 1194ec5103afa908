// Where the fill replays of one ledger left off, so that a replay reads only the fills stored since.
//
// A replay goes over all of an owner's fills, and a long-lived owner has many. Fill records are inserted once
// and never removed, and each new one gets a table row above every existing one; so "the owner's fills stored
// at or before row R" stays the same set once R has been read, and the state a replay reached over that set
// can be carried on by the fills stored after R. It is carried on only when each of them sorts strictly after
// the last fill replayed, since the replay goes in time order and a fill stored late with an earlier time
// changes what came before it; otherwise the replay starts over. The checkpoints live in memory only, one per
// owner, and are made only from replays that succeeded.
//
// A fill record rewritten in place (put_record on an existing id, which no trading path does) would change a
// replayed set; every such write drops all checkpoints and moves the generation on, so that a replay that read
// before the write cannot store what it found. Other processes may write the ledger file too (and a person
// with the sqlite3 shell): SQLite's data version, which moves whenever another connection commits, is read
// before a checkpoint is trusted and again after the fills stored since it were read; when it has moved, every
// checkpoint is dropped in the same way and the replay reads all of its owner's fills.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "ledger/fill_ledger_check.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_index.hpp"

namespace duru::trader {

// How far a replay went: every fill of its owner stored at `row` or before, the last of them in replay order
// being `last` (none when the owner had none).
struct FillReplayMark {
  std::int64_t row = 0;
  std::shared_ptr<const nlohmann::json> last;
};

// The instance summary's state after some fills. The fills of one UTC day are adjacent in its time order;
// `newest_day` is the day of the last fill replayed and `newest_day_pnl` the profit less fees of that day's
// fills, or none when that sum overflowed.
struct SummaryReplayState {
  Decimal position;
  Decimal avg_price;
  Decimal realized;
  Decimal fees;
  std::string entry_id;
  std::optional<std::int64_t> newest_day;
  std::optional<Decimal> newest_day_pnl;
};

struct SummaryCheckpoint {
  FillReplayMark mark;
  SummaryReplayState state;
};

struct OwnedFillCheckpoint {
  FillReplayMark mark;
  InstanceFillPosition position;
};

// The owner of a fill ledger check: account, asset type, symbol and instance (none: the unowned fills).
struct OwnedFillKey {
  std::string account_id;
  std::string asset_type;
  std::string symbol;
  std::optional<std::string> instance_id;
  friend bool operator<(const OwnedFillKey& a, const OwnedFillKey& b);
};

// A checkpoint looked up, with the generation it belongs to.
template <class Checkpoint>
struct FoundCheckpoint {
  std::optional<Checkpoint> checkpoint;
  std::uint64_t generation = 0;
};

class FillReplayCheckpoints {
 public:
  // Look-ups and the generation are read under the ledger lock together with the rows they go with.
  FoundCheckpoint<SummaryCheckpoint> summary(const std::string& instance_id) const;
  FoundCheckpoint<OwnedFillCheckpoint> owned(const OwnedFillKey& key) const;
  std::uint64_t generation() const;

  // Keeps a checkpoint made from rows read in `generation`; dropped when the generation has moved on since.
  void keep_summary(const std::string& instance_id, SummaryCheckpoint checkpoint, std::uint64_t generation);
  void keep_owned(const OwnedFillKey& key, OwnedFillCheckpoint checkpoint, std::uint64_t generation);

  // Called under the ledger lock by every write that may rewrite a stored fill.
  void forget_all();
  // Called under the ledger lock with the connection's data version: forgets all when another connection
  // committed since the version last noted, and says so.
  bool note_data_version(std::int64_t version);

 private:
  void forget_all_locked();

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::optional<std::int64_t> data_version_;
  std::map<std::string, SummaryCheckpoint> summaries_;
  std::map<OwnedFillKey, OwnedFillCheckpoint> owned_;
};

// The fills of one owner stored after the checkpoint that `lookup` finds (every one when `from_checkpoint` is
// false or none is found), read under one ledger lock with that checkpoint and the generation.
template <class Checkpoint>
struct FillTailRead {
  FoundCheckpoint<Checkpoint> found;
  RowRecords tail;
};

// Reads the connection's data version and notes it in `checkpoints` (see note_data_version): true when another
// connection committed since the last reading.
Result<bool> see_other_writers(SqliteConnection& db, FillReplayCheckpoints& checkpoints);

template <class Checkpoint, class Lookup>
Result<FillTailRead<Checkpoint>> read_fill_tail(Ledger& ledger, RecordKey key, const std::string& value,
                                                bool from_checkpoint, Lookup lookup) {
  return ledger.locked([&](SqliteConnection& db) -> Result<FillTailRead<Checkpoint>> {
    FillReplayCheckpoints& checkpoints = ledger.fill_checkpoints();
    DURU_TRY(see_other_writers(db, checkpoints));
    FillTailRead<Checkpoint> read;
    if (from_checkpoint) {
      read.found = lookup(checkpoints);
    } else {
      read.found.generation = checkpoints.generation();
    }
    std::optional<std::int64_t> after;
    if (read.found.checkpoint) after = read.found.checkpoint->mark.row;
    DURU_TRY_ASSIGN(read.tail, read_fills_after_row(db, key, value, after));
    // Another connection committed while the tail was read: it may not go on from the checkpoint.
    DURU_TRY_ASSIGN(const bool moved, see_other_writers(db, checkpoints));
    if (moved && after) {
      read.found = FoundCheckpoint<Checkpoint>{std::nullopt, checkpoints.generation()};
      DURU_TRY_ASSIGN(read.tail, read_fills_after_row(db, key, value, std::nullopt));
    }
    return read;
  });
}

// True when a replay at `mark` may go on with `owned_tail`, the owner's fills stored after it in replay order:
// each sorts strictly after the last fill replayed under `compare`.
bool continues_after(const FillReplayMark& mark, const std::vector<nlohmann::json>& owned_tail,
                     bool (*compare)(const nlohmann::json&, const nlohmann::json&));

// The mark after replaying `owned_tail` (in replay order), read as `rows` after `previous` (none: from the
// start). None when nothing new was read, or when the largest row is the last one SQLite can number (past it
// new rows are numbered at random, and later fills could be stored below the mark).
std::optional<FillReplayMark> advance_mark(const FillReplayMark* previous, const std::vector<std::int64_t>& rows,
                                           const std::vector<nlohmann::json>& owned_tail);

}  // namespace duru::trader
