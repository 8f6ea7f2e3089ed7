// Items of a statement list: statements and function definitions.
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/exprs.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/syntax/node_ref.h"
#include "zarn_fmt/formatter/trivia/comments.h"
#include "zarn_syntax/syntax/ext.h"

#include <vector>

namespace zarn_fmt {

using zarn_syntax::GapOptions;

namespace {

TriviaBoundary boundary(SyntaxElement left, SyntaxElement right) { return TriviaBoundary{std::move(left), std::move(right)}; }

/// The significant tokens before the function's first parameter list.
std::vector<SyntaxToken> signature_tokens(const ast::FnItem& fn) {
  std::vector<SyntaxToken> out;
  for (SyntaxToken t : fn.signature_tokens()) out.push_back(std::move(t));
  return out;
}

bool fn_requires_raw_fallback(const Formatter& f, const ast::FnItem& fn, const std::vector<SyntaxToken>& sig,
                              const std::optional<ast::ParamList>& params, const std::optional<ast::BlockExpr>& body) {
  const SyntaxNode& node = fn.syntax();
  if (!range_has_comment(f.trivia(), node.text_range())) return false;
  if (!params) return f.trivia().node_has_unowned_comments(node);
  std::vector<TriviaBoundary> placed;
  for (std::size_t i = 1; i < sig.size(); ++i) placed.push_back(boundary(sig[i - 1], sig[i]));
  if (!sig.empty()) placed.push_back(boundary(sig.back(), params->syntax()));
  if (body) placed.push_back(boundary(params->syntax(), body->syntax()));
  if (placed.empty()) return f.trivia().node_has_unowned_comments(node);
  return f.trivia().node_has_unowned_comments_outside_boundaries(node, placed);
}

/// A function through cursors (one with a comment inside).
Doc format_commented_fn(const Formatter& f, const ast::FnItem& fn, std::size_t depth) {
  const SyntaxNode& node = fn.syntax();
  std::vector<SyntaxToken> sig = signature_tokens(fn);
  std::optional<ast::ParamList> params = fn.params();
  std::optional<ast::BlockExpr> body = fn.body();
  if (fn_requires_raw_fallback(f, fn, sig, params, body)) return Doc::owned_text(raw(f.source, node));

  // 1. The signature, breaking at its spaces when it does not fit.
  Doc signature = Doc::nil();
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (i > 0) {
      const SyntaxToken& prev = sig[i - 1];
      auto gap = boundary_trivia(f.trivia(), node, boundary(prev, sig[i]));
      auto prev_kind = prev.kind().token_kind();
      auto kind = sig[i].kind().token_kind();
      if (gap && gap->has_comments()) {
        signature.push(tight_comment_gap_from_gap(f.source, *gap, true));
      } else if (prev_kind == TokenKind::Dot || (kind == TokenKind::Dot && prev_kind != TokenKind::FnKw)) {
        signature.push(Doc::literal(""));
      } else {
        signature.push(Doc::line());
      }
    }
    signature.push(Doc::text(sig[i].text()));
  }
  // 2. Between the name and the parameters.
  Doc name_params = Doc::nil();
  if (params && !sig.empty()) {
    if (auto gap = boundary_trivia(f.trivia(), node, boundary(sig.back(), params->syntax()))) {
      name_params = tight_comment_gap_from_gap(f.source, *gap, true);
    }
  }
  // 3. The parameters.
  Doc param_doc = params ? format_params_doc(f, &*params) : Doc::literal("()");
  // 4. Between the head and the body.
  Doc head_body = Doc::nil();
  if (params && body) {
    head_body = head_body_separator_for_boundary(f, node, boundary(params->syntax(), body->syntax()));
  } else {
    TextSize from = params ? params->syntax().text_range().end : node.text_range().start;
    TextSize to = body ? body->syntax().text_range().start : node.text_range().end;
    head_body =
        head_body_separator_from_gap(f.source, comment_gap(f.trivia(), f.source, from, to, GapOptions{true, true}));
  }
  // 5. The body.
  Doc body_doc = body ? format_block_doc(f, *body, depth) : Doc::literal("{}");
  return Doc::concat_of(Doc::group(std::move(signature)), std::move(name_params), std::move(param_doc),
                        std::move(head_body), std::move(body_doc));
}

/// A function without a comment inside: every gap is empty, and the
/// signature, parameters and body are read from the green children.
Doc format_fn(const Formatter& f, const NodeRef& fn, std::size_t depth) {
  if (range_has_comment(f.trivia(), fn.range())) return format_commented_fn(f, *ast::FnItem::cast(fn.red()), depth);
  // 1. The signature (the significant tokens before the parameters),
  // breaking at its spaces when it does not fit.
  Doc signature = Doc::nil();
  std::optional<std::uint16_t> prev_kind;
  ChildAt params;
  for (ChildWalk w(fn); w.current(); w.advance()) {
    const ChildAt& c = w.current();
    if (c.element->is_node()) {
      if (c.element->kind() == zarn_syntax::to_raw(zarn_syntax::SyntaxKind::ParamList)) {
        params = c;
        break;
      }
      continue;
    }
    if (!ast::detail::is_token_in(*c.element, ast::significant_tokens)) continue;
    const std::uint16_t kind = c.element->kind();
    if (prev_kind) {
      const std::uint16_t dot = zarn_syntax::to_raw(TokenKind::Dot);
      if (*prev_kind == dot || (kind == dot && *prev_kind != zarn_syntax::to_raw(TokenKind::FnKw))) {
        signature.push(Doc::literal(""));
      } else {
        signature.push(Doc::line());
      }
    }
    signature.push(Doc::text(source_text(f, c)));
    prev_kind = kind;
  }
  const ChildAt body = find_node<ast::BlockExpr>(fn);
  // 2. The parameters.
  Doc param_doc = params ? format_params_doc(f, NodeRef(fn, params.index, params.start)) : Doc::literal("()");
  // 3. Between the head and the body.
  Doc head_body = Doc::nil();
  if (params && body) {
    head_body = head_body_separator_for_children(f, fn, params, body);
  } else {
    TextSize from = params ? params.end() : fn.start();
    TextSize to = body ? body.start : fn.end();
    head_body =
        head_body_separator_from_gap(f.source, comment_gap(f.trivia(), f.source, from, to, GapOptions{true, true}));
  }
  // 4. The body.
  Doc body_doc = body ? format_block_doc(f, NodeRef(fn, body.index, body.start), depth) : Doc::literal("{}");
  return Doc::concat_of(Doc::group(std::move(signature)), Doc::nil(), std::move(param_doc), std::move(head_body),
                        std::move(body_doc));
}

}  // namespace

Doc format_item(const Formatter& f, const ast::Item& item, std::size_t depth) {
  return format_item(f, NodeRef(item.syntax()), depth);
}

Doc format_item(const Formatter& f, const NodeRef& item, std::size_t depth) {
  // A statement's own node is the item's: `format_stmt` asks the skip and
  // verbatim questions of it itself.
  auto kind = item.kind();
  if (kind && ast::Stmt::can_cast(*kind)) return format_stmt(f, item, depth);
  if (f.skip_ranges.contains(item.range())) return verbatim_doc(f, item);
  if (item.is(zarn_syntax::SyntaxKind::FnItem)) return format_fn(f, item, depth);
  return verbatim_doc(f, item);
}

}  // namespace zarn_fmt
