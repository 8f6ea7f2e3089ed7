// The call memo's entries point to their target lists without holding them:
// the memo holds every list an entry was given, each once, and empty lists
// are all one list of its own. Checked against plain per-entry copies of
// the targets on generated sequences, with every other holder of the lists
// let go.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/context.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using calls::targets::CallableTarget;
using calls::targets::CallMemo;
using calls::targets::SharedTargets;
using calls::targets::TargetList;
using Random = zarn_test_support::Xorshift;

/// A list of `count` targets, told apart by their return types and symbols.
SharedTargets make_list(Random& random, std::size_t count) {
  const std::vector<TypeRef> returns = {TypeRef::Int, TypeRef::String, TypeRef::array(TypeRef::Int),
                                        TypeRef::nullable(TypeRef::Bool)};
  auto list = std::make_shared<TargetList>();
  for (std::size_t i = 0; i < count; ++i) {
    CallableTarget target;
    target.signature.params.assign(random.below(3), TypeRef::Float);
    target.signature.ret = returns[random.below(returns.size())];
    if (random.below(2) == 0) target.symbol = SymbolId(static_cast<std::uint32_t>(random.below(40)));
    list->targets.push_back(std::move(target));
  }
  return list;
}

TEST(InferCallMemoLists, EntriesKeepTheirTargetsOnceHolderLetsGo) {
  for (std::uint64_t round = 1; round <= 20; ++round) {
    Random random{round * 0x9E3779B97F4A7C15ull};
    FileTypeInference out;
    WorkingState state(out);
    CallMemo& memo = state.call_memo();
    constexpr std::size_t entries = 8;
    memo.make_entries(entries);
    // The plain version: each entry's own copy of its targets.
    std::vector<std::vector<CallableTarget>> expected(entries);
    // Lists other calls share, given to several entries; let go now and then.
    std::vector<SharedTargets> shared;
    for (int step = 0; step < 300; ++step) {
      const std::size_t at = random.below(entries);
      SharedTargets list;
      const std::size_t pick = random.below(4);
      if (pick == 0 && !shared.empty()) {
        list = shared[random.below(shared.size())];
      } else {
        // Empty lists often: calls that resolve to nothing are common.
        list = make_list(random, pick == 1 ? 0 : random.below(4));
        if (random.below(2) == 0) shared.push_back(list);
      }
      expected[at] = list->targets;
      memo.set_targets(memo.entries[at], std::move(list));
      if (random.below(10) == 0) shared.clear();
      for (std::size_t e = 0; e < entries; ++e) {
        SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " entry " << e);
        const CallMemo::Entry& entry = memo.entries[e];
        if (entry.targets == nullptr) {
          EXPECT_TRUE(expected[e].empty());
          continue;
        }
        const auto view = entry.targets_view();
        EXPECT_EQ(std::vector<CallableTarget>(view.begin(), view.end()), expected[e]);
        EXPECT_EQ(entry.targets->targets, expected[e]);
      }
      // Each list held once, none of them empty.
      std::set<const TargetList*> held;
      for (const SharedTargets& kept : memo.entry_lists) {
        EXPECT_TRUE(held.insert(kept.get()).second);
        EXPECT_FALSE(kept->targets.empty());
      }
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
