// Overload costs, qualifier checks and the written call context.
#include "interpreter/overload_selection.hpp"

#include <algorithm>
#include <cstdint>

namespace duru {

namespace {

// A lower rank is a stricter demand; a missing or other keyword ranks loosest. overload_costs
// subtracts an argument's qualifier value from this rank, so the two scales must stay aligned.
int qualifier_rank(const std::optional<std::string>& keyword) {
  if (!keyword) return 3;
  if (*keyword == "const") return 0;
  if (*keyword == "input") return 1;
  if (*keyword == "simple") return 2;
  return 3;
}

// Qualifiers matter only when there is a choice and some overload writes one of these three
// keywords. An explicit "series" alone does not turn the check on.
bool uses_qualifier_keywords(const std::vector<const FunctionDecl*>& overloads) {
  if (overloads.size() < 2) return false;
  for (const FunctionDecl* d : overloads)
    for (const Parameter& p : d->parameters)
      if (p.qualifier && (*p.qualifier == "simple" || *p.qualifier == "const" || *p.qualifier == "input"))
        return true;
  return false;
}

// Declared types are compared as written, and an undeclared type matches only another undeclared
// one. Parameter names and qualifiers play no part. Equal parameter counts are what let
// string_qualifier_twins reuse its index in the other overload.
bool same_signature(const FunctionDecl& a, const FunctionDecl& b) {
  if (a.is_method != b.is_method || a.parameters.size() != b.parameters.size()) return false;
  for (std::size_t i = 0; i < a.parameters.size(); ++i)
    if (a.parameters[i].declared_type != b.parameters[i].declared_type) return false;
  return true;
}

// A literal string argument counts as const where the candidate's string parameter has simple and series
// twins (and no const one) among the overloads of the same signature.
bool string_qualifier_twins(const std::vector<const FunctionDecl*>& overloads, const FunctionDecl& candidate,
                            std::size_t index) {
  const Parameter& p = candidate.parameters[index];
  if (!p.declared_type || *p.declared_type != "string") return false;
  bool simple = false;
  bool series = false;
  for (const FunctionDecl* d : overloads) {
    if (!same_signature(*d, candidate)) continue;
    const auto& keyword = d->parameters[index].qualifier;
    if (!keyword) continue;
    // The candidate is itself in the list, so one written "const" never has twins, while a
    // "simple" one needs just a "series" counterpart. That keyword must be written out, since an
    // overload without one is skipped.
    if (*keyword == "const") return false;
    simple = simple || *keyword == "simple";
    series = series || *keyword == "series";
  }
  return simple && series;
}

// The pointers borrow from the argument types, qualifier entries and receiver of
// select_user_overload, so those must neither move nor go away while the items are in use.
struct CostItem {
  const TypeName* type;
  std::size_t parameter;
  const std::optional<WrittenQualifier>* qualifier;
};

// Lower is better. The type cost is compared first, and the qualifier cost only separates
// candidates whose type costs are equal.
struct Cost {
  std::uint32_t type = 0;
  std::uint32_t qualifier = 0;
};

// The candidate's cost, or nothing when an argument does not fit.
std::optional<Cost> overload_costs(const std::vector<const FunctionDecl*>& overloads,
                                   const FunctionDecl& candidate, const std::vector<CostItem>& items,
                                   bool check_qualifiers) {
  Cost cost;
  for (const CostItem& item : items) {
    const Parameter& p = candidate.parameters[item.parameter];
    if (check_qualifiers && item.qualifier->has_value()) {
      const WrittenQualifier& q = **item.qualifier;
      int f = q.literal && string_qualifier_twins(overloads, candidate, item.parameter)
                  ? 0
                  : static_cast<int>(q.qualifier);
      int m = qualifier_rank(p.qualifier);
      // An argument fits a parameter of its own rank or a looser one and pays the distance: rank 1
      // costs 1 against rank 2, but rules the candidate out against rank 0.
      if (m < f) return std::nullopt;
      cost.qualifier += static_cast<std::uint32_t>(m - f);
    }
    if (!p.declared_type) {
      // An undeclared parameter takes any type, at a higher price than widening int to float. For
      // two ints, (float, float) costs 2 and beats (int, undeclared) at 4.
      cost.type += 4;
      continue;
    }
    std::string declared = normalize_type_name(*p.declared_type);
    // An argument of unknown type fits any declared parameter but costs 8, more than the other
    // matches. Only the declared side was normalized above, so argument types have to arrive in
    // normalized form.
    if (!*item.type)
      cost.type += 8;
    else if (**item.type == declared)
      continue;
    else if (declared == "float" && **item.type == "int")
      cost.type += 1;
    else
      return std::nullopt;
  }
  return cost;
}

}  // namespace

Result<const FunctionDecl*> select_user_overload(Engine& e, std::string_view name,
                                                 const std::vector<CallArg>& args,
                                                 const std::vector<TypeName>& arg_types,
                                                 const std::optional<TypeName>& receiver,
                                                 const std::optional<WrittenQualifier>& receiver_qualifier) {
  auto found = e.user_function_table.find(name);
  // A null result means that no user function has this name or, at the end, that no overload fits.
  // An error is kept for ties and failed qualifier lookups.
  if (found == e.user_function_table.end()) return static_cast<const FunctionDecl*>(nullptr);
  const std::vector<const FunctionDecl*>& overloads = found->second;
  const bool check_qualifiers = uses_qualifier_keywords(overloads);
  // The entries are sized even when qualifiers go unchecked, because the item count below is
  // capped by their number. Left empty, they add no cost.
  std::vector<std::optional<WrittenQualifier>> entries(args.size());
  if (check_qualifiers) {
    DURU_TRY_ASSIGN(WrittenCallContext context, current_written_call_context(e));
    const OverloadAnalysis& analysis = init_overload_analysis(e);
    for (std::size_t i = 0; i < args.size(); ++i) {
      DURU_TRY_ASSIGN(entries[i], lookup_written_qualifier(analysis, context, args[i].value->id));
    }
  }
  const bool method_call = receiver.has_value();
  const FunctionDecl* best = nullptr;
  Cost best_cost;
  bool ambiguous = false;
  std::vector<CostItem> items;
  for (const FunctionDecl* candidate : overloads) {
    // A call with a receiver considers methods only, while a call without one considers every
    // overload.
    if (method_call && !candidate->is_method) continue;
    auto binding = bind_call_arguments(*candidate, args, method_call);
    if (!binding) continue;
    items.clear();
    std::size_t n = std::min({arg_types.size(), binding->argument_count(), entries.size()});
    for (std::size_t i = 0; i < n; ++i)
      items.push_back({&arg_types[i], binding->parameter_of(i), &entries[i]});
    // The receiver is matched against the method's first parameter, with the same costs as an
    // argument.
    if (method_call) items.push_back({&*receiver, 0, &receiver_qualifier});
    auto cost = overload_costs(overloads, *candidate, items, check_qualifiers);
    if (!cost) continue;
    if (!best || cost->type < best_cost.type ||
        (cost->type == best_cost.type && cost->qualifier < best_cost.qualifier)) {
      best = candidate;
      best_cost = *cost;
      // A strictly cheaper candidate cancels an earlier tie. With type costs 1, 1 and 0, the
      // second marks a tie and the third clears it and wins, so only a tie at the lowest cost is
      // an error.
      ambiguous = false;
    } else if (cost->type == best_cost.type && cost->qualifier == best_cost.qualifier) {
      ambiguous = true;
    }
  }
  if (ambiguous)
    return EngineError("ambiguous overload of " + std::string(name) +
                       ": argument types are not uniquely resolved");
  return best;
}

Result<WrittenCallContext> current_written_call_context(const Engine& e) {
  WrittenCallContext context;
  const auto& entries = e.written_context_entries;
  const std::size_t depth = e.frames.size();
  std::size_t next = 0;
  // Entries of a level go before the frame of that level, and those at the full depth follow the
  // innermost frame. With frames A and B and an entry X at level 1, the context is A, X, B.
  for (std::size_t level = 0; level <= depth; ++level) {
    while (next < entries.size() && entries[next].first == level) context.push_back(entries[next++].second);
    if (level < depth) context.push_back(e.frames[level].node_id);
  }
  // Entries have to be in ascending order of level. One that lies beyond the current depth, or
  // comes after a higher level, is never reached and ends up here.
  if (next < entries.size())
    return EngineError("Duru qualifier requested written context is outside its active ordinary caller");
  return context;
}

const OverloadAnalysis& init_overload_analysis(Engine& e) {
  // The analysis is made on first use and kept in the engine, so later calls share one result. It
  // covers the unpruned program where the engine holds one.
  if (!e.overload_analysis) {
    e.overload_analysis = resolve_overloads(e.unpruned_program ? *e.unpruned_program : e.program);
  }
  return *e.overload_analysis;
}

Result<WrittenQualifier> current_written_qualifier(Engine& e, ExprId id) {
  // The context is built first, so when that fails the error returns before the analysis is made.
  DURU_TRY_ASSIGN(WrittenCallContext context, current_written_call_context(e));
  return lookup_written_qualifier(init_overload_analysis(e), context, id);
}

}  // namespace duru
