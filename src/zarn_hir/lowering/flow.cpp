// Whether control can run past an item, a block or an expression. Purely
// syntactic: loops never stop the flow, `if` needs both branches to stop it,
// and `switch` needs a wildcard arm and every arm value to stop it.
// An `if` whose condition is itself a block has no then block, as in
// lowering.
#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/lowering/depth.h"

namespace zarn_hir::lowering {

namespace ast = zarn_syntax::ast;
using zarn_syntax::SyntaxKind;
using zarn_syntax::SyntaxNode;

namespace detail {
/// The memo of the context whose block items are being lowered on this
/// thread, while `MemoScope` lives; none otherwise.
inline thread_local const BlockFallThroughMemo* fall_through_memo = nullptr;
}  // namespace detail

void BlockFallThroughMemo::set(const ast::BlockExpr& block, bool falls_through) {
  TextSize start = block.syntax().text_range().start;
  std::size_t word = start >> 6;
  if (word >= known_.size()) return;
  std::uint64_t bit = std::uint64_t{1} << (start & 63);
  known_[word] |= bit;
  if (falls_through) {
    falls_[word] |= bit;
  } else {
    falls_[word] &= ~bit;
  }
}

std::optional<bool> BlockFallThroughMemo::get(const ast::BlockExpr& block) const {
  TextSize start = block.syntax().text_range().start;
  std::size_t word = start >> 6;
  if (word >= known_.size()) return std::nullopt;
  std::uint64_t bit = std::uint64_t{1} << (start & 63);
  if ((known_[word] & bit) == 0) return std::nullopt;
  return (falls_[word] & bit) != 0;
}

namespace {

template <class T>
std::optional<T> as(const SyntaxNode& node) {
  return T::cast(SyntaxNode(node));
}

// The tests call each other through blocks and parentheses, whose nesting
// the parser bounds; `else if` chains and parentheses are walked in a loop.
// Past the shared recursion budget a construct is assumed to fall through.

bool opt_expr_may_fall_through(const std::optional<ast::Expr>& expr) {
  return !expr || LoweringContext::expr_may_fall_through(*expr);
}

bool opt_block_may_fall_through(const std::optional<ast::BlockExpr>& block) {
  return !block || LoweringContext::block_may_fall_through(*block);
}

bool switch_may_fall_through(const ast::SwitchExpr& node) {
  auto arms = node.arm_list();
  if (!arms) return true;
  bool has_wildcard = false;
  bool every_arm_stops = true;
  for (const auto& arm : arms->arms()) {
    if (auto patterns = arm.patterns(); patterns && patterns->wildcard_token()) has_wildcard = true;
    auto value = arm.value();
    if (!value || LoweringContext::expr_may_fall_through(*value)) every_arm_stops = false;
  }
  return !(has_wildcard && every_arm_stops);
}

}  // namespace

bool LoweringContext::item_falls_through_after_lowering(const ast::Item& item) const {
  const auto* outer = detail::fall_through_memo;
  detail::fall_through_memo = &block_falls_through_;
  bool may = item_may_fall_through(item);
  detail::fall_through_memo = outer;
  return may;
}

bool LoweringContext::item_may_fall_through(const ast::Item& item) {
  if (auto stmt = as<ast::Stmt>(item.syntax())) return stmt_may_fall_through(*stmt);
  return true;
}

bool LoweringContext::stmt_may_fall_through(const ast::Stmt& stmt) {
  DepthGuard guard;
  if (!guard.ok()) return true;
  const SyntaxNode& node = stmt.syntax();
  auto kind = node.kind().syntax_kind();
  if (!kind) return true;
  using K = SyntaxKind;
  if (*kind == K::LetStmt) return opt_expr_may_fall_through(as<ast::LetStmt>(node)->initializer());
  if (*kind == K::ConstStmt) return opt_expr_may_fall_through(as<ast::ConstStmt>(node)->value());
  if (*kind == K::BreakStmt || *kind == K::ContinueStmt || *kind == K::ReturnStmt ||
      *kind == K::ThrowStmt) {
    return false;
  }
  if (*kind == K::TryStmt) {
    auto try_stmt = *as<ast::TryStmt>(node);
    if (opt_block_may_fall_through(try_stmt.body())) return true;
    auto clause = try_stmt.catch_clause();
    return !clause || opt_block_may_fall_through(clause->body());
  }
  if (*kind == K::ExprStmt) return opt_expr_may_fall_through(as<ast::ExprStmt>(node)->expr());
  return true;
}

bool LoweringContext::block_may_fall_through(const ast::BlockExpr& block) {
  if (const auto* memo = detail::fall_through_memo) {
    if (auto known = memo->get(block)) return *known;
  }
  DepthGuard guard;
  if (!guard.ok()) return true;
  auto list = block.item_list();
  if (!list) return true;
  for (const auto& item : list->items()) {
    if (!item_may_fall_through(item)) return false;
  }
  return true;
}

bool LoweringContext::expr_may_fall_through(const ast::Expr& expr) {
  DepthGuard guard;
  if (!guard.ok()) return true;
  SyntaxNode node = expr.syntax();
  while (true) {
    auto kind = node.kind().syntax_kind();
    if (!kind) return true;
    if (*kind == SyntaxKind::IfExpr) {
      auto if_expr = *as<ast::IfExpr>(node);
      if (opt_block_may_fall_through(ast::distinct_then_branch(if_expr))) return true;
      auto branch = if_expr.else_branch();
      if (!branch) return true;
      auto body = branch->body();
      if (!body) return true;
      node = body->syntax();  // `else if` continues the loop
      continue;
    }
    if (*kind == SyntaxKind::ParenExpr) {
      auto inner = as<ast::ParenExpr>(node)->expr();
      if (!inner) return true;
      node = inner->syntax();
      continue;
    }
    if (*kind == SyntaxKind::BlockExpr) return block_may_fall_through(*as<ast::BlockExpr>(node));
    if (*kind == SyntaxKind::SwitchExpr) return switch_may_fall_through(*as<ast::SwitchExpr>(node));
    return true;
  }
}

}  // namespace zarn_hir::lowering
