// The per-kind comment test of expressions.
// Each kind names the gaps of its own node that its layout re-emits (the
// boundaries below); a comment in any other gap of that node makes the
// expression verbatim.
#include "zarn_fmt/formatter/syntax/exprs_raw.h"

#include "zarn_fmt/formatter/layout/doc.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <optional>
#include <vector>

namespace zarn_fmt {

using zarn_syntax::SyntaxElement;
using zarn_syntax::SyntaxNode;
using zarn_syntax::SyntaxToken;
using zarn_syntax::TokenKind;
using zarn_syntax::TriviaBoundary;
using zarn_syntax::TriviaStore;
namespace ast = zarn_syntax::ast;

namespace {

// Finds out whether an expression must be printed as written because a comment sits where its
// layout has no place for it. Control enters at expr_requires_raw_fallback, which looks for a
// block the layout would drop, leaves early when the range holds no comment, and then picks a test
// by kind. A test gathers the parts of the node in source order, turns neighbouring parts into
// boundaries and hands them to outside. When a required part is absent there are no dependable
// boundaries, so it falls back to any, where a comment in any gap of the node counts. Nothing is
// kept between calls; the tree and the trivia store are only read.
bool any(const TriviaStore& trivia, const SyntaxNode& node) { return trivia.node_has_unowned_comments(node); }

// True when a comment in the node's own gaps lies in none of the given boundaries. Adding a
// boundary here is therefore a promise that the layout prints the comments of that gap.
bool outside(const TriviaStore& trivia, const SyntaxNode& node, std::span<const TriviaBoundary> boundaries) {
  return trivia.node_has_unowned_comments_outside_boundaries(node, boundaries);
}
// Lets callers write the boundaries inline. The span points into the temporary array behind the
// braces, which lives until the end of the calling expression, so it must not be kept longer.
bool outside(const TriviaStore& trivia, const SyntaxNode& node, std::initializer_list<TriviaBoundary> boundaries) {
  return outside(trivia, node, std::span<const TriviaBoundary>(boundaries.begin(), boundaries.size()));
}

/// The boundaries between every pair of neighbours of `elements`.
PoolList<TriviaBoundary> chain_boundaries(const PoolList<SyntaxElement>& elements) {
  // Three elements a, b, c give {a, b} and {b, c}; one element or none gives an empty list. The
  // bound is written `i + 1 < size` because `size - 1` would wrap around for an empty list.
  PoolList<TriviaBoundary> out;
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) out.push_back({elements[i], elements[i + 1]});
  return out;
}

// Looks at the direct child tokens alone, so a separator inside a nested expression is not
// counted. Callers pair the results by index with names or segments.
PoolList<SyntaxToken> tokens_of(const SyntaxNode& node, TokenKind kind) {
  PoolList<SyntaxToken> out;
  for (SyntaxToken t : ast::token_children(node, zarn_syntax::TokenSet{kind})) out.push_back(std::move(t));
  return out;
}

/// A part that an accessor hands back for two roles on broken code (a
/// block as condition and body) counts as missing for the first role.
bool same(const std::optional<ast::Expr>& a, const std::optional<ast::BlockExpr>& b) {
  // Two absent parts are not the same part: the answer is false unless both exist and are one
  // node.
  return a && b && a->syntax() == b->syntax();
}

/// On text such as `if {a} {b}` the accessors hand back the first block for
/// both roles while the body block follows it: the layout would drop that
/// block, so the node is printed as written.
bool shared_part_hides_a_block(const SyntaxNode& node, const std::optional<ast::Expr>& a,
                               const std::optional<ast::BlockExpr>& b) {
  // With `if {a} {b}` both roles hold `{a}`, and the loop then meets `{b}`, a different block, so
  // the answer is true. With `if {a}` alone no other block follows and the answer is false. The
  // block of an else branch is a child of the branch node, so this loop does not see it.
  if (!same(a, b)) return false;
  for (SyntaxNode child : node.children()) {
    if (!(child == b->syntax()) && ast::BlockExpr::cast(child)) return true;
  }
  return false;
}

/// The direct children of `node` that are block expressions.
std::size_t block_children(const SyntaxNode& node) {
  constexpr std::uint16_t block_raw = zarn_syntax::to_raw(zarn_syntax::SyntaxKind::BlockExpr);
  std::size_t n = 0;
  for (const zarn_tree::GreenElement& child : node.green().children()) {
    if (child.is_node() && child.kind() == block_raw) ++n;
  }
  return n;
}

bool if_requires_raw(const TriviaStore& trivia, const ast::IfExpr& e) {
  const SyntaxNode& node = e.syntax();
  auto cond = e.condition();
  auto then = e.then_branch();
  // A block serving as both condition and body leaves no gap between the two, so the boundary
  // below would pair a node with itself.
  if (!cond || !then || same(cond, then)) return any(trivia, node);
  PoolList<TriviaBoundary> owned{{cond->syntax(), then->syntax()}};
  auto branch = e.else_branch();
  std::optional<SyntaxToken> else_token;
  if (branch) {
    // The gap after the body is bounded by the `else` token rather than by the branch node, and
    // the same token opens the boundary inside the branch further down.
    else_token = ast::token_by_kind(branch->syntax(), TokenKind::ElseKw);
    if (!else_token) return any(trivia, node);
    owned.push_back({then->syntax(), *else_token});
  }
  if (outside(trivia, node, owned)) return true;
  if (!branch) return false;
  auto body = branch->body();
  // An `else` without a body has no right-hand side for a boundary, so any comment in the branch's
  // own gaps counts.
  if (!body) return any(trivia, branch->syntax());
  return outside(trivia, branch->syntax(), {{*else_token, body->syntax()}});
}

/// The switch layout places the comments between its braces (around and
/// between the arms); one between `switch` and the scrutinee, or before
/// `{`, has no place in it and would be lost.
bool switch_requires_raw(const TriviaStore& trivia, const ast::SwitchExpr& e) {
  const SyntaxNode& node = e.syntax();
  auto open = ast::token_by_kind(node, TokenKind::LBrace);
  auto close = ast::token_by_kind(node, TokenKind::RBrace);
  if (!open || !close) return any(trivia, node);
  if (auto list = e.arm_list()) return outside(trivia, node, {{*open, list->syntax()}, {list->syntax(), *close}});
  return outside(trivia, node, {{*open, *close}});
}

bool for_requires_raw(const TriviaStore& trivia, const ast::ForExpr& e) {
  const SyntaxNode& node = e.syntax();
  auto iterable = e.iterable();
  auto body = e.body();
  if (!iterable || !body || same(iterable, body)) return any(trivia, node);
  // The gap between the iterable and the body is the one place the loop node itself may hold a
  // comment. The bindings are a separate node and get their own test below.
  if (outside(trivia, node, {{iterable->syntax(), body->syntax()}})) return true;
  auto bindings = e.bindings();
  if (!bindings) return false;
  PoolList<SyntaxToken> names;
  for (SyntaxToken t : bindings->names()) names.push_back(std::move(t));
  // A single binding has no gap that is listed as placed, so any comment in the bindings node
  // counts. The check also keeps names[1] below in range.
  if (names.size() < 2) return any(trivia, bindings->syntax());
  auto open = ast::token_by_kind(bindings->syntax(), TokenKind::LParen);
  auto comma = ast::token_by_kind(bindings->syntax(), TokenKind::Comma);
  auto close = ast::token_by_kind(bindings->syntax(), TokenKind::RParen);
  if (!open || !comma || !close) return any(trivia, bindings->syntax());
  // For `(a, b)` the four gaps are `(` to a, a to the comma, the comma to b, and b to `)`. With
  // more than two names the later gaps are not listed, so a comment there forces verbatim.
  return outside(trivia, bindings->syntax(),
                 {{*open, names[0]}, {names[0], *comma}, {*comma, names[1]}, {names[1], *close}});
}

bool do_requires_raw(const TriviaStore& trivia, const ast::DoExpr& e) {
  const SyntaxNode& node = e.syntax();
  auto body = e.body();
  auto do_token = ast::token_by_kind(node, TokenKind::DoKw);
  if (!body || !do_token) return any(trivia, node);
  // The condition is a node of its own holding its keyword and expression. The boundaries here
  // cover the gaps around the body, and the gap after the keyword is tested on the condition node
  // at the end.
  PoolList<TriviaBoundary> owned{{*do_token, body->syntax()}};
  auto cond = e.condition();
  if (cond) owned.push_back({body->syntax(), cond->syntax()});
  if (outside(trivia, node, owned)) return true;
  if (!cond) return false;
  auto keyword = cond->keyword_token();
  auto expr = cond->expr();
  // With a broken condition the gaps accepted just above no longer count as placed, so both nodes
  // are searched again without boundaries.
  if (!keyword || !expr) return any(trivia, node) || any(trivia, cond->syntax());
  return outside(trivia, cond->syntax(), {{*keyword, expr->syntax()}});
}

bool path_requires_raw(const TriviaStore& trivia, const ast::PathExpr& e) {
  const SyntaxNode& node = e.syntax();
  PoolList<SyntaxToken> segments;
  for (SyntaxToken t : e.segments()) segments.push_back(std::move(t));
  PoolList<SyntaxToken> separators = tokens_of(node, TokenKind::ColonColon);
  auto base = e.base();
  PoolList<SyntaxElement> pieces;
  if (base) {
    // After a base every segment has its own separator: `b::x::y` has two of each. Any other ratio
    // means a broken path whose parts cannot be paired, and the loop below indexes both lists with
    // one counter.
    if (separators.size() != segments.size()) return any(trivia, node);
    pieces.push_back(base->syntax());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      pieces.push_back(separators[i]);
      pieces.push_back(segments[i]);
    }
  } else {
    // Without a base the first segment has no separator before it, so `x::y` has two segments and
    // one separator. This relation keeps segments[i + 1] in range.
    if (segments.empty() || separators.size() + 1 != segments.size()) return any(trivia, node);
    pieces.push_back(segments[0]);
    for (std::size_t i = 0; i < separators.size(); ++i) {
      pieces.push_back(separators[i]);
      pieces.push_back(segments[i + 1]);
    }
  }
  // For `b::x::y` the pieces are b, `::`, x, `::`, y, which allows comments in all four gaps
  // between them.
  return outside(trivia, node, chain_boundaries(pieces));
}

bool closure_requires_raw(const TriviaStore& trivia, const ast::ClosureExpr& e) {
  const SyntaxNode& node = e.syntax();
  auto params = e.params();
  if (!params) return any(trivia, node);
  // The parameter list owns its gaps, so a comment inside it would not be found by the test of the
  // closure node below.
  if (closure_params_require_raw(trivia, *params)) return true;
  PoolList<TriviaBoundary> owned;
  // Without a body the list of boundaries stays empty and no gap of the closure node is accepted.
  if (auto body = e.body()) owned.push_back({params->syntax(), body->syntax()});
  return outside(trivia, node, owned);
}

bool interpolated_string_requires_raw(const TriviaStore& trivia, const ast::InterpolatedStringExpr& e) {
  // No gap of a string is listed as placed: a comment in the gaps of the string, its part list or
  // an interpolation makes the whole string verbatim. Parts that are not interpolations are
  // skipped.
  if (any(trivia, e.syntax())) return true;
  auto parts = e.part_list();
  if (!parts) return false;
  if (any(trivia, parts->syntax())) return true;
  for (ast::StringPart part : parts->parts()) {
    auto interpolation = part.as<ast::StringInterpolation>();
    if (!interpolation) continue;
    if (any(trivia, interpolation->syntax())) return true;
    auto body = interpolation->body();
    if (body && interpolation_body_has_comments(trivia, *body)) return true;
  }
  return false;
}

/// The shared shape of unary, binary and assignment nodes: parts that must
/// all exist, then the boundaries between neighbours.
bool pieces_require_raw(const TriviaStore& trivia, const SyntaxNode& node,
                        std::initializer_list<std::optional<SyntaxElement>> parts) {
  // Parts must be passed in source order, since neighbours in this list become boundaries. For `a
  // + b` they give {a, +} and {+, b}; if the right side is absent, any comment in the node's gaps
  // counts instead.
  PoolList<SyntaxElement> pieces;
  for (const auto& p : parts) {
    if (!p) return any(trivia, node);
    pieces.push_back(*p);
  }
  return outside(trivia, node, chain_boundaries(pieces));
}

// Brings tokens and typed nodes to one element type and passes an absent part on as nullopt, which
// pieces_require_raw checks for. The choice is made at compile time because a token converts
// directly while a typed node goes through syntax().
template <class T>
std::optional<SyntaxElement> element(const std::optional<T>& part) {
  if (!part) return std::nullopt;
  if constexpr (std::is_same_v<T, SyntaxToken>) {
    return SyntaxElement(*part);
  } else {
    return SyntaxElement(part->syntax());
  }
}

// Serves the operators with two spellings, `?[` or `[` and `?.` or `.`. If neither token is
// present the result is empty and the caller treats the node as incomplete.
std::optional<SyntaxToken> first_of(const SyntaxNode& node, TokenKind preferred, TokenKind other) {
  if (auto t = ast::token_by_kind(node, preferred)) return t;
  return ast::token_by_kind(node, other);
}

}  // namespace

bool closure_params_require_raw(const TriviaStore& trivia, const ast::ClosureParamList& params) {
  const SyntaxNode& node = params.syntax();
  PoolList<SyntaxToken> all;
  for (SyntaxToken t : ast::token_children(node)) all.push_back(std::move(t));
  // Empty parameters written `||` are one token, so there is no gap inside that could hold a
  // comment.
  if (all.size() == 1 && all[0].kind().token_kind() == TokenKind::PipePipe) return false;
  PoolList<SyntaxToken> pipes = tokens_of(node, TokenKind::Pipe);
  if (pipes.size() < 2) return any(trivia, node);
  PoolList<SyntaxToken> names;
  for (SyntaxToken t : params.params()) names.push_back(std::move(t));
  // With two separate pipes and no names, the whole stretch between the pipes is one accepted gap.
  if (names.empty()) return outside(trivia, node, {{pipes.front(), pipes.back()}});
  PoolList<SyntaxToken> commas = tokens_of(node, TokenKind::Comma);
  // A trailing comma as in `|a,|` gives one name and one comma, which fails this test, so any
  // comment in the list then counts. Passing it keeps commas[i - 1] in range below.
  if (names.size() != commas.size() + 1) return any(trivia, node);
  PoolList<SyntaxElement> pieces{pipes.front()};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) pieces.push_back(commas[i - 1]);
    pieces.push_back(names[i]);
  }
  // For `|a, b|` the pieces are the first pipe, a, the comma, b and the last pipe, giving four
  // accepted gaps.
  pieces.push_back(pipes.back());
  return outside(trivia, node, chain_boundaries(pieces));
}

bool interpolation_body_has_comments(const TriviaStore& trivia, const ast::InterpolationBody& body) {
  // Every test below looks for a comment lying wholly inside the body.
  if (!has_comment_within(trivia, body.syntax().text_range())) return false;
  if (any(trivia, body.syntax())) return true;
  auto list = body.item_list();
  if (list && any(trivia, list->syntax())) return true;
  // A body without items has no element to own its comments (`${/* c */}`):
  // any comment inside it counts.
  bool has_items = list && list->items().begin() != std::default_sentinel;
  // When there are items, a comment deeper inside one of them does not count here; it is left to
  // the test of that statement or expression.
  return !has_items && has_comment_within(trivia, body.syntax().text_range());
}

bool expr_requires_raw_fallback(const TriviaStore& trivia, const ast::Expr& expr) {
  const SyntaxNode& node = expr.syntax();
  // Only a node with two blocks among its children can hide one; the
  // count is read from the green children, with no cursors.
  ast::Expr::Kind kind = expr.kind();
  // This has to come before the comment search: a hidden block would be dropped even from text
  // without any comment.
  if ((kind == ast::Expr::If || kind == ast::Expr::While || kind == ast::Expr::For) && block_children(node) >= 2) {
    if (auto e = expr.as<ast::IfExpr>()) {
      if (shared_part_hides_a_block(node, e->condition(), e->then_branch())) return true;
    } else if (auto w = expr.as<ast::WhileExpr>()) {
      if (shared_part_hides_a_block(node, w->condition(), w->body())) return true;
    } else if (auto l = expr.as<ast::ForExpr>()) {
      if (shared_part_hides_a_block(node, l->iterable(), l->body())) return true;
    }
  }
  // Most expressions hold no comment at all: one search of the sorted
  // comments settles them without looking at their parts.
  if (!has_comment_within(trivia, node.text_range())) return false;
  switch (expr.kind()) {
    case ast::Expr::Name:
    case ast::Expr::Literal:
    case ast::Expr::Array:
    case ast::Expr::Object:
    case ast::Expr::Block:
    case ast::Expr::Error:
      return false;
    case ast::Expr::Switch:
      return switch_requires_raw(trivia, *expr.as<ast::SwitchExpr>());
    case ast::Expr::If:
      return if_requires_raw(trivia, *expr.as<ast::IfExpr>());
    case ast::Expr::While: {
      auto e = *expr.as<ast::WhileExpr>();
      auto cond = e.condition();
      auto body = e.body();
      // For `while {a}` one block fills both roles, so there is no gap between condition and body
      // to accept.
      if (!cond || !body || same(cond, body)) return any(trivia, node);
      return outside(trivia, node, {{cond->syntax(), body->syntax()}});
    }
    case ast::Expr::Loop: {
      auto body = expr.as<ast::LoopExpr>()->body();
      return pieces_require_raw(trivia, node, {element(ast::token_by_kind(node, TokenKind::LoopKw)), element(body)});
    }
    case ast::Expr::For:
      return for_requires_raw(trivia, *expr.as<ast::ForExpr>());
    case ast::Expr::Do:
      return do_requires_raw(trivia, *expr.as<ast::DoExpr>());
    case ast::Expr::Path:
      return path_requires_raw(trivia, *expr.as<ast::PathExpr>());
    case ast::Expr::Closure:
      return closure_requires_raw(trivia, *expr.as<ast::ClosureExpr>());
    case ast::Expr::InterpolatedString:
      return interpolated_string_requires_raw(trivia, *expr.as<ast::InterpolatedStringExpr>());
    case ast::Expr::Unary: {
      auto e = *expr.as<ast::UnaryExpr>();
      return pieces_require_raw(trivia, node, {element(e.operator_token()), element(e.expr())});
    }
    case ast::Expr::Binary: {
      auto e = *expr.as<ast::BinaryExpr>();
      return pieces_require_raw(trivia, node, {element(e.lhs()), element(e.operator_token()), element(e.rhs())});
    }
    case ast::Expr::Assign: {
      auto e = *expr.as<ast::AssignExpr>();
      return pieces_require_raw(trivia, node, {element(e.lhs()), element(e.operator_token()), element(e.rhs())});
    }
    case ast::Expr::Paren: {
      auto e = *expr.as<ast::ParenExpr>();
      return pieces_require_raw(trivia, node,
                                {element(ast::token_by_kind(node, TokenKind::LParen)), element(e.expr()),
                                 element(ast::token_by_kind(node, TokenKind::RParen))});
    }
    case ast::Expr::Call: {
      auto e = *expr.as<ast::CallExpr>();
      auto callee = e.callee();
      auto args = e.args();
      if (!callee || !args) return any(trivia, node);
      // A call may carry a `!` between callee and arguments, as in `f!(x)`, which splits the one
      // gap into two. Without listing both, a comment next to the `!` would be judged against a
      // boundary that is not between neighbours.
      if (auto bang = ast::token_by_kind(node, TokenKind::Bang)) {
        return outside(trivia, node, {{callee->syntax(), *bang}, {*bang, args->syntax()}});
      }
      return outside(trivia, node, {{callee->syntax(), args->syntax()}});
    }
    case ast::Expr::Index: {
      auto e = *expr.as<ast::IndexExpr>();
      return pieces_require_raw(
          trivia, node,
          {element(e.receiver()), element(first_of(node, TokenKind::QuestionBracket, TokenKind::LBracket)),
           element(e.index()), element(ast::token_by_kind(node, TokenKind::RBracket))});
    }
    case ast::Expr::Field: {
      auto e = *expr.as<ast::FieldExpr>();
      return pieces_require_raw(trivia, node,
                                {element(e.receiver()), element(first_of(node, TokenKind::QuestionDot, TokenKind::Dot)),
                                 element(e.name_token())});
    }
  }
  // A kind without a case above ends here and is not forced verbatim, even though a comment was
  // found in its range.
  return false;
}

}  // namespace zarn_fmt
