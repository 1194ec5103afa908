// Running the charter as a child process.
#include "charter_process.hpp"

namespace duru::charter::testing {

ProcessResult run_charter_process(const std::vector<std::string>& args, const ProcessOptions& options) {
  ProcessOptions with_env = options;
  with_env.env.emplace("DURU_UI_PROPERTIES_FILE", std::nullopt);
  with_env.env.emplace("DURU_RUNTIME_OPTIONS_FILE", std::nullopt);
  return duru::testing::run_process(TOLVAR_CHARTER_PATH, args, with_env);
}

}  // namespace duru::charter::testing
