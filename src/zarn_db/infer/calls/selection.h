// Choosing among a call's candidate targets: removing repeats, the argument
// types a call is resolved with, and the targets its arguments fit best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/context.h"

namespace zarn_db::infer::calls::selection {

using targets::CallableTarget;

/// The targets without repeats, first occurrences kept in order.
std::vector<CallableTarget> dedup_callable_targets(std::vector<CallableTarget> targets);

/// Whether a `call!(fp, ...)` form: the first argument is the function
/// pointer, not an argument of the callee.
bool skips_first_argument(const FileHir& hir, const zarn_hir::CallSite& call);

/// The argument types the call is resolved with: the explicit ones (less the
/// function pointer of `call!` when they are of the call's full length), or
/// the current types of the arguments after it.
ArgTypeList effective_arg_types_for_call(const InferContext& ctx, const WorkingState& state,
                                         const zarn_hir::CallSite& call,
                                         const ArgTypeList* explicit_arg_types);
/// `effective_arg_types_for_call` into `out` (its room reused).
void effective_arg_types_into(const InferContext& ctx, const WorkingState& state,
                              const zarn_hir::CallSite& call, const ArgTypeList* explicit_arg_types,
                              ArgTypeList& out);

/// The targets of the arguments' arity that fit them best; all of that
/// arity when no argument type is informative; unchanged without argument
/// types.
std::vector<CallableTarget> select_best_callable_targets(std::vector<CallableTarget> targets,
                                                         const ArgTypeList* arg_types);

/// How many argument entries this thread has visited so far building or
/// comparing the argument types of calls (`effective_arg_types_for_call`
/// and the check of a remembered resolution): tests compare the counts of
/// growing inputs.
std::uint64_t argument_visits() noexcept;
/// Adds to `argument_visits`.
void note_argument_visits(std::size_t count) noexcept;

/// Whether any argument type is present and not vague.
bool has_informative_arg(const ArgTypeList& arg_types);

}  // namespace zarn_db::infer::calls::selection
