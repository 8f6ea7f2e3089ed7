// The pieces of control-flow expressions with a shape of their own: `if`
// with its `else` chain (walked in a loop, so any number of `else if` arms
// costs no stack), switch arms and pattern lists, `do` conditions, `for`
// bindings and closure parameters.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"

#include <utility>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;
using namespace exprs_detail;

namespace {

/// `else`, its separator and the branch body; `next_if` receives a nested
/// `if` that the caller formats itself (so chains need no recursion).
void push_else_branch(const Formatter& f, const ast::ElseBranch& branch, std::size_t depth, DocList& parts,
                      std::optional<ast::IfExpr>& next_if) {
  const SyntaxNode& node = branch.syntax();
  auto keyword = token(node, TokenKind::ElseKw);
  auto body = branch.body();
  parts.push_back(Doc::literal("else"));
  if (keyword && body) {
    parts.push_back(head_body_separator_for_boundary(f, node, TriviaBoundary{*keyword, body->syntax()}));
  } else {
    TextSize from = keyword ? keyword->text_range().end : node.text_range().start;
    TextSize to = body ? body->syntax().text_range().start : node.text_range().end;
    parts.push_back(head_body_separator_doc(f, from, to));
  }
  if (!body) return;
  if (auto nested = body->as<ast::IfExpr>()) {
    // A comment the nested `if` cannot place (after its keyword) keeps that
    // `if` verbatim instead of being dropped.
    if (expr_requires_raw_fallback(f, *body)) {
      parts.push_back(raw_doc(f, body->syntax()));
    } else {
      next_if = std::move(nested);
    }
  } else if (auto block = body->as<ast::BlockExpr>()) {
    parts.push_back(block_doc(f, *block, depth));
  } else {
    parts.push_back(format_expr_doc(f, *body, depth));
  }
}

/// One `if` link: head, separator, block and the separator before `else`.
void push_if_link(const Formatter& f, const ast::IfExpr& e, std::size_t depth, DocList& parts) {
  const SyntaxNode& node = e.syntax();
  auto then = e.then_branch();
  auto cond = e.condition();
  if (cond && then && cond->syntax() == then->syntax()) cond.reset();
  auto keyword = token(node, TokenKind::IfKw);
  parts.push_back(group_keyword_clause_doc("if", expr_or_empty(f, cond, depth)));
  if (cond && then) {
    parts.push_back(head_body_separator_for_boundary(f, node, TriviaBoundary{cond->syntax(), then->syntax()}));
  } else if (keyword && then && !cond) {
    parts.push_back(head_body_separator_for_boundary(f, node, TriviaBoundary{*keyword, then->syntax()}));
  } else {
    TextSize head_end =
        cond ? cond->syntax().text_range().end : (keyword ? keyword->text_range().end : node.text_range().start);
    TextSize body_start = then ? then->syntax().text_range().start : node.text_range().end;
    parts.push_back(head_body_separator_doc(f, head_end, body_start));
  }
  parts.push_back(then ? block_doc(f, *then, depth) : Doc::literal("{}"));
}

}  // namespace

namespace exprs_detail {

bool is_lone_wildcard(const PoolList<SyntaxElement>& elements) {
  return elements.size() == 1 && elements[0].is_token();
}

bool patterns_require_raw(const Formatter& f, const ast::SwitchPatternList& list) {
  const SyntaxNode& node = list.syntax();
  const auto& trivia = f.trivia();
  PoolList<SyntaxElement> elements = switch_pattern_elements(list);
  PoolList<SyntaxToken> pipes = tokens(node, TokenKind::Pipe);
  if (elements.empty() || is_lone_wildcard(elements) || pipes.size() + 1 != elements.size()) {
    return trivia.node_has_unowned_comments(node);
  }
  PoolList<TriviaBoundary> owned;
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    owned.push_back({elements[i], pipes[i]});
    owned.push_back({pipes[i], elements[i + 1]});
  }
  return trivia.node_has_unowned_comments_outside_boundaries(node, owned);
}

Doc if_chain_doc(const Formatter& f, const ast::IfExpr& expr, std::size_t depth) {
  DocList parts;
  std::optional<ast::IfExpr> current = expr;
  while (current) {
    ast::IfExpr e = std::move(*current);
    current.reset();
    push_if_link(f, e, depth, parts);
    auto branch = e.else_branch();
    if (!branch) break;
    auto then = e.then_branch();
    parts.push_back(then
                        ? inline_or_boundary_separator_doc(
                              f, e.syntax(), TriviaBoundary{then->syntax(), branch->syntax()}, block_follow_separator())
                        : Doc::literal(" "));
    push_else_branch(f, *branch, depth, parts, current);
  }
  return Doc::concat(std::move(parts));
}

PoolList<SyntaxElement> switch_pattern_elements(const ast::SwitchPatternList& list) {
  PoolList<SyntaxElement> out;
  for (auto child : list.syntax().children_with_tokens()) {
    if (auto n = child.as_node()) {
      if (ast::Expr::cast(*n)) out.push_back(child);
    } else if (auto t = child.as_token()) {
      if (t->kind().token_kind() == TokenKind::Underscore) out.push_back(child);
    }
  }
  return out;
}

}  // namespace exprs_detail

Doc format_if_expr_doc(const Formatter& f, const ast::IfExpr& expr, std::size_t depth) {
  return if_chain_doc(f, expr, depth);
}

Doc format_else_branch_doc(const Formatter& f, const ast::ElseBranch& branch, std::size_t depth) {
  DocList parts;
  std::optional<ast::IfExpr> nested;
  push_else_branch(f, branch, depth, parts, nested);
  if (nested) parts.push_back(if_chain_doc(f, *nested, depth));
  return Doc::concat(std::move(parts));
}

namespace {

Doc pattern_doc(const Formatter& f, const SyntaxElement& element, std::size_t depth) {
  if (auto n = element.as_node()) {
    if (auto e = ast::Expr::cast(*n)) return format_expr_doc(f, *e, depth);
  }
  return Doc::literal("_");
}

}  // namespace

Doc format_switch_patterns_doc(const Formatter& f, const ast::SwitchPatternList& list, std::size_t depth) {
  const SyntaxNode& node = list.syntax();
  PoolList<SyntaxElement> elements = switch_pattern_elements(list);
  // Only a list that is `_` alone prints as `_`; a `_` among other
  // patterns is one alternative like the rest.
  if (is_lone_wildcard(elements)) return Doc::literal("_");
  PoolList<SyntaxToken> pipes = tokens(node, TokenKind::Pipe);
  if (elements.empty() || pipes.size() + 1 != elements.size()) return raw_doc(f, node);
  Doc acc = pattern_doc(f, elements[0], depth);
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    GapTrivia a = gap_of(f, node, elements[i], pipes[i]);
    GapTrivia b = gap_of(f, node, pipes[i], elements[i + 1]);
    Doc next = pattern_doc(f, elements[i + 1], depth);
    if (!a.has_comments() && !b.has_comments()) {
      acc = Doc::group_of(std::move(acc),
                          Doc::indent_break_of(1, Doc::Kind::Line, Doc::literal("| "), std::move(next)));
    } else {
      acc = Doc::concat_of(std::move(acc), tight(f, a, false), Doc::literal("|"),
                           b.has_comments() ? tight(f, b, true) : Doc::literal(" "), std::move(next));
    }
  }
  return acc;
}

Doc format_switch_arm_doc(const Formatter& f, const ast::SwitchArm& arm, std::size_t depth) {
  const SyntaxNode& node = arm.syntax();
  const auto& trivia = f.trivia();
  auto patterns = arm.patterns();
  auto value = arm.value();
  auto arrow = token(node, TokenKind::FatArrow);
  // An arm holding no comment (most of them) passes the tests: its
  // patterns' list and every slot lie inside it.
  if (has_comment_within(trivia, node.text_range())) {
    if (!patterns || !value || !arrow) {
      if (trivia.node_has_unowned_comments(node)) return raw_doc(f, node);
    } else {
      if (patterns_require_raw(f, *patterns)) return raw_doc(f, node);
      const TriviaBoundary owned[] = {{patterns->syntax(), *arrow}, {*arrow, value->syntax()}};
      if (trivia.node_has_unowned_comments_outside_boundaries(node, owned)) return raw_doc(f, node);
    }
  }
  Doc patterns_doc = patterns ? format_switch_patterns_doc(f, *patterns, depth) : Doc::literal("_");
  if (!value) return Doc::concat_of(std::move(patterns_doc), Doc::literal(" => "), Doc::literal(""));
  Doc value_doc = format_expr_doc(f, *value, depth);
  if (!arrow) return Doc::concat_of(std::move(patterns_doc), Doc::literal(" => "), std::move(value_doc));
  GapTrivia g1 = patterns ? gap_of(f, node, patterns->syntax(), *arrow) : GapTrivia{};
  GapTrivia g2 = gap_of(f, node, *arrow, value->syntax());
  if (g1.has_comments() || g2.has_comments()) {
    return Doc::concat_of(std::move(patterns_doc), g1.has_comments() ? tight(f, g1, true) : Doc::literal(" "),
                          Doc::literal("=>"), g2.has_comments() ? tight(f, g2, true) : Doc::literal(" "),
                          std::move(value_doc));
  }
  if (renders_single_line(f, patterns_doc, depth) && renders_single_line(f, value_doc, depth)) {
    return group_spaced_suffix_doc(std::move(patterns_doc), "=> ", std::move(value_doc));
  }
  return Doc::concat_of(std::move(patterns_doc), Doc::literal(" => "), std::move(value_doc));
}

Doc format_do_condition_doc(const Formatter& f, const ast::DoCondition& condition, std::size_t depth) {
  const SyntaxNode& node = condition.syntax();
  auto keyword = condition.keyword_token();
  std::string keyword_text = keyword ? std::string(keyword->text()) : std::string("while");
  auto expr = condition.expr();
  if (!expr) return Doc::owned_text(std::move(keyword_text));
  Doc expr_doc = format_expr_doc(f, *expr, depth);
  GapTrivia gap = keyword ? gap_of(f, node, *keyword, expr->syntax()) : GapTrivia{};
  Doc sep = gap.has_comments() ? tight(f, gap, true) : Doc::line();
  return Doc::group_of(Doc::owned_text(std::move(keyword_text)),
                       Doc::indent_of(1, std::move(sep), std::move(expr_doc)));
}

Doc format_for_bindings_doc(const Formatter& f, const ast::ForBindings* bindings) {
  if (bindings == nullptr) return Doc::literal("_");
  const SyntaxNode& node = bindings->syntax();
  PoolList<SyntaxToken> names;
  for (SyntaxToken t : bindings->names()) names.push_back(std::move(t));
  if (names.empty()) return Doc::literal("_");
  if (names.size() == 1) return Doc::text(names[0].text());
  if (names.size() > 2) return raw_doc(f, node);
  auto open = token(node, TokenKind::LParen);
  auto comma = token(node, TokenKind::Comma);
  auto close = token(node, TokenKind::RParen);
  if (!open || !comma || !close) return raw_doc(f, node);
  GapTrivia g1 = gap_of(f, node, *open, names[0]);
  GapTrivia g2 = gap_of(f, node, names[0], *comma);
  GapTrivia g3 = gap_of(f, node, *comma, names[1]);
  GapTrivia g4 = gap_of(f, node, names[1], *close);
  if (!g1.has_comments() && !g2.has_comments() && !g3.has_comments() && !g4.has_comments()) {
    return Doc::group_of(Doc::literal("("),
                         Doc::indent_break_of(1, Doc::Kind::SoftLine, Doc::text(names[0].text()), Doc::literal(","),
                                              Doc::line(), Doc::text(names[1].text())),
                         Doc::soft_line(), Doc::literal(")"));
  }
  return Doc::concat_of(Doc::literal("("), tight(f, g1, true), Doc::text(names[0].text()), tight(f, g2, false),
                        Doc::literal(","), g3.has_comments() ? tight(f, g3, true) : Doc::literal(" "),
                        Doc::text(names[1].text()), tight(f, g4, true), Doc::literal(")"));
}

Doc format_closure_params_doc(const Formatter& f, const ast::ClosureParamList* params) {
  if (params == nullptr) return Doc::literal("||");
  const SyntaxNode& node = params->syntax();
  PoolList<SyntaxToken> significant;
  for (SyntaxToken t : ast::token_children(node)) significant.push_back(std::move(t));
  if (significant.size() == 1 && significant[0].kind().token_kind() == TokenKind::PipePipe) return Doc::literal("||");
  PoolList<SyntaxToken> pipes = tokens(node, TokenKind::Pipe);
  if (pipes.empty()) return raw_doc(f, node);
  const SyntaxToken& open = pipes.front();
  const SyntaxToken& close = pipes.back();
  PoolList<SyntaxToken> names;
  for (SyntaxToken t : params->params()) names.push_back(std::move(t));
  if (names.empty()) {
    GapTrivia gap = gap_of(f, node, open, close);
    if (!gap.has_comments()) return Doc::literal("||");
    return Doc::concat_of(Doc::literal("|"), tight(f, gap, true), Doc::literal("|"));
  }
  PoolList<SyntaxToken> commas = tokens(node, TokenKind::Comma);
  if (commas.size() + 1 != names.size()) return raw_doc(f, node);
  DocList parts;
  parts.push_back(Doc::literal("|"));
  parts.push_back(tight(f, gap_of(f, node, open, names[0]), true));
  parts.push_back(Doc::text(names[0].text()));
  for (std::size_t i = 0; i < commas.size(); ++i) {
    parts.push_back(tight(f, gap_of(f, node, names[i], commas[i]), false));
    parts.push_back(Doc::literal(","));
    GapTrivia after = gap_of(f, node, commas[i], names[i + 1]);
    parts.push_back(after.has_comments() ? tight(f, after, true) : Doc::literal(" "));
    parts.push_back(Doc::text(names[i + 1].text()));
  }
  parts.push_back(tight(f, gap_of(f, node, names.back(), close), true));
  parts.push_back(Doc::literal("|"));
  return Doc::concat(std::move(parts));
}

}  // namespace zarn_fmt
