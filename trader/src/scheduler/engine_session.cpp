// The engine-session worker thread.
#include "scheduler/engine_session.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <system_error>
#include <thread>

#include "common/exception_barrier.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "live/live_requested_feed.hpp"
#include "live/live_session_creation.hpp"
#include "scheduler/chart_timeframes.hpp"
#include "scheduler/compile_options.hpp"
#include "scheduler/engine_snapshot.hpp"
#include "scheduler/live_properties.hpp"
#include "scheduler/session_json.hpp"

namespace duru::trader {
namespace {

// Linux keeps 15 bytes of a thread's name; the rest of "duru-live-session" is cut.
constexpr const char* kThreadName = "duru-live-sessi";

Status cancel_order(LiveSession& session, const std::string& entry_id, CancelledOrder order) {
  return order == CancelledOrder::Close ? live_cancel_close(session, entry_id) : live_cancel_entry(session, entry_id);
}

// One journal event given to the session again; unknown kinds are skipped. The intents of a replayed bar were
// handled when it was first evaluated.
Status replay_event(LiveSession& session, const nlohmann::json& event) {
  const nlohmann::json* kind = find_member(event, "kind");
  if (kind == nullptr || !kind->is_string()) return {};
  const std::string& name = kind->get_ref<const std::string&>();
  if (name == "bar") {
    DURU_TRY_ASSIGN(const Candle candle, candle_from_json(event.value("bar", nlohmann::json())));
    DURU_TRY(live_push_bar(session, candle));
  } else if (name == "inactive_bar") {
    DURU_TRY_ASSIGN(const Candle candle, candle_from_json(event.value("bar", nlohmann::json())));
    DURU_TRY(live_push_inactive_bars(session, candle));
  } else if (name == "fill") {
    DURU_TRY_ASSIGN(LiveFill fill, live_fill_from_json(event.value("fill", nlohmann::json())));
    DURU_TRY(live_apply_fills(session, std::move(fill)));
  } else if (name == "cancel" || name == "cancel_close") {
    DURU_TRY_ASSIGN(const std::string_view entry_id, require_text_field(event, "entry_id"));
    const CancelledOrder order = name == "cancel" ? CancelledOrder::Entry : CancelledOrder::Close;
    DURU_TRY(cancel_order(session, std::string(entry_id), order));
  }
  return {};
}

Result<LiveSession> start_session(EngineSessionSetup& setup) {
  const nlohmann::json& instance = setup.instance;
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(instance, "source"));
  DURU_TRY_ASSIGN(const CompileOptions options, build_compile_options(instance));
  DURU_TRY_ASSIGN(StrategyProperties properties, read_strategy_properties(instance, options));
  DURU_TRY_ASSIGN(const std::string_view label, require_text_field(instance, "timeframe"));
  DURU_TRY_ASSIGN(const std::string timeframe, duru_timeframe_of_label(label));
  DURU_TRY_ASSIGN(LiveSession session, create_live_session(source, options, std::move(properties), timeframe,
                                                           std::move(setup.warmup), std::move(setup.binding)));
  for (const nlohmann::json& event : setup.journal) DURU_TRY(replay_event(session, event));
  return session;
}

// Handles one command; false when the loop ends. A reply nobody waits for any more is dropped: the command's
// effect on the session stays.
bool serve(LiveSession& session, EngineCommand& command) {
  if (auto* c = std::get_if<BarCommand>(&command)) {
    c->reply.send(live_push_bar(session, c->candle));
  } else if (auto* c = std::get_if<InactiveBarCommand>(&command)) {
    c->reply.send(live_push_inactive_bars(session, c->candle));
  } else if (auto* c = std::get_if<CancelCommand>(&command)) {
    c->reply.send(cancel_order(session, c->entry_id, c->order));
  } else if (auto* c = std::get_if<RequestedFeedCommand>(&command)) {
    c->reply.send(live_push_requested_feed(session, std::move(c->dataset)));
  } else if (auto* c = std::get_if<FillCommand>(&command)) {
    Result<LiveFill> fill = live_fill_from_json(c->fill);
    c->reply.send(fill ? live_apply_fills(session, std::move(*fill)) : Status(std::move(fill).error()));
  } else if (auto* c = std::get_if<SnapshotCommand>(&command)) {
    c->reply.send(engine_snapshot(session));
  } else {
    return false;  // Stop
  }
  return true;
}

// The answer to a command whose handling failed, where its answer can carry an error; otherwise its answer is
// dropped and the waiter learns that the channel closed.
void answer_failure(EngineCommand& command, const EngineError& error) {
  std::visit(
      [&error](auto& c) {
        if constexpr (requires { c.reply.send(error); }) c.reply.send(error);
      },
      command);
}

}  // namespace

void run_engine_session(EngineSessionSetup setup) {
  constexpr std::string_view kFailed = "engine session failed";
  Result<LiveSession> session = run_behind_barrier(kFailed, [&setup] { return start_session(setup); });
  if (!session) {
    setup.warmup_reply.send(std::move(session).error());
    return;
  }
  // The journal has been replayed and the record copy read; the thread lives as long as the session, and a
  // journal that grew for months is not to stay beside it.
  std::vector<nlohmann::json>().swap(setup.journal);
  setup.instance = nlohmann::json();
  setup.warmup_reply.send(Status());
  while (std::optional<EngineCommand> command = setup.commands.receive()) {
    // A command that throws ends the session: its state after a broken step cannot be trusted.
    const Result<bool> served =
        run_behind_barrier(kFailed, [&]() -> Result<bool> { return serve(*session, *command); });
    if (!served) answer_failure(*command, served.error());
    if (!served || !*served) break;
  }
}

Status start_engine_session_thread(EngineSessionSetup setup, SessionThreads& threads) {
  try {
    // Counted before the thread exists and out only after the session and its setup are gone.
    std::thread thread([setup = std::move(setup), ticket = threads.enter()]() mutable {
      const SessionThreads::Ticket held = std::move(ticket);
      pthread_setname_np(pthread_self(), kThreadName);
      run_engine_session(std::move(setup));
      // A detached thread's library state would otherwise be freed by its key destructors only after the ticket
      // counts it out, when the process may already be exiting.
      OPENSSL_thread_stop();
    });
    thread.detach();
  } catch (const std::system_error& e) {
    return EngineError(e.what());
  }
  return {};
}

}  // namespace duru::trader
