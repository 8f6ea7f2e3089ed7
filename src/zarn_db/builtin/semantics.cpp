#include "zarn_db/builtin/semantics.h"

namespace zarn_db::builtin::semantics {

std::optional<zarn_hir::TypeRef> infer_fn_pointer_call_type(const infer::InferContext&,
                                                            const infer::WorkingState&,
                                                            const zarn_hir::CallSite&) {
  // FIXME(inference II): the callables named by the string literal, merged.
  return std::nullopt;
}

}  // namespace zarn_db::builtin::semantics
