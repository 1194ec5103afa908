// Commands sent to an engine session and their bounded waits.
#include "scheduler/engine_requests.hpp"

#include <nlohmann/json.hpp>

namespace duru::trader {
namespace {

// Sends the command that `make` builds around the reply sender, then waits for the reply.
template <class Reply, class Make>
Result<Reply> ask(const EngineCommandSender& sender, Make make, SessionWait wait, std::string_view timeout_message) {
  // The sending end travels inside the command while the receiving end stays here, so each request
  // has a channel of its own and answers cannot be mixed up.
  auto [reply, answer] = make_one_shot<Reply>();
  // A refused send returns at once, without spending any of the wait.
  DURU_TRY(sender.send(make(std::move(reply))));
  // The session serves one command at a time, so time spent queued behind earlier commands counts
  // against this wait.
  return answer.wait_for(wait, timeout_message);
}

// A reply that is itself a result: a failed wait and a refused command read alike.
template <class T>
Result<T> settle(Result<Result<T>> reply) {
  // The outer error means no answer came; the inner result is the session's own answer and passes
  // through unchanged, whether success or error.
  if (!reply) return std::move(reply).error();
  return std::move(reply).value();
}

}  // namespace

Result<std::vector<LiveIntent>> ask_session_bar(const EngineCommandSender& sender, const Candle& candle,
                                                SessionWait wait, std::string_view timeout_message) {
  using Reply = Result<std::vector<LiveIntent>>;
  // The builder captures by reference, which holds because ask calls it before returning. The
  // candle is copied into the command, so a session still working after a timeout does not depend
  // on the caller's candle.
  return settle(ask<Reply>(
      sender, [&](OneShotSender<Reply> r) { return BarCommand{candle, std::move(r)}; }, wait, timeout_message));
}

Status ask_session_inactive_bar(const EngineCommandSender& sender, const Candle& candle, SessionWait wait,
                                std::string_view timeout_message) {
  return settle(ask<Status>(
      sender, [&](OneShotSender<Status> r) { return InactiveBarCommand{candle, std::move(r)}; }, wait,
      timeout_message));
}

Status ask_session_cancel(const EngineCommandSender& sender, std::string entry_id, SessionWait wait,
                          std::string_view timeout_message, CancelledOrder order) {
  // The entry id is moved out, which works because ask calls the builder exactly once. It names
  // the entry for both values of the order argument; that argument selects whether the entry or
  // its close is cancelled.
  return settle(ask<Status>(
      sender, [&](OneShotSender<Status> r) { return CancelCommand{std::move(entry_id), std::move(r), order}; },
      wait, timeout_message));
}

Status ask_session_requested_feed(const EngineCommandSender& sender, RequestedDataset dataset, SessionWait wait,
                                  std::string_view timeout_message) {
  return settle(ask<Status>(
      sender, [&](OneShotSender<Status> r) { return RequestedFeedCommand{std::move(dataset), std::move(r)}; }, wait,
      timeout_message));
}

Status ask_session_fill(const EngineCommandSender& sender, nlohmann::json fill, SessionWait wait,
                        std::string_view timeout_message) {
  // The fill travels as JSON and is parsed on the session's thread, so a malformed one comes back
  // as this call's error.
  return settle(ask<Status>(
      sender, [&](OneShotSender<Status> r) { return FillCommand{std::move(fill), std::move(r)}; }, wait,
      timeout_message));
}

Result<nlohmann::json> ask_session_snapshot(const EngineCommandSender& sender, SessionWait wait,
                                            std::string_view timeout_message) {
  // The reply is bare JSON with no inner result to settle, so an error here comes from the send or
  // the wait.
  return ask<nlohmann::json>(
      sender, [](OneShotSender<nlohmann::json> r) { return SnapshotCommand{std::move(r)}; }, wait, timeout_message);
}

}  // namespace duru::trader
