// The expression typing pass: every expression of a file, in id order, gets
// a type computed from the current state (its parts' slot types, the symbol
// types, the builtin operator semantics, calls and members).
#pragma once

#include <span>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/context.h"

namespace zarn_db::infer::exprs {

/// One pass over all expressions; true when any slot changed. Expressions
/// of the recomputed kinds (name, if, switch, parenthesis, call, index,
/// field, block) have their slot replaced; the others join into it.
bool infer_expr_types(const InferContext& ctx, WorkingState& state);

/// Whether an expression kind is recomputed each round rather than joined.
/// Inline: the expression and write steps ask it for every item they run.
constexpr bool is_recomputed_kind(zarn_hir::ExprKind kind) noexcept {
  using zarn_hir::ExprKind;
  switch (kind) {
    case ExprKind::Name:
    case ExprKind::If:
    case ExprKind::Switch:
    case ExprKind::Paren:
    case ExprKind::Call:
    case ExprKind::Index:
    case ExprKind::Field:
    case ExprKind::Block:
      return true;
    case ExprKind::Literal:
    case ExprKind::Array:
    case ExprKind::Object:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::For:
    case ExprKind::Do:
    case ExprKind::Path:
    case ExprKind::Closure:
    case ExprKind::InterpolatedString:
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign:
    case ExprKind::Error:
      return false;
  }
  return false;
}


/// The type of a call that resolved to `targets` (at least one): the
/// ambiguous type of their return types, in order.
TypeRef call_result_type(std::span<const calls::targets::CallableTarget> targets);

}  // namespace zarn_db::infer::exprs
