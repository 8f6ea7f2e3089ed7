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
bool is_recomputed_kind(zarn_hir::ExprKind kind) noexcept;

/// The type of a call that resolved to `targets` (at least one): the
/// ambiguous type of their return types, in order.
TypeRef call_result_type(std::span<const calls::targets::CallableTarget> targets);

}  // namespace zarn_db::infer::exprs
