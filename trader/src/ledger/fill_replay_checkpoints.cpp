// The checkpoints of the fill replays.
#include "ledger/fill_replay_checkpoints.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <nlohmann/json.hpp>

namespace duru::trader {
namespace {

// Keeps in memory, behind one mutex, how far each owner's replay got, and decides whether that may
// still be used. A look-up hands out the checkpoint together with the current generation; the
// replay gives that number back when it stores its result, and the result is dropped if the
// generation has moved in between. Forgetting raises the generation and empties both maps in one
// step, and a changed SQLite data version sets it off.
template <class Map, class Key>
auto find_in(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// A racing replay may have kept a later checkpoint already; the one that read further stays.
template <class Map, class Key, class Checkpoint>
void keep_in(Map& map, const Key& key, Checkpoint checkpoint) {
  const auto found = map.find(key);
  if (found == map.end()) {
    map.emplace(key, std::move(checkpoint));
  } else if (found->second.mark.row <= checkpoint.mark.row) {
    found->second = std::move(checkpoint);
  }
}

}  // namespace

bool operator<(const OwnedFillKey& a, const OwnedFillKey& b) {
  // An empty instance id sorts before every present one, so the unowned fills have an entry of
  // their own.
  return std::tie(a.account_id, a.asset_type, a.symbol, a.instance_id) <
         std::tie(b.account_id, b.asset_type, b.symbol, b.instance_id);
}

FoundCheckpoint<SummaryCheckpoint> FillReplayCheckpoints::summary(const std::string& instance_id) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Both values are taken under one guard, so a forget cannot fall between them.
  return {find_in(summaries_, instance_id), generation_};
}

FoundCheckpoint<OwnedFillCheckpoint> FillReplayCheckpoints::owned(const OwnedFillKey& key) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return {find_in(owned_, key), generation_};
}

std::uint64_t FillReplayCheckpoints::generation() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return generation_;
}

void FillReplayCheckpoints::keep_summary(const std::string& instance_id, SummaryCheckpoint checkpoint,
                                         std::uint64_t generation) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (generation == generation_) keep_in(summaries_, instance_id, std::move(checkpoint));
}

void FillReplayCheckpoints::keep_owned(const OwnedFillKey& key, OwnedFillCheckpoint checkpoint,
                                       std::uint64_t generation) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // A replay that read in generation 4 and finishes after a forget has made it 5 stores nothing.
  if (generation == generation_) keep_in(owned_, key, std::move(checkpoint));
}

void FillReplayCheckpoints::forget_all() {
  const std::lock_guard<std::mutex> guard(mutex_);
  forget_all_locked();
}

// The caller must hold the mutex already. It is not recursive, so code holding it calls this and
// not the public variant.
void FillReplayCheckpoints::forget_all_locked() {
  ++generation_;
  summaries_.clear();
  owned_.clear();
}

bool FillReplayCheckpoints::note_data_version(std::int64_t version) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // The first version noted has nothing to differ from and counts as no move.
  const bool moved = data_version_ && *data_version_ != version;
  if (moved) forget_all_locked();
  data_version_ = version;
  return moved;
}

Result<bool> see_other_writers(SqliteConnection& db, FillReplayCheckpoints& checkpoints) {
  DURU_TRY_ASSIGN(Statement statement, db.prepare("PRAGMA data_version"));
  DURU_TRY_ASSIGN(const bool row, statement.step());
  if (!row) return EngineError("data version unavailable");
  return checkpoints.note_data_version(statement.column_int64(0));
}

bool continues_after(const FillReplayMark& mark, const std::vector<nlohmann::json>& owned_tail,
                     bool (*compare)(const nlohmann::json&, const nlohmann::json&)) {
  // Without a last fill the owner had none up to the mark, so no new fill can belong before it.
  if (!mark.last) return true;
  return std::all_of(owned_tail.begin(), owned_tail.end(),
                     [&](const nlohmann::json& fill) { return compare(*mark.last, fill); });
}

std::optional<FillReplayMark> advance_mark(const FillReplayMark* previous, const std::vector<std::int64_t>& rows,
                                           const std::vector<nlohmann::json>& owned_tail) {
  // With nothing read the mark would not move, and the caller leaves the stored checkpoint alone.
  if (rows.empty()) return std::nullopt;
  const std::int64_t row = *std::max_element(rows.begin(), rows.end());
  if (row == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  FillReplayMark mark;
  mark.row = previous != nullptr ? std::max(previous->row, row) : row;
  if (!owned_tail.empty()) {
    mark.last = std::make_shared<const nlohmann::json>(owned_tail.back());
  } else if (previous != nullptr) {
    // Rows were read but none was the owner's: the row advances while the last replayed fill stays
    // the same.
    mark.last = previous->last;
  }
  return mark;
}

}  // namespace duru::trader
