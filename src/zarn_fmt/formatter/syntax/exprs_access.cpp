// Access expressions: calls (with the caller-scope `!`), namespace paths and
// indexes, each applied to an already formatted receiver so that a chain of
// them is built link by link (see the dispatch). A call never breaks
// between its callee and `(`; path segments and indexes are suffix groups
// that break from the last one inwards.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"

#include <utility>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;
using namespace exprs_detail;

Doc format_arg_list_doc(const Formatter& f, const NodeRef& args, std::size_t depth) {
  DelimitedNodeShape shape{"(", ")", args, TokenKind::LParen, TokenKind::RParen};
  return format_delimited_node_doc(f, shape, expr_items(f, args, depth), false);
}

namespace exprs_detail {

Doc finish_call_doc(const Formatter& f, const NodeRef& node, Doc inner, std::size_t depth) {
  const ChildAt args_at = find_node<ast::ArgList>(node);
  if (!args_at) return Doc::concat_of(std::move(inner), Doc::literal("()"));
  const NodeRef args(node, args_at.index, args_at.start);
  Doc args_doc = format_arg_list_doc(f, args, depth);
  // Whether there is a callee (`call.callee()`): the callee itself is only
  // wanted for the comments around it.
  const ChildAt callee = find_node<ast::Expr>(node);
  const ChildAt open = find_token(args, TokenKind::LParen);
  if (!callee || !open) return Doc::concat_of(std::move(inner), std::move(args_doc));
  // Without a comment in the call every gap below is empty (see `gap_of`):
  // only whether there is a `!` counts.
  const ChildAt bang = find_token(node, TokenKind::Bang);
  if (!has_comment_within(f.trivia(), node.range())) {
    if (!bang) return Doc::concat_of(std::move(inner), std::move(args_doc));
    return Doc::concat_of(std::move(inner), Doc::literal("!"), std::move(args_doc));
  }
  const SyntaxNode& red = node.red();
  const SyntaxElement open_token = element_at(args, open.index);
  if (!bang) {
    return Doc::concat_of(std::move(inner), tight(f, gap_of(f, red, element_at(node, callee.index), open_token), true),
                          std::move(args_doc));
  }
  const SyntaxElement bang_token = element_at(node, bang.index);
  return Doc::concat_of(std::move(inner), tight(f, gap_of(f, red, element_at(node, callee.index), bang_token), true),
                        Doc::literal("!"), tight(f, gap_of(f, red, bang_token, open_token), true),
                        std::move(args_doc));
}

Doc finish_index_doc(const Formatter& f, const NodeRef& node, Doc inner, std::size_t depth) {
  const ChildAt receiver = nth_node<ast::Expr>(node, 0);
  const ChildAt index = nth_node<ast::Expr>(node, 1);
  const ChildAt open = find_token(node, zarn_syntax::TokenSet{TokenKind::LBracket, TokenKind::QuestionBracket});
  const ChildAt close = find_token(node, TokenKind::RBracket);
  std::string_view open_text = open && open.element->kind() == zarn_syntax::to_raw(TokenKind::QuestionBracket)
                                   ? std::string_view("?[")
                                   : std::string_view("[");
  Doc index_doc = index ? format_expr_doc(f, NodeRef(node, index.index, index.start), depth) : Doc::literal("");
  if (receiver && index && open && close && has_comment_within(f.trivia(), node.range())) {
    GapTrivia g1 = place_gap(f, node, receiver, open);
    GapTrivia g2 = place_gap(f, node, open, index);
    GapTrivia g3 = place_gap(f, node, index, close);
    if (g1.has_comments() || g2.has_comments() || g3.has_comments()) {
      return Doc::concat_of(std::move(inner), tight(f, g1, true), Doc::text(open_text), tight(f, g2, true),
                            std::move(index_doc), tight(f, g3, true), Doc::literal("]"));
    }
  }
  Doc suffix = Doc::group_of(Doc::text(open_text),
                             Doc::indent_break_of(1, Doc::Kind::SoftLine, std::move(index_doc)),
                             Doc::soft_line(), Doc::literal("]"));
  return group_tight_suffix_doc(std::move(inner), std::move(suffix));
}

namespace {

/// `finish_path_doc` for a path with a comment inside, through cursors.
Doc commented_path_doc(const Formatter& f, const ast::PathExpr& e, Doc inner) {
  const SyntaxNode& node = e.syntax();
  std::vector<SyntaxToken> segments;
  for (SyntaxToken t : e.segments()) segments.push_back(std::move(t));
  PoolList<SyntaxToken> separators = tokens(node, TokenKind::ColonColon);
  auto base = e.base();
  Doc acc;
  std::optional<SyntaxElement> previous;
  std::size_t first_segment = 0;
  if (base) {
    if (separators.size() != segments.size()) return raw_doc(f, node);
    acc = std::move(inner);
    previous = SyntaxElement(base->syntax());
  } else {
    if (segments.empty() || separators.size() + 1 != segments.size()) return raw_doc(f, node);
    acc = Doc::text(segments[0].text());
    previous = SyntaxElement(segments[0]);
    first_segment = 1;
  }
  for (std::size_t i = 0; i < separators.size(); ++i) {
    const SyntaxToken& sep = separators[i];
    const SyntaxToken& segment = segments[first_segment + i];
    GapTrivia a = gap_of(f, node, *previous, sep);
    GapTrivia b = gap_of(f, node, sep, segment);
    if (!a.has_comments() && !b.has_comments()) {
      acc = group_tight_suffix_doc(std::move(acc), Doc::owned_text("::" + std::string(segment.text())));
    } else {
      acc = Doc::concat_of(std::move(acc), tight(f, a, true), Doc::literal("::"), tight(f, b, true),
                           Doc::text(segment.text()));
    }
    previous = SyntaxElement(segment);
  }
  return acc;
}

}  // namespace

Doc finish_path_doc(const Formatter& f, const NodeRef& node, Doc inner) {
  if (has_comment_within(f.trivia(), node.range())) {
    return commented_path_doc(f, *ast::PathExpr::cast(node.red()), std::move(inner));
  }
  // Without a comment every gap is empty: the segments and separators are
  // counted and the segments' texts read in one walk over the children.
  constexpr zarn_syntax::TokenSet separator_kind{TokenKind::ColonColon};
  std::size_t segments = 0;
  std::size_t separators = 0;
  for (ChildWalk w(node); w.current(); w.advance()) {
    const zarn_tree::GreenElement& c = *w.current().element;
    segments += ast::detail::is_token_in(c, zarn_syntax::name_like_tokens) ? 1 : 0;
    separators += ast::detail::is_token_in(c, separator_kind) ? 1 : 0;
  }
  const bool has_base = static_cast<bool>(find_node<ast::Expr>(node));
  if (has_base ? separators != segments : (segments == 0 || separators + 1 != segments)) {
    return verbatim_doc(f, node);
  }
  Doc acc = has_base ? std::move(inner) : Doc::nil();
  bool first = !has_base;
  for (ChildWalk w(node); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (!ast::detail::is_token_in(*c.element, zarn_syntax::name_like_tokens)) continue;
    if (first) {
      acc = Doc::text(source_text(f, c));
      first = false;
    } else {
      // `::` written right before the segment is read with it.
      const TextSize at = c.start >= 2 ? c.start - 2 : c.start;
      acc = group_tight_suffix_doc(std::move(acc), source_or_joined(f, at, "::", source_text(f, c)));
    }
  }
  return acc;
}

}  // namespace exprs_detail

}  // namespace zarn_fmt
