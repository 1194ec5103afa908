// The syntax tree of a Duru script: expressions, statements and the parsed Program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "syntax/box.hpp"

namespace duru {

// Identity of an expression node; taken from the Program's counter (starting at 1) when the node is completed.
using ExprId = std::uint32_t;

struct Expression;
struct Statement;

// Copies and destroys a boxed expression without recursing along its chain (see `chain_link`).
std::unique_ptr<Expression> box_clone(const Expression& value);
void box_dismantle(std::unique_ptr<Expression>& value);

enum class UnaryOp : std::uint8_t { Neg = 0, Not = 1 };

// The ordering operators are coded greater-than first.
enum class BinaryOp : std::uint8_t {
  Add = 0, Sub = 1, Mul = 2, Div = 3, Mod = 4, Eq = 5, Ne = 6,
  Gt = 7, Ge = 8, Lt = 9, Le = 10, And = 11, Or = 12,
};

const char* unary_op_name(UnaryOp op);
const char* binary_op_name(BinaryOp op);
const char* binary_op_symbol(BinaryOp op);

struct CallArg {
  std::optional<std::string> name;  // set for a named argument "name = value"
  Box<Expression> value;

  bool is_named() const { return name.has_value(); }
};

// The fourteen expression kinds, in their fixed order.
struct NumberLiteral { double value; };
struct StringLiteral { std::string value; };
struct BoolLiteral { bool value; };
struct NaLiteral {};
struct TupleLiteral { std::vector<Expression> elements; };
struct Block { std::vector<Statement> statements; };
struct Identifier { std::string name; };
struct Path { std::vector<std::string> segments; };
struct Call {
  Box<Expression> callee;
  std::vector<CallArg> args;
  std::vector<std::string> type_args;
};
struct Member {
  Box<Expression> object;
  std::string name;
};
struct Index {
  Box<Expression> base;
  Box<Expression> offset;
};
struct Unary {
  UnaryOp op;
  Box<Expression> operand;
};
struct Conditional {
  Box<Expression> condition;
  Box<Expression> then_value;
  Box<Expression> else_value;
};
struct Binary {
  BinaryOp op;
  Box<Expression> left;
  Box<Expression> right;
};

enum class ExprKind : std::uint8_t {
  NumberLiteral, StringLiteral, BoolLiteral, NaLiteral, TupleLiteral, Block, Identifier, Path,
  Call, Member, Index, Unary, Conditional, Binary,
};

struct Expression {
  using Node = std::variant<NumberLiteral, StringLiteral, BoolLiteral, NaLiteral, TupleLiteral, Block,
                            Identifier, Path, Call, Member, Index, Unary, Conditional, Binary>;
  Node node;
  ExprId id = 0;

  ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> T& as() { return std::get<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> T* get_if() { return std::get_if<T>(&node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
};

// The link through which a flat chain goes on: a binary node's left operand (a left-associative operator chain
// such as `a + b + c`, which the parser reads in a loop) and a conditional's else value (the cases of a switch).
// Such chains may be far longer than any real nesting, so every walk of the tree follows this link in a loop
// and recurses only into the other operands. Null for every other node.
const Expression* chain_link(const Expression& expr);

// The nodes of the chain that starts at `top`, from `top` down along `chain_link` to the last node that has
// one; `out` is cleared first. The node below the last one (the first operand, the last else value) is
// `*chain_link(*out.back())`.
void collect_chain(const Expression& top, std::vector<const Expression*>& out);

// The target of an assignment: one name, or a field path a.b.c of two or more segments.
struct AssignTarget {
  std::vector<std::string> segments;  // one entry for a plain name
  bool is_field_path() const { return segments.size() > 1; }
};

struct EnumMember {
  std::string name;
  Expression value;
};

struct TypeField {
  std::string name;
  std::optional<std::string> field_type;
  std::optional<Expression> default_value;
  bool is_varip = false;
};

struct Parameter {
  std::string name;
  std::optional<std::string> declared_type;
  std::optional<std::string> qualifier;
  std::optional<Expression> default_value;
};

// The twelve statement kinds, in their fixed order.
struct Assign {
  AssignTarget target;
  std::optional<std::string> declared_type;
  std::optional<std::string> qualifier;
  Expression value;
  bool reassign = false;
  bool is_var = false;
  bool is_varip = false;
};
struct TupleAssign {
  std::vector<std::optional<std::string>> names;  // an absent entry is "_"
  Expression value;
  bool is_var = false;
  bool is_varip = false;
};
struct If {
  Expression condition;
  std::vector<Statement> then_body;
  std::vector<Statement> else_body;
};
struct For {
  std::string variable;
  Expression from;
  Expression to;
  Expression step;
  std::vector<Statement> body;
  bool first_round_only = false;
};
struct ForIn {
  std::string item;
  std::optional<std::string> index;
  Expression iterable;
  std::vector<Statement> body;
  bool first_round_only = false;
};
struct While {
  Expression condition;
  std::vector<Statement> body;
  bool first_round_only = false;
};
struct Break {};
struct Continue {};
struct EnumDecl {
  std::string name;
  std::vector<EnumMember> members;
};
struct TypeDecl {
  std::string name;
  std::vector<TypeField> fields;
};
struct FunctionDecl {
  std::string name;
  std::vector<Parameter> parameters;
  std::vector<Statement> body;
  bool is_method = false;
  bool exported = false;
};
struct ExprStmt {
  Expression expression;
};

enum class StmtKind : std::uint8_t {
  Assign, TupleAssign, If, For, ForIn, While, Break, Continue, EnumDecl, TypeDecl, FunctionDecl, ExprStmt,
};

struct Statement {
  using Node = std::variant<Assign, TupleAssign, If, For, ForIn, While, Break, Continue, EnumDecl, TypeDecl,
                            FunctionDecl, ExprStmt>;
  Node node;

  StmtKind kind() const { return static_cast<StmtKind>(node.index()); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> T& as() { return std::get<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> T* get_if() { return std::get_if<T>(&node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
};

// One "import author/name/version [as alias]" line.
struct Import {
  std::string reference;
  std::string alias;
  unsigned line_number = 0;
};

// One admitted request.security call of linked library code.
struct LibraryRequest {
  std::string library_reference;
  std::string library_sha256;
  std::string function_name;
  ExprId call_id = 0;
  ExprId expression_id = 0;
  bool library_dynamic_requests = false;
  std::uint8_t request_kind = 0;
  std::uint8_t library_version = 0;

  friend bool operator==(const LibraryRequest&, const LibraryRequest&) = default;
};

// One parsed (and possibly linked) script.
struct Program {
  std::vector<CallArg> declaration_args;
  std::vector<Statement> statements;
  std::vector<Import> imports;
  std::set<ExprId> float_literal_ids;
  std::set<ExprId> color_literal_ids;
  std::set<std::string> exported_names;
  std::map<ExprId, LibraryRequest> library_requests;
  std::map<ExprId, std::uint8_t> library_expression_versions;
  std::uint32_t next_expr_id = 1;
  std::optional<std::uint8_t> version;
  bool is_library = false;

  // The declared version, or 1 when the script has none.
  unsigned effective_version() const { return version ? *version : 1u; }
};

// The name an Identifier holds, or the segments of a Path joined with "."; nothing for other kinds.
std::optional<std::string> expression_name_text(const Expression& expr);

// The name a call's callee writes: `expression_name_text`, and "na" for a call written with the na literal.
std::optional<std::string> callee_name_text(const Expression& callee);

// The names an assignment target writes, borrowed from the tree, in order.
std::vector<const std::string*> assignment_target_names(const AssignTarget& target);

}  // namespace duru
