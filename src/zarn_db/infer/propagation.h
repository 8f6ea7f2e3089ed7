// Expected types flowing down into expressions: initialisers, returned
// values and call arguments refine vague parts of their types.
#pragma once

#include "zarn_db/infer/context.h"

namespace zarn_db::infer::propagation {

/// Pushes the expected type into the expression and its parts where their
/// types may be refined; true when any slot or symbol changed.
bool propagate_expected_type_to_expr(const InferContext& ctx, WorkingState& state, ExprId expr,
                                     const TypeRef& expected);

}  // namespace zarn_db::infer::propagation
