// Binding positional and named call arguments to parameters, with the messages scripts see when they do not
// fit.
#include "analysis/call_binding.hpp"

namespace duru {
namespace {

// Turns a call's arguments into parameter positions in one of two ways: a plain range when no
// argument is named, otherwise an index list filled in written order. Both ways mark the bound
// parameters in a vector of the declaration's size, and the last step demands a default for each
// unmarked one. The first misfit ends the binding with an error.
Status check_defaults_from(const FunctionDecl& decl, const std::vector<bool>& bound) {
  for (std::size_t i = 0; i < decl.parameters.size(); ++i) {
    if (!bound[i] && !decl.parameters[i].default_value) {
      return EngineError("missing required parameter " + decl.parameters[i].name + " in " + decl.name);
    }
  }
  return {};
}

}  // namespace

Result<ArgumentBinding> bind_call_arguments(const FunctionDecl& decl, const std::vector<CallArg>& args,
                                            bool method_call) {
  const std::size_t parameter_count = decl.parameters.size();
  // Also keeps parameter_count - first from wrapping below zero in the count check that follows.
  if (method_call && parameter_count == 0) return EngineError("method requires a receiver parameter");
  const std::size_t first = method_call ? 1 : 0;

  bool any_named = false;
  for (const CallArg& arg : args) any_named = any_named || arg.is_named();

  if (!any_named) {
    if (parameter_count - first < args.size()) return EngineError("too many arguments for " + decl.name);
    std::vector<bool> bound(parameter_count, false);
    // Starts at 0, so a method's receiver is marked too. With three parameters and one argument,
    // first is 1 and end is 2, and parameter 2 needs a default.
    for (std::size_t i = 0; i < first + args.size(); ++i) bound[i] = true;
    DURU_TRY(check_defaults_from(decl, bound));
    ArgumentBinding binding;
    binding.first = first;
    binding.end = first + args.size();
    return binding;
  }

  std::vector<bool> bound(parameter_count, false);
  if (method_call) bound[0] = true;
  std::size_t next_positional = first;
  bool seen_named = false;
  ArgumentBinding binding;
  binding.sequential = false;
  // For parameters a, b, c, the arguments (1, c=3, b=2) give 0, 2, 1. A receiver gets no entry.
  binding.mapped.reserve(args.size());
  for (const CallArg& arg : args) {
    std::size_t index = 0;
    if (!arg.is_named()) {
      if (seen_named) return EngineError("positional argument follows named argument in " + decl.name);
      index = next_positional++;
    } else {
      seen_named = true;
      index = parameter_count;
      for (std::size_t p = 0; p < parameter_count; ++p) {
        if (decl.parameters[p].name == *arg.name) {
          index = p;
          break;
        }
      }
      if (index == parameter_count) return EngineError("unknown parameter " + *arg.name + " in " + decl.name);
    }
    if (index >= parameter_count) return EngineError("too many arguments for " + decl.name);
    // Catches a name given twice, a name already filled by position, and a method's receiver
    // passed by name.
    if (bound[index]) {
      return EngineError("duplicate argument " + decl.parameters[index].name + " in " + decl.name);
    }
    bound[index] = true;
    binding.mapped.push_back(index);
  }
  DURU_TRY(check_defaults_from(decl, bound));
  return binding;
}

}  // namespace duru
