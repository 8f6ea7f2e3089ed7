// Signatures at calls: the signature a call's arguments are expected to
// satisfy.
#pragma once

#include <optional>

#include "zarn_db/infer/context.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer::calls::signatures {

/// The signature the call's arguments (after a `call!` function pointer)
/// are expected to satisfy; none when the targets give none.
std::optional<zarn_hir::FunctionTypeRef> expected_call_signature(const InferContext& ctx,
                                                                 const WorkingState& state,
                                                                 const zarn_hir::CallSite& call);

}  // namespace zarn_db::infer::calls::signatures
