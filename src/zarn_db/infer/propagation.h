// Expected types flowing down into expressions: initialisers, returned
// values and call arguments refine vague parts of their types.
#pragma once

#include <optional>
#include <string_view>

#include "zarn_db/infer/context.h"

namespace zarn_db::infer::propagation {

/// Pushes the expected type into the expression and its parts where their
/// types may be refined; true when any slot or symbol changed.
bool propagate_expected_type_to_expr(const InferContext& ctx, WorkingState& state, ExprId expr,
                                     const TypeRef& expected);

/// The type expected for field `name` of an object literal that is expected
/// to be of type `expected`.
std::optional<TypeRef> expected_object_field_type(const TypeRef& expected, std::string_view name);

}  // namespace zarn_db::infer::propagation
