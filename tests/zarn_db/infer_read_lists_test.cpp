// A computation's read list kept when it read the same entries again:
// `end_reads_unless_same` against a plain sort of the noted reads; and the
// lists recordings append, inner ones nested in outer ones, against the same
// sort.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using Read = WorkingState::Read;
using ReadSet = WorkingState::ReadSet;

/// The distinct reads in order: what a recording keeps.
ReadSet sorted_distinct(ReadSet reads) {
  std::sort(reads.begin(), reads.end());
  reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
  return reads;
}

TEST(InferReadLists, KeptOnlyWhenTheSameEntriesWereRead) {
  // Recordings short and long (made distinct by a walk or through a set),
  // with repeats, against previous lists that are the same, differ in one
  // entry, are one shorter or longer, or empty; the previous list lies
  // apart or in the pool (which the append may move).
  FileTypeInference out;
  WorkingState state(out);
  zarn_test_support::Xorshift rng{777};
  auto next = [&rng](std::uint32_t below) { return static_cast<std::uint32_t>(rng.below(below)); };
  const std::size_t most = WorkingState::max_remembered_reads;
  enum class Previous { Same, OneDiffers, Shorter, Longer, Empty, Count };
  for (std::size_t trial = 0; trial < 3000; ++trial) {
    const std::size_t distinct = next(static_cast<std::uint32_t>(most + 4));
    const std::size_t length = distinct + (next(3) == 0 ? next(60) : next(3));
    ReadSet entries;
    for (std::size_t i = 0; i < distinct; ++i) {
      const std::uint32_t index = next(64);
      entries.push_back(next(2) == 0 ? WorkingState::slot_read(index)
                                     : WorkingState::symbol_read(SymbolId(index)));
    }
    ReadSet noted = entries;
    while (!entries.empty() && noted.size() < length) {
      noted.push_back(entries[next(static_cast<std::uint32_t>(entries.size()))]);
    }
    for (std::size_t i = noted.size(); i > 1; --i) {
      std::swap(noted[i - 1], noted[next(static_cast<std::uint32_t>(i))]);
    }
    const ReadSet expected = sorted_distinct(noted);
    const bool remembered = expected.size() <= most;

    const auto kind = static_cast<Previous>(next(static_cast<std::uint32_t>(Previous::Count)));
    ReadSet previous = expected;
    switch (kind) {
      case Previous::Same:
      case Previous::Count:
        break;
      case Previous::OneDiffers:
        if (!previous.empty())
          previous[next(static_cast<std::uint32_t>(previous.size()))] ^= 1u << 20;
        break;
      case Previous::Shorter:
        if (!previous.empty()) previous.pop_back();
        break;
      case Previous::Longer:
        previous.push_back(WorkingState::slot_read(1u << 21));
        break;
      case Previous::Empty:
        previous.clear();
        break;
    }
    previous = sorted_distinct(previous);
    const bool same = remembered && previous == expected;
    const bool in_pool = next(2) == 0;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(expected.size()) +
                 " distinct of " + std::to_string(noted.size()) + ", previous kind " +
                 std::to_string(static_cast<int>(kind)) + (in_pool ? " in the pool" : ""));

    // The pool holds a few reads, then the previous list when it lies
    // there, with no room to spare.
    ReadSet pool{5, 3, 9};
    if (in_pool) pool.insert(pool.end(), previous.begin(), previous.end());
    pool.shrink_to_fit();
    const ReadSet pool_before = pool;
    const std::size_t at = in_pool ? 3 : 0;
    const std::span<const Read> previous_view =
        in_pool ? std::span<const Read>(pool).subspan(at, previous.size())
                : std::span<const Read>(previous);

    const std::size_t mark = state.begin_reads();
    for (const Read read : noted) state.note_read(read);
    const std::size_t count = state.end_reads_unless_same(mark, pool, previous_view);
    if (same) {
      EXPECT_EQ(count, WorkingState::same_as_previous);
      EXPECT_EQ(pool, pool_before);
    } else if (!remembered) {
      EXPECT_EQ(count, WorkingState::too_many_reads);
      EXPECT_EQ(pool, pool_before);
    } else {
      ASSERT_EQ(count, expected.size());
      EXPECT_EQ(
          ReadSet(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(pool_before.size())),
          pool_before);
      EXPECT_EQ(ReadSet(pool.begin() + static_cast<std::ptrdiff_t>(pool_before.size()), pool.end()),
                expected);
    }
    // The recording is over: a new one starts empty.
    const std::size_t again = state.begin_reads();
    ReadSet none;
    ASSERT_TRUE(state.end_reads(again, none));
    EXPECT_TRUE(none.empty());
  }
}

TEST(InferReadLists, AppendedDistinctAndInOrder) {
  // An outer recording around an inner one: the inner list holds the reads
  // noted since it began, the outer one those before it too. Recordings of
  // none, one, two (equal or not, in either order) and many reads, some
  // past the remembered count.
  FileTypeInference out;
  WorkingState state(out);
  zarn_test_support::Xorshift rng{4711};
  auto next = [&rng](std::uint32_t below) { return static_cast<std::uint32_t>(rng.below(below)); };
  auto noted = [&](std::size_t count, std::uint32_t span) {
    ReadSet reads;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t index = next(span);
      reads.push_back(next(2) == 0 ? WorkingState::slot_read(index)
                                   : WorkingState::symbol_read(SymbolId(index)));
    }
    return reads;
  };
  const std::size_t most = WorkingState::max_remembered_reads;
  for (std::size_t trial = 0; trial < 2000; ++trial) {
    const std::uint32_t span = 1 + next(next(2) == 0 ? 3 : 80);
    const ReadSet before = noted(next(4), span);
    const ReadSet inner = noted(next(4) == 0 ? next(70) : next(4), span);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(before.size()) +
                 " reads, then " + std::to_string(inner.size()) + " within");
    ReadSet all = before;
    all.insert(all.end(), inner.begin(), inner.end());
    const ReadSet expected_inner = sorted_distinct(inner);
    const ReadSet expected_all = sorted_distinct(all);

    ReadSet pool{7};
    const std::size_t outer_mark = state.begin_reads();
    for (const Read read : before) state.note_read(read);
    const std::size_t inner_mark = state.begin_reads();
    for (const Read read : inner) state.note_read(read);
    const std::size_t inner_count = state.end_reads_counted(inner_mark, pool);
    if (expected_inner.size() > most) {
      EXPECT_EQ(inner_count, WorkingState::too_many_reads);
      EXPECT_EQ(pool, ReadSet{7});
    } else {
      ASSERT_EQ(inner_count, expected_inner.size());
      EXPECT_EQ(ReadSet(pool.begin() + 1, pool.end()), expected_inner);
    }
    ReadSet outer;
    const bool kept = state.end_reads(outer_mark, outer);
    EXPECT_EQ(kept, expected_all.size() <= most);
    if (kept) {
      EXPECT_EQ(outer, expected_all);
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
