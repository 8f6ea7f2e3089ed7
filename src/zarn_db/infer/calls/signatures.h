// Signatures at calls: turning types into call signatures, merging the
// signatures of several candidates, the overloads of a host function chosen
// for a call, and the signature a call's arguments are expected to satisfy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer::calls::targets {
struct CallableTarget;
struct TargetList;
}  // namespace zarn_db::infer::calls::targets

namespace zarn_db::infer::calls::signatures {

using zarn_hir::FunctionTypeRef;

/// The signature a value of this type can be called with: a function type
/// of the arguments' arity (specialised for them), or the merge of the
/// callable members of an ambiguous type; none for anything else, `Fn`
/// included.
std::optional<FunctionTypeRef> signature_from_type(const TypeRef& type,
                                                   const ArgTypeList* arg_types,
                                                   std::span<const HostType> host_types);

/// One signature standing for several candidates: with a count, only the
/// candidates of that many parameters count; the candidates must agree on
/// their parameter count; differing positions become ambiguous types.
std::optional<FunctionTypeRef> merge_function_candidate_signatures(
    std::vector<FunctionTypeRef> signatures, std::optional<std::size_t> arg_count);

/// How many targets this thread has passed to `merge_target_signatures`:
/// tests compare the counts of growing inputs.
std::uint64_t merged_target_visits() noexcept;

/// `merge_function_candidate_signatures` of the targets' signatures, in
/// order. The merges are remembered for the state by the signatures they
/// merged: the calls and function pointers that reach the same targets
/// share one.
std::optional<FunctionTypeRef> merge_target_signatures(
    const WorkingState& state, std::span<const targets::CallableTarget> targets,
    std::optional<std::size_t> arg_count);

/// `merge_target_signatures` of a shared list's targets for `arg_count`
/// arguments, worked out once per list and count and kept beside the list.
const std::optional<FunctionTypeRef>& merged_list_signature(const WorkingState& state,
                                                            const targets::TargetList& list,
                                                            std::size_t arg_count);

/// The overload signatures of the host function `name` that fit the
/// argument types, specialised for them.
std::vector<FunctionTypeRef> global_signatures_for_call(std::span<const HostFunction> functions,
                                                        std::string_view name,
                                                        const ArgTypeList& arg_types,
                                                        std::span<const HostType> host_types);

/// The signature the call's arguments (after a `call!` function pointer)
/// are expected to satisfy; none when the targets give none.
std::optional<FunctionTypeRef> expected_call_signature(const InferContext& ctx,
                                                       const WorkingState& state,
                                                       const zarn_hir::CallSite& call);
/// The parameter at `position` of `expected_call_signature` (none without
/// a signature or past its parameters), without copying the signature.
std::optional<TypeRef> expected_call_parameter(const InferContext& ctx, const WorkingState& state,
                                               const zarn_hir::CallSite& call,
                                               std::size_t position);

}  // namespace zarn_db::infer::calls::signatures
