// Range owners laid out by the expression rules: the lists and clauses that
// the expression layouts build (argument, array, closure parameter and
// pattern lists, back-tick string bodies, `for` bindings, `do` conditions,
// `else` branches). Each prints verbatim when it holds a comment that its
// layout, called on its own, could not place; inside its expression the
// enclosing test makes that decision.
#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/exprs.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"

#include <vector>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;

namespace {

using exprs_detail::raw_doc;

bool for_bindings_require_raw(const Formatter& f, const ast::ForBindings& bindings) {
  const SyntaxNode& node = bindings.syntax();
  const auto& trivia = f.trivia();
  std::vector<SyntaxToken> names;
  for (SyntaxToken t : bindings.names()) names.push_back(std::move(t));
  auto open = token(node, TokenKind::LParen);
  auto comma = token(node, TokenKind::Comma);
  auto close = token(node, TokenKind::RParen);
  // This test must come before the boundaries are built, since they index `names[0]` and
  // `names[1]` and dereference all three tokens. With a single name, or a bracket or comma
  // missing, there are no slots to name, so a comment in any slot of the node keeps the source
  // text, while a node without comments still goes to the layout.
  if (names.size() != 2 || !open || !comma || !close) return trivia.node_has_unowned_comments(node);
  std::vector<TriviaBoundary> owned{{*open, names[0]}, {names[0], *comma}, {*comma, names[1]}, {names[1], *close}};
  return trivia.node_has_unowned_comments_outside_boundaries(node, owned);
}

// Only the slot between the keyword and the condition can carry a comment here. If either part is
// missing that slot does not exist, and one comment in the node's own slots is enough for verbatim
// output.
bool do_condition_requires_raw(const Formatter& f, const ast::DoCondition& condition) {
  const SyntaxNode& node = condition.syntax();
  auto keyword = condition.keyword_token();
  auto expr = condition.expr();
  if (!keyword || !expr) return f.trivia().node_has_unowned_comments(node);
  std::vector<TriviaBoundary> owned{{*keyword, expr->syntax()}};
  return f.trivia().node_has_unowned_comments_outside_boundaries(node, owned);
}

bool else_branch_requires_raw(const Formatter& f, const ast::ElseBranch& branch) {
  const SyntaxNode& node = branch.syntax();
  auto keyword = token(node, TokenKind::ElseKw);
  auto body = branch.body();
  if (!keyword || !body) return f.trivia().node_has_unowned_comments(node);
  std::vector<TriviaBoundary> owned{{*keyword, body->syntax()}};
  return f.trivia().node_has_unowned_comments_outside_boundaries(node, owned);
}

}  // namespace

// The kinds answering true are exactly those with a layout case in `format_expr_list_owner_doc`,
// so the two switches must change together. There is no `default`, which lets a compiler warn when
// a new kind is left out.
bool expr_list_owner_supported(RangeOwner::Kind kind) {
  switch (kind) {
    case RangeOwner::Kind::ClosureParamList:
    case RangeOwner::Kind::ArgList:
    case RangeOwner::Kind::ArrayItemList:
    case RangeOwner::Kind::StringPartList:
    case RangeOwner::Kind::SwitchPatternList:
    case RangeOwner::Kind::ForBindings:
    case RangeOwner::Kind::DoCondition:
    case RangeOwner::Kind::ElseBranch:
      return true;
    case RangeOwner::Kind::Root:
    case RangeOwner::Kind::RootItemList:
    case RangeOwner::Kind::Item:
    case RangeOwner::Kind::BlockExpr:
    case RangeOwner::Kind::BlockItemList:
    case RangeOwner::Kind::Expr:
    case RangeOwner::Kind::ParamList:
    case RangeOwner::Kind::InterpolationItemList:
    case RangeOwner::Kind::ObjectFieldList:
    case RangeOwner::Kind::SwitchArmList:
    case RangeOwner::Kind::CatchClause:
    case RangeOwner::Kind::AliasClause:
      break;
  }
  return false;
}

// Picks the layout by `kind`, then casts `node` to the matching view, so a kind that disagrees
// with the node ends in verbatim text and not in a wrong layout. Five kinds run their comment test
// here first; argument, array and string part lists go straight to their layout functions.
Doc format_expr_list_owner_doc(const Formatter& f, RangeOwner::Kind kind, const SyntaxNode& node, std::size_t level) {
  switch (kind) {
    case RangeOwner::Kind::ClosureParamList:
      if (auto p = ast::ClosureParamList::cast(node)) {
        if (closure_params_require_raw(f.trivia(), *p)) return raw_doc(f, node);
        return format_closure_params_doc(f, &*p);
      }
      break;
    case RangeOwner::Kind::ArgList:
      // The cast serves only as a kind check, as the layout reads the green children through a
      // place. That temporary place lives until the call returns, which covers the child places
      // that point back to it during formatting.
      if (ast::ArgList::cast(node)) return format_arg_list_doc(f, NodeRef(node), level);
      break;
    case RangeOwner::Kind::ArrayItemList:
      if (ast::ArrayItemList::cast(node)) return format_array_item_list_doc(f, NodeRef(node), level);
      break;
    case RangeOwner::Kind::StringPartList:
      if (auto parts = ast::StringPartList::cast(node)) return format_string_part_list_body_doc(f, *parts, level);
      break;
    case RangeOwner::Kind::SwitchPatternList:
      if (ast::SwitchPatternList::cast(node)) {
        // One named place serves both the comment test and the layout. Built from a cursor, it
        // already holds one, so `red()` on it creates nothing.
        const NodeRef patterns(node);
        if (exprs_detail::patterns_require_raw_at(f, patterns)) return verbatim_doc(f, patterns);
        return format_switch_patterns_doc(f, patterns, level);
      }
      break;
    case RangeOwner::Kind::ForBindings:
      if (auto bindings = ast::ForBindings::cast(node)) {
        if (for_bindings_require_raw(f, *bindings)) return raw_doc(f, node);
        return format_for_bindings_doc(f, &*bindings);
      }
      break;
    case RangeOwner::Kind::DoCondition:
      if (auto condition = ast::DoCondition::cast(node)) {
        if (do_condition_requires_raw(f, *condition)) return raw_doc(f, node);
        return format_do_condition_doc(f, *condition, level);
      }
      break;
    case RangeOwner::Kind::ElseBranch:
      if (auto branch = ast::ElseBranch::cast(node)) {
        if (else_branch_requires_raw(f, *branch)) return raw_doc(f, node);
        return format_else_branch_doc(f, *branch, level);
      }
      break;
    case RangeOwner::Kind::Root:
    case RangeOwner::Kind::RootItemList:
    case RangeOwner::Kind::Item:
    case RangeOwner::Kind::BlockExpr:
    case RangeOwner::Kind::BlockItemList:
    case RangeOwner::Kind::Expr:
    case RangeOwner::Kind::ParamList:
    case RangeOwner::Kind::InterpolationItemList:
    case RangeOwner::Kind::ObjectFieldList:
    case RangeOwner::Kind::SwitchArmList:
    case RangeOwner::Kind::CatchClause:
    case RangeOwner::Kind::AliasClause:
      break;
  }
  // Reached through every `break`: a kind without a layout here, or a failed cast, as when
  // `ForBindings` comes with an argument list node. The caller still gets a document holding the
  // source text.
  return raw_doc(f, node);
}

}  // namespace zarn_fmt
