// Expression dispatch: the verbatim test, then one layout per expression
// kind. Names, literals, object maps, `switch`, the loops, closures,
// back-tick strings, unary operators, assignments, parentheses and field
// access are laid out here; lists, access expressions, operator chains and
// `if` chains in their own files.
//
// Chains that the parser builds in loops (postfix accesses, unary prefixes)
// can be as long as the source; they are walked with an explicit list so
// formatting them costs no stack.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/trivia/comments.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;
using namespace exprs_detail;

// ---------------------------------------------------------------------------
// Shared helpers.

namespace exprs_detail {

GapTrivia gap_of(const Formatter& f, const SyntaxNode& node, const SyntaxElement& left, const SyntaxElement& right) {
  // Most gaps hold no comment, and their callers only ask for comments.
  if (!has_comment_within(f.trivia(), node.text_range())) return GapTrivia{};
  return slot_gap_of(f, node, left, right);
}

GapTrivia slot_gap_of(const Formatter& f, const SyntaxNode& node, const SyntaxElement& left,
                      const SyntaxElement& right) {
  auto gap = boundary_trivia(f.trivia(), node, TriviaBoundary{left, right});
  return gap ? std::move(*gap) : GapTrivia{};
}

Doc raw_doc(const Formatter& f, const SyntaxNode& node) { return Doc::owned_text(raw(f.source, node)); }

Doc expr_or_empty(const Formatter& f, const std::optional<ast::Expr>& expr, std::size_t depth) {
  return expr ? format_expr_doc(f, *expr, depth) : Doc::literal("");
}

bool renders_single_line(const Formatter& f, const Doc& doc, std::size_t depth) {
  if (doc.is_nil()) return true;
  if (doc.kind() == Doc::Kind::Text) return doc.text_value().find('\n') == std::string_view::npos;
  return doc_renders_single_line(f.options, doc, depth);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::optional<SyntaxToken> token_of_either(const SyntaxNode& node, TokenKind a, TokenKind b) {
  return ast::first_token(node, zarn_syntax::TokenSet{a, b});
}

Doc block_doc(const Formatter& f, const ast::BlockExpr& block, std::size_t depth) {
  return format_block_doc(f, block, depth);
}

Doc item_doc(const Formatter& f, const ast::Item& item, std::size_t depth) { return format_item(f, item, depth); }

}  // namespace exprs_detail

bool expr_requires_raw_fallback(const Formatter& f, const ast::Expr& expr) {
  return expr_requires_raw_fallback(f.trivia(), expr);
}

// ---------------------------------------------------------------------------
// Group builders.

// Built from parts on the stack: these run for most operators and
// suffixes, and part lists would cost an allocation each.
Doc group_tight_suffix_doc(Doc head, Doc suffix) {
  return Doc::group_of(std::move(head), Doc::indent_break_of(1, Doc::Kind::SoftLine, std::move(suffix)));
}

Doc group_spaced_suffix_doc(Doc head, std::string text, Doc suffix) {
  return Doc::group_of(
      std::move(head), Doc::indent_break_of(1, Doc::Kind::Line, Doc::owned_text(text), std::move(suffix)));
}

Doc group_keyword_clause_doc(std::string_view keyword, Doc body) {
  return Doc::group_of(Doc::text(keyword), Doc::indent_break_of(1, Doc::Kind::Line, std::move(body)));
}

namespace {

bool is_postfix(const ast::Expr& e) {
  auto k = e.kind();
  return k == ast::Expr::Call || k == ast::Expr::Index || k == ast::Expr::Field || k == ast::Expr::Path;
}

/// The receiver, callee or base that a postfix expression applies to.
std::optional<ast::Expr> postfix_inner(const ast::Expr& e) {
  // The callee, receiver or base of each link is its first child
  // expression: chosen by the expression's kind, with no cast tried.
  if (!is_postfix(e)) return std::nullopt;
  return ast::child<ast::Expr>(e.syntax());
}

Doc finish_postfix(const Formatter& f, const ast::Expr& e, Doc inner, std::size_t depth) {
  const ast::Expr::Kind k = e.kind();
  if (k == ast::Expr::Call) return finish_call_doc(f, *e.as<ast::CallExpr>(), std::move(inner), depth);
  if (k == ast::Expr::Index) return finish_index_doc(f, *e.as<ast::IndexExpr>(), std::move(inner), depth);
  if (k == ast::Expr::Field) return finish_field_doc(f, *e.as<ast::FieldExpr>(), std::move(inner));
  if (k == ast::Expr::Path) return finish_path_doc(f, *e.as<ast::PathExpr>(), std::move(inner));
  return inner;
}

/// A postfix chain (`a.b(c)[d]::e`): the links are collected outermost
/// first down to the first receiver that is no link (or must print
/// verbatim), which is formatted on its own; then the links are applied
/// innermost first. `expr` has passed the verbatim test.
Doc postfix_chain_doc(const Formatter& f, const ast::Expr& expr, std::size_t depth) {
  // The links, outermost first; most chains have a few, which stay on the
  // stack.
  constexpr std::size_t few = 4;
  std::array<std::optional<ast::Expr>, few> few_links;
  std::vector<ast::Expr> more_links;
  std::size_t count = 0;
  auto link = [&](std::size_t i) -> const ast::Expr& { return i < few ? *few_links[i] : more_links[i - few]; };
  auto push = [&](ast::Expr e) {
    if (count < few) {
      few_links[count] = std::move(e);
    } else {
      more_links.push_back(std::move(e));
    }
    ++count;
  };
  push(expr);
  std::optional<ast::Expr> innermost;
  std::optional<std::string_view> leaf;
  while (true) {
    // A name or literal receiver (most chains start with one) ends the
    // chain; its text is read from the green tree, with no cursor made.
    const SyntaxNode& last = link(count - 1).syntax();
    const std::size_t first = ast::detail::next_node_index<ast::Expr>(last, 0);
    if (first < last.green().child_count() && (leaf = leaf_operand_text(last.green().children()[first]))) break;
    auto inner = postfix_inner(link(count - 1));
    // A path without a base ends the chain (whether it has one is read from
    // its green children).
    if (inner && is_postfix(*inner) &&
        !(inner->kind() == ast::Expr::Path &&
          ast::detail::next_node_index<ast::Expr>(inner->syntax(), 0) >= inner->syntax().green().child_count()) &&
        !expr_requires_raw_fallback(f, *inner)) {
      push(std::move(*inner));
      continue;
    }
    innermost = std::move(inner);
    break;
  }
  Doc doc = leaf ? Doc::text(*leaf) : expr_or_empty(f, innermost, depth);
  for (std::size_t i = count; i > 0; --i) doc = finish_postfix(f, link(i - 1), std::move(doc), depth);
  return doc;
}

/// Past this many stacked unary operators the whole chain prints verbatim:
/// each link asks whether its operand renders on one line, which costs a
/// render of everything below it.
constexpr std::size_t max_unary_chain = 256;

Doc unary_chain_doc(const Formatter& f, const ast::UnaryExpr& expr, std::size_t depth) {
  std::vector<ast::UnaryExpr> links{expr};
  std::optional<ast::Expr> operand;
  while (true) {
    operand = links.back().expr();
    if (operand && operand->kind() == ast::Expr::Unary && !expr_requires_raw_fallback(f, *operand)) {
      if (links.size() == max_unary_chain) return raw_doc(f, expr.syntax());
      links.push_back(*operand->as<ast::UnaryExpr>());
      continue;
    }
    break;
  }
  Doc doc = expr_or_empty(f, operand, depth);
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const ast::UnaryExpr& u = *it;
    auto op = u.operator_token();
    if (!op) {
      doc = Doc::concat_of(Doc::literal(""), std::move(doc));
      continue;
    }
    Doc op_doc = Doc::text(op->text());
    auto inner = u.expr();
    GapTrivia gap = inner ? gap_of(f, u.syntax(), *op, inner->syntax()) : GapTrivia{};
    if (gap.has_comments()) {
      doc = Doc::concat_of(std::move(op_doc), tight(f, gap, true), std::move(doc));
    } else if (renders_single_line(f, doc, depth)) {
      doc = group_tight_suffix_doc(std::move(op_doc), std::move(doc));
    } else {
      doc = Doc::concat_of(std::move(op_doc), std::move(doc));
    }
  }
  return doc;
}

/// Head-to-body separator: over the boundary when both sides exist, else
/// over the text between the two offsets.
Doc head_body_separator(const Formatter& f, const SyntaxNode& node, const std::optional<SyntaxElement>& head,
                        const std::optional<SyntaxElement>& body, TextSize head_end, TextSize body_start) {
  if (head && body) return head_body_separator_for_boundary(f, node, TriviaBoundary{*head, *body});
  return head_body_separator_doc(f, head_end, body_start);
}

std::optional<SyntaxElement> element_of(const std::optional<ast::Expr>& e) {
  if (!e) return std::nullopt;
  return SyntaxElement(e->syntax());
}
std::optional<SyntaxElement> element_of(const std::optional<ast::BlockExpr>& b) {
  if (!b) return std::nullopt;
  return SyntaxElement(b->syntax());
}
std::optional<SyntaxElement> element_of(const std::optional<SyntaxToken>& t) {
  if (!t) return std::nullopt;
  return SyntaxElement(*t);
}

Doc body_or_empty(const Formatter& f, const std::optional<ast::BlockExpr>& body, std::size_t depth) {
  return body ? block_doc(f, *body, depth) : Doc::literal("{}");
}

/// A condition slot that an accessor filled with the body block (broken
/// text) counts as missing.
std::optional<ast::Expr> distinct(std::optional<ast::Expr> e, const std::optional<ast::BlockExpr>& body) {
  if (e && body && e->syntax() == body->syntax()) return std::nullopt;
  return e;
}

Doc object_doc(const Formatter& f, const ast::ObjectExpr& e, std::size_t depth) {
  auto list = e.field_list();
  DelimitedItems items =
      list ? object_field_items(f, *list, depth + 1) : DelimitedItems{};
  DelimitedNodeShape shape{"#{", "}", e.syntax(), TokenKind::HashBrace, TokenKind::RBrace};
  return format_delimited_node_doc(f, shape, std::move(items), true);
}

Doc switch_doc(const Formatter& f, const ast::SwitchExpr& e, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  Doc head = group_keyword_clause_doc("switch", expr_or_empty(f, e.scrutinee(), depth));
  PoolList<ast::SwitchArm> arms;
  if (auto list = e.arm_list()) {
    for (ast::SwitchArm arm : list->arms()) arms.push_back(std::move(arm));
  }
  auto open = token(node, TokenKind::LBrace);
  auto close = token(node, TokenKind::RBrace);
  TextSize start = open ? open->text_range().end : node.text_range().start;
  TextSize end = close ? close->text_range().start : node.text_range().end;
  PoolList<SyntaxElement> elements;
  for (const auto& arm : arms) elements.emplace_back(arm.syntax());
  auto owned = f.trivia().owned_trivia_for_sequence(start, end, elements);
  if (arms.empty()) {
    if (!owned.leading.has_comments()) return Doc::concat_of(std::move(head), Doc::literal(" {}"));
    return Doc::concat_of(
        std::move(head), Doc::literal(" {"),
        Doc::indent_break_of(1, Doc::Kind::HardLine, format_empty_sequence_body_doc(f.source, owned.leading)),
        Doc::hard_line(), Doc::literal("}"));
  }
  // The indented body: a hard line, then separator, arm and comma for each
  // arm, linked into the indent as they are made.
  Doc body = Doc::indent_break_of(1, Doc::Kind::HardLine, gap_separator_doc(f.source, owned.leading, 1, false, true),
                                  format_switch_arm_doc(f, arms[0], depth + 1));
  for (std::size_t i = 1; i < arms.size(); ++i) {
    body.add_to_indent(Doc::literal(","));
    body.add_to_indent(gap_separator_doc(f.source, owned.between[i - 1], 1, true, true));
    body.add_to_indent(format_switch_arm_doc(f, arms[i], depth + 1));
  }
  body.add_to_indent(sequence_trailing_doc(f.source, owned.trailing));
  return Doc::concat_of(std::move(head), Doc::literal(" {"), std::move(body), Doc::hard_line(), Doc::literal("}"));
}

Doc while_doc(const Formatter& f, const ast::WhileExpr& e, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  auto body = e.body();
  auto cond = distinct(e.condition(), body);
  auto keyword = token(node, TokenKind::WhileKw);
  TextSize head_end =
      cond ? cond->syntax().text_range().end : (keyword ? keyword->text_range().end : node.text_range().start);
  TextSize body_start = body ? body->syntax().text_range().start : node.text_range().end;
  Doc sep = cond ? head_body_separator(f, node, element_of(cond), element_of(body), head_end, body_start)
                 : head_body_separator(f, node, element_of(keyword), element_of(body), head_end, body_start);
  return Doc::concat_of(group_keyword_clause_doc("while", expr_or_empty(f, cond, depth)), std::move(sep),
                        body_or_empty(f, body, depth));
}

Doc loop_doc(const Formatter& f, const ast::LoopExpr& e, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  auto body = e.body();
  auto keyword = token(node, TokenKind::LoopKw);
  TextSize head_end = keyword ? keyword->text_range().end : node.text_range().start;
  TextSize body_start = body ? body->syntax().text_range().start : node.text_range().end;
  return Doc::concat_of(Doc::literal("loop"),
                        head_body_separator(f, node, element_of(keyword), element_of(body), head_end, body_start),
                        body_or_empty(f, body, depth));
}

Doc for_doc(const Formatter& f, const ast::ForExpr& e, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  auto body = e.body();
  auto iterable = distinct(e.iterable(), body);
  auto bindings = e.bindings();
  Doc head = Doc::group_of(
      Doc::literal("for"),
      Doc::indent_break_of(1, Doc::Kind::Line, format_for_bindings_doc(f, bindings ? &*bindings : nullptr),
                           Doc::line(), Doc::literal("in "), expr_or_empty(f, iterable, depth)));
  TextSize head_end = iterable ? iterable->syntax().text_range().end : node.text_range().start;
  TextSize body_start = body ? body->syntax().text_range().start : node.text_range().end;
  return Doc::concat_of(std::move(head),
                        head_body_separator(f, node, element_of(iterable), element_of(body), head_end, body_start),
                        body_or_empty(f, body, depth));
}

Doc do_doc(const Formatter& f, const ast::DoExpr& e, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  auto body = e.body();
  auto cond = e.condition();
  auto keyword = token(node, TokenKind::DoKw);
  Doc cond_doc = cond ? format_do_condition_doc(f, *cond, depth) : Doc::literal("while");
  TextSize head_end = keyword ? keyword->text_range().end : node.text_range().start;
  TextSize body_start = body ? body->syntax().text_range().start : node.text_range().end;
  Doc first = head_body_separator(f, node, element_of(keyword), element_of(body), head_end, body_start);
  Doc second;
  if (body && cond) {
    second = inline_or_boundary_separator_doc(f, node, TriviaBoundary{body->syntax(), cond->syntax()},
                                              block_follow_separator());
  } else {
    TextSize from = body ? body->syntax().text_range().end : head_end;
    TextSize to = cond ? cond->syntax().text_range().start : node.text_range().end;
    second = inline_or_gap_separator_doc(f, from, to, block_follow_separator());
  }
  return Doc::concat_of(Doc::literal("do"), std::move(first), body_or_empty(f, body, depth), std::move(second),
                        std::move(cond_doc));
}

Doc closure_doc(const Formatter& f, const ast::ClosureExpr& e, std::size_t depth) {
  auto params = e.params();
  auto body = e.body();
  Doc params_doc = format_closure_params_doc(f, params ? &*params : nullptr);
  Doc body_doc = expr_or_empty(f, body, depth);
  if (params && body) {
    GapTrivia gap = gap_of(f, e.syntax(), params->syntax(), body->syntax());
    if (gap.has_comments()) return Doc::concat_of(std::move(params_doc), tight(f, gap, true), std::move(body_doc));
  }
  if (renders_single_line(f, body_doc, depth)) {
    return Doc::group_of(std::move(params_doc), Doc::indent_break_of(1, Doc::Kind::Line, std::move(body_doc)));
  }
  return Doc::concat_of(std::move(params_doc), Doc::literal(" "), std::move(body_doc));
}

Doc interpolated_string_doc(const Formatter& f, const ast::InterpolatedStringExpr& e, std::size_t depth) {
  auto parts = e.part_list();
  // The back-ticks join the texts at the ends of the parts.
  if (parts) return exprs_detail::string_parts_doc(f, *parts, depth, true, "`");
  return Doc::concat_of(Doc::literal("`"), Doc::literal("`"));
}

Doc assign_doc(const Formatter& f, const ast::AssignExpr& e, std::size_t depth) {
  auto target = e.lhs();
  auto value = e.rhs();
  auto op = e.operator_token();
  std::string op_text = op ? std::string(op->text()) : std::string("=");
  Doc target_doc = expr_or_empty(f, target, depth);
  Doc value_doc = expr_or_empty(f, value, depth);
  if (!target || !value || !op) {
    return Doc::concat_of(std::move(target_doc), Doc::owned_text(" " + op_text + " "), std::move(value_doc));
  }
  GapTrivia g1 = gap_of(f, e.syntax(), target->syntax(), *op);
  GapTrivia g2 = gap_of(f, e.syntax(), *op, value->syntax());
  if (g1.has_comments() || g2.has_comments()) {
    return Doc::concat_of(std::move(target_doc), g1.has_comments() ? tight(f, g1, true) : Doc::literal(" "),
                          Doc::owned_text(op_text), g2.has_comments() ? tight(f, g2, true) : Doc::literal(" "),
                          std::move(value_doc));
  }
  if (renders_single_line(f, target_doc, depth) && renders_single_line(f, value_doc, depth)) {
    return group_spaced_suffix_doc(std::move(target_doc), op_text + " ", std::move(value_doc));
  }
  return Doc::concat_of(std::move(target_doc), Doc::owned_text(" " + op_text + " "), std::move(value_doc));
}

Doc paren_doc(const Formatter& f, const ast::ParenExpr& e, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  auto inner = e.expr();
  if (!inner) return Doc::concat_of(Doc::literal("("), Doc::literal(")"));
  Doc inner_doc = format_expr_doc(f, *inner, depth);
  auto open = token(node, TokenKind::LParen);
  auto close = token(node, TokenKind::RParen);
  if (!open || !close) return Doc::concat_of(Doc::literal("("), std::move(inner_doc), Doc::literal(")"));
  return Doc::concat_of(Doc::literal("("), tight(f, gap_of(f, node, *open, inner->syntax()), true), std::move(inner_doc),
                        tight(f, gap_of(f, node, inner->syntax(), *close), true), Doc::literal(")"));
}

}  // namespace

namespace exprs_detail {

std::string_view field_name_text(const SyntaxNode& field) {
  const std::size_t at = ast::detail::next_token_index(field, 0, zarn_syntax::name_like_tokens);
  if (at >= field.green().child_count()) return {};
  return field.green().children()[at].as_token()->text();
}

Doc finish_field_doc(const Formatter& f, const ast::FieldExpr& e, Doc inner) {
  const SyntaxNode& node = e.syntax();
  if (!has_comment_within(f.trivia(), node.text_range())) {
    // Both gaps below are empty then (see `gap_of`): only the kind of the
    // first access token and the name's text count, read without cursors
    // for the access and the receiver.
    constexpr zarn_syntax::TokenSet access_tokens{TokenKind::Dot, TokenKind::QuestionDot};
    const std::size_t at = ast::detail::next_token_index(node, 0, access_tokens);
    const bool question = at < node.green().child_count() &&
                          ast::detail::is_token_in(node.green().children()[at],
                                                   zarn_syntax::TokenSet{TokenKind::QuestionDot});
    std::string_view name_text = field_name_text(node);
    std::string_view access_text = question ? std::string_view("?.") : std::string_view(".");
    return group_tight_suffix_doc(std::move(inner), joined_text(access_text, name_text));
  }
  auto access = token_of_either(node, TokenKind::Dot, TokenKind::QuestionDot);
  std::string_view access_text =
      access && access->kind().token_kind() == TokenKind::QuestionDot ? std::string_view("?.") : std::string_view(".");
  auto name = e.name_token();
  std::string name_text = name ? std::string(name->text()) : std::string();
  auto receiver = e.receiver();
  if (receiver && access && name) {
    GapTrivia g1 = gap_of(f, node, receiver->syntax(), *access);
    GapTrivia g2 = gap_of(f, node, *access, *name);
    if (g1.has_comments() || g2.has_comments()) {
      return Doc::concat_of(std::move(inner), tight(f, g1, true), Doc::text(access_text), tight(f, g2, true),
                            Doc::owned_text(std::move(name_text)));
    }
  }
  return group_tight_suffix_doc(std::move(inner), Doc::owned_text(std::string(access_text) + name_text));
}

}  // namespace exprs_detail

// ---------------------------------------------------------------------------
// Dispatch.

namespace {

/// How many `format_expr_doc` calls are open on this thread. Expressions
/// nested deeper than `max_expr_nesting` print verbatim: that bounds the
/// stack, and the lists, which render each item alone to decide their
/// layout, stay far from the cubic cost that hundreds of nested broken
/// lists would have.
thread_local std::size_t expr_nesting = 0;
constexpr std::size_t max_expr_nesting = 256;

struct NestingGuard {
  NestingGuard() { ++expr_nesting; }
  ~NestingGuard() { --expr_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

namespace exprs_detail {

std::optional<std::string_view> leaf_token_text(const zarn_tree::GreenNode& green, bool name) {
  // The token `NameExpr::token` or `LiteralExpr::token` gives.
  const zarn_syntax::TokenSet kinds = name ? zarn_syntax::name_like_tokens : zarn_syntax::literal_tokens;
  for (const zarn_tree::GreenElement& c : green.children()) {
    if (ast::detail::is_token_in(c, kinds)) return c.as_token()->text();
  }
  return std::nullopt;
}

std::optional<std::string_view> leaf_operand_text(const zarn_tree::GreenElement& child) {
  const zarn_tree::GreenNode* green = child.as_node();
  if (green == nullptr || expr_nesting >= max_expr_nesting) return std::nullopt;
  auto kind = ast::detail::green_node_kind(child);
  if (!kind) return std::nullopt;
  if (*kind == zarn_syntax::SyntaxKind::NameExpr) return leaf_token_text(*green, true);
  if (*kind == zarn_syntax::SyntaxKind::LiteralExpr) return leaf_token_text(*green, false);
  return std::nullopt;
}

}  // namespace exprs_detail

Doc format_expr_doc(const Formatter& f, const ast::Expr& expr, std::size_t depth) {
  const SyntaxNode& node = expr.syntax();
  if (expr.kind() == ast::Expr::Error || expr_nesting >= max_expr_nesting) return raw_doc(f, node);
  // A name or a literal never keeps its text for a comment (the verbatim
  // test always passes them), so they skip the test: they are half of all
  // expressions.
  if (expr.kind() == ast::Expr::Name || expr.kind() == ast::Expr::Literal) {
    auto text = leaf_token_text(node.green(), expr.kind() == ast::Expr::Name);
    return text ? Doc::text(*text) : raw_doc(f, node);
  }
  NestingGuard guard;
  if (expr_requires_raw_fallback(f, expr)) return raw_doc(f, node);
  switch (expr.kind()) {
    case ast::Expr::Name:
    case ast::Expr::Literal:
      break;  // above
    case ast::Expr::Array: {
      auto items = expr.as<ast::ArrayExpr>()->items();
      return items ? format_array_item_list_doc(f, *items, depth) : Doc::literal("[]");
    }
    case ast::Expr::Object:
      return object_doc(f, *expr.as<ast::ObjectExpr>(), depth);
    case ast::Expr::If:
      return format_if_expr_doc(f, *expr.as<ast::IfExpr>(), depth);
    case ast::Expr::Switch:
      return switch_doc(f, *expr.as<ast::SwitchExpr>(), depth);
    case ast::Expr::While:
      return while_doc(f, *expr.as<ast::WhileExpr>(), depth);
    case ast::Expr::Loop:
      return loop_doc(f, *expr.as<ast::LoopExpr>(), depth);
    case ast::Expr::For:
      return for_doc(f, *expr.as<ast::ForExpr>(), depth);
    case ast::Expr::Do:
      return do_doc(f, *expr.as<ast::DoExpr>(), depth);
    case ast::Expr::Path:
    case ast::Expr::Call:
    case ast::Expr::Index:
    case ast::Expr::Field:
      return postfix_chain_doc(f, expr, depth);
    case ast::Expr::Closure:
      return closure_doc(f, *expr.as<ast::ClosureExpr>(), depth);
    case ast::Expr::InterpolatedString:
      return interpolated_string_doc(f, *expr.as<ast::InterpolatedStringExpr>(), depth);
    case ast::Expr::Unary:
      return unary_chain_doc(f, *expr.as<ast::UnaryExpr>(), depth);
    case ast::Expr::Binary:
      return format_binary_doc(f, node, depth);
    case ast::Expr::Assign:
      return assign_doc(f, *expr.as<ast::AssignExpr>(), depth);
    case ast::Expr::Paren:
      return paren_doc(f, *expr.as<ast::ParenExpr>(), depth);
    case ast::Expr::Block:
      return block_doc(f, *expr.as<ast::BlockExpr>(), depth);
    case ast::Expr::Error:
      return raw_doc(f, node);
  }
  return raw_doc(f, node);
}

}  // namespace zarn_fmt
