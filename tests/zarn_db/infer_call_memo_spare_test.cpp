// The call memo's quiet merges live in slices of one pool; an entry that
// outgrows its slice leaves it for the next entry growing to that room.
// Checked against plain per-entry lists, with the pool's length bounded by
// what the entries hold (slices left behind and never taken again would
// double it). The entries' rests are checked made again at other lengths.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/context.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using calls::targets::CallMemo;
using Random = zarn_test_support::Xorshift;

// Per entry the stamps its merges hold, and the rooms the slices have.
void expect_entries(const CallMemo& memo, const std::vector<std::vector<std::uint64_t>>& expected) {
  for (std::size_t e = 0; e < expected.size(); ++e) {
    SCOPED_TRACE(testing::Message() << "entry " << e);
    const CallMemo::Rest& entry = memo.rest_of(memo.entries[e]);
    ASSERT_EQ(entry.merge_count, expected[e].size());
    ASSERT_LE(std::size_t{entry.merge_begin} + entry.merge_room, memo.merge_pool.size());
    for (std::size_t k = 0; k < expected[e].size(); ++k) {
      EXPECT_EQ(memo.merge_pool[entry.merge_begin + k].stamp, expected[e][k]);
    }
    // The room past the merges is empty: a slice taken again starts clean.
    for (std::size_t k = expected[e].size(); k < entry.merge_room; ++k) {
      EXPECT_FALSE(memo.merge_pool[entry.merge_begin + k].valid);
    }
  }
}

TEST(InferCallMemoSpareSlices, EntriesGrownInTurnShareTheLeftSlices) {
  // Entries growing one after another to the same length: each takes the
  // smaller slices the one before left, so the pool holds one slice of each
  // smaller room besides the entries' own.
  const std::vector<std::size_t> lengths = {1, 2, 3, 5, 8, 13, 33};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    FileTypeInference out;
    WorkingState state(out);
    CallMemo& memo = state.call_memo();
    constexpr std::size_t entries = 40;
    memo.make_entries(entries);
    std::vector<std::vector<std::uint64_t>> expected(entries);
    std::uint64_t next = 1;
    std::size_t room = 2;
    while (room < length) room *= 2;
    for (std::size_t e = 0; e < entries; ++e) {
      for (std::size_t i = 0; i < length; ++i) {
        WorkingState::QuietMerge* merge = memo.quiet_merge(memo.entries[e], i);
        ASSERT_NE(merge, nullptr);
        ASSERT_FALSE(merge->valid);
        merge->stamp = next;
        merge->valid = true;
        expected[e].push_back(next++);
      }
    }
    expect_entries(memo, expected);
    // Rooms 2 .. room / 2 once more, the last entry's.
    EXPECT_LE(memo.merge_pool.size(), entries * room + room - 2);
  }
}

TEST(InferCallMemoSpareSlices, InterleavedGrowthKeepsEachEntrysMerges) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random{seed * 0x9FB21C651E98DF25ull};
    FileTypeInference out;
    WorkingState state(out);
    CallMemo& memo = state.call_memo();
    constexpr std::size_t entries = 24;
    memo.make_entries(entries);
    std::vector<std::vector<std::uint64_t>> expected(entries);
    std::uint64_t next = 1;
    for (int step = 0; step < 1500; ++step) {
      const std::size_t at = random.below(entries);
      // Mostly a merge made before, now and then the next one.
      const std::size_t i = random.below(3) == 0 || expected[at].empty()
                                ? expected[at].size()
                                : random.below(expected[at].size());
      WorkingState::QuietMerge* merge = memo.quiet_merge(memo.entries[at], i);
      ASSERT_NE(merge, nullptr);
      if (i == expected[at].size()) {
        ASSERT_FALSE(merge->valid);
        expected[at].push_back(0);
      }
      ASSERT_EQ(merge->stamp, expected[at][i]);
      merge->stamp = next;
      merge->valid = true;
      expected[at][i] = next++;
    }
    expect_entries(memo, expected);
    // No slice is held by two entries.
    std::vector<std::uint8_t> owner(memo.merge_pool.size(), 0);
    for (const CallMemo::Entry& at : memo.entries) {
      const CallMemo::Rest& entry = memo.rest_of(at);
      for (std::size_t k = 0; k < entry.merge_room; ++k) {
        ASSERT_EQ(owner[entry.merge_begin + k], 0);
        owner[entry.merge_begin + k] = 1;
      }
    }
  }
}

TEST(InferCallMemoEntryRests, MadeAgainTheRestsKeepWhatTheyHeld) {
  // Small tables lie on the heap, large ones in a mapping of their own;
  // made again longer or shorter, the entries' rests keep what they held
  // and the new ones start empty.
  struct Case {
    const char* name;
    std::size_t first;
    std::size_t then;
  };
  const std::vector<Case> cases = {
      {"grown on the heap", 40, 300},
      {"shrunk on the heap", 300, 40},
      {"grown into a mapping", 1000, 70000},
      {"shrunk out of a mapping", 70000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallMemo memo;
    memo.make_entries(c.first);
    for (std::size_t e = 0; e < c.first; ++e) {
      CallMemo::Rest& rest = memo.rest_of(memo.entries[e]);
      EXPECT_EQ(rest.from_list(), std::nullopt);
      EXPECT_EQ(rest.pass_after, 0u);
      rest.set_from_list(static_cast<std::uint32_t>(e));
      rest.merge_count = static_cast<std::uint32_t>(e + 1);
    }
    memo.make_entries(c.then);
    ASSERT_EQ(memo.entries.size(), c.then);
    for (std::size_t e = 0; e < c.then; ++e) {
      const CallMemo::Rest& rest = memo.rest_of(memo.entries[e]);
      if (e < c.first) {
        ASSERT_EQ(rest.from_list(), std::optional<std::uint32_t>(static_cast<std::uint32_t>(e)));
        ASSERT_EQ(rest.merge_count, e + 1);
      } else {
        ASSERT_EQ(rest.from_list(), std::nullopt);
        ASSERT_EQ(rest.merge_count, 0u);
        ASSERT_EQ(rest.nodes.by_arity, nullptr);
        ASSERT_EQ(rest.nodes.own, nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
