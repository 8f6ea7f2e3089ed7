/*
 * Builds the argument types a call is resolved with and narrows its candidate targets by them. An
 * argument of unknown type keeps its place as an empty entry, so list sizes can be compared with
 * parameter counts. Selection first drops targets of another arity, then scores the rest if some
 * argument type is informative. The visit counter and the table for removing repeats belong to the
 * thread, not to a call.
 */
#include "zarn_db/infer/calls/selection.h"

#include <algorithm>
#include <cstddef>
#include <vector>
#include <utility>

#include "zarn_db/overload.h"

namespace zarn_db::infer::calls::selection {

namespace {
thread_local std::uint64_t argument_visit_count = 0;
}  // namespace

std::uint64_t argument_visits() noexcept { return argument_visit_count; }
void note_argument_visits(std::size_t count) noexcept { argument_visit_count += count; }

std::vector<CallableTarget> dedup_callable_targets(std::vector<CallableTarget> targets) {
  if (targets.size() < 2) return targets;
  std::vector<CallableTarget> kept;
  kept.reserve(targets.size());
  // A linear search is enough here: eight distinct targets take at most 0+1+...+7 = 28
  // comparisons.
  if (targets.size() <= 8) {
    for (CallableTarget& target : targets) {
      if (std::find(kept.begin(), kept.end(), target) == kept.end()) {
        kept.push_back(std::move(target));
      }
    }
    return kept;
  }
  // Longer lists: the kept targets by hash (types keep theirs) in an open
  // table of this thread, reused from call to call, so each target is
  // compared only with the kept ones of equal hash and no call allocates a
  // table of its own.
  auto hash_of = [](const CallableTarget& target) {
    std::size_t h = target.signature.hash();
    // The plus one keeps symbol 0 distinct from no symbol, which would otherwise hash alike.
    return target.symbol ? h ^ ((std::size_t{target.symbol->value} + 1) * 0x9E3779B97F4A7C15ull)
                         : h;
  };
  struct Slot {
    std::size_t hash = 0;
    /// The kept target's position plus one; 0 for a free slot.
    std::size_t kept = 0;
  };
  thread_local std::vector<Slot> table;
  // A power of two at least twice the target count, so the table is at most half full and every
  // probe ends at a free slot: 9 targets need 18, giving 32.
  std::size_t capacity = 16;
  while (capacity < 2 * targets.size()) capacity *= 2;
  if (table.size() < capacity) table.resize(capacity);
  // The table may be longer from an earlier call; only the part the mask can reach is cleared.
  std::fill(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(capacity), Slot{});
  const std::size_t mask = capacity - 1;
  for (CallableTarget& target : targets) {
    const std::size_t h = hash_of(target);
    // The mask keeps only low bits, so higher ones are folded in first.
    std::size_t at = (h ^ (h >> 29)) & mask;
    bool repeat = false;
    for (; table[at].kept != 0; at = (at + 1) & mask) {
      if (table[at].hash == h && kept[table[at].kept - 1] == target) {
        repeat = true;
        break;
      }
    }
    if (repeat) continue;
    // Filled before the push, when `kept.size()` is still the position this target is about to
    // take.
    table[at] = Slot{h, kept.size() + 1};
    kept.push_back(std::move(target));
  }
  return kept;
}

bool skips_first_argument(const FileHir& hir, const zarn_hir::CallSite& call) {
  if (!call.caller_scope || !call.callee_reference) return false;
  const zarn_hir::Reference* callee = hir.reference(*call.callee_reference);
  return callee != nullptr && callee->name == "call";
}

ArgTypeList effective_arg_types_for_call(const InferContext& ctx, const WorkingState& state,
                                         const zarn_hir::CallSite& call,
                                         const ArgTypeList* explicit_arg_types) {
  ArgTypeList args;
  effective_arg_types_into(ctx, state, call, explicit_arg_types, args);
  return args;
}

void effective_arg_types_into(const InferContext& ctx, const WorkingState& state,
                              const zarn_hir::CallSite& call, const ArgTypeList* explicit_arg_types,
                              ArgTypeList& out) {
  const bool skip = skips_first_argument(ctx.hir, call);
  // `explicit_arg_types` must not point at `out`, or this would empty it before it is read.
  out.clear();
  if (explicit_arg_types != nullptr) {
    note_argument_visits(explicit_arg_types->size());
    // An empty list has nothing to drop (`call!()`).
    std::size_t drop = 0;
    // For `call!(fp, a, b)`, three explicit types lose the first, while two are taken as already
    // without the pointer.
    if (skip && !explicit_arg_types->empty() && explicit_arg_types->size() == call.args.size()) {
      drop = 1;
    }
    out.assign(explicit_arg_types->begin() + static_cast<std::ptrdiff_t>(drop),
               explicit_arg_types->end());
    return;
  }
  const std::size_t first = skip ? 1 : 0;
  note_argument_visits(call.args.size());
  // The `min` stops the unsigned subtraction from wrapping for `call!()`, which has no argument to
  // skip.
  out.reserve(call.args.size() - std::min(first, call.args.size()));
  for (std::size_t i = first; i < call.args.size(); ++i) {
    const TypeRef* type = state.expr_type(ctx.hir, call.args[i]);
    out.push_back(type ? std::optional<TypeRef>(*type) : std::nullopt);
  }
}

bool has_informative_arg(const ArgTypeList& arg_types) {
  return std::any_of(arg_types.begin(), arg_types.end(), [](const std::optional<TypeRef>& type) {
    return type && !overload::is_vague_for_scoring(*type);
  });
}

std::vector<CallableTarget> select_best_callable_targets(std::vector<CallableTarget> targets,
                                                         const ArgTypeList* arg_types) {
  if (arg_types == nullptr) return targets;
  std::erase_if(targets, [&](const CallableTarget& target) {
    return target.signature.params.size() != arg_types->size();
  });
  if (targets.empty() || !has_informative_arg(*arg_types)) return targets;
  // The indexes refer to the list after the arity filter. If scoring picks none, the result is
  // empty; there is no fallback to all of that arity.
  auto best = overload::best_matching_signature_indexes_of(
      std::span<const CallableTarget>(targets), *arg_types);
  std::vector<CallableTarget> chosen;
  chosen.reserve(best.size());
  for (std::size_t i : best) chosen.push_back(std::move(targets[i]));
  return chosen;
}

}  // namespace zarn_db::infer::calls::selection
