// Plan texts for tests.
#include "plan_text.hpp"

namespace duru::testing {
namespace {

// Flattens planned requests into one line that tests compare whole: both public functions share
// one formatter, and a space goes only between items, so an empty plan gives an empty string.
void append(std::string& out, const std::string& item) { out += (out.empty() ? "" : " ") + item; }

std::string key_text(const RequestKey& key) { return key.symbol + "/" + key.timeframe; }

std::string keys_and_contexts(const std::map<RequestKey, RequestKeyUse>& keys,
                              const std::map<CountContext, std::set<std::uint64_t>>& contexts) {
  std::string out;
  for (const auto& [key, use] : keys)
    append(out, key_text(key) + "=" + std::to_string(use.max_count) + (use.explicit_count ? "!" : ""));
  // Contexts that differ beyond their key print as separate items under the same label, as in
  // "A/D{50} B/D{50} A/D{70}".
  for (const auto& [context, counts] : contexts) {
    std::string list;
    // The set drops duplicates and sorts, so counts 70, 50, 50 print as "50,70".
    for (std::uint64_t c : counts) list += (list.empty() ? "" : ",") + std::to_string(c);
    append(out, key_text(context.key) + "{" + list + "}");
  }
  return out;
}

}  // namespace

std::string planned_text(const PlannedRequests& found) { return keys_and_contexts(found.keys, found.contexts); }

std::string plan_text(const RequestPlan& plan) {
  std::string out = keys_and_contexts(plan.request_keys, plan.count_contexts);
  // The word "limits" appears only when some key is limited.
  if (!plan.count_limits.empty()) {
    std::string limits = "limits";
    for (const auto& [key, limit] : plan.count_limits) limits += " " + key_text(key) + "=" + std::to_string(limit);
    append(out, limits);
  }
  if (plan.unresolved) append(out, "unresolved");
  return out;
}

}  // namespace duru::testing
