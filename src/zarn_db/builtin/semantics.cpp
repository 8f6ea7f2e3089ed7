/*
 * Infers the type of an `Fn` call by looking up the function named by a string literal in its
 * first argument, and falls back to plain `Fn` when the argument or the function can't be
 * resolved.
 */
#include "zarn_db/builtin/semantics.h"

#include <utility>
#include <vector>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/objects.h"

namespace zarn_db::builtin::semantics {

std::optional<zarn_hir::TypeRef> infer_fn_pointer_call_type(const infer::InferContext& ctx,
                                                            const infer::WorkingState& state,
                                                            const zarn_hir::CallSite& call) {
  // Each path returns a type, so the optional is never empty.
  if (call.args.empty()) return zarn_hir::TypeRef::FnPtr;
  auto name = infer::objects::string_literal_value(ctx, call.args.front());
  if (!name) return zarn_hir::TypeRef::FnPtr;
  auto merged = infer::calls::targets::named_callable_signature_for_call(ctx, state, call, *name);
  if (!merged) return zarn_hir::TypeRef::FnPtr;
  return zarn_hir::TypeRef::function(std::move(*merged));
}

}  // namespace zarn_db::builtin::semantics
