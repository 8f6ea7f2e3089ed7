// The result type of a call, its targets' return types joined, kept beside
// the list of targets the calls of that list share.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/helpers.h"

namespace zarn_db::infer::calls::targets {

namespace {
thread_local std::uint64_t call_result_join_count = 0;
}  // namespace

const TypeRef* shared_call_result(const InferContext& ctx, const WorkingState& state,
                                  const zarn_hir::CallSite& call,
                                  std::span<const CallableTarget> targets) {
  if (targets.empty()) return nullptr;
  const CallMemo::Entry* entry = call_memo_entry(ctx, state, call);
  // Only the memo's own view of the call's list: the memo holds the list
  // until it goes, so the type kept beside it stays where it is.
  if (entry == nullptr || entry->targets == nullptr || entry->targets_data != targets.data() ||
      entry->targets_size != targets.size()) {
    return nullptr;
  }
  const TargetList& list = *entry->targets;
  if (!list.call_result) {
    call_result_join_count += targets.size();
    if (targets.size() == 1 && targets.front().signature.ret.kind() != zarn_hir::TypeKind::Ambiguous) {
      list.call_result = targets.front().signature.ret;
    } else {
      std::vector<TypeRef> returns;
      returns.reserve(targets.size());
      for (const CallableTarget& target : targets) returns.push_back(target.signature.ret);
      list.call_result = helpers::make_ambiguous_type(std::move(returns));
    }
  }
  return &*list.call_result;
}

std::uint64_t call_result_members_joined() noexcept { return call_result_join_count; }

}  // namespace zarn_db::infer::calls::targets
