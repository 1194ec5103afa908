// Typed binding of script-function calls: overload resolution by name and parameter types.
#include "interpreter/typed_call_binding.hpp"

#include "interpreter/overload_selection.hpp"
#include "interpreter/static_typing.hpp"

namespace duru {

// Picks the declaration for a script call by name and works out its parameters' static types.
// call_with_frame resolves first, binds the arguments to the result, then passes that binding to
// bind_method_call; call_user_function selects its overload itself and shares only the second
// step.
Result<const FunctionDecl*> resolve_user_function(Engine& e, std::string_view name,
                                                  const std::vector<CallArg>& args,
                                                  const std::optional<TypeName>& receiver) {
  auto found = e.user_function_table.find(name);
  if (!receiver && found != e.user_function_table.end() && found->second.size() == 1) {
    const FunctionDecl& only = *found->second[0];
    bool plain = !only.is_method;
    // One declared type or qualifier ends the shortcut; a default value does not.
    for (const Parameter& p : only.parameters) plain = plain && !p.declared_type && !p.qualifier;
    if (plain) {
      // The binding's error is dropped here, so call_with_frame reports a null as no matching
      // overload.
      auto binding = bind_call_arguments(only, args, false);
      return binding ? &only : nullptr;
    }
  }
  std::vector<TypeName> types;
  types.reserve(args.size());
  for (const CallArg& a : args) types.push_back(infer_type_fresh(e, *a.value));
  return select_user_overload(e, name, args, types, receiver, std::nullopt);
}

std::vector<TypeName> bind_method_call(Engine& e, const FunctionDecl& decl, const std::vector<CallArg>& args,
                                       const std::optional<TypeName>& receiver,
                                       const ArgumentBinding& binding) {
  const auto& params = decl.parameters;
  std::vector<TypeName> places(params.size());
  // For x.f(5) with parameters a and b, the receiver's type fills place 0 and the binding sends
  // argument 0 to place 1.
  if (receiver && !places.empty()) places[0] = *receiver;
  for (std::size_t i = 0; i < args.size() && i < binding.argument_count(); ++i) {
    std::size_t p = binding.parameter_of(i);
    // Arguments of declared parameters are not typed, since the declared type wins below.
    if (p < params.size() && !params[p].declared_type) places[p] = infer_type_fresh(e, *args[i].value);
  }
  std::vector<TypeName> out(params.size());
  for (std::size_t p = 0; p < params.size(); ++p) {
    if (params[p].declared_type)
      out[p] = normalize_type_name(*params[p].declared_type);
    else if (places[p])
      out[p] = places[p];
    else if (params[p].default_value)
      out[p] = infer_type_fresh(e, *params[p].default_value);
  }
  // An entry still empty means unknown, and run_call then writes no type for that parameter.
  return out;
}

}  // namespace duru
