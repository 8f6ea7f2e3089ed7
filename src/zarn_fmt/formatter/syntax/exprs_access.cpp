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

Doc format_arg_list_doc(const Formatter& f, const ast::ArgList& args, std::size_t depth) {
  DelimitedNodeShape shape{"(", ")", args.syntax(), TokenKind::LParen, TokenKind::RParen};
  return format_delimited_node_doc(f, shape, expr_items(f, args.syntax(), depth), false);
}

namespace exprs_detail {

Doc finish_call_doc(const Formatter& f, const ast::CallExpr& call, Doc inner, std::size_t depth) {
  const SyntaxNode& node = call.syntax();
  auto args = call.args();
  Doc args_doc = args ? format_arg_list_doc(f, *args, depth) : Doc::literal("()");
  // Whether there is a callee (`call.callee()`), read from the green
  // children: the callee itself is only wanted for the comments around it.
  const bool has_callee = ast::detail::next_node_index<ast::Expr>(node, 0) < node.green().child_count();
  if (!has_callee || !args || !ast::has_token(args->syntax(), TokenKind::LParen)) {
    return Doc::concat_of(std::move(inner), std::move(args_doc));
  }
  // Without a comment in the call every gap below is empty (see `gap_of`):
  // only whether there is a `!` counts, read from the green children.
  if (!has_comment_within(f.trivia(), node.text_range())) {
    if (!ast::has_token(node, TokenKind::Bang)) return Doc::concat_of(std::move(inner), std::move(args_doc));
    return Doc::concat_of(std::move(inner), Doc::literal("!"), std::move(args_doc));
  }
  auto callee = call.callee();
  std::optional<SyntaxToken> open = token(args->syntax(), TokenKind::LParen);
  auto bang = token(node, TokenKind::Bang);
  if (!bang)
    return Doc::concat_of(std::move(inner), tight(f, gap_of(f, node, callee->syntax(), *open), true),
                          std::move(args_doc));
  return Doc::concat_of(std::move(inner), tight(f, gap_of(f, node, callee->syntax(), *bang), true), Doc::literal("!"),
                        tight(f, gap_of(f, node, *bang, *open), true), std::move(args_doc));
}

Doc finish_index_doc(const Formatter& f, const ast::IndexExpr& e, Doc inner, std::size_t depth) {
  const SyntaxNode& node = e.syntax();
  auto receiver = e.receiver();
  auto index = e.index();
  auto open = token_of_either(node, TokenKind::LBracket, TokenKind::QuestionBracket);
  auto close = token(node, TokenKind::RBracket);
  std::string_view open_text =
      open && open->kind().token_kind() == TokenKind::QuestionBracket ? std::string_view("?[") : std::string_view("[");
  Doc index_doc = expr_or_empty(f, index, depth);
  if (receiver && index && open && close) {
    GapTrivia g1 = gap_of(f, node, receiver->syntax(), *open);
    GapTrivia g2 = gap_of(f, node, *open, index->syntax());
    GapTrivia g3 = gap_of(f, node, index->syntax(), *close);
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

Doc finish_path_doc(const Formatter& f, const ast::PathExpr& e, Doc inner) {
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

}  // namespace exprs_detail

}  // namespace zarn_fmt
