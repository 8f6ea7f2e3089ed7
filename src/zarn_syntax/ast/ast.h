// Typed views over the Zarn syntax tree: one wrapper per node kind, the
// `Expr`, `Stmt`, `Item` and `StringPart` enumerations, and the accessors
// that find a node's parts among its direct children. A view holds only its
// node handle; every accessor scans the children again and gives none (or
// false, or an empty sequence) when the part is missing.
//
// Namespace `zarn_syntax::ast`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "zarn_syntax/ast/support.h"
#include "zarn_syntax/syntax/kinds.h"
#include "zarn_syntax/syntax/language.h"

namespace zarn_syntax::ast {

class FnItem;
#define ZARN_AST_EXPR(Variant, Wrapper, Kind) class Wrapper;
#define ZARN_AST_STMT(Variant, Wrapper, Kind) class Wrapper;
#define ZARN_AST_STRING_PART(Variant, Wrapper, Kind) class Wrapper;
#include "zarn_syntax/ast/variants.def"

namespace detail {

/// The node kind of a handle; none only for a handle on a token kind, which
/// no tree of ours holds.
inline std::optional<SyntaxKind> node_kind(const SyntaxNode& node) {
  return node.kind().syntax_kind();
}

/// Builds a view from a node whose kind is already known to fit.
struct Access {
  template <class T>
  static T make(SyntaxNode node) {
    return T(std::move(node));
  }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// Enumerations. Each holds the node handle and its variant tag; `visit`
// calls a function with the wrapper of the variant it holds.

/// An expression: kinds `NameExpr` to `FieldExpr`, `BlockExpr` and `Error`.
class Expr {
 public:
  enum Kind : std::uint8_t {
#define ZARN_AST_EXPR(Variant, Wrapper, Kind) Variant,
#include "zarn_syntax/ast/variants.def"
  };

  /// The variant of a node kind; none for kinds that are no expression.
  static constexpr std::optional<Kind> kind_of(SyntaxKind k) {
#define ZARN_AST_EXPR(Variant, Wrapper, Kind) \
  if (k == SyntaxKind::Kind) return Variant;
#include "zarn_syntax/ast/variants.def"
    return std::nullopt;
  }
  static constexpr bool can_cast(SyntaxKind k) { return kind_of(k).has_value(); }
  static std::optional<Expr> cast(SyntaxNode node) {
    auto k = detail::node_kind(node);
    auto variant = k ? kind_of(*k) : std::nullopt;
    if (!variant) return std::nullopt;
    return Expr(std::move(node), *variant);
  }

  const SyntaxNode& syntax() const { return node_; }
  Kind kind() const { return kind_; }
  /// The wrapper when this expression is a `T`, else none.
  template <AstNode T>
  std::optional<T> as() const {
    return T::cast(node_);
  }
  /// Calls `f` with the wrapper of the held variant; gives its result.
  template <class F>
  decltype(auto) visit(F&& f) const;

  friend bool operator==(const Expr& a, const Expr& b) { return a.node_ == b.node_; }

 private:
  Expr(SyntaxNode node, Kind kind) : node_(std::move(node)), kind_(kind) {}
  SyntaxNode node_;
  Kind kind_;
};

/// A statement: kinds `LetStmt` to `ExprStmt`.
class Stmt {
 public:
  enum Kind : std::uint8_t {
#define ZARN_AST_STMT(Variant, Wrapper, Kind) Variant,
#include "zarn_syntax/ast/variants.def"
  };

  /// The variant of a node kind; none for kinds that are no statement.
  static constexpr std::optional<Kind> kind_of(SyntaxKind k) {
#define ZARN_AST_STMT(Variant, Wrapper, Kind) \
  if (k == SyntaxKind::Kind) return Variant;
#include "zarn_syntax/ast/variants.def"
    return std::nullopt;
  }
  static constexpr bool can_cast(SyntaxKind k) { return kind_of(k).has_value(); }
  static std::optional<Stmt> cast(SyntaxNode node) {
    auto k = detail::node_kind(node);
    auto variant = k ? kind_of(*k) : std::nullopt;
    if (!variant) return std::nullopt;
    return Stmt(std::move(node), *variant);
  }

  const SyntaxNode& syntax() const { return node_; }
  Kind kind() const { return kind_; }
  /// The wrapper when this statement is a `T`, else none.
  template <AstNode T>
  std::optional<T> as() const {
    return T::cast(node_);
  }
  /// Calls `f` with the wrapper of the held variant; gives its result.
  template <class F>
  decltype(auto) visit(F&& f) const;

  friend bool operator==(const Stmt& a, const Stmt& b) { return a.node_ == b.node_; }

 private:
  Stmt(SyntaxNode node, Kind kind) : node_(std::move(node)), kind_(kind) {}
  SyntaxNode node_;
  Kind kind_;
};

/// One entry of a statement list: a statement (`Item::Stmt`) or a function
/// definition (`Item::Fn`).
class Item {
 public:
  enum Kind : std::uint8_t { Stmt, Fn };

  static constexpr bool can_cast(SyntaxKind k) {
    return k == SyntaxKind::FnItem || ast::Stmt::can_cast(k);
  }
  static std::optional<Item> cast(SyntaxNode node) {
    auto k = detail::node_kind(node);
    if (!k || !can_cast(*k)) return std::nullopt;
    return Item(std::move(node), *k == SyntaxKind::FnItem ? Fn : Stmt);
  }

  const SyntaxNode& syntax() const { return node_; }
  Kind kind() const { return kind_; }
  /// The statement of an `Item::Stmt`; none for a function.
  std::optional<ast::Stmt> stmt() const { return ast::Stmt::cast(node_); }
  /// The function of an `Item::Fn`; none for a statement.
  std::optional<FnItem> fn() const;
  /// Calls `f` with the `ast::Stmt` or the `FnItem`; gives its result.
  template <class F>
  decltype(auto) visit(F&& f) const;

  friend bool operator==(const Item& a, const Item& b) { return a.node_ == b.node_; }

 private:
  Item(SyntaxNode node, Kind kind) : node_(std::move(node)), kind_(kind) {}
  SyntaxNode node_;
  Kind kind_;
};

/// One part of an interpolated back-tick string: a literal text segment or
/// an interpolation. An `InterpolationBody` is not a part.
class StringPart {
 public:
  enum Kind : std::uint8_t {
#define ZARN_AST_STRING_PART(Variant, Wrapper, Kind) Variant,
#include "zarn_syntax/ast/variants.def"
  };

  static constexpr std::optional<Kind> kind_of(SyntaxKind k) {
#define ZARN_AST_STRING_PART(Variant, Wrapper, Kind) \
  if (k == SyntaxKind::Kind) return Variant;
#include "zarn_syntax/ast/variants.def"
    return std::nullopt;
  }
  static constexpr bool can_cast(SyntaxKind k) { return kind_of(k).has_value(); }
  static std::optional<StringPart> cast(SyntaxNode node) {
    auto k = detail::node_kind(node);
    auto variant = k ? kind_of(*k) : std::nullopt;
    if (!variant) return std::nullopt;
    return StringPart(std::move(node), *variant);
  }

  const SyntaxNode& syntax() const { return node_; }
  Kind kind() const { return kind_; }
  template <AstNode T>
  std::optional<T> as() const {
    return T::cast(node_);
  }
  /// Calls `f` with the wrapper of the held variant; gives its result.
  template <class F>
  decltype(auto) visit(F&& f) const;

  friend bool operator==(const StringPart& a, const StringPart& b) { return a.node_ == b.node_; }

 private:
  StringPart(SyntaxNode node, Kind kind) : node_(std::move(node)), kind_(kind) {}
  SyntaxNode node_;
  Kind kind_;
};

/// The child node at place `n` (from 0) among the direct children of `node`
/// that cast to `Expr`, else none.
inline std::optional<Expr> nth_child(const SyntaxNode& node, std::size_t n) {
  std::size_t count = node.green().child_count();
  std::size_t i = detail::next_node_index<Expr>(node, 0);
  for (; i < count && n > 0; --n) i = detail::next_node_index<Expr>(node, i + 1);
  if (i >= count) return std::nullopt;
  return Expr::cast(detail::node_at(node, i));
}

// ---------------------------------------------------------------------------
// Token kind sets of the accessors.

namespace detail {
inline constexpr TokenSet binary_operator_tokens =
    TokenSet::range(TokenKind::Plus, TokenKind::DotDotEq).without(TokenKind::Bang) |
    TokenSet{TokenKind::InKw};
inline constexpr TokenSet assign_operator_tokens =
    TokenSet::range(TokenKind::Eq, TokenKind::QuestionQuestionEq);
inline constexpr TokenSet alias_tokens{TokenKind::Ident, TokenKind::GlobalKw};
inline constexpr TokenSet do_keyword_tokens{TokenKind::WhileKw, TokenKind::UntilKw};
}  // namespace detail

// ---------------------------------------------------------------------------
// Wrappers. Each holds one node of its own kind; `cast` accepts exactly that
// kind. They are defined so that every wrapper an accessor returns comes
// first.

/// The common part of every wrapper: the node handle, `cast`, `syntax`.
#define ZARN_AST_WRAPPER(Name, Kind)                                                      \
 public:                                                                                  \
  static constexpr SyntaxKind syntax_kind = SyntaxKind::Kind;                             \
  static constexpr bool can_cast(SyntaxKind k) { return k == syntax_kind; }               \
  static std::optional<Name> cast(SyntaxNode node) {                                      \
    if (detail::node_kind(node) != syntax_kind) return std::nullopt;                      \
    return Name(std::move(node));                                                         \
  }                                                                                       \
  const SyntaxNode& syntax() const { return node_; }                                      \
  friend bool operator==(const Name& a, const Name& b) { return a.node_ == b.node_; }     \
                                                                                          \
 private:                                                                                 \
  friend struct detail::Access;                                                           \
  explicit Name(SyntaxNode node) : node_(std::move(node)) {}                              \
  SyntaxNode node_;                                                                       \
                                                                                          \
 public:

// Wrappers without accessors.
class ContinueStmt {
  ZARN_AST_WRAPPER(ContinueStmt, ContinueStmt)
};
class ErrorNode {
  ZARN_AST_WRAPPER(ErrorNode, Error)
};

// Leaf expressions and operators.
class NameExpr {
  ZARN_AST_WRAPPER(NameExpr, NameExpr)
  /// The name: the first name-like token.
  std::optional<SyntaxToken> token() const { return find_token(node_); }
};
class LiteralExpr {
  ZARN_AST_WRAPPER(LiteralExpr, LiteralExpr)
  /// The literal token (number, string, char, `true`, `false`).
  std::optional<SyntaxToken> token() const { return first_token(node_, literal_tokens); }
};
class PathExpr {
  ZARN_AST_WRAPPER(PathExpr, PathExpr)
  std::optional<Expr> base() const { return child<Expr>(node_); }
  /// The segment tokens after the base, in order (never the `::`).
  TokenChildren segments() const { return token_children(node_, name_like_tokens); }
};
class UnaryExpr {
  ZARN_AST_WRAPPER(UnaryExpr, UnaryExpr)
  std::optional<SyntaxToken> operator_token() const {
    return first_token(node_, unary_operator_tokens);
  }
  std::optional<Expr> expr() const { return child<Expr>(node_); }
};
class BinaryExpr {
  ZARN_AST_WRAPPER(BinaryExpr, BinaryExpr)
  std::optional<Expr> lhs() const { return nth_child(node_, 0); }
  /// The operator: `in` or an operator token other than `!`.
  std::optional<SyntaxToken> operator_token() const {
    return first_token(node_, detail::binary_operator_tokens);
  }
  std::optional<Expr> rhs() const { return nth_child(node_, 1); }
};
class AssignExpr {
  ZARN_AST_WRAPPER(AssignExpr, AssignExpr)
  std::optional<Expr> lhs() const { return nth_child(node_, 0); }
  /// `=` or a compound assignment operator.
  std::optional<SyntaxToken> operator_token() const {
    return first_token(node_, detail::assign_operator_tokens);
  }
  std::optional<Expr> rhs() const { return nth_child(node_, 1); }
};
class ParenExpr {
  ZARN_AST_WRAPPER(ParenExpr, ParenExpr)
  std::optional<Expr> expr() const { return child<Expr>(node_); }
};
class IndexExpr {
  ZARN_AST_WRAPPER(IndexExpr, IndexExpr)
  std::optional<Expr> receiver() const { return nth_child(node_, 0); }
  std::optional<Expr> index() const { return nth_child(node_, 1); }
};
class FieldExpr {
  ZARN_AST_WRAPPER(FieldExpr, FieldExpr)
  std::optional<Expr> receiver() const { return child<Expr>(node_); }
  std::optional<SyntaxToken> name_token() const { return find_token(node_); }
};

// Simple statements.
class LetStmt {
  ZARN_AST_WRAPPER(LetStmt, LetStmt)
  std::optional<SyntaxToken> name_token() const { return token_by_kind(node_, TokenKind::Ident); }
  std::optional<Expr> initializer() const { return child<Expr>(node_); }
};
class ConstStmt {
  ZARN_AST_WRAPPER(ConstStmt, ConstStmt)
  std::optional<SyntaxToken> name_token() const { return token_by_kind(node_, TokenKind::Ident); }
  std::optional<Expr> value() const { return child<Expr>(node_); }
};
class BreakStmt {
  ZARN_AST_WRAPPER(BreakStmt, BreakStmt)
  std::optional<Expr> value() const { return child<Expr>(node_); }
};
class ReturnStmt {
  ZARN_AST_WRAPPER(ReturnStmt, ReturnStmt)
  std::optional<Expr> value() const { return child<Expr>(node_); }
};
class ThrowStmt {
  ZARN_AST_WRAPPER(ThrowStmt, ThrowStmt)
  std::optional<Expr> value() const { return child<Expr>(node_); }
};
class ExprStmt {
  ZARN_AST_WRAPPER(ExprStmt, ExprStmt)
  std::optional<Expr> expr() const { return child<Expr>(node_); }
  /// Whether the statement's own `;` is present (one inside the expression
  /// does not count).
  bool has_semicolon() const { return has_token(node_, TokenKind::Semicolon); }
};
class AliasClause {
  ZARN_AST_WRAPPER(AliasClause, AliasClause)
  /// The alias: an `Ident` or `global`.
  std::optional<SyntaxToken> alias_token() const { return first_token(node_, detail::alias_tokens); }
};
class ImportStmt {
  ZARN_AST_WRAPPER(ImportStmt, ImportStmt)
  /// The module path expression.
  std::optional<Expr> module() const { return child<Expr>(node_); }
  std::optional<AliasClause> alias() const { return child<AliasClause>(node_); }
};
class ExportStmt {
  ZARN_AST_WRAPPER(ExportStmt, ExportStmt)
  /// The exported name of `export x;`; none for `export let ...`.
  std::optional<Expr> target() const { return child<Expr>(node_); }
  /// The declaration of `export let ...` / `export const ...`: the first
  /// child statement of any kind.
  std::optional<Stmt> declaration() const { return child<Stmt>(node_); }
  std::optional<AliasClause> alias() const { return child<AliasClause>(node_); }
};

// Statement lists and blocks.
class RootItemList {
  ZARN_AST_WRAPPER(RootItemList, RootItemList)
  AstChildren<Item> items() const { return AstChildren<Item>(node_); }
};
class Root {
  ZARN_AST_WRAPPER(Root, Root)
  std::optional<RootItemList> item_list() const { return child<RootItemList>(node_); }
};
class BlockItemList {
  ZARN_AST_WRAPPER(BlockItemList, BlockItemList)
  AstChildren<Item> items() const { return AstChildren<Item>(node_); }
};
class BlockExpr {
  ZARN_AST_WRAPPER(BlockExpr, BlockExpr)
  std::optional<BlockItemList> item_list() const { return child<BlockItemList>(node_); }
};

// Interpolated strings.
class InterpolationItemList {
  ZARN_AST_WRAPPER(InterpolationItemList, InterpolationItemList)
  AstChildren<Item> items() const { return AstChildren<Item>(node_); }
};
class InterpolationBody {
  ZARN_AST_WRAPPER(InterpolationBody, InterpolationBody)
  std::optional<InterpolationItemList> item_list() const {
    return child<InterpolationItemList>(node_);
  }
};
class StringSegment {
  ZARN_AST_WRAPPER(StringSegment, StringSegment)
  std::optional<SyntaxToken> text_token() const { return token_by_kind(node_, TokenKind::StringText); }
};
class StringInterpolation {
  ZARN_AST_WRAPPER(StringInterpolation, StringInterpolation)
  std::optional<InterpolationBody> body() const { return child<InterpolationBody>(node_); }
};
class StringPartList {
  ZARN_AST_WRAPPER(StringPartList, StringPartList)
  AstChildren<StringPart> parts() const { return AstChildren<StringPart>(node_); }
};
class InterpolatedStringExpr {
  ZARN_AST_WRAPPER(InterpolatedStringExpr, InterpolatedStringExpr)
  std::optional<StringPartList> part_list() const { return child<StringPartList>(node_); }
};

// Functions and closures.
class ParamList {
  ZARN_AST_WRAPPER(ParamList, ParamList)
  /// The parameter tokens (`Ident`, `_`, `this`), in order.
  TokenChildren params() const { return token_children(node_, param_tokens); }
};
class ClosureParamList {
  ZARN_AST_WRAPPER(ClosureParamList, ClosureParamList)
  /// The parameter tokens (`Ident`, `_`, `this`), in order.
  TokenChildren params() const { return token_children(node_, param_tokens); }
};
class ClosureExpr {
  ZARN_AST_WRAPPER(ClosureExpr, ClosureExpr)
  std::optional<ClosureParamList> params() const { return child<ClosureParamList>(node_); }
  /// The body: a block or any other expression.
  std::optional<Expr> body() const { return child<Expr>(node_); }
};
class FnItem {
  ZARN_AST_WRAPPER(FnItem, FnItem)
  /// Whether the function's own `private` is present.
  bool is_private() const { return has_token(node_, TokenKind::PrivateKw); }
  /// The significant tokens before the parameter list (`private`, `fn` and
  /// the name tokens), in order.
  TokenChildren signature_tokens() const {
    return TokenChildren(node_, significant_tokens, SyntaxKind::ParamList);
  }
  /// The last `Ident` of the signature: the function name, or the method
  /// name of a typed method (the receiver type when the method name is
  /// missing after the `.`).
  std::optional<SyntaxToken> name_token() const;
  /// The receiver type of a typed method (`fn T.m()` or `fn "T".m()`): the
  /// first `Ident` or `String` after `fn`; none without a `.`.
  std::optional<SyntaxToken> this_type_token() const;
  /// The receiver type's name: an `Ident`'s text, or a string's text between
  /// its quotes as written (possibly empty); none without a receiver or for
  /// a string that lacks a quote.
  std::optional<std::string> this_type_name() const;
  std::optional<ParamList> params() const { return child<ParamList>(node_); }
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
};

// Calls, arrays and object maps.
class ArgList {
  ZARN_AST_WRAPPER(ArgList, ArgList)
  AstChildren<Expr> args() const { return AstChildren<Expr>(node_); }
};
class CallExpr {
  ZARN_AST_WRAPPER(CallExpr, CallExpr)
  std::optional<Expr> callee() const { return nth_child(node_, 0); }
  /// Whether the call has its own `!` (`f!(x)`); a `!` inside the callee or
  /// the arguments does not count.
  bool uses_caller_scope() const { return has_token(node_, TokenKind::Bang); }
  std::optional<ArgList> args() const { return child<ArgList>(node_); }
};
class ArrayItemList {
  ZARN_AST_WRAPPER(ArrayItemList, ArrayItemList)
  AstChildren<Expr> exprs() const { return AstChildren<Expr>(node_); }
};
class ArrayExpr {
  ZARN_AST_WRAPPER(ArrayExpr, ArrayExpr)
  std::optional<ArrayItemList> items() const { return child<ArrayItemList>(node_); }
};
class ObjectField {
  ZARN_AST_WRAPPER(ObjectField, ObjectField)
  /// The field name: an `Ident` or a `String`.
  std::optional<SyntaxToken> name_token() const { return first_token(node_, field_name_tokens); }
  std::optional<Expr> value() const { return child<Expr>(node_); }
};
class ObjectFieldList {
  ZARN_AST_WRAPPER(ObjectFieldList, ObjectFieldList)
  AstChildren<ObjectField> fields() const { return AstChildren<ObjectField>(node_); }
};
class ObjectExpr {
  ZARN_AST_WRAPPER(ObjectExpr, ObjectExpr)
  std::optional<ObjectFieldList> field_list() const { return child<ObjectFieldList>(node_); }
};

// Control flow.
class ElseBranch {
  ZARN_AST_WRAPPER(ElseBranch, ElseBranch)
  /// The nested `IfExpr` or the `BlockExpr`.
  std::optional<Expr> body() const { return child<Expr>(node_); }
};
class IfExpr {
  ZARN_AST_WRAPPER(IfExpr, IfExpr)
  /// The first child expression, whatever its place (so the then-block when
  /// the condition is missing).
  std::optional<Expr> condition() const { return child<Expr>(node_); }
  /// The first child block (the condition, when that is itself a block).
  std::optional<BlockExpr> then_branch() const { return child<BlockExpr>(node_); }
  std::optional<ElseBranch> else_branch() const { return child<ElseBranch>(node_); }
};
class SwitchPatternList {
  ZARN_AST_WRAPPER(SwitchPatternList, SwitchPatternList)
  /// The expression patterns; a `_` pattern is a token and is not among them.
  AstChildren<Expr> exprs() const { return AstChildren<Expr>(node_); }
  std::optional<SyntaxToken> wildcard_token() const { return token_by_kind(node_, TokenKind::Underscore); }
};
class SwitchArm {
  ZARN_AST_WRAPPER(SwitchArm, SwitchArm)
  std::optional<SwitchPatternList> patterns() const { return child<SwitchPatternList>(node_); }
  std::optional<Expr> value() const { return child<Expr>(node_); }
};
class SwitchArmList {
  ZARN_AST_WRAPPER(SwitchArmList, SwitchArmList)
  AstChildren<SwitchArm> arms() const { return AstChildren<SwitchArm>(node_); }
};
class SwitchExpr {
  ZARN_AST_WRAPPER(SwitchExpr, SwitchExpr)
  std::optional<Expr> scrutinee() const { return child<Expr>(node_); }
  std::optional<SwitchArmList> arm_list() const { return child<SwitchArmList>(node_); }
};
class WhileExpr {
  ZARN_AST_WRAPPER(WhileExpr, WhileExpr)
  /// The first child expression, whatever its place.
  std::optional<Expr> condition() const { return child<Expr>(node_); }
  /// The first child block (the condition, when that is itself a block).
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
};
class LoopExpr {
  ZARN_AST_WRAPPER(LoopExpr, LoopExpr)
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
};
class ForBindings {
  ZARN_AST_WRAPPER(ForBindings, ForBindings)
  /// The binding tokens (`Ident`, `_`), in order.
  TokenChildren names() const { return token_children(node_, binding_tokens); }
};
class ForExpr {
  ZARN_AST_WRAPPER(ForExpr, ForExpr)
  std::optional<ForBindings> bindings() const { return child<ForBindings>(node_); }
  /// The first child expression, whatever its place.
  std::optional<Expr> iterable() const { return child<Expr>(node_); }
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
};
class DoCondition {
  ZARN_AST_WRAPPER(DoCondition, DoCondition)
  /// `while` or `until`.
  std::optional<SyntaxToken> keyword_token() const { return first_token(node_, detail::do_keyword_tokens); }
  std::optional<Expr> expr() const { return child<Expr>(node_); }
};
class DoExpr {
  ZARN_AST_WRAPPER(DoExpr, DoExpr)
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
  std::optional<DoCondition> condition() const { return child<DoCondition>(node_); }
};
class CatchClause {
  ZARN_AST_WRAPPER(CatchClause, CatchClause)
  /// The caught value's binding: an `Ident` or `_`.
  std::optional<SyntaxToken> binding_token() const { return first_token(node_, binding_tokens); }
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
};
class TryStmt {
  ZARN_AST_WRAPPER(TryStmt, TryStmt)
  std::optional<BlockExpr> body() const { return child<BlockExpr>(node_); }
  std::optional<CatchClause> catch_clause() const { return child<CatchClause>(node_); }
};

#undef ZARN_AST_WRAPPER

// Budget: a view is its node handle and nothing else, so lowering and the
// formatter make and drop them freely; an enumeration adds a one-byte tag.
static_assert(sizeof(CallExpr) == sizeof(SyntaxNode) && sizeof(FnItem) == sizeof(SyntaxNode));
static_assert(sizeof(Expr) <= 2 * sizeof(SyntaxNode) && sizeof(Item) <= 2 * sizeof(SyntaxNode));

// ---------------------------------------------------------------------------
// Branches walked once. When the condition of an `if` or `while`, or the
// iterable of a `for`, is itself a block, the block accessors above hand back
// that same node (`if { ... }` while typing, or `if {a} {b}`). A walk that
// visits the condition and then the branch would visit that subtree twice at
// every level, which doubles per nesting level on unclosed `if {` chains.
// Walks therefore take the branch from these helpers: the block plays its
// part once, as the condition (iterable), and the branch counts as missing.
// Where the branch is a node of its own they give exactly what the accessors
// give.

std::optional<BlockExpr> distinct_then_branch(const IfExpr& node);
std::optional<BlockExpr> distinct_body(const WhileExpr& node);
std::optional<BlockExpr> distinct_body(const ForExpr& node);

// ---------------------------------------------------------------------------
// Enumeration members that need the wrappers.

inline std::optional<FnItem> Item::fn() const { return FnItem::cast(node_); }

template <class F>
decltype(auto) Expr::visit(F&& f) const {
  switch (kind_) {
#define ZARN_AST_EXPR(Variant, Wrapper, Kind) \
  case Variant:                               \
    return std::forward<F>(f)(detail::Access::make<Wrapper>(node_));
#include "zarn_syntax/ast/variants.def"
  }
  __builtin_unreachable();
}

template <class F>
decltype(auto) Stmt::visit(F&& f) const {
  switch (kind_) {
#define ZARN_AST_STMT(Variant, Wrapper, Kind) \
  case Variant:                               \
    return std::forward<F>(f)(detail::Access::make<Wrapper>(node_));
#include "zarn_syntax/ast/variants.def"
  }
  __builtin_unreachable();
}

template <class F>
decltype(auto) StringPart::visit(F&& f) const {
  switch (kind_) {
#define ZARN_AST_STRING_PART(Variant, Wrapper, Kind) \
  case Variant:                                      \
    return std::forward<F>(f)(detail::Access::make<Wrapper>(node_));
#include "zarn_syntax/ast/variants.def"
  }
  __builtin_unreachable();
}

template <class F>
decltype(auto) Item::visit(F&& f) const {
  switch (kind_) {
    case Stmt:
      return std::forward<F>(f)(*ast::Stmt::cast(node_));
    case Fn:
      return std::forward<F>(f)(detail::Access::make<FnItem>(node_));
  }
  __builtin_unreachable();
}

}  // namespace zarn_syntax::ast
