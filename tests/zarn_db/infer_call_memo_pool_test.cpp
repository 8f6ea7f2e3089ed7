// The call memo keeps its entries' read lists, quiet merges and argument
// types as slices of shared pools. Each entry must see its own latest list and merges whatever
// the other entries wrote since: checked against plain per-entry lists on
// generated sequences.
#include <gtest/gtest.h>

#include <algorithm>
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
using Read = WorkingState::Read;

TEST(InferCallMemoPool, RememberedReadsStayPerEntry) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    Random random{seed * 0x9E3779B97F4A7C15ull};
    FileTypeInference out;
    WorkingState state(out);
    CallMemo& memo = state.call_memo();
    constexpr std::size_t entries = 5;
    std::vector<CallMemo::Remembered> remembered(entries);
    // The plain version: each entry's distinct reads in order, none when
    // they were too many to keep.
    std::vector<std::optional<std::vector<Read>>> expected(entries);
    for (int step = 0; step < 400; ++step) {
      const std::size_t at = random.below(entries);
      // Mostly short lists, now and then one too long to keep; repeats and
      // symbol reads mixed in.
      const std::size_t length = random.below(8) == 0 ? random.below(60) : random.below(6);
      const std::size_t mark = state.begin_reads();
      std::vector<Read> reads;
      for (std::size_t i = 0; i < length; ++i) {
        const auto index = static_cast<std::uint32_t>(random.below(50));
        const Read read = random.below(3) == 0 ? WorkingState::symbol_read(SymbolId(index))
                                               : WorkingState::slot_read(index);
        state.note_read(read);
        reads.push_back(read);
      }
      remembered[at].remember(state, mark);
      std::sort(reads.begin(), reads.end());
      reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
      if (reads.size() > WorkingState::max_remembered_reads) {
        expected[at].reset();
      } else {
        expected[at] = reads;
      }
      for (std::size_t e = 0; e < entries; ++e) {
        if (!remembered[e].valid) continue;
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " entry " << e);
        ASSERT_EQ(remembered[e].unlisted, !expected[e].has_value());
        if (!expected[e]) continue;
        const auto kept = memo.reads_of(remembered[e]);
        EXPECT_EQ(std::vector<Read>(kept.begin(), kept.end()), *expected[e]);
      }
    }
  }
}

TEST(InferCallMemoPool, QuietMergesStayPerEntry) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    Random random{seed * 0xD1B54A32D192ED03ull};
    FileTypeInference out;
    WorkingState state(out);
    CallMemo& memo = state.call_memo();
    constexpr std::size_t entries = 6;
    memo.make_entries(entries);
    // The plain version: per entry, the stamp each of its merges holds.
    std::vector<std::vector<std::uint64_t>> expected(entries);
    std::uint64_t next = 1;
    for (int step = 0; step < 500; ++step) {
      const std::size_t at = random.below(entries);
      CallMemo::Entry& entry = memo.entries[at];
      // A call makes its merges in order: the next one, or one it made.
      const std::size_t i = random.below(3) == 0 || expected[at].empty()
                                ? expected[at].size()
                                : random.below(expected[at].size());
      WorkingState::QuietMerge* merge = memo.quiet_merge(entry, i);
      ASSERT_NE(merge, nullptr);
      if (i == expected[at].size()) {
        // A merge not made before starts out empty.
        EXPECT_FALSE(merge->valid);
        expected[at].push_back(0);
      }
      EXPECT_EQ(merge->stamp, expected[at][i]);
      merge->stamp = next;
      merge->valid = true;
      expected[at][i] = next++;
      for (std::size_t e = 0; e < entries; ++e) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " entry " << e);
        ASSERT_EQ(memo.rest_of(memo.entries[e]).merge_count, expected[e].size());
        for (std::size_t k = 0; k < expected[e].size(); ++k) {
          EXPECT_EQ(memo.merge_pool[memo.rest_of(memo.entries[e]).merge_begin + k].stamp, expected[e][k]);
        }
      }
    }
  }
}

TEST(InferCallMemoPool, ArgumentTypesStayPerEntry) {
  const std::vector<std::optional<TypeRef>> types = {std::nullopt, TypeRef::Int, TypeRef::String,
                                                     TypeRef::array(TypeRef::Int),
                                                     TypeRef::nullable(TypeRef::Bool)};
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    Random random{seed * 0xA0761D6478BD642Full};
    FileTypeInference out;
    WorkingState state(out);
    CallMemo& memo = state.call_memo();
    constexpr std::size_t entries = 6;
    memo.make_entries(entries);
    // The plain version: each entry's own list.
    std::vector<ArgTypeList> expected(entries);
    for (int step = 0; step < 400; ++step) {
      const std::size_t at = random.below(entries);
      // Mostly the same few lengths, now and then a longer or an empty one.
      const std::size_t length = random.below(6) == 0 ? random.below(12) : random.below(4);
      ArgTypeList args;
      for (std::size_t i = 0; i < length; ++i) args.push_back(types[random.below(types.size())]);
      ASSERT_TRUE(memo.keep_args(memo.entries[at], args));
      expected[at] = args;
      for (std::size_t e = 0; e < entries; ++e) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " entry " << e);
        const auto kept = memo.args_of(memo.entries[e]);
        EXPECT_EQ(ArgTypeList(kept.begin(), kept.end()), expected[e]);
      }
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
