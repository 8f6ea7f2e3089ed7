/*
 * Turns callable types, host overloads and resolved targets into signatures, and merges several
 * candidates into one by making each parameter position and the return type ambiguous. The
 * expected signature of a call starts from its resolved targets, whose merge is kept at two
 * levels: beside the shared target list, and in the state's memo keyed by the signatures merged.
 * Callers inside the file borrow the kept merge where they can, and the public functions return
 * copies. Candidates that disagree on arity give no signature at all.
 */
#include "zarn_db/infer/calls/signatures.h"

#include <algorithm>
#include <utility>

#include "zarn_db/infer/calls/selection.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/overload.h"

namespace zarn_db::infer::calls::signatures {

using zarn_hir::TypeKind;

std::optional<FunctionTypeRef> signature_from_type(const TypeRef& type,
                                                   const ArgTypeList* arg_types,
                                                   std::span<const HostType> host_types) {
  if (type.kind() == TypeKind::Function) {
    const FunctionTypeRef& signature = type.signature();
    // Without argument types the arity is not checked, and the signature is specialised with
    // nothing to bind from arguments.
    if (arg_types != nullptr && arg_types->size() != signature.params.size()) return std::nullopt;
    return generics::specialize_signature_with_receiver_and_arg_types(signature, nullptr, {},
                                                                      arg_types, host_types);
  }
  // Members that cannot be called with these arguments drop out before the merge. Without argument
  // types nothing drops out for its arity, so function members of one and two parameters together
  // give none.
  if (type.kind() == TypeKind::Ambiguous) {
    std::vector<FunctionTypeRef> candidates;
    for (const TypeRef& member : type.members()) {
      if (auto signature = signature_from_type(member, arg_types, host_types)) {
        candidates.push_back(std::move(*signature));
      }
    }
    return merge_function_candidate_signatures(std::move(candidates), std::nullopt);
  }
  return std::nullopt;
}

namespace {

/// The signatures in `kept` merged parameter by parameter and return type
/// into ambiguous types; none when they differ in arity.
std::optional<FunctionTypeRef> merge_kept_signatures(std::span<const FunctionTypeRef* const> kept) {
  if (kept.empty()) return std::nullopt;
  const std::size_t arity = kept.front()->params.size();
  for (const FunctionTypeRef* signature : kept) {
    if (signature->params.size() != arity) return std::nullopt;
  }
  // A lone signature is returned as it stands, without passing its types through
  // `make_ambiguous_type`.
  if (kept.size() == 1) return *kept.front();
  FunctionTypeRef merged;
  merged.params.reserve(arity);
  std::vector<TypeRef> column;
  column.reserve(kept.size());
  // Each column gathers one parameter position across the candidates: `(Int, Bool)` and `(String,
  // Bool)` give the columns Int, String and then Bool, Bool. The column is passed by copy because
  // the next round reuses its room; only the return column, its last use, is moved.
  for (std::size_t i = 0; i < arity; ++i) {
    column.clear();
    for (const FunctionTypeRef* signature : kept) column.push_back(signature->params[i]);
    merged.params.push_back(helpers::make_ambiguous_type(column));
  }
  column.clear();
  for (const FunctionTypeRef* signature : kept) column.push_back(signature->ret);
  merged.ret = helpers::make_ambiguous_type(std::move(column));
  return merged;
}

}  // namespace

std::optional<FunctionTypeRef> merge_function_candidate_signatures(
    std::vector<FunctionTypeRef> signatures, std::optional<std::size_t> arg_count) {
  // Pointers into `signatures`, which lives until this function returns. Among candidates of one,
  // two and two parameters, a count of 2 merges the last two, while no count keeps all three and
  // gives none because they differ in arity.
  std::vector<const FunctionTypeRef*> kept;
  kept.reserve(signatures.size());
  for (const FunctionTypeRef& signature : signatures) {
    if (!arg_count || signature.params.size() == *arg_count) kept.push_back(&signature);
  }
  return merge_kept_signatures(kept);
}

namespace {
thread_local std::uint64_t merged_target_visit_count = 0;
}  // namespace

std::uint64_t merged_target_visits() noexcept { return merged_target_visit_count; }

std::optional<FunctionTypeRef> merge_target_signatures(
    const WorkingState& state, std::span<const targets::CallableTarget> targets,
    std::optional<std::size_t> arg_count) {
  // Counted before the memo is consulted, so merges answered from it count too.
  merged_target_visit_count += targets.size();
  // `merge_function_candidate_signatures` of the targets' signatures,
  // reading them where they are instead of copying each.
  auto merge = [&]() -> std::optional<FunctionTypeRef> {
    std::vector<const FunctionTypeRef*> kept;
    kept.reserve(targets.size());
    for (const auto& target : targets) {
      if (!arg_count || target.signature.params.size() == *arg_count) {
        kept.push_back(&target.signature);
      }
    }
    return merge_kept_signatures(kept);
  };
  // One candidate merges to itself.
  if (!state.use_memos || targets.size() < 2) return merge();
  // The plus one separates a count of 0, which starts at 1, from no count, which starts at 0.
  std::size_t h = arg_count ? *arg_count + 1 : 0;
  // Depends on the order of the targets, as the comparison below does.
  for (const auto& target : targets) h = (h ^ target.signature.hash()) * 0x100000001B3ull;
  auto& merges = state.call_memo().merges;
  // Lists of targets that changed since stay behind: drop them all once
  // they outnumber what the calls of the file could be using.
  if (merges.size() > 2 * state.call_memo().entries.size() + 1024) merges.clear();
  // Taken after the possible clear, which would have destroyed the entry. A new key gives an entry
  // that is not yet valid.
  targets::CallMemo::Merge& entry = merges[h];
  // The hash only finds the entry; the count and every signature are compared, since different
  // lists can share a hash. Symbols are not compared, because the merge reads signatures alone.
  const bool same =
      entry.valid && entry.arg_count == arg_count &&
      std::equal(entry.signatures.begin(), entry.signatures.end(), targets.begin(),
                 targets.end(), [](const FunctionTypeRef& kept, const targets::CallableTarget& target) {
                   return kept == target.signature;
                 });
  // A colliding list takes over the entry, so the two then replace each other; that costs repeated
  // merges but gives no wrong answer.
  if (!same) {
    entry.valid = true;
    entry.arg_count = arg_count;
    entry.signatures.clear();
    for (const auto& target : targets) entry.signatures.push_back(target.signature);
    entry.merged = merge();
  }
  return entry.merged;
}

const std::optional<FunctionTypeRef>& merged_list_signature(const WorkingState& state,
                                                            const targets::TargetList& list,
                                                            std::size_t arg_count) {
  // One count is remembered per list. Asking with another count overwrites `merged`, and so
  // changes what an earlier returned reference shows.
  if (list.merged_count != arg_count) {
    list.merged = merge_target_signatures(state, list.targets, arg_count);
    list.merged_count = arg_count;
  }
  return list.merged;
}

std::vector<FunctionTypeRef> global_signatures_for_call(std::span<const HostFunction> functions,
                                                        std::string_view name,
                                                        const ArgTypeList& arg_types,
                                                        std::span<const HostType> host_types) {
  // Only the first function of the name is considered, even when it turns out to have no overload
  // with a signature.
  const HostFunction* function = nullptr;
  for (const HostFunction& candidate : functions) {
    if (candidate.name == name) {
      function = &candidate;
      break;
    }
  }
  if (function == nullptr) return {};
  std::vector<FunctionTypeRef> candidates;
  for (const HostFunctionOverload& overload : function->overloads) {
    if (!overload.signature) continue;
    // Overloads are specialised before any arity filter, so scoring sees those of every parameter
    // count.
    candidates.push_back(generics::specialize_signature_with_receiver_and_arg_types(
        *overload.signature, nullptr, {}, &arg_types, host_types));
  }
  if (candidates.empty()) return {};
  if (selection::has_informative_arg(arg_types)) {
    auto best = overload::best_matching_signature_indexes(
        std::span<const FunctionTypeRef>(candidates), arg_types);
    // What scoring picks is returned without the arity filter below, which is reached only when no
    // argument is informative or scoring picks nothing.
    if (!best.empty()) {
      std::vector<FunctionTypeRef> chosen;
      chosen.reserve(best.size());
      for (std::size_t i : best) chosen.push_back(std::move(candidates[i]));
      return chosen;
    }
  }
  std::erase_if(candidates, [&](const FunctionTypeRef& signature) {
    return signature.params.size() != arg_types.size();
  });
  return candidates;
}

namespace {

/// The expected signature of a call, lent from where it is kept (the
/// host's `Fn`, a merged list of targets) or held when worked out here.
class ExpectedSignature {
 public:
  // Keeps only the address, so what is lent must outlive this object. A temporary binds to the
  // other constructor, which moves it in, and so is not left dangling.
  explicit ExpectedSignature(const std::optional<FunctionTypeRef>& lent) : lent_(&lent) {}
  explicit ExpectedSignature(std::optional<FunctionTypeRef>&& own) : own_(std::move(own)) {}
  // Without copies or moves, functions can return one only by building it directly in the caller's
  // place.
  ExpectedSignature(const ExpectedSignature&) = delete;
  ExpectedSignature& operator=(const ExpectedSignature&) = delete;

  // The reference may point into this object, so it must not be used after the object is gone.
  const std::optional<FunctionTypeRef>& get() const { return lent_ != nullptr ? *lent_ : own_; }

 private:
  const std::optional<FunctionTypeRef>* lent_ = nullptr;
  std::optional<FunctionTypeRef> own_;
};

const std::optional<FunctionTypeRef>& no_signature() {
  // Static so that it can be lent: its address stays good after the return.
  static const std::optional<FunctionTypeRef> none;
  return none;
}

/// `expected_call_signature`, lent where it can be: it holds until the
/// call is resolved again. The signature is the merge kept beside the
/// list of the call's remembered targets, which mostly hold (an argument's
/// flow runs once what it read changed, the targets' reads seldom among
/// that); only a call of many arguments remembers it apart
/// (`CallMemo::expected`).
ExpectedSignature lend_expected_call_signature(const InferContext& ctx, const WorkingState& state,
                                               const zarn_hir::CallSite& call) {
  targets::CallMemo::Entry* memo = targets::call_memo_entry(ctx, state, call);
  targets::CallMemo::Expected* kept = nullptr;
  if (memo != nullptr && call.args.size() > targets::CallMemo::many_arguments) {
    targets::CallMemo& calls = state.call_memo();
    // Keyed by the position of the call's entry in the table: the fourth entry has key 3.
    kept = &calls.expected[static_cast<std::uint32_t>(memo - calls.entries.data())];
    // (A call of `Fn` keeps no list: it is answered below.)
    if (kept->list != nullptr && kept->memo.holds(state)) {
      // An answer from the memo must still report the reads it rests on, or a recording under way
      // around this call would miss them.
      kept->memo.replay_reads(state);
      return ExpectedSignature(merged_list_signature(state, *kept->list, kept->count));
    }
  }
  const zarn_hir::Reference* callee =
      call.callee_reference ? ctx.hir.reference(*call.callee_reference) : nullptr;
  if (callee != nullptr && callee->name == "Fn") {
    for (const HostFunction& function : ctx.host_functions) {
      // Only the first host function named `Fn` is looked at, and of it the first overload with
      // exactly one parameter.
      if (function.name != "Fn") continue;
      for (const HostFunctionOverload& overload : function.overloads) {
        if (overload.signature && overload.signature->params.size() == 1) {
          return ExpectedSignature(std::optional<FunctionTypeRef>(*overload.signature));
        }
      }
      return ExpectedSignature(no_signature());
    }
    return ExpectedSignature(no_signature());
  }
  // Begun only after the `Fn` returns above, because every path from here reaches `remember`,
  // which ends the recording.
  const std::size_t mark = kept != nullptr ? state.begin_reads() : 0;
  // The argument types after a `call!` function pointer are the ones the
  // resolution computes itself when given none.
  const bool skips_first = memo != nullptr ? targets::call_skips_first(ctx, *memo, call)
                                           : selection::skips_first_argument(ctx.hir, call);
  const std::size_t skip = skips_first ? 1 : 0;
  // `call!(fp, a, b)` has 3 arguments and expects 2 parameters; `call!()` gives 0 instead of
  // wrapping below zero.
  const std::size_t count = call.args.size() > skip ? call.args.size() - skip : 0;
  // Backs the view when the call has no memo entry, so it must live as long as `targets` is used.
  std::vector<targets::CallableTarget> storage;
  auto targets = targets::callable_targets_view(ctx, state, call, nullptr, storage);
  // The same buffer address shows that the view is the shared list itself, whose merge can be
  // lent.
  const bool listed = memo != nullptr && memo->targets != nullptr &&
                      targets.data() == memo->targets->targets.data();
  if (kept != nullptr) {
    kept->memo.remember(state, mark);
    // A null list makes the next call work the targets out again instead of trusting this record.
    kept->list = listed ? memo->targets : nullptr;
    kept->count = count;
  }
  // The list may be shared by many calls: merged once for all of them.
  if (listed) return ExpectedSignature(merged_list_signature(state, *memo->targets, count));
  return ExpectedSignature(merge_target_signatures(state, targets, count));
}

}  // namespace

std::optional<FunctionTypeRef> expected_call_signature(const InferContext& ctx,
                                                       const WorkingState& state,
                                                       const zarn_hir::CallSite& call) {
  // Copied into the result before the temporary, which may own the signature, is destroyed.
  return lend_expected_call_signature(ctx, state, call).get();
}

std::optional<TypeRef> expected_call_parameter(const InferContext& ctx, const WorkingState& state,
                                               const zarn_hir::CallSite& call,
                                               std::size_t position) {
  // Named so that a signature it owns stays alive while `expected` refers to it.
  const ExpectedSignature signature = lend_expected_call_signature(ctx, state, call);
  const std::optional<FunctionTypeRef>& expected = signature.get();
  // Positions follow the signature's parameters, so for `call!(fp, a)` position 0 is that of `a`,
  // not of the pointer.
  if (!expected || position >= expected->params.size()) return std::nullopt;
  return expected->params[position];
}

}  // namespace zarn_db::infer::calls::signatures
