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

/// A function: its signature, parameters and body read from the green
/// children, and the comments between them from the place's slots.
Doc format_fn(const Formatter& f, const NodeRef& fn, std::size_t depth) {
  // The signature: the significant tokens before the parameters.
  PoolList<ChildAt> sig;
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
    if (ast::detail::is_token_in(*c.element, ast::significant_tokens)) sig.push_back(c);
  }
  const ChildAt body = find_node<ast::BlockExpr>(fn);
  const bool commented = range_has_comment(f.trivia(), fn.range());
  const PlaceSlots slots{f, fn};
  if (commented) {
    // A comment outside the gaps the layout places keeps the function as
    // written.
    bool raw = false;
    if (!params) {
      raw = slots.any();
    } else {
      PoolList<std::pair<ChildAt, ChildAt>> placed;
      for (std::size_t i = 1; i < sig.size(); ++i) placed.emplace_back(sig[i - 1], sig[i]);
      if (!sig.empty()) placed.emplace_back(sig.back(), params);
      if (body) placed.emplace_back(params, body);
      raw = placed.empty() ? slots.any() : slots.outside(placed);
    }
    if (raw) return verbatim_doc(f, fn);
  }
  auto comments_between = [&](const ChildAt& left, const ChildAt& right) -> std::optional<GapTrivia> {
    if (!commented) return std::nullopt;
    return slots.gap(left, right);
  };

  // 1. The signature, breaking at its spaces when it does not fit.
  Doc signature = Doc::nil();
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (i > 0) {
      const std::uint16_t prev_kind = sig[i - 1].element->kind();
      const std::uint16_t kind = sig[i].element->kind();
      const std::uint16_t dot = zarn_syntax::to_raw(TokenKind::Dot);
      auto gap = comments_between(sig[i - 1], sig[i]);
      if (gap && gap->has_comments()) {
        signature.push(tight_comment_gap_from_gap(f.source, *gap, true));
      } else if (prev_kind == dot || (kind == dot && prev_kind != zarn_syntax::to_raw(TokenKind::FnKw))) {
        signature.push(Doc::literal(""));
      } else {
        signature.push(Doc::line());
      }
    }
    signature.push(Doc::text(source_text(f, sig[i])));
  }
  // 2. Between the name and the parameters.
  Doc name_params = Doc::nil();
  if (params && !sig.empty()) {
    if (auto gap = comments_between(sig.back(), params)) name_params = tight_comment_gap_from_gap(f.source, *gap, true);
  }
  // 3. The parameters.
  Doc param_doc = params ? format_params_doc(f, NodeRef(fn, params.index, params.start)) : Doc::literal("()");
  // 4. Between the head and the body.
  Doc head_body = Doc::nil();
  if (params && body) {
    head_body = head_body_separator_for_children(f, fn, params, body);
  } else {
    TextSize from = params ? params.end() : fn.start();
    TextSize to = body ? body.start : fn.end();
    head_body =
        head_body_separator_from_gap(f.source, comment_gap(f.trivia(), f.source, from, to, GapOptions{true, true}));
  }
  // 5. The body.
  Doc body_doc = body ? format_block_doc(f, NodeRef(fn, body.index, body.start), depth) : Doc::literal("{}");
  return Doc::concat_of(Doc::group(std::move(signature)), std::move(name_params), std::move(param_doc),
                        std::move(head_body), std::move(body_doc));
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
