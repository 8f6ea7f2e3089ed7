#include "zarn_db/infer/calls/signatures.h"

namespace zarn_db::infer::calls::signatures {

std::optional<zarn_hir::FunctionTypeRef> expected_call_signature(const InferContext&,
                                                                 const WorkingState&,
                                                                 const zarn_hir::CallSite&) {
  // FIXME(inference II): merge the call's target signatures (the one-parameter
  // `Fn` overload for calls of `Fn`).
  return std::nullopt;
}

}  // namespace zarn_db::infer::calls::signatures
