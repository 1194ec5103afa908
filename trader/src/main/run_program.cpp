// Start-up, serving and shut-down on a thread pool running the asynchronous runtime.
#include "main/run_program.hpp"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include <boost/asio.hpp>

#include "ledger/ledger.hpp"
#include "main/private_data_directory.hpp"
#include "service/instance_recovery.hpp"
#include "service/live_http_server.hpp"
#include "service/scheduler_task.hpp"
#include "service/service_scheduler_operations.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace asio = boost::asio;

namespace {

// The worker threads of the runtime; the runtime is stopped and every thread joined before it goes away, so no
// handler, pass or request runs once the program returns.
class Runtime {
 public:
  Runtime() : context_(), work_(asio::make_work_guard(context_)) {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~Runtime() {
    work_.reset();
    context_.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Completes once SIGINT or SIGTERM arrives, or at once when the signals cannot be registered.
class ShutdownSignal {
 public:
  explicit ShutdownSignal(asio::io_context& context)
      : signals_(context), arrived_(std::make_shared<std::promise<void>>()) {
    boost::system::error_code error;
    signals_.add(SIGINT, error);
    if (!error) signals_.add(SIGTERM, error);
    if (error) {
      arrived_->set_value();
      return;
    }
    // The handler may run after this object is gone (it is cancelled then), so it owns what it touches.
    signals_.async_wait([arrived = arrived_](const boost::system::error_code& error, int) {
      if (!error) arrived->set_value();
    });
  }
  void wait() { arrived_->get_future().wait(); }

 private:
  asio::signal_set signals_;
  std::shared_ptr<std::promise<void>> arrived_;
};

Status write_ready_line(std::uint16_t port) {
  std::cout << "DURU_LIVE_READY {\"port\":" << port << "}\n" << std::flush;
  if (!std::cout) return EngineError("standard output unavailable");
  return Status();
}

// How long the end of the program waits for engine sessions to finish the command in hand and see their Stop.
constexpr std::chrono::seconds kSessionEndWait(30);

Status run_service(Runtime& runtime, const std::vector<std::string>& arguments, const EnvironmentLookup& environment,
                   bool& sessions_ended) {
  DURU_TRY_ASSIGN(ProgramSettings settings, read_program_settings(arguments, environment));
  if (settings.help) {
    std::cout << kProgramUsage << std::flush;
    return Status();
  }
  DURU_TRY(check_private_data_directory(settings.data_dir));
  // The port is bound before the data directory is made, so that a start refused over its port creates
  // nothing; connections that arrive before serving starts wait in the listener's queue.
  Result<std::unique_ptr<LiveHttpServer>> bound = LiveHttpServer::bind(runtime.context(), settings.port);
  if (!bound) {
    return bound.error().with_context("cannot listen on 127.0.0.1 port " + std::to_string(settings.port) +
                                      " (--port; 0 picks a free one)");
  }
  std::unique_ptr<LiveHttpServer> server = std::move(*bound);
  DURU_TRY_ASSIGN(std::shared_ptr<Ledger> ledger, open_ledger(settings.data_dir));
  DURU_TRY_ASSIGN(std::shared_ptr<ServiceState> state, create_service_state(ledger));
  ShutdownSignal signal(runtime.context());
  DURU_TRY(write_ready_line(server->port()));

  // Instance control and the scheduler pass act through the same operations.
  state->scheduler_operations = std::make_shared<ServiceSchedulerOperations>(*state);
  const auto pass = std::make_shared<ServiceSchedulerPass>();
  std::unique_ptr<SchedulerTask> scheduler = SchedulerTask::start(runtime.context(), state, pass);
  server->start(state, BearerTokenCheck(settings.token.view()));
  settings.token = SecretText();

  signal.wait();
  std::promise<void> drained;
  server->shut_down([&drained] { drained.set_value(); });
  drained.get_future().wait();
  scheduler->cancel();
  // A pass under way ends before the sessions it may be waiting on are stopped.
  pass->finish();
  // The registry is emptied before anything is sent; a session busy with a bar stops once that bar is done.
  Status outcome = stop_engine_sessions(state->runtime_registry);
  if (outcome) outcome = mark_active_instances_at_shutdown(*state->ledger);
  sessions_ended = state->session_threads.wait_until_none(kSessionEndWait);
  return outcome;
}

}  // namespace

std::string program_error_text(const EngineError& error) {
  std::string text = "Error: " + error.message() + "\n";
  if (error.cause() != nullptr) {
    text += "\nCaused by:\n";
    for (const EngineError* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
      text += "    " + cause->message() + "\n";
    }
  }
  return text;
}

int run_program(const std::vector<std::string>& arguments, const EnvironmentLookup& environment) {
  // A closed standard output or a peer gone away must give an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Whatever the program creates (the ledger and its companions, key files) is the user's alone.
  umask(077);
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    std::cerr << "Failed building the Runtime: " << e.what() << "\n";
    return 101;
  }
  bool sessions_ended = true;
  const Status outcome = run_service(*runtime, arguments, environment, sessions_ended);
  const int status = outcome ? 0 : 1;
  if (!outcome) std::cerr << program_error_text(outcome.error()) << std::flush;
  if (!sessions_ended) {
    // A session thread still evaluates: returning would tear down what it uses under it. The ledger is already
    // written, so the process ends here without running any destructor.
    std::cout << std::flush;
    std::_Exit(status);
  }
  runtime.reset();
  return status;
}

}  // namespace duru::trader
