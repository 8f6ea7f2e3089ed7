// Catalog rules that need inference: the type of `Fn` applied to a string
// literal naming a function.
#pragma once

#include <optional>

#include "zarn_db/infer/context.h"

namespace zarn_db::builtin::semantics {

/// The type of a call of `Fn` whose argument names a function: the merged
/// signature of the callables of that name, else `Fn`.
std::optional<zarn_hir::TypeRef> infer_fn_pointer_call_type(const infer::InferContext& ctx,
                                                            const infer::WorkingState& state,
                                                            const zarn_hir::CallSite& call);

}  // namespace zarn_db::builtin::semantics
