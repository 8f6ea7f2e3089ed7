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
/// `if` that the caller formats itself (so chains need no recursion), its
/// place kept in `places`.
void push_else_branch(const Formatter& f, const NodeRef& branch, std::size_t depth, DocList& parts,
                      PlaceList& places, const NodeRef*& next_if) {
  // Either lookup can come back empty when the branch is incomplete, so each later use of
  // `keyword` and `body` tests it first.
  const ChildAt keyword = find_token(branch, TokenKind::ElseKw);
  const ChildAt body = find_node<ast::Expr>(branch);
  parts.push_back(Doc::literal("else"));
  // With both children present the separator is taken from the place between them. Otherwise it
  // comes from a plain offset range that runs from the keyword's end, or the branch's start, to
  // the body's start, or the branch's end.
  if (keyword && body) {
    parts.push_back(head_body_separator_for_children(f, branch, keyword, body));
  } else {
    TextSize from = keyword ? keyword.end() : branch.start();
    TextSize to = body ? body.start : branch.end();
    parts.push_back(head_body_separator_doc(f, from, to));
  }
  // A branch without a body ends here with `next_if` untouched. Both callers start with a null
  // pointer, so the chain stops.
  if (!body) return;
  const ast::Expr::Kind kind = *expr_kind(*body.element);
  if (kind == ast::Expr::If) {
    // `nested` refers to an element of `places` and names `branch` as its parent. In a chain
    // `branch` is itself an element of `places`, so adding one must not move those already there.
    const NodeRef& nested = places.emplace_back(branch, body.index, body.start);
    // A comment the nested `if` cannot place (after its keyword) keeps that
    // `if` verbatim instead of being dropped.
    if (requires_raw_at(f, nested, kind)) {
      // The verbatim text covers the nested `if` to its end, including any `else` of its own.
      // `next_if` therefore stays null, or those later arms would be printed twice.
      parts.push_back(verbatim_doc(f, nested));
    } else {
      // The caller gets a pointer into `places`, valid only as long as that list lives.
      next_if = &nested;
    }
  } else if (kind == ast::Expr::Block) {
    parts.push_back(block_doc(f, NodeRef(branch, body.index, body.start), depth));
  } else {
    parts.push_back(format_expr_doc(f, NodeRef(branch, body.index, body.start), depth));
  }
}

/// One `if` link: head, separator, block and the separator before `else`.
void push_if_link(const Formatter& f, const NodeRef& e, std::size_t depth, DocList& parts) {
  const ChildAt then = find_node<ast::BlockExpr>(e);
  ChildAt cond = find_node<ast::Expr>(e);
  // A block is an expression too, so an `if` without a condition finds its own block as the first
  // expression. Equal indexes reveal this, and the condition is cleared so that the block is not
  // printed twice.
  if (cond && then && cond.index == then.index) cond = ChildAt{};
  const ChildAt keyword = find_token(e, TokenKind::IfKw);
  parts.push_back(group_keyword_clause_doc(
      "if", cond ? format_expr_doc(f, NodeRef(e, cond.index, cond.start), depth) : Doc::literal("")));
  // The separator has three sources: the gap between condition and block, the gap between `if` and
  // the block when there is no condition, and otherwise an offset range whose ends fall back to
  // the nearest part that exists.
  if (cond && then) {
    parts.push_back(head_body_separator_for_children(f, e, cond, then));
  } else if (keyword && then && !cond) {
    parts.push_back(head_body_separator_for_children(f, e, keyword, then));
  } else {
    TextSize head_end = cond ? cond.end() : (keyword ? keyword.end() : e.start());
    TextSize body_start = then ? then.start : e.end();
    parts.push_back(head_body_separator_doc(f, head_end, body_start));
  }
  // A missing block is printed as `{}`, so the link still has a body for a following `else` to
  // attach to.
  parts.push_back(then ? block_doc(f, NodeRef(e, then.index, then.start), depth) : Doc::literal("{}"));
}

/// The if / else chain starting at `expr`, formatted iteratively.
Doc if_chain_at(const Formatter& f, const NodeRef& expr, std::size_t depth) {
  DocList parts;
  // The places of the chain's branches and nested `if`s, each the parent of
  // the next.
  PlaceList places;
  // For `if a {} else if b {} else {}` the loop runs twice. The first pass prints the link for `a`
  // and stores the first `else` branch and the nested `if` in `places`. The second prints the link
  // for `b` and stores the last branch, whose block leaves `current` null and ends the loop.
  const NodeRef* current = &expr;
  while (current != nullptr) {
    const NodeRef& e = *current;
    // `e` is bound before the pointer is cleared, so it still names this link. Only
    // `push_else_branch` sets `current` again, and only for a nested `if` that is still to be
    // formatted.
    current = nullptr;
    push_if_link(f, e, depth, parts);
    const ChildAt branch = find_node<ast::ElseBranch>(e);
    if (!branch) break;
    const ChildAt then = find_node<ast::BlockExpr>(e);
    // Without a block there is no left neighbour to take a gap from, so one space separates the
    // `{}` printed by `push_if_link` from `else`.
    parts.push_back(then ? inline_or_children_separator_doc(f, e, then, branch, block_follow_separator())
                         : Doc::literal(" "));
    push_else_branch(f, places.emplace_back(e, branch.index, branch.start), depth, parts, places, current);
  }
  return Doc::concat(std::move(parts));
}

}  // namespace

namespace exprs_detail {

// The elements come from `switch_pattern_elements`, which keeps expression nodes and `_` tokens
// only, so a token here can only be `_`.
bool is_lone_wildcard(const PoolList<SyntaxElement>& elements) {
  return elements.size() == 1 && elements[0].is_token();
}

// Decides whether a comment sits where the pattern layout could not print it again. For `a | b |
// c` the layout covers four boundaries: `a` to `|`, `|` to `b`, `b` to `|` and `|` to `c`. A
// comment in any other slot of the list asks for raw text.
bool patterns_require_raw(const Formatter& f, const ast::SwitchPatternList& list) {
  const SyntaxNode& node = list.syntax();
  const auto& trivia = f.trivia();
  PoolList<SyntaxElement> elements = switch_pattern_elements(list);
  PoolList<SyntaxToken> pipes = tokens(node, TokenKind::Pipe);
  // In these cases no gap around a `|` is printed separately, so there are no boundaries to
  // exempt. `a | b |` is one of them: two pipes plus one is three, but there are only two
  // elements.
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

// Returns the alternatives in source order, which lets callers pair element i with pipe i. The
// pipes and other tokens are left out.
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
  return if_chain_at(f, NodeRef(expr.syntax()), depth);
}

Doc format_if_expr_doc(const Formatter& f, const NodeRef& expr, std::size_t depth) {
  return if_chain_at(f, expr, depth);
}

Doc format_else_branch_doc(const Formatter& f, const ast::ElseBranch& branch, std::size_t depth) {
  DocList parts;
  // Must outlive the `if_chain_at` call below, because `nested` points into this list.
  PlaceList places;
  const NodeRef* nested = nullptr;
  const NodeRef place(branch.syntax());
  push_else_branch(f, place, depth, parts, places, nested);
  // `push_else_branch` has printed `else` and the separator but not the nested `if`, so the rest
  // of the chain is appended here.
  if (nested != nullptr) parts.push_back(if_chain_at(f, *nested, depth));
  return Doc::concat(std::move(parts));
}

namespace {

/// The patterns of a list (expressions and `_` tokens) and the `|` between
/// them, read from the green children.
struct PatternParts {
  // Both lists are in source order, so in a well-formed list pipe i stands between elements i and
  // i + 1.
  PoolList<ChildAt> elements;
  PoolList<ChildAt> pipes;

  explicit PatternParts(const NodeRef& list) {
    for (ChildWalk w(list); w.current(); w.advance()) {
      const ChildAt& c = w.current();
      if (c.element->is_node()) {
        // Nodes that are not expressions are skipped, and so are tokens other than `_` and `|`.
        // Neither affects the count that `well_formed` checks.
        if (expr_kind(*c.element)) elements.push_back(c);
      } else if (c.element->kind() == zarn_syntax::to_raw(TokenKind::Underscore)) {
        elements.push_back(c);
      } else if (ast::detail::is_token_in(*c.element, zarn_syntax::TokenSet{TokenKind::Pipe})) {
        pipes.push_back(c);
      }
    }
  }
  // The only tokens collected as elements are `_`, so a single element that is not a node must be
  // the wildcard.
  bool lone_wildcard() const { return elements.size() == 1 && !elements[0].element->is_node(); }
  /// Each pattern but the last is followed by its `|`.
  bool well_formed() const { return !elements.empty() && pipes.size() + 1 == elements.size(); }
};

}  // namespace

namespace exprs_detail {

/// The pattern list re-emits the gaps around each `|`; a comment in any
/// other gap makes its arm verbatim.
bool patterns_require_raw_at(const Formatter& f, const NodeRef& list) {
  const PlaceSlots slots{f, list};
  const PatternParts parts(list);
  // These two forms do not print the gaps around a `|` one by one, so a comment in any slot of the
  // list counts.
  if (!parts.well_formed() || parts.lone_wildcard()) return slots.any();
  PoolList<std::pair<ChildAt, ChildAt>> owned;
  for (std::size_t i = 0; i < parts.pipes.size(); ++i) {
    owned.emplace_back(parts.elements[i], parts.pipes[i]);
    owned.emplace_back(parts.pipes[i], parts.elements[i + 1]);
  }
  return slots.outside(owned);
}

// The arm version of the test in `patterns_require_raw_at`. The layout prints comments in just two
// of the arm's own slots, before and after `=>`. The pattern list has slots of its own and is
// asked separately.
bool arm_requires_raw_at(const Formatter& f, const NodeRef& arm) {
  if (!has_comment_within(f.trivia(), arm.range())) return false;
  const PlaceSlots slots{f, arm};
  const ChildAt patterns = find_node<ast::SwitchPatternList>(arm);
  const ChildAt value = find_node<ast::Expr>(arm);
  const ChildAt arrow = find_token(arm, TokenKind::FatArrow);
  // With a part missing, the two gaps around the arrow cannot both be named, so a comment in any
  // slot keeps the arm as written.
  if (!patterns || !value || !arrow) return slots.any();
  if (patterns_require_raw_at(f, NodeRef(arm, patterns.index, patterns.start))) return true;
  return slots.outside({{patterns, arrow}, {arrow, value}});
}

// The same decision as `arm_requires_raw_at`, made on the typed arm and its tokens instead of on
// child places. The two must agree, or an arm would be judged differently depending on the route
// taken to it.
bool arm_requires_raw(const Formatter& f, const ast::SwitchArm& arm) {
  const SyntaxNode& node = arm.syntax();
  const auto& trivia = f.trivia();
  if (!has_comment_within(trivia, node.text_range())) return false;
  auto patterns = arm.patterns();
  auto value = arm.value();
  auto arrow = token(node, TokenKind::FatArrow);
  if (!patterns || !value || !arrow) return trivia.node_has_unowned_comments(node);
  if (patterns_require_raw(f, *patterns)) return true;
  const TriviaBoundary owned[] = {{patterns->syntax(), *arrow}, {*arrow, value->syntax()}};
  return trivia.node_has_unowned_comments_outside_boundaries(node, owned);
}

}  // namespace exprs_detail

Doc format_switch_patterns_doc(const Formatter& f, const NodeRef& list, std::size_t depth) {
  const PatternParts parts(list);
  // Only a list that is `_` alone prints as `_`; a `_` among other
  // patterns is one alternative like the rest.
  if (parts.lone_wildcard()) return Doc::literal("_");
  // This also catches the empty list. Below this line there is at least one element, and `pipes[i
  // - 1]` exists for each later one.
  if (!parts.well_formed()) return verbatim_doc(f, list);
  const bool commented = has_comment_within(f.trivia(), list.range());
  auto pattern = [&](const ChildAt& c) {
    return c.element->is_node() ? format_expr_doc(f, NodeRef(list, c.index, c.start), depth) : Doc::literal("_");
  };
  const auto& elements = parts.elements;
  // The document grows from the left. Without comments, `a | b | c` becomes a group holding the
  // group of `a | b` and then `| c`, so each `|` has its own optional break and starts the new
  // line when that break is taken.
  Doc acc = pattern(elements[0]);
  for (std::size_t i = 1; i < elements.size(); ++i) {
    const ChildAt& pipe = parts.pipes[i - 1];
    GapTrivia a = commented ? place_gap(f, list, elements[i - 1], pipe) : GapTrivia{};
    GapTrivia b = commented ? place_gap(f, list, pipe, elements[i]) : GapTrivia{};
    Doc next = pattern(elements[i]);
    // A comment on either side of this `|` replaces the group with a plain sequence that has no
    // optional break. The other alternatives keep their own form.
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

Doc format_switch_arm_doc(const Formatter& f, const NodeRef& arm, std::size_t depth) {
  const ChildAt patterns = find_node<ast::SwitchPatternList>(arm);
  const ChildAt value = find_node<ast::Expr>(arm);
  const ChildAt arrow = find_token(arm, TokenKind::FatArrow);
  // An arm holding no comment (most of them) passes the tests and its gaps
  // are empty: its patterns' list and every slot lie inside it.
  const bool commented = has_comment_within(f.trivia(), arm.range());
  // Tested before any child is formatted, since the verbatim text replaces the whole arm, patterns
  // and value included.
  if (commented && exprs_detail::arm_requires_raw_at(f, arm)) return verbatim_doc(f, arm);
  Doc patterns_doc = patterns ? format_switch_patterns_doc(f, NodeRef(arm, patterns.index, patterns.start), depth)
                              : Doc::literal("_");
  // An arm without a value still prints its patterns and the arrow.
  if (!value) return Doc::concat_of(std::move(patterns_doc), Doc::literal(" => "), Doc::literal(""));
  Doc value_doc = format_expr_doc(f, NodeRef(arm, value.index, value.start), depth);
  if (!arrow) return Doc::concat_of(std::move(patterns_doc), Doc::literal(" => "), std::move(value_doc));
  // `place_gap` needs both neighbours. When the pattern list is missing there is no left one, and
  // the gap before the arrow counts as empty.
  GapTrivia g1 = commented && patterns ? place_gap(f, arm, patterns, arrow) : GapTrivia{};
  GapTrivia g2 = commented ? place_gap(f, arm, arrow, value) : GapTrivia{};
  // Each side of the arrow is chosen separately: the comments of its gap if it has some, otherwise
  // one space.
  if (g1.has_comments() || g2.has_comments()) {
    return Doc::concat_of(std::move(patterns_doc), g1.has_comments() ? tight(f, g1, true) : Doc::literal(" "),
                          Doc::literal("=>"), g2.has_comments() ? tight(f, g2, true) : Doc::literal(" "),
                          std::move(value_doc));
  }
  // The patterns and the value share a group only when each renders on a single line. A value with
  // line breaks of its own, such as a block with statements, begins right after `=> ` in the plain
  // sequence below.
  if (renders_single_line(f, patterns_doc, depth) && renders_single_line(f, value_doc, depth)) {
    return group_spaced_suffix_doc(std::move(patterns_doc), "=> ", std::move(value_doc));
  }
  return Doc::concat_of(std::move(patterns_doc), Doc::literal(" => "), std::move(value_doc));
}

Doc format_do_condition_doc(const Formatter& f, const ast::DoCondition& condition, std::size_t depth) {
  return format_do_condition_doc(f, NodeRef(condition.syntax()), depth);
}

// The keyword is copied from the source because more than one token may stand here, and `while` is
// used only when none is found. Without an expression the keyword alone is returned.
Doc format_do_condition_doc(const Formatter& f, const NodeRef& node, std::size_t depth) {
  const ChildAt keyword = find_token(node, ast::detail::do_keyword_tokens);
  Doc keyword_doc = Doc::text(keyword ? source_text(f, keyword) : std::string_view("while"));
  const ChildAt expr = find_node<ast::Expr>(node);
  if (!expr) return keyword_doc;
  Doc expr_doc = format_expr_doc(f, NodeRef(node, expr.index, expr.start), depth);
  // Stays empty unless the node holds a comment and has a keyword, in which case the separator
  // below is an ordinary line break.
  GapTrivia gap;
  if (keyword && has_comment_within(f.trivia(), node.range())) {
    gap = place_gap(f, node, keyword, expr);
  }
  // Inside the group this line is a space when the condition fits after the keyword, and otherwise
  // a break with the condition indented by one level. Comments take the place of that choice.
  Doc sep = gap.has_comments() ? tight(f, gap, true) : Doc::line();
  return Doc::group_of(std::move(keyword_doc), Doc::indent_of(1, std::move(sep), std::move(expr_doc)));
}

Doc format_for_bindings_doc(const Formatter& f, const NodeRef& node) {
  // Two slots are enough, because a longer list is printed verbatim. `count` keeps rising past two
  // so that such a list can be told from a pair.
  ChildAt names[2];
  std::size_t count = 0;
  for (ChildWalk w(node); w.current(); w.advance()) {
    if (!ast::detail::is_token_in(*w.current().element, zarn_syntax::binding_tokens)) continue;
    if (count < 2) names[count] = w.current();
    ++count;
  }
  if (count == 0) return Doc::literal("_");
  if (count == 1) return Doc::text(source_text(f, names[0]));
  if (count > 2) return verbatim_doc(f, node);
  const ChildAt open = find_token(node, TokenKind::LParen);
  const ChildAt comma = find_token(node, TokenKind::Comma);
  const ChildAt close = find_token(node, TokenKind::RParen);
  // The pair layout writes the parentheses and the comma itself and needs their places for the
  // gaps, so a pair lacking one of them is kept as written.
  if (!open || !comma || !close) return verbatim_doc(f, node);
  // Without a comment inside, the gaps are empty.
  if (has_comment_within(f.trivia(), node.range())) {
    // The four gaps of `(a, b)` in source order: after `(`, before the comma, after the comma and
    // before `)`. One comment in any of them selects the fixed layout below, which has no optional
    // breaks.
    GapTrivia g1 = place_gap(f, node, open, names[0]);
    GapTrivia g2 = place_gap(f, node, names[0], comma);
    GapTrivia g3 = place_gap(f, node, comma, names[1]);
    GapTrivia g4 = place_gap(f, node, names[1], close);
    if (g1.has_comments() || g2.has_comments() || g3.has_comments() || g4.has_comments()) {
      return Doc::concat_of(Doc::literal("("), tight(f, g1, true), Doc::text(source_text(f, names[0])),
                            tight(f, g2, false), Doc::literal(","),
                            g3.has_comments() ? tight(f, g3, true) : Doc::literal(" "),
                            Doc::text(source_text(f, names[1])), tight(f, g4, true), Doc::literal(")"));
    }
  }
  // All breaks belong to one group, so they are taken together. The result is `(a, b)` on one
  // line, or each name on an indented line of its own with `)` on a line after them.
  return Doc::group_of(Doc::literal("("),
                       Doc::indent_break_of(1, Doc::Kind::SoftLine, Doc::text(source_text(f, names[0])),
                                            Doc::literal(","), Doc::line(), Doc::text(source_text(f, names[1]))),
                       Doc::soft_line(), Doc::literal(")"));
}

// Works on the typed node and gives the same forms as the overload above, so a change to one
// layout belongs in both. A null pointer prints `_`, just like a node without names.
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
  // Unlike the overload above, this one asks for the four gaps without first testing the node for
  // comments, and chooses the layout from the results.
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

Doc format_closure_params_doc(const Formatter& f, const NodeRef& node) {
  // Without a comment every gap is empty.
  const bool commented = has_comment_within(f.trivia(), node.range());
  // One walk gathers all that the layout needs. For `|a, b|` it counts five significant tokens,
  // two names and one comma, with `open` on the first pipe and `close` on the last.
  std::size_t significant = 0;
  bool pipe_pipe = false;
  ChildAt open;
  ChildAt close;
  std::size_t comma_count = 0;
  PoolList<ChildAt> commas;
  PoolList<ChildAt> names;
  for (ChildWalk w(node); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (!ast::detail::is_token_in(*c.element, ast::significant_tokens)) continue;
    ++significant;
    const std::uint16_t kind = c.element->kind();
    // Overwritten by each significant token, so at the end it describes only the last one. It is
    // therefore read together with `significant == 1`, which makes that token the only one.
    pipe_pipe = kind == zarn_syntax::to_raw(TokenKind::PipePipe);
    if (kind == zarn_syntax::to_raw(TokenKind::Pipe)) {
      if (!open) open = c;
      close = c;
    }
    if (kind == zarn_syntax::to_raw(TokenKind::Comma)) {
      // The count is kept even without comments, because the check of commas against names needs
      // it. `commas` is then empty and must not be indexed.
      ++comma_count;
      // Only a layout with comments asks for the commas' places.
      if (commented) commas.push_back(c);
    }
    if (ast::detail::is_token_in(*c.element, zarn_syntax::param_tokens)) names.push_back(c);
  }
  if (significant == 1 && pipe_pipe) return Doc::literal("||");
  if (!open) return verbatim_doc(f, node);
  auto gap_doc = [&](const ChildAt& left, const ChildAt& right, bool space_if_inline) {
    return commented ? tight(f, place_gap(f, node, left, right), space_if_inline) : Doc::nil();
  };
  // No names between two separate pipes, as in `| |`, prints as `||` unless a comment lies between
  // them.
  if (names.empty()) {
    GapTrivia gap = commented ? place_gap(f, node, open, close) : GapTrivia{};
    if (!gap.has_comments()) return Doc::literal("||");
    return Doc::concat_of(Doc::literal("|"), tight(f, gap, true), Doc::literal("|"));
  }
  // Each name but the last must have its comma. `|a, b,|` has two commas for two names, three
  // against two, and is kept as written.
  if (comma_count + 1 != names.size()) return verbatim_doc(f, node);
  DocList parts;
  parts.push_back(Doc::literal("|"));
  parts.push_back(gap_doc(open, names[0], true));
  parts.push_back(Doc::text(source_text(f, names[0])));
  for (std::size_t i = 0; i < comma_count; ++i) {
    // The test stands outside the `gap_doc` call because the argument `commas[i]` would be
    // evaluated before the lambda could check `commented`, and `commas` is empty when there is no
    // comment.
    parts.push_back(commented ? gap_doc(names[i], commas[i], false) : Doc::nil());
    parts.push_back(Doc::literal(","));
    // The gap after a comma is held in a variable because it has two outcomes: its comments, or
    // the single space that separates two parameters.
    GapTrivia after = commented ? place_gap(f, node, commas[i], names[i + 1]) : GapTrivia{};
    parts.push_back(after.has_comments() ? tight(f, after, true) : Doc::literal(" "));
    parts.push_back(Doc::text(source_text(f, names[i + 1])));
  }
  parts.push_back(gap_doc(names.back(), close, true));
  parts.push_back(Doc::literal("|"));
  return Doc::concat(std::move(parts));
}

// Gives the same forms as the overload above, but from the typed node. A null list prints `||`, as
// for a closure without parameters.
Doc format_closure_params_doc(const Formatter& f, const ast::ClosureParamList* params) {
  if (params == nullptr) return Doc::literal("||");
  const SyntaxNode& node = params->syntax();
  PoolList<SyntaxToken> significant;
  for (SyntaxToken t : ast::token_children(node)) significant.push_back(std::move(t));
  if (significant.size() == 1 && significant[0].kind().token_kind() == TokenKind::PipePipe) return Doc::literal("||");
  PoolList<SyntaxToken> pipes = tokens(node, TokenKind::Pipe);
  if (pipes.empty()) return raw_doc(f, node);
  // Both are references into `pipes`, which must stay alive and unchanged until the last gap has
  // been asked for.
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
  // Past this check, `names[i + 1]` exists for every comma i, which the loop below relies on.
  if (commas.size() + 1 != names.size()) return raw_doc(f, node);
  DocList parts;
  parts.push_back(Doc::literal("|"));
  // The gaps are asked for whether or not the list holds a comment, so `commas` is always filled
  // here and needs no guard in the loop.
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
