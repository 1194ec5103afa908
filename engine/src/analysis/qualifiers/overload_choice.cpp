// Which user declarations can take a call, and the choice among several that can.
#include "analysis/qualifiers/overload_choice.hpp"

#include <cstdint>

#include "analysis/qualifiers/qualifier_graph.hpp"
#include "analysis/qualifiers/qualifier_statements.hpp"

namespace duru {
namespace {

// Settles in two steps which user declaration a call reaches: call_fits_declaration tests one
// declaration at a time for receiver type and argument coverage, then choose_overload scores those
// that passed by declared type and qualifier. The scoring reads written qualifiers recorded by the
// previous iteration, so a call stays undecided until these are known. string_twin_positions
// applies the same twin test as the scoring, so that the analysis of the chosen body can treat a
// literal string as the choice did.
const std::vector<Parameter>& params_of(const DeclaredFunction& f) {
  return f.decl->parameters;
}

// The parameter an argument binds in a declaration: by name, else by position.
std::optional<std::size_t> receiving_parameter(const DeclaredFunction& f, const CallArgView& arg,
                                               std::size_t position) {
  const auto& params = params_of(f);
  if (arg.is_named()) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].name == arg.arg_name()) return i;
    }
  }
  if (position < params.size()) return position;
  return std::nullopt;
}

// Same method flag, parameter count and pairwise equal declared types.
bool same_shape(const DeclaredFunction& a, const DeclaredFunction& b) {
  if (a.is_method != b.is_method || params_of(a).size() != params_of(b).size()) return false;
  for (std::size_t i = 0; i < params_of(a).size(); ++i) {
    if (params_of(a)[i].declared_type != params_of(b)[i].declared_type) return false;
  }
  return true;
}

bool is_literal_string_type(const Parameter& p) {
  return p.declared_type && *p.declared_type == "string";
}

// Among the same-shaped candidates, whether position `i` has a "simple" and a "series" twin and no "const"
// one. A "const" met first ends the examination.
bool has_twins_at(const std::vector<DeclaredFunction>& candidates, const DeclaredFunction& of,
                  std::size_t i) {
  bool simple = false, series = false;
  for (const DeclaredFunction& c : candidates) {
    if (!same_shape(c, of)) continue;
    // same_shape has matched the parameter counts by now, so an index valid in `of` is valid in
    // this candidate too.
    const auto& q = params_of(c)[i].qualifier;
    if (!q) continue;
    if (*q == "const") return false;
    if (*q == "simple") simple = true;
    if (*q == "series") series = true;
  }
  return simple && series;
}

}  // namespace

// For a method call the receiver must be element 0 of both argument lists. Its type is compared
// only when both sides are known, and an int receiver may go to a float parameter. The types of
// the other arguments play no part here; choose_overload weighs them.
bool call_fits_declaration(bool method_call, const std::vector<QualifierNode>& nodes,
                           const std::vector<NodeId>& argument_nodes,
                           const std::vector<CallArgView>& arguments, const DeclaredFunction& record) {
  const auto& params = params_of(record);
  if (method_call) {
    if (!record.is_method) return false;
    if (!params.empty() && !argument_nodes.empty() && nodes[argument_nodes[0]].type &&
        params[0].declared_type) {
      const std::string& receiver = *nodes[argument_nodes[0]].type;
      std::string declared = normalize_type(std::string_view(*params[0].declared_type));
      if (receiver != declared && !(receiver == "int" && declared == "float")) return false;
    }
  }
  if (arguments.size() > params.size()) return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    // A default, an argument of the same name or a positional argument at the same index covers a
    // parameter. With parameters (a, b = 1) the call f(5) fits, but f(b = 5) does not: argument 0
    // is named, so nothing covers a.
    bool covered = params[i].default_value.has_value();
    for (std::size_t k = 0; k < arguments.size() && !covered; ++k) {
      if (arguments[k].is_named() && arguments[k].arg_name() == params[i].name) covered = true;
    }
    if (!covered && i < arguments.size() && !arguments[i].is_named()) covered = true;
    if (!covered) return false;
  }
  return true;
}

std::optional<std::size_t> choose_overload(const QualifierContext& context,
                                           const std::vector<DeclaredFunction>& candidates,
                                           const std::vector<CallArgView>& arguments,
                                           const std::vector<NodeId>& argument_nodes) {
  // Untyped arguments must land on parameters of one declared type in every candidate.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (context.nodes[argument_nodes[i]].type) continue;
    // The outer optional tells whether a candidate has been seen yet; an empty inner one stands
    // for a parameter without a declared type, which must also agree.
    std::optional<std::optional<std::string>> agreed;
    for (const DeclaredFunction& c : candidates) {
      auto p = receiving_parameter(c, arguments[i], i);
      if (!p) return std::nullopt;
      auto t = normalize_declared_type(params_of(c)[*p].declared_type);
      if (!agreed)
        agreed = t;
      else if (*agreed != t)
        return std::nullopt;
    }
  }
  struct Written {
    bool literal;
    Qualifier qualifier;
  };
  std::vector<Written> written;
  written.reserve(arguments.size());
  for (const CallArgView& arg : arguments) {
    WrittenKey key = written_key(context.call_context, arg.value->id);
    auto it = context.prior_written_qualifiers.find(key);
    // A qualifier with no record, or one recorded as unknown, ends the choice, since a guess could
    // pick a different declaration from the one a later iteration finds.
    if (it == context.prior_written_qualifiers.end() || !it->second) return std::nullopt;
    written.push_back(Written{context.prior_literal_keys.count(key) != 0, *it->second});
  }

  std::optional<std::size_t> best;
  std::uint32_t best_type = 0, best_qualifier = 0;
  bool tied = false;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const DeclaredFunction& f = candidates[c];
    // Lower is better, and type outranks qualifier. For a const int argument, a "series int"
    // parameter scores 0 and 3 while "simple float" scores 1 and 2, so the first wins.
    std::uint32_t type_score = 0, qualifier_score = 0;
    bool rejected = false;
    for (std::size_t i = 0; i < arguments.size() && !rejected; ++i) {
      auto p = receiving_parameter(f, arguments[i], i);
      if (!p) {
        rejected = true;
        break;
      }
      const Parameter& param = params_of(f)[*p];
      auto t = normalize_declared_type(param.declared_type);
      const auto& a = context.nodes[argument_nodes[i]].type;
      // The first loop has made sure that an untyped argument meets one declared type throughout,
      // so it adds the same 8 or 4 to each candidate and cannot tip the choice.
      if (!a)
        type_score += t ? 8 : 4;
      else if (!t)
        type_score += 4;
      else if (*a == *t)
        type_score += 0;
      else if (*a == "int" && *t == "float")
        type_score += 1;
      else
        rejected = true;
      if (rejected) break;
      Qualifier arg_q = written[i].qualifier;
      // Counting the literal as const lets both twins accept it whatever was recorded, and the
      // simple twin is then nearer: 2 against 3.
      if (written[i].literal && is_literal_string_type(param) && has_twins_at(candidates, f, *p)) {
        arg_q = Qualifier::Const;
      }
      // A parameter without a keyword counts as series and accepts any qualifier. Otherwise an
      // argument above the parameter rules the candidate out, and the distance is the cost: an
      // input argument costs 1 at a simple parameter.
      Qualifier param_q = keyword_qualifier(param.qualifier).value_or(Qualifier::Series);
      if (arg_q > param_q)
        rejected = true;
      else
        qualifier_score += static_cast<std::uint32_t>(param_q) - static_cast<std::uint32_t>(arg_q);
    }
    if (rejected) continue;
    // A strictly better candidate clears an earlier tie, so only a tie at the best score leaves
    // the call undecided.
    if (!best || type_score < best_type || (type_score == best_type && qualifier_score < best_qualifier)) {
      best = c;
      best_type = type_score;
      best_qualifier = qualifier_score;
      tied = false;
    } else if (type_score == best_type && qualifier_score == best_qualifier) {
      tied = true;
    }
  }
  if (!best || tied) return std::nullopt;
  return best;
}

std::set<std::size_t> string_twin_positions(const std::vector<DeclaredFunction>& candidates,
                                            const DeclaredFunction& selected) {
  std::set<std::size_t> twins;
  if (candidates.size() < 2) return twins;
  for (std::size_t i = 0; i < params_of(selected).size(); ++i) {
    if (is_literal_string_type(params_of(selected)[i]) && has_twins_at(candidates, selected, i))
      twins.insert(i);
  }
  return twins;
}

}  // namespace duru
