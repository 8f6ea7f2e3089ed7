// The value types of control flow: an `if` expression, a loop (from its
// breaks), and the result of a function or closure body.
#pragma once

#include <optional>

#include "zarn_db/infer/context.h"

namespace zarn_db::infer::loops {

/// The join of the two expressions' types where present (an `if` without
/// else has its then branch's type).
std::optional<TypeRef> join_expr_types(const InferContext& ctx, const WorkingState& state,
                                       std::optional<ExprId> first, std::optional<ExprId> second);

/// The join of the types of the breaks leaving the loop (a break without a
/// value is unit, one with an untyped value unknown); joined with unit when
/// the loop may end without a break, never when it may not and has none.
std::optional<TypeRef> infer_loop_like_expr_type(const InferContext& ctx,
                                                 const WorkingState& state, ExprId loop,
                                                 bool may_end_without_break);

/// The join of the returned values' types and, when the body falls through,
/// its tail's type; none when nothing gives a type.
std::optional<TypeRef> function_like_body_result_type(const InferContext& ctx,
                                                      const WorkingState& state, BodyId body);

}  // namespace zarn_db::infer::loops
