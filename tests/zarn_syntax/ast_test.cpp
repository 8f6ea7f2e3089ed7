/*
 * Checks the typed wrappers over the syntax tree: which node kinds a wrapper accepts, and which
 * child nodes or tokens its accessors return. The earlier tests build green trees with small
 * helpers, turn them into a `SyntaxNode` through `root` and wrap them with `view`. The later ones
 * run accessors over real parses, including every prefix of a sample and a garbled text, where a
 * probe checks that results are direct children of the node asked. `AllWrappers` serves both
 * halves: the cast test and the probe walk the same list.
 */
#include "zarn_syntax/ast/ast.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_tree/green.h"

namespace zarn_syntax::ast {
namespace {

using zarn_tree::GreenElement;
using zarn_tree::GreenNode;
using zarn_tree::GreenToken;
using TK = TokenKind;
using SK = SyntaxKind;

// ---------------------------------------------------------------------------
// Hand-built trees: any shape, including ones a parser would never make.

GreenElement tok(TK kind, std::string_view text = {}) {
  // Empty text stands for the fixed spelling of the kind, so `tok(TK::LBrace)` spells `{`. Kinds
  // with varying text, such as `Ident` or `Int`, need theirs passed in.
  if (text.empty()) text = token_text(kind);
  return GreenToken::make(to_raw(kind), text);
}
GreenElement ident(std::string_view text) { return tok(TK::Ident, text); }
GreenElement ws(std::string_view text = " ") { return tok(TK::Whitespace, text); }
GreenElement comment(std::string_view text = "/* c */") { return tok(TK::BlockComment, text); }
GreenElement node(SK kind, std::vector<GreenElement> children = {}) {
  return GreenNode::make(to_raw(kind), std::move(children));
}
GreenElement name(std::string_view text) { return node(SK::NameExpr, {ident(text)}); }
// The empty item list adds no text, so this block spells `{}`.
GreenElement block() {
  return node(SK::BlockExpr, {tok(TK::LBrace), node(SK::BlockItemList), tok(TK::RBrace)});
}
// An error node without children has empty text but is still a node, which is how these tests
// stand in for something missing from the source.
GreenElement error() { return node(SK::Error); }

// The element must hold a node and not a token, since the result of `as_node()` is dereferenced
// directly. The new root has no parent.
SyntaxNode root(const GreenElement& element) { return SyntaxNode::new_root(*element.as_node()); }

// The element must be of the kind `T` accepts. A mismatch is recorded by the EXPECT, which does
// not leave the function; the fatal ASSERT form cannot be used in a function that returns a value.
template <class T>
T view(const GreenElement& element) {
  auto v = T::cast(root(element));
  EXPECT_TRUE(v.has_value());
  return *v;
}

std::string text(const std::optional<SyntaxToken>& token) {
  return token ? std::string(token->text()) : "<none>";
}
template <class T>
std::string text(const std::optional<T>& v) {
  return v ? v->syntax().text() : "<none>";
}

std::vector<std::string> texts(const TokenChildren& tokens) {
  std::vector<std::string> out;
  for (SyntaxToken t : tokens) out.emplace_back(t.text());
  return out;
}
template <class T>
std::vector<std::string> texts(const AstChildren<T>& nodes) {
  std::vector<std::string> out;
  for (T n : nodes) out.push_back(n.syntax().text());
  return out;
}
using Strings = std::vector<std::string>;

// The sequences work with the standard range algorithms.
static_assert(std::ranges::input_range<TokenChildren>);
static_assert(std::ranges::input_range<AstChildren<Item>>);
static_assert(std::ranges::input_range<AstChildren<Expr>>);

// ---------------------------------------------------------------------------
// Casting.

template <class... Ts>
struct WrapperList {};
// In `SyntaxKind` order.
using AllWrappers =
    WrapperList<Root, FnItem, LetStmt, ConstStmt, ImportStmt, ExportStmt, BreakStmt, ContinueStmt,
                ReturnStmt, ThrowStmt, TryStmt, ExprStmt, NameExpr, LiteralExpr, ArrayExpr, ObjectExpr,
                IfExpr, SwitchExpr, WhileExpr, LoopExpr, ForExpr, DoExpr, PathExpr, ClosureExpr,
                InterpolatedStringExpr, UnaryExpr, BinaryExpr, AssignExpr, ParenExpr, CallExpr,
                IndexExpr, FieldExpr, RootItemList, BlockItemList, ArgList, ParamList,
                ClosureParamList, ArrayItemList, ObjectFieldList, ObjectField, SwitchArmList,
                StringPartList, StringSegment, StringInterpolation, InterpolationBody,
                InterpolationItemList, ElseBranch, ForBindings, AliasClause, SwitchArm,
                SwitchPatternList, DoCondition, CatchClause, BlockExpr, ErrorNode>;

// Casts a childless node of each kind to `W` and expects success for `own` alone, with the wrapper
// holding the very node it was given. Going through the kinds by number relies on their running
// from 0 without gaps.
template <class W>
void check_wrapper_accepts_only(std::size_t own) {
  SCOPED_TRACE(kind_name(static_cast<SK>(own)));
  EXPECT_EQ(static_cast<std::size_t>(W::syntax_kind), own);
  for (std::size_t k = 0; k < syntax_kind_count; ++k) {
    SyntaxNode n = root(node(static_cast<SK>(k)));
    auto cast = W::cast(n);
    EXPECT_EQ(cast.has_value(), k == own) << "kind " << kind_name(static_cast<SK>(k));
    if (cast) {
      EXPECT_EQ(cast->syntax(), n);
    }
  }
}

// The comma fold runs from left to right, so `own++` hands 0 to `Root`, 1 to `FnItem` and so on,
// and a wrapper listed out of order fails. The static assertion stops the build when the number of
// kinds and the length of the list differ.
template <class... Ts>
void check_all_wrappers(WrapperList<Ts...>) {
  static_assert(sizeof...(Ts) == syntax_kind_count);
  static_assert((AstNode<Ts> && ...));
  std::size_t own = 0;
  (check_wrapper_accepts_only<Ts>(own++), ...);
}

TEST(AstCast, EveryWrapperAcceptsExactlyItsOwnKind) { check_all_wrappers(AllWrappers{}); }

// The variant each enumeration gives for every node kind, by the numbering
// of the kinds: expressions are kinds 12-31 then `BlockExpr` and `Error`,
// statements kinds 2-11, items the function and the statements.
TEST(AstCast, EnumerationsAcceptTheirKindsWithTheirVariants) {
  for (std::size_t k = 0; k < syntax_kind_count; ++k) {
    auto kind = static_cast<SK>(k);
    SCOPED_TRACE(kind_name(kind));
    SyntaxNode n = root(node(kind));

    // `NameExpr` is kind 12 and variant 0, and `FieldExpr` is kind 31 and variant 19. `BlockExpr`
    // and `Error` stand at the far end of the kinds, so their variants 20 and 21 cannot come from
    // the same subtraction and are set by hand.
    std::optional<int> expr_variant;
    if (k >= 12 && k <= 31) expr_variant = static_cast<int>(k - 12);
    if (kind == SK::BlockExpr) expr_variant = 20;
    if (kind == SK::Error) expr_variant = 21;
    auto expr = Expr::cast(n);
    ASSERT_EQ(expr.has_value(), expr_variant.has_value());
    if (expr) {
      EXPECT_EQ(static_cast<int>(expr->kind()), *expr_variant);
      EXPECT_EQ(expr->syntax(), n);
      // `visit` hands over the wrapper of the node's own kind.
      EXPECT_EQ(expr->visit([](auto w) { return decltype(w)::syntax_kind; }), kind);
    }

    // `LetStmt` is kind 2 and variant 0, `ExprStmt` kind 11 and variant 9. `FnItem`, kind 1, is
    // left out: it is an item but no statement.
    std::optional<int> stmt_variant;
    if (k >= 2 && k <= 11) stmt_variant = static_cast<int>(k - 2);
    auto stmt = Stmt::cast(n);
    ASSERT_EQ(stmt.has_value(), stmt_variant.has_value());
    if (stmt) {
      EXPECT_EQ(static_cast<int>(stmt->kind()), *stmt_variant);
      EXPECT_EQ(stmt->visit([](auto w) { return decltype(w)::syntax_kind; }), kind);
    }

    auto item = Item::cast(n);
    ASSERT_EQ(item.has_value(), k >= 1 && k <= 11);
    if (item) {
      // Exactly one of `fn()` and `stmt()` is filled, in step with `kind()`, so callers may branch
      // on either.
      EXPECT_EQ(item->kind(), kind == SK::FnItem ? Item::Fn : Item::Stmt);
      EXPECT_EQ(item->fn().has_value(), kind == SK::FnItem);
      EXPECT_EQ(item->stmt().has_value(), kind != SK::FnItem);
      EXPECT_EQ(item->syntax(), n);
    }

    auto part = StringPart::cast(n);
    ASSERT_EQ(part.has_value(), kind == SK::StringSegment || kind == SK::StringInterpolation);
    if (part) {
      EXPECT_EQ(part->kind(),
                kind == SK::StringSegment ? StringPart::Segment : StringPart::Interpolation);
      EXPECT_EQ(part->visit([](auto w) { return decltype(w)::syntax_kind; }), kind);
    }
  }
}

TEST(AstCast, NamedVariantsAndNarrowing) {
  auto expr = Expr::cast(root(block()));
  ASSERT_TRUE(expr);
  EXPECT_EQ(expr->kind(), Expr::Block);
  EXPECT_TRUE(expr->as<BlockExpr>());
  EXPECT_FALSE(expr->as<IfExpr>());
  EXPECT_EQ(Expr::cast(root(error()))->kind(), Expr::Error);

  // The same node has a variant at two levels: as an item it is `Item::Stmt`, and the statement
  // inside is `Stmt::Expr`.
  auto item = Item::cast(root(node(SK::ExprStmt, {name("x")})));
  ASSERT_TRUE(item && item->stmt());
  EXPECT_EQ(item->kind(), Item::Stmt);
  EXPECT_EQ(item->stmt()->kind(), Stmt::Expr);
  EXPECT_FALSE(Stmt::cast(root(node(SK::FnItem))));
  EXPECT_FALSE(StringPart::cast(root(node(SK::InterpolationBody))));
}

// ---------------------------------------------------------------------------
// Token searches.

TEST(AstTokens, SearchesSkipTriviaAndNestedTokens) {
  // `x /* y */ ( z )`-like NameExpr: trivia first, a nested node holding a
  // name-like token, then the own name.
  auto n = root(node(SK::NameExpr, {ws(), comment(), node(SK::Error, {ident("inner")}), ws(),
                                     tok(TK::ThisKw), ident("x")}));
  // `inner` comes earlier in the text but belongs to the `Error` child, so the first token found
  // is `this`.
  EXPECT_EQ(text(find_token(n)), "this");
  EXPECT_EQ(text(token_by_kind(n, TK::Ident)), "x");
  // A trivia kind never matches, although trivia children exist.
  EXPECT_FALSE(token_by_kind(n, TK::Whitespace));
  EXPECT_FALSE(token_by_kind(n, TK::BlockComment));
  EXPECT_EQ(texts(token_children(n)), (Strings{"this", "x"}));
  EXPECT_EQ(texts(token_children(n, TokenSet{TK::Ident})), (Strings{"x"}));
  EXPECT_FALSE(find_token(root(node(SK::NameExpr, {ws(), comment()}))));
}

TEST(AstTokens, NameLikeKindsAreExactlyTheNamingTokens) {
  for (std::size_t k = 0; k < token_kind_count; ++k) {
    auto kind = static_cast<TK>(k);
    // The keywords from `FnPtrKw` to `EvalKw` are tested as one run of numbers, so a token kind
    // inserted between them is expected to be name-like as well.
    bool expected = kind == TK::Ident || kind == TK::GlobalKw || kind == TK::ThisKw ||
                    (k >= static_cast<std::size_t>(TK::FnPtrKw) && k <= static_cast<std::size_t>(TK::EvalKw));
    // Each kind is given the same text `t`, so only the kind can decide. The receiver's own
    // `Ident` lies inside a `NameExpr` child and cannot be taken for the field name.
    auto field = view<FieldExpr>(node(SK::FieldExpr, {name("a"), tok(TK::Dot), tok(kind, "t")}));
    EXPECT_EQ(field.name_token().has_value(), expected) << kind_name(kind);
  }
}

TEST(AstTokens, OperatorTokenSets) {
  struct Case {
    const char* name;
    GreenElement tree;
    std::string op;
  };
  // The search passes over tokens outside the set of binary operators instead of stopping at the
  // first token: in `a !== b`, built here as `!` and `==`, it goes past the `!`. With only an
  // error node between the operands there is no token to find.
  const Case cases[] = {
      {"in is binary", node(SK::BinaryExpr, {name("a"), ws(), tok(TK::InKw), ws(), name("b")}), "in"},
      {"a stray ! is never the binary operator",
       node(SK::BinaryExpr, {name("a"), tok(TK::Bang), tok(TK::EqEq), name("b")}), "=="},
      {"range", node(SK::BinaryExpr, {name("a"), tok(TK::DotDotEq), name("b")}), "..="},
      {"no operator", node(SK::BinaryExpr, {name("a"), error(), name("b")}), "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(view<BinaryExpr>(c.tree).operator_token()), c.op);
  }
  auto unary = view<UnaryExpr>(node(SK::UnaryExpr, {tok(TK::Bang), name("x")}));
  EXPECT_EQ(text(unary.operator_token()), "!");
  EXPECT_EQ(text(unary.expr()), "x");
  auto assign = view<AssignExpr>(
      node(SK::AssignExpr, {name("a"), ws(), tok(TK::QuestionQuestionEq), ws(), name("b")}));
  // The backslash keeps `?` `?` `=` from being read as a trigraph for `#`; the string is still the
  // three-character operator.
  EXPECT_EQ(text(assign.operator_token()), "?\?=");
  // `==` is no assignment operator, `=` no binary one.
  EXPECT_FALSE(view<AssignExpr>(node(SK::AssignExpr, {name("a"), tok(TK::EqEq), name("b")}))
                   .operator_token());
  EXPECT_FALSE(view<BinaryExpr>(node(SK::BinaryExpr, {name("a"), tok(TK::Eq), name("b")}))
                   .operator_token());
  auto literal = view<LiteralExpr>(node(SK::LiteralExpr, {ws(), tok(TK::FalseKw)}));
  EXPECT_EQ(text(literal.token()), "false");
  EXPECT_FALSE(view<LiteralExpr>(node(SK::LiteralExpr, {ident("x")})).token());
}

// ---------------------------------------------------------------------------
// Child accessors.

// The flags look at the node's own tokens: the same token inside a child
// node does not count.
TEST(AstFlags, LookAtDirectChildrenOnly) {
  // Here the `!` belongs to the unary expression inside the argument list, two levels below the
  // call, as in `f(!x)`. In `f!()` it is a child of the call itself, and only that sets the flag.
  auto args_with_bang = node(SK::ArgList, {tok(TK::LParen), node(SK::UnaryExpr, {tok(TK::Bang), name("x")}),
                                           tok(TK::RParen)});
  EXPECT_TRUE(view<CallExpr>(node(SK::CallExpr, {name("f"), tok(TK::Bang), node(SK::ArgList)}))
                  .uses_caller_scope());
  EXPECT_FALSE(view<CallExpr>(node(SK::CallExpr, {name("f"), args_with_bang})).uses_caller_scope());

  auto private_in_body =
      node(SK::BlockExpr, {tok(TK::LBrace),
                           node(SK::BlockItemList, {node(SK::ExprStmt, {node(SK::Error, {tok(TK::PrivateKw)})})}),
                           tok(TK::RBrace)});
  EXPECT_TRUE(view<FnItem>(node(SK::FnItem, {tok(TK::PrivateKw), ws(), tok(TK::FnKw), ws(), ident("f")}))
                  .is_private());
  EXPECT_FALSE(view<FnItem>(node(SK::FnItem, {tok(TK::FnKw), ident("f"), node(SK::ParamList), private_in_body}))
                   .is_private());

  // The `;` ends the inner statement `x;`, so the outer statement, which consists of the block
  // alone, has none of its own.
  auto semicolon_in_block = node(
      SK::BlockExpr,
      {tok(TK::LBrace), node(SK::BlockItemList, {node(SK::ExprStmt, {name("x"), tok(TK::Semicolon)})}),
       tok(TK::RBrace)});
  EXPECT_TRUE(view<ExprStmt>(node(SK::ExprStmt, {name("x"), ws(), tok(TK::Semicolon)})).has_semicolon());
  EXPECT_FALSE(view<ExprStmt>(node(SK::ExprStmt, {semicolon_in_block})).has_semicolon());
  // An `Error` node standing for a missing `;` is no `;`.
  EXPECT_FALSE(view<ExprStmt>(node(SK::ExprStmt, {name("x"), error()})).has_semicolon());
}

// The expression accessors take the first child expression wherever it
// stands, and a block or an error node is an expression.
TEST(AstAccessors, ExpressionAccessorsArePositionBlind) {
  // `if { a } { b }`: the first block is both the condition and the branch.
  auto cond_block = node(SK::BlockExpr, {tok(TK::LBrace), name("a"), tok(TK::RBrace)});
  auto if_block_cond = view<IfExpr>(node(SK::IfExpr, {tok(TK::IfKw), ws(), cond_block, ws(), block()}));
  EXPECT_EQ(text(if_block_cond.condition()), "{a}");
  EXPECT_EQ(if_block_cond.condition()->kind(), Expr::Block);
  // `then_branch()` takes the first child block without asking whether it already served as the
  // condition, so the `{}` that follows is not reached. Code that must not visit the same block
  // twice needs `distinct_then_branch`, tested below.
  EXPECT_EQ(text(if_block_cond.then_branch()), "{a}");

  // `if {}` with the condition missing: the body block stands in.
  auto if_no_cond = view<IfExpr>(node(SK::IfExpr, {tok(TK::IfKw), ws(), block()}));
  EXPECT_EQ(text(if_no_cond.condition()), "{}");
  EXPECT_FALSE(if_no_cond.else_branch());

  auto while_block = view<WhileExpr>(node(SK::WhileExpr, {tok(TK::WhileKw), cond_block, block()}));
  EXPECT_EQ(text(while_block.condition()), "{a}");
  EXPECT_EQ(text(while_block.body()), "{a}");

  // The error node counts as an expression, so the scrutinee is present with kind `Error`, not
  // absent. A lone `{` token makes no arm list; that takes a `SwitchArmList` node.
  auto switch_no_scrutinee = view<SwitchExpr>(node(SK::SwitchExpr, {tok(TK::SwitchKw), error(), tok(TK::LBrace)}));
  EXPECT_EQ(switch_no_scrutinee.scrutinee()->kind(), Expr::Error);
  EXPECT_FALSE(switch_no_scrutinee.arm_list());

  // `ForBindings` is not an expression, so the search for the iterable passes it and ends at the
  // body block.
  auto for_no_iterable = view<ForExpr>(node(
      SK::ForExpr, {tok(TK::ForKw), node(SK::ForBindings, {ident("i")}), tok(TK::InKw), block()}));
  EXPECT_EQ(text(for_no_iterable.iterable()), "{}");
  EXPECT_EQ(text(for_no_iterable.bindings()), "i");

  // `export let x = 1;`: no target, the statement is the declaration.
  auto export_let = view<ExportStmt>(
      node(SK::ExportStmt, {tok(TK::ExportKw), ws(),
                            node(SK::LetStmt, {tok(TK::LetKw), ws(), ident("x"), tok(TK::Eq),
                                               node(SK::LiteralExpr, {tok(TK::Int, "1")}), tok(TK::Semicolon)})}));
  EXPECT_FALSE(export_let.target());
  ASSERT_TRUE(export_let.declaration());
  EXPECT_EQ(export_let.declaration()->kind(), Stmt::Let);
  // A plain name is an expression and becomes the target, while a declaration has to be a
  // statement node. The alias may be the keyword `global` as well as an identifier.
  auto exported_name = view<ExportStmt>(node(
      SK::ExportStmt, {tok(TK::ExportKw), name("x"), node(SK::AliasClause, {tok(TK::AsKw), tok(TK::GlobalKw)})}));
  EXPECT_EQ(text(exported_name.target()), "x");
  EXPECT_FALSE(exported_name.declaration());
  EXPECT_EQ(text(exported_name.alias()->alias_token()), "global");
}

TEST(AstAccessors, DistinctBranchesSkipTheBlockThatIsTheCondition) {
  auto cond_block = node(SK::BlockExpr, {tok(TK::LBrace), name("a"), tok(TK::RBrace)});
  auto body_block = node(SK::BlockExpr, {tok(TK::LBrace), name("b"), tok(TK::RBrace)});
  // The block accessors give the condition block again; the helpers do not.
  auto if_block_cond = view<IfExpr>(node(SK::IfExpr, {tok(TK::IfKw), cond_block, body_block}));
  EXPECT_EQ(text(if_block_cond.then_branch()), "{a}");
  // The helper gives nothing even though `{b}` follows: it compares the first block with the
  // condition and does not move on to a second one. An empty result therefore does not prove that
  // no other block is there.
  EXPECT_FALSE(distinct_then_branch(if_block_cond));
  auto while_block = view<WhileExpr>(node(SK::WhileExpr, {tok(TK::WhileKw), cond_block}));
  EXPECT_FALSE(distinct_body(while_block));
  // In a `for` the iterable plays the part of the condition: with `{a}` as iterable and no further
  // block, no separate body is left.
  auto for_block = view<ForExpr>(node(
      SK::ForExpr, {tok(TK::ForKw), node(SK::ForBindings, {ident("i")}), tok(TK::InKw), cond_block}));
  EXPECT_FALSE(distinct_body(for_block));
  // With a condition of its own the branch is what the accessor gives.
  auto if_plain = view<IfExpr>(node(SK::IfExpr, {tok(TK::IfKw), name("c"), body_block}));
  // The condition `c` is a `NameExpr`, so the first block is not the condition and is handed over
  // unchanged.
  EXPECT_EQ(text(distinct_then_branch(if_plain)), "{b}");
  auto while_plain = view<WhileExpr>(node(SK::WhileExpr, {tok(TK::WhileKw), name("c"), body_block}));
  EXPECT_EQ(text(distinct_body(while_plain)), "{b}");
  auto for_plain = view<ForExpr>(node(SK::ForExpr, {tok(TK::ForKw), node(SK::ForBindings, {ident("i")}),
                                                    tok(TK::InKw), name("xs"), body_block}));
  EXPECT_EQ(text(distinct_body(for_plain)), "{b}");
  // No condition and no block: nothing.
  EXPECT_FALSE(distinct_then_branch(view<IfExpr>(node(SK::IfExpr, {tok(TK::IfKw)}))));
}

TEST(AstAccessors, NthExpressionChildCountsOnlyExpressions) {
  // `a[ /*c*/ b ]` with tokens, trivia and a non-expression node between.
  auto index = view<IndexExpr>(node(SK::IndexExpr, {name("a"), tok(TK::LBracket), comment(),
                                                    node(SK::ArgList), name("b"), tok(TK::RBracket)}));
  // The bracket, the comment and the `ArgList` node are not counted, so `a` is expression 0 and
  // `b` expression 1, and asking for number 2 finds nothing.
  EXPECT_EQ(text(index.receiver()), "a");
  EXPECT_EQ(text(index.index()), "b");
  EXPECT_FALSE(nth_child(index.syntax(), 2));

  // A missing right operand leaves `rhs` empty; an error node counts.
  auto half = view<BinaryExpr>(node(SK::BinaryExpr, {name("a"), tok(TK::Plus)}));
  EXPECT_EQ(text(half.lhs()), "a");
  EXPECT_FALSE(half.rhs());
  // The error node holds place 0 for the missing left side. Without it `v` would be the first
  // expression and would be given as `lhs`.
  auto with_error = view<AssignExpr>(node(SK::AssignExpr, {error(), tok(TK::Eq), name("v")}));
  EXPECT_EQ(with_error.lhs()->kind(), Expr::Error);
  EXPECT_EQ(text(with_error.rhs()), "v");

  // `f!(x)`: the callee is the first expression; the argument list is none.
  auto call = view<CallExpr>(node(SK::CallExpr, {name("f"), tok(TK::Bang),
                                                 node(SK::ArgList, {tok(TK::LParen), name("x"), tok(TK::RParen)})}));
  EXPECT_EQ(text(call.callee()), "f");
  EXPECT_EQ(texts(call.args()->args()), (Strings{"x"}));
}

TEST(AstAccessors, SequencesFilterByKindAndRestart) {
  // Statement lists keep statements and functions, skip error nodes.
  auto items = view<RootItemList>(node(
      SK::RootItemList, {ws("\n"), node(SK::FnItem, {tok(TK::FnKw), ident("f")}), error(),
                         node(SK::ExprStmt, {name("x")}), comment(), node(SK::ContinueStmt, {tok(TK::ContinueKw)})}));
  // The error node drops out here because `Error` is a variant of `Expr` but not of `Item`; the
  // argument list below keeps its error node for the same reason.
  std::vector<Item::Kind> kinds;
  for (Item item : items.items()) kinds.push_back(item.kind());
  EXPECT_EQ(kinds, (std::vector<Item::Kind>{Item::Fn, Item::Stmt, Item::Stmt}));
  // A sequence can be walked again from the start.
  EXPECT_EQ(texts(items.items()), (Strings{"fnf", "x", "continue"}));

  // Arguments: every expression including error nodes, no tokens.
  auto args = view<ArgList>(node(SK::ArgList, {tok(TK::LParen), name("a"), tok(TK::Comma), error(),
                                               tok(TK::Comma), block(), tok(TK::RParen)}));
  // Error nodes stay in the sequence, so an argument keeps its place when the one before it is
  // broken.
  std::vector<Expr::Kind> arg_kinds;
  for (Expr e : args.args()) arg_kinds.push_back(e.kind());
  EXPECT_EQ(arg_kinds, (std::vector<Expr::Kind>{Expr::Name, Expr::Error, Expr::Block}));
  EXPECT_TRUE(view<ArgList>(node(SK::ArgList, {tok(TK::LParen), tok(TK::RParen)})).args().empty());

  // `_ | 1 => x`: the wildcard is a token, not a pattern expression.
  auto patterns = view<SwitchPatternList>(node(
      SK::SwitchPatternList, {tok(TK::Underscore), tok(TK::Pipe), node(SK::LiteralExpr, {tok(TK::Int, "1")})}));
  EXPECT_EQ(texts(patterns.exprs()), (Strings{"1"}));
  EXPECT_EQ(text(patterns.wildcard_token()), "_");

  // Parameters: `Ident`, `_` and `this`, skipping separators, trivia and
  // the tokens of error nodes.
  auto params = view<ParamList>(node(
      SK::ParamList, {tok(TK::LParen), tok(TK::ThisKw), tok(TK::Comma), ws(), tok(TK::Underscore), tok(TK::Comma),
                      node(SK::Error, {ident("bad")}), ident("x"), tok(TK::GlobalKw), tok(TK::RParen)}));
  // `global` may name a field, an alias or a path segment, but it is not taken as a parameter, and
  // `bad` is hidden inside its error node.
  EXPECT_EQ(texts(params.params()), (Strings{"this", "_", "x"}));
  auto closure = view<ClosureParamList>(
      node(SK::ClosureParamList, {tok(TK::Pipe), tok(TK::ThisKw), tok(TK::Comma), ws(), ident("x"), tok(TK::Pipe)}));
  EXPECT_EQ(texts(closure.params()), (Strings{"this", "x"}));
  // An empty closure list is a single `||` token and not two `|` tokens, and it gives an empty
  // sequence.
  EXPECT_TRUE(view<ClosureParamList>(node(SK::ClosureParamList, {tok(TK::PipePipe)})).params().empty());
  auto bindings = view<ForBindings>(node(SK::ForBindings, {tok(TK::LParen), ident("i"), tok(TK::Comma),
                                                           tok(TK::Underscore), tok(TK::RParen)}));
  EXPECT_EQ(texts(bindings.names()), (Strings{"i", "_"}));

  // `a::global::b`: the segments only, the base through `base`.
  auto path = view<PathExpr>(node(SK::PathExpr, {name("a"), tok(TK::ColonColon), tok(TK::GlobalKw),
                                                 tok(TK::ColonColon), ident("b")}));
  // The base `a` is wrapped in a `NameExpr` child, so its identifier is not among the path's own
  // tokens and does not appear as a segment.
  EXPECT_EQ(texts(path.segments()), (Strings{"global", "b"}));
  EXPECT_EQ(text(path.base()), "a");
}

TEST(AstAccessors, ClauseAndListAccessors) {
  auto catch_clause = view<CatchClause>(node(
      SK::CatchClause, {tok(TK::CatchKw), tok(TK::LParen), tok(TK::Underscore), tok(TK::RParen), block()}));
  EXPECT_EQ(text(catch_clause.binding_token()), "_");
  EXPECT_EQ(text(catch_clause.body()), "{}");
  // The green node of the clause built above is placed in the new tree as it is. The body of the
  // `try` stays empty because an error node is no block and the block of the `catch` lies one
  // level deeper.
  auto try_stmt = view<TryStmt>(node(SK::TryStmt, {tok(TK::TryKw), error(), catch_clause.syntax().green()}));
  EXPECT_FALSE(try_stmt.body());
  EXPECT_TRUE(try_stmt.catch_clause());

  auto do_cond = view<DoCondition>(node(SK::DoCondition, {tok(TK::UntilKw), ws(), name("x")}));
  EXPECT_EQ(text(do_cond.keyword_token()), "until");
  EXPECT_EQ(text(do_cond.expr()), "x");
  EXPECT_FALSE(view<DoCondition>(node(SK::DoCondition, {error()})).keyword_token());

  auto field = view<ObjectField>(node(SK::ObjectField, {tok(TK::String, "\"k\""), tok(TK::Colon), name("v")}));
  // The name token of a quoted field keeps its quotes, so a caller comparing names must expect
  // both `k` and `"k"` as spellings.
  EXPECT_EQ(text(field.name_token()), "\"k\"");
  EXPECT_EQ(text(field.value()), "v");
  auto object = view<ObjectExpr>(node(
      SK::ObjectExpr, {tok(TK::HashBrace),
                       node(SK::ObjectFieldList, {field.syntax().green(), tok(TK::Comma), error()}),
                       tok(TK::RBrace)}));
  // The error node after the comma is left out, since only `ObjectField` nodes count as fields.
  EXPECT_EQ(texts(object.field_list()->fields()), (Strings{"\"k\":v"}));

  // The statements of an interpolation lie two levels down, in an item list inside a body node,
  // and the parts are reached only through the part list.
  auto interpolation = node(
      SK::StringInterpolation,
      {tok(TK::InterpolationStart),
       node(SK::InterpolationBody, {node(SK::InterpolationItemList, {node(SK::ExprStmt, {name("x")})})}),
       tok(TK::RBrace)});
  auto string = view<InterpolatedStringExpr>(node(
      SK::InterpolatedStringExpr,
      {tok(TK::Backtick),
       node(SK::StringPartList, {node(SK::StringSegment, {tok(TK::StringText, "a")}), interpolation,
                                 node(SK::StringSegment, {tok(TK::StringText, "b")})}),
       tok(TK::Backtick)}));
  std::vector<StringPart::Kind> parts;
  for (StringPart p : string.part_list()->parts()) parts.push_back(p.kind());
  EXPECT_EQ(parts, (std::vector<StringPart::Kind>{StringPart::Segment, StringPart::Interpolation,
                                                  StringPart::Segment}));
  // The first part is taken from the sequence and narrowed with `as`, which must be asked for the
  // segment type, because `text_token()` belongs to `StringSegment` and not to the general part.
  auto first = *string.part_list()->parts().begin();
  EXPECT_EQ(text(first.as<StringSegment>()->text_token()), "a");
  auto interp = view<StringInterpolation>(interpolation);
  EXPECT_EQ(texts(interp.body()->item_list()->items()), (Strings{"x"}));
}

// ---------------------------------------------------------------------------
// Function signatures.

GreenElement params() { return node(SK::ParamList, {tok(TK::LParen), ident("p"), tok(TK::RParen)}); }

// One signature with its expected answers. `source` only labels the failure trace, and in some
// rows it is a remark. `receiver` is the token as written, quotes included; `receiver_name` is the
// name without them, with `nullopt` for no name as opposed to an empty one.
struct FnCase {
  const char* source;  // what the children spell
  std::vector<GreenElement> children;
  std::string name;
  std::string receiver;
  std::optional<std::string> receiver_name;
};

TEST(AstFnItem, NameAndReceiverRules) {
  // The rows bear out two separate rules. The name is the last `Ident` among the own tokens before
  // the parameter list. The receiver is the token after `fn`, given only if a `.` stands among the
  // own tokens. They can meet on one token: in `fn Shape.()` the last `Ident` is also the one
  // after `fn`. Quotes come off only as a pair, so a single `"` yields a token but no name.
  const FnCase cases[] = {
      {"fn area() {}", {tok(TK::FnKw), ws(), ident("area"), params(), block()}, "area", "<none>", std::nullopt},
      {"private fn area() {}",
       {tok(TK::PrivateKw), ws(), tok(TK::FnKw), ws(), ident("area"), params(), block()},
       "area", "<none>", std::nullopt},
      {"fn Shape.area(r) {}",
       {tok(TK::FnKw), ws(), ident("Shape"), tok(TK::Dot), ident("area"), params(), block()},
       "area", "Shape", "Shape"},
      {"fn \"Shape\".area() {}",
       {tok(TK::FnKw), ws(), tok(TK::String, "\"Shape\""), tok(TK::Dot), ident("area"), params(), block()},
       "area", "\"Shape\"", "Shape"},
      {"fn \"\".area() {}: an empty receiver name is present",
       {tok(TK::FnKw), tok(TK::String, "\"\""), tok(TK::Dot), ident("area"), params()},
       "area", "\"\"", ""},
      {"fn \"a\\\"b\".m(): escapes are kept as written",
       {tok(TK::FnKw), tok(TK::String, "\"a\\\"b\""), tok(TK::Dot), ident("m"), params()},
       "m", "\"a\\\"b\"", "a\\\"b"},
      {"a lone quote names nothing",
       {tok(TK::FnKw), tok(TK::String, "\""), tok(TK::Dot), ident("m"), params()},
       "m", "\"", std::nullopt},
      {"an unterminated receiver names nothing",
       {tok(TK::FnKw), tok(TK::String, "\"Shape"), tok(TK::Dot), ident("m"), params()},
       "m", "\"Shape", std::nullopt},
      {"fn Shape.() {}: the receiver is the last Ident",
       {tok(TK::FnKw), ws(), ident("Shape"), tok(TK::Dot), error(), params(), block()},
       "Shape", "Shape", "Shape"},
      {"fn \"T\" m(): no dot, no receiver",
       {tok(TK::FnKw), tok(TK::String, "\"T\""), error(), ident("m"), params()},
       "m", "<none>", std::nullopt},
      {"names inside and after the parameter list do not count",
       {tok(TK::FnKw), error(), params(), ident("late"), block()},
       "<none>", "<none>", std::nullopt},
      {"a dot anywhere among the own tokens makes a receiver",
       {tok(TK::FnKw), ident("f"), params(), tok(TK::Dot)},
       "f", "f", "f"},
      {"fn /*c*/ T /*c*/ . /*c*/ m()",
       {tok(TK::FnKw), comment(), ident("T"), comment(), tok(TK::Dot), comment(), ident("m"), params()},
       "m", "T", "T"},
      {"no fn keyword: nothing follows it",
       {ident("T"), tok(TK::Dot), ident("m"), params()},
       "m", "<none>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto fn = view<FnItem>(node(SK::FnItem, c.children));
    EXPECT_EQ(text(fn.name_token()), c.name);
    EXPECT_EQ(text(fn.this_type_token()), c.receiver);
    EXPECT_EQ(fn.this_type_name(), c.receiver_name);
  }
}

TEST(AstFnItem, SignatureTokensStopAtTheParameterList) {
  auto fn = view<FnItem>(node(
      SK::FnItem, {tok(TK::PrivateKw), ws(), tok(TK::FnKw), ws(), ident("Shape"), comment(), tok(TK::Dot),
                   error(), ident("area"), params(), ident("after"), block()}));
  // The comment and the error node are absent, and `after` is cut off because it stands behind the
  // parameter list.
  EXPECT_EQ(texts(fn.signature_tokens()), (Strings{"private", "fn", "Shape", ".", "area"}));
  EXPECT_EQ(text(fn.params()), "(p)");
  EXPECT_EQ(text(fn.body()), "{}");
  // Without a parameter list the walk runs to the end.
  auto bare = view<FnItem>(node(SK::FnItem, {tok(TK::FnKw), ident("f"), block(), tok(TK::Semicolon)}));
  // The braces of the block belong to the block node and do not show up, but the `;` behind it is
  // an own token of the function and does.
  EXPECT_EQ(texts(bare.signature_tokens()), (Strings{"fn", "f", ";"}));
  EXPECT_FALSE(bare.params());
}

// ---------------------------------------------------------------------------
// Deep and wide trees: the accessors walk one level, so any depth is fine.

TEST(AstDepth, DeepChainsAndWideListsWalkWithoutRecursion) {
  constexpr int depth = 100000;
  GreenElement chain = name("x");
  // Each round puts the whole chain so far on the left of a new node, which gives a tree 100,000
  // levels deep without a recursive builder.
  for (int i = 0; i < depth; ++i) chain = node(SK::BinaryExpr, {chain, tok(TK::Plus), name("y")});
  auto expr = Expr::cast(root(chain));
  int steps = 0;
  // Steps down one left operand at a time and must end at the innermost `x` after exactly `depth`
  // steps. An accessor that recursed into the subtree would risk running out of stack here.
  while (expr && expr->kind() == Expr::Binary) {
    expr = expr->as<BinaryExpr>()->lhs();
    ++steps;
  }
  EXPECT_EQ(steps, depth);
  ASSERT_TRUE(expr);
  EXPECT_EQ(expr->kind(), Expr::Name);

  // Builds 200,000 children, of which every second one is whitespace, so `items()` has to pass
  // over as many children as it returns.
  std::vector<GreenElement> wide;
  for (int i = 0; i < depth; ++i) {
    wide.push_back(node(SK::ExprStmt, {name("x")}));
    wide.push_back(ws("\n"));
  }
  auto list = view<RootItemList>(node(SK::RootItemList, std::move(wide)));
  std::size_t count = 0;
  for (Item item : list.items()) count += item.kind() == Item::Stmt ? 1 : 0;
  EXPECT_EQ(count, static_cast<std::size_t>(depth));
}

// ---------------------------------------------------------------------------
// Real parses.

/// The first node of the parse of `source`, in pre-order, that casts to `T`.
template <class T>
std::optional<T> first_in(std::string_view source) {
  // `parse` is gone once the function returns, while callers go on using the wrapper, so the
  // wrapper has to keep its tree alive by itself.
  Parse parse = parse_text(source);
  for (const SyntaxNode& n : parse.root().descendants()) {
    if (auto v = T::cast(n)) return v;
  }
  return std::nullopt;
}

template <class T>
std::function<std::string(std::string_view)> on(std::function<std::string(const T&)> query) {
  return [query](std::string_view source) {
    auto v = first_in<T>(source);
    return v ? query(*v) : "<no node>";
  };
}

// Puts a single space between tokens whatever stood there in the source, so `Shape.area` reads
// `Shape . area`.
std::string joined(const TokenChildren& tokens) {
  std::string out;
  for (SyntaxToken t : tokens) {
    if (!out.empty()) out += ' ';
    out += t.text();
  }
  return out;
}

TEST(AstParsed, AccessorsOnParserOutput) {
  struct Case {
    std::string_view source;
    std::function<std::string(std::string_view)> query;
    std::string expected;
  };
  auto receiver = on<FnItem>([](const FnItem& f) {
    return text(f.name_token()) + " / " + text(f.this_type_token()) + " / " +
           f.this_type_name().value_or("<none>");
  });
  const Case cases[] = {
      {"fn Shape.area(r) {}", receiver, "area / Shape / Shape"},
      {"fn \"Shape\".area() {}", receiver, "area / \"Shape\" / Shape"},
      {"fn area() {}", receiver, "area / <none> / <none>"},
      {"private fn area() {}", receiver, "area / <none> / <none>"},
      {"fn Shape.() {}", receiver, "Shape / Shape / Shape"},
      {"private /* c */ fn Shape.area(r) {}", on<FnItem>([](const FnItem& f) {
         return joined(f.signature_tokens()) + (f.is_private() ? " (private)" : "");
       }),
       "private fn Shape . area (private)"},
      {"a in b;", on<BinaryExpr>([](const BinaryExpr& b) { return text(b.operator_token()); }), "in"},
      {"!x;", on<UnaryExpr>([](const UnaryExpr& u) { return text(u.operator_token()); }), "!"},
      {"a + b * c;", on<BinaryExpr>([](const BinaryExpr& b) {
         // Pre-order meets the outermost expression first, so the node found is the `+`, with the
         // whole of `b * c` as its right side.
         return text(b.lhs()) + " | " + text(b.operator_token()) + " | " + text(b.rhs());
       }),
       "a | + | b * c"},
      {"x ?\?= y;", on<AssignExpr>([](const AssignExpr& a) {
         return text(a.lhs()) + " " + text(a.operator_token()) + " " + text(a.rhs());
       }),
       "x ?\?= y"},
      {"f!(x);", on<CallExpr>([](const CallExpr& c) { return c.uses_caller_scope() ? "caller" : "own"; }),
       "caller"},
      {"f(!x);", on<CallExpr>([](const CallExpr& c) { return c.uses_caller_scope() ? "caller" : "own"; }),
       "own"},
      {"try {} catch (_) {}", on<CatchClause>([](const CatchClause& c) { return text(c.binding_token()); }),
       "_"},
      {"for (i, _) in xs {}", on<ForBindings>([](const ForBindings& b) { return joined(b.names()); }), "i _"},
      {"let f = |this, x| x;", on<ClosureParamList>([](const ClosureParamList& p) { return joined(p.params()); }),
       "this x"},
      {"a::global::b;", on<PathExpr>([](const PathExpr& p) { return text(p.base()) + " : " + joined(p.segments()); }),
       "a : global b"},
      {"export let x = 1;", on<ExportStmt>([](const ExportStmt& e) {
         return text(e.target()) + " / " + text(e.declaration());
       }),
       "<none> / let x = 1;"},
      {"export x as y;", on<ExportStmt>([](const ExportStmt& e) {
         // `alias()` is dereferenced without a test, so a row using this query must have an `as`
         // clause.
         return text(e.target()) + " / " + text(e.alias()->alias_token());
       }),
       "x / y"},
      {"import \"m\" as global;", on<ImportStmt>([](const ImportStmt& i) {
         return text(i.module()) + " / " + text(i.alias()->alias_token());
       }),
       "\"m\" / global"},
      {"if {a} {b}", on<IfExpr>([](const IfExpr& i) { return text(i.condition()) + text(i.then_branch()); }),
       "{a}{a}"},
      {"while {a} {b}", on<WhileExpr>([](const WhileExpr& w) { return text(w.condition()) + text(w.body()); }),
       "{a}{a}"},
      {"if a {} else if b {}", on<ElseBranch>([](const ElseBranch& e) { return text(e.body()); }), "if b {}"},
      {"do { x } until y;", on<DoExpr>([](const DoExpr& d) {
         return text(d.body()) + " " + text(d.condition()->keyword_token()) + " " + text(d.condition()->expr());
       }),
       "{ x } until y"},
      {"switch x { 1 => a, _ => b, }", on<SwitchExpr>([](const SwitchExpr& s) {
         std::string out = text(s.scrutinee()) + ":";
         // Each arm prints as `[pattern count,wildcard=>value]`. The `_` arm counts 0 patterns,
         // since its wildcard is a token and not an expression.
         for (SwitchArm arm : s.arm_list()->arms()) {
           out += " [" + std::to_string(texts(arm.patterns()->exprs()).size()) + "," +
                  text(arm.patterns()->wildcard_token()) + "=>" + text(arm.value()) + "]";
         }
         return out;
       }),
       "x: [1,<none>=>a] [0,_=>b]"},
      {"let m = #{a: 1, \"b\": 2,};", on<ObjectFieldList>([](const ObjectFieldList& l) {
         std::string out;
         for (ObjectField f : l.fields()) out += text(f.name_token()) + "=" + text(f.value()) + " ";
         return out;
       }),
       "a=1 \"b\"=2 "},
      {"let s = `a${x; y}b`;", on<StringPartList>([](const StringPartList& l) {
         std::string out;
         for (StringPart p : l.parts()) {
           // `visit` calls the lambda with either part type. `if constexpr` is needed because each
           // branch uses an accessor that the other type lacks, and a plain `if` would have to
           // compile both for each type.
           p.visit([&](auto w) {
             if constexpr (std::is_same_v<decltype(w), StringSegment>) {
               out += "seg(" + text(w.text_token()) + ") ";
             } else {
               out += "interp(" + std::to_string(texts(w.body()->item_list()->items()).size()) + ") ";
             }
           });
         }
         return out;
       }),
       "seg(a) interp(2) seg(b) "},
      // The stray `,` and the missing `,` are error expressions among the items.
      {"[1, , 2];", on<ArrayItemList>([](const ArrayItemList& l) {
         std::string out;
         // Kinds print as their variant numbers: 1 is a literal, from kind 13 less 12, and 21 is
         // an error node.
         for (Expr e : l.exprs()) out += std::to_string(e.kind()) + " ";
         return out;
       }),
       "1 21 21 1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.query(c.source), c.expected);
  }
}

// Every result of every accessor is a direct child of the node asked, on
// well-formed and on broken input alike.
class DirectChildCheck {
 public:
  // Only a reference to the owner is kept, so the owner must outlive the checker.
  explicit DirectChildCheck(const SyntaxNode& owner) : owner_(owner) {}

  // An empty result passes: on broken input an accessor may well find nothing, and only a result
  // taken from the wrong place is a failure.
  void operator()(const std::optional<SyntaxToken>& token) const {
    if (token) expect_child(token->parent(), std::string(token->text()));
  }
  void operator()(const TokenChildren& tokens) const {
    for (SyntaxToken t : tokens) (*this)(std::optional<SyntaxToken>(t));
  }
  // Handles the wrapper types; the overload for optional tokens is no template and is preferred
  // for those.
  template <class T>
  void operator()(const std::optional<T>& view) const {
    if (view) expect_child(view->syntax().parent(), view->syntax().text());
  }
  template <class T>
  void operator()(const AstChildren<T>& views) const {
    for (T v : views) (*this)(std::optional<T>(v));
  }
  // Flags and names carry no node whose parent could be compared. These empty overloads exist so
  // that the probe can pass on the result of any accessor in its list.
  void operator()(bool) const {}
  void operator()(const std::optional<std::string>&) const {}

 private:
  void expect_child(const std::optional<SyntaxNode>& parent, const std::string& what) const {
    EXPECT_TRUE(parent && *parent == owner_)
        << "`" << what << "` is no direct child of " << kind_name(*owner_.kind().syntax_kind()) << " `"
        << owner_.text() << "`";
  }
  const SyntaxNode& owner_;
};

// Calls the accessor if the wrapper has one of that name and otherwise compiles to nothing, which
// lets one list serve all wrappers. The test works only inside a template, where `view` depends on
// the type parameter. A misspelt name is skipped without notice, and a new accessor is not probed
// until it is added to the list.
#define ZARN_PROBE(accessor) \
  if constexpr (requires { view.accessor(); }) check(view.accessor());

template <class W>
void probe_accessors(const W& view) {
  DirectChildCheck check(view.syntax());
  ZARN_PROBE(item_list) ZARN_PROBE(is_private) ZARN_PROBE(signature_tokens) ZARN_PROBE(name_token)
  ZARN_PROBE(this_type_token) ZARN_PROBE(this_type_name) ZARN_PROBE(params) ZARN_PROBE(body)
  ZARN_PROBE(initializer) ZARN_PROBE(value) ZARN_PROBE(module) ZARN_PROBE(alias) ZARN_PROBE(target)
  ZARN_PROBE(declaration) ZARN_PROBE(catch_clause) ZARN_PROBE(expr) ZARN_PROBE(has_semicolon)
  ZARN_PROBE(token) ZARN_PROBE(items) ZARN_PROBE(field_list) ZARN_PROBE(condition)
  ZARN_PROBE(then_branch) ZARN_PROBE(else_branch) ZARN_PROBE(scrutinee) ZARN_PROBE(arm_list)
  ZARN_PROBE(bindings) ZARN_PROBE(iterable) ZARN_PROBE(base) ZARN_PROBE(segments) ZARN_PROBE(part_list)
  ZARN_PROBE(operator_token) ZARN_PROBE(lhs) ZARN_PROBE(rhs) ZARN_PROBE(callee)
  ZARN_PROBE(uses_caller_scope) ZARN_PROBE(args) ZARN_PROBE(receiver) ZARN_PROBE(index)
  ZARN_PROBE(exprs) ZARN_PROBE(wildcard_token) ZARN_PROBE(fields) ZARN_PROBE(arms) ZARN_PROBE(parts)
  ZARN_PROBE(names) ZARN_PROBE(text_token) ZARN_PROBE(alias_token) ZARN_PROBE(patterns)
  ZARN_PROBE(keyword_token) ZARN_PROBE(binding_token)
}
#undef ZARN_PROBE

// Tries the wrappers of the list on one node and probes the one that accepts it. The count must
// end at 1: 0 would mean a node without a wrapper, 2 that two wrappers claim the same kind.
template <class... Ts>
void probe_every_wrapper(const SyntaxNode& n, WrapperList<Ts...>) {
  int accepted = 0;
  // The null pointer only carries the wrapper type into the lambda and is not dereferenced, so no
  // wrapper has to be constructed to name its type.
  auto try_one = [&](auto* tag) {
    using W = std::remove_pointer_t<decltype(tag)>;
    if (auto v = W::cast(n)) {
      ++accepted;
      probe_accessors(*v);
    }
  };
  (try_one(static_cast<Ts*>(nullptr)), ...);
  EXPECT_EQ(accepted, 1);
}

// The prefix test below cuts this text at each byte, so a construct added here is also tested in
// all its unfinished forms. Each added byte costs one more parse.
constexpr std::string_view sample_source = R"zarn(#!/usr/bin/env zarn
// every construct once
import "lib/util" as util;
export const LIMIT = 10;
export helper as global;
private fn Shape.area(r) { return r * r; }
fn "Point".norm(this, _) { this.x ** 2 + this?.y; }
fn main(a, b,) {
  let xs = [1, 2.5, 'c', "s", #"raw"#, true, false];
  let m = #{name: "n", "k": `t${a + 1; b}u`};
  if a < b { print(a) } else if a == b { debug!(b) } else { throw "no" }
  switch m.name { 1 | 2 => a, _ => { b } }
  while a > 0 { a -= 1; continue; }
  loop { break a; }
  for (k, v) in m { xs[k] = v; }
  for _ in 0..=3 {}
  do { a += 1 } until a >= 10;
  let f = |x, y| x + y; let g = || 0;
  try { call(f, 1) } catch (e) { return e?[0]; }
  util::lib::global::run(-a, !b, (a));
}
)zarn";

TEST(AstParsed, AccessorsGiveDirectChildrenOnEveryPrefixOfTheText) {
  // Every prefix of the sample is broken somewhere; each must still give
  // exactly one wrapper per node and only direct children from accessors.
  for (std::size_t len = 0; len <= sample_source.size(); ++len) {
    SCOPED_TRACE(testing::Message() << "prefix of " << len << " bytes");
    // Length 0 parses the empty text and the last round parses the whole sample.
    Parse parse = parse_text(sample_source.substr(0, len));
    for (const SyntaxNode& n : parse.root().descendants()) probe_every_wrapper(n, AllWrappers{});
    // The EXPECTs in the probes do not stop the test, so this ends it after the first bad prefix,
    // before thousands of others can repeat the same failure.
    if (HasFailure()) break;
  }
}

TEST(AstParsed, AccessorsGiveDirectChildrenOnGeneratedAndGarbledSource) {
  std::string source = zarn_bench::generate_source(20000, 7);
  // Drop every seventh byte: unbalanced brackets, cut keywords and strings.
  std::string garbled;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Drops the bytes at 3, 10, 17 and so on, and keeps six of every seven.
    if (i % 7 != 3) garbled += source[i];
  }
  // FF and FE cannot occur in valid UTF-8. After them a template string, an interpolation, an
  // object and a quoted string are opened and left unclosed at the end of the text.
  garbled += "\xff\xfe `${ #{ fn . \"";
  for (const std::string& text : {source, garbled}) {
    Parse parse = parse_text(text);
    // The intact and the garbled text face the same demands: one wrapper for each node, and only
    // direct children from the accessors.
    for (const SyntaxNode& n : parse.root().descendants()) probe_every_wrapper(n, AllWrappers{});
  }
}

}  // namespace
}  // namespace zarn_syntax::ast
