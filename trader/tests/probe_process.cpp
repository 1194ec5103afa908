// Running tolvar_probe as a child process.
#include "probe_process.hpp"

namespace duru::trader::testing {

ProbeResult run_probe(const std::vector<std::string>& args, const Environment& env, const std::string& working_dir) {
  duru::testing::ProcessOptions options;
  options.env = env;
  options.working_dir = working_dir;
  const duru::testing::ProcessResult r = duru::testing::run_process(TOLVAR_PROBE_PATH, args, options);
  ProbeResult out{r.out, r.err, r.status};
  // At most one line feed is removed: "a\n\n" becomes "a\n", so a blank last line still shows in a
  // comparison. err keeps its own line feed here; output_or_error strips it from a copy.
  if (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
  return out;
}

std::string output_or_error(const ProbeResult& run) {
  if (run.status == 0) return run.out;
  std::string err = run.err;
  if (!err.empty() && err.back() == '\n') err.pop_back();
  return err;
}

}  // namespace duru::trader::testing
