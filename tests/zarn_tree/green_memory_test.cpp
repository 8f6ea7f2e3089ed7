// Lifetime of green elements across the chunks they are carved from: a
// part of a tree that is still held must survive the rest being freed, the
// thread that made a tree may end before the tree does, and trees may be
// dropped on any thread. Instrumented builds turn any early free here into
// a reported use after free.
#include "zarn_tree/green.h"
#include "green_text.h"
#include "zarn_tree/green_alloc.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zarn_tree {
namespace {

using test::node_kind;
using test::text_of;
using test::token_kind;

// Enough small nodes to fill many chunks, with a few tokens too long to
// share a chunk mixed in, plus a wide node.
GreenNode make_forest(int count, std::string& expected) {
  std::vector<GreenElement> top;
  for (int i = 0; i < count; ++i) {
    std::string word = i % 997 == 0 ? std::string(5000, 'x') : std::to_string(i).insert(0, 1, 'w');
    expected += word;
    top.emplace_back(GreenNode::make(node_kind, {GreenToken::make(token_kind, word)}));
  }
  return GreenNode::make(node_kind, std::move(top));
}

TEST(GreenMemory, HeldPartsOutliveTheirTreeAndTheirThread) {
  constexpr int count = 60'000;
  std::string expected;
  GreenNode root;
  std::thread maker([&] { root = make_forest(count, expected); });
  maker.join();
  ASSERT_EQ(root.child_count(), static_cast<std::size_t>(count));
  EXPECT_EQ(text_of(root), expected);

  // Keep a scattered few children, drop the tree, then read them.
  std::vector<GreenElement> kept;
  std::vector<std::string> kept_text;
  for (int i = 0; i < count; i += 4999) {
    kept.push_back(root.children()[static_cast<std::size_t>(i)]);
    kept_text.push_back(text_of(kept.back()));
  }
  root = GreenNode();
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(text_of(kept[i]), kept_text[i]) << i;
}

TEST(GreenMemory, TreesMadeAndDroppedOnManyThreads) {
  // One shared token in every tree, and each tree freed on another thread
  // than the one that made it.
  GreenToken shared = GreenToken::make(token_kind, "+");
  constexpr int threads = 4;
  std::vector<GreenNode> made(threads);
  std::vector<std::string> expected(threads);
  std::vector<std::thread> makers;
  for (int t = 0; t < threads; ++t) {
    makers.emplace_back([&, t] {
      GreenNode forest = make_forest(20'000 + t, expected[static_cast<std::size_t>(t)]);
      made[static_cast<std::size_t>(t)] = GreenNode::make(node_kind, {forest, shared});
    });
  }
  for (std::thread& m : makers) m.join();
  std::vector<std::thread> droppers;
  for (int t = 0; t < threads; ++t) {
    droppers.emplace_back([&, t] {
      GreenNode mine = std::move(made[static_cast<std::size_t>((t + 1) % threads)]);
      EXPECT_EQ(text_of(mine), expected[static_cast<std::size_t>((t + 1) % threads)] + "+");
    });
  }
  for (std::thread& d : droppers) d.join();
  EXPECT_EQ(shared.text(), "+");
}

// A batch hands out references it took in advance. Tokens taken across
// several batches must outlive a reset, a move and the batch itself, and
// the unused rest must be given back: an early free shows as a use after
// free, a count left too high as a leak.
TEST(GreenMemory, TokensFromABatchOutliveItAndAreFreedWithTheLastCopy) {
  std::vector<GreenToken> taken;
  {
    GreenTokenBatch batch;
    EXPECT_EQ(batch.take().identity(), nullptr);
    batch.reset(GreenToken::make(token_kind, "first"));
    for (int i = 0; i < 2500; ++i) taken.push_back(batch.take());
    batch.reset(GreenToken::make(token_kind, "second"));
    taken.push_back(batch.take());
    GreenTokenBatch moved(std::move(batch));
    for (int i = 0; i < 10; ++i) taken.push_back(moved.take());
    EXPECT_EQ(batch.take().identity(), nullptr);
    GreenTokenBatch assigned;
    assigned.reset(GreenToken::make(token_kind, "third"));
    taken.push_back(assigned.take());
    assigned = std::move(moved);
    taken.push_back(assigned.take());
  }
  ASSERT_EQ(taken.size(), 2513u);
  EXPECT_EQ(taken.front().text(), "first");
  EXPECT_EQ(taken.front().identity(), taken[2499].identity());
  EXPECT_EQ(taken[2500].text(), "second");
  EXPECT_EQ(taken[2511].text(), "third");
  EXPECT_EQ(taken.back().text(), "second");
  // Drop half the copies on another thread, the rest here.
  std::vector<GreenToken> other(taken.begin(), taken.begin() + 1257);
  taken.erase(taken.begin(), taken.begin() + 1257);
  std::thread dropper([moved_out = std::move(other)]() mutable { moved_out.clear(); });
  dropper.join();
  EXPECT_EQ(taken.front().text(), "first");
  taken.clear();
}

}  // namespace
}  // namespace zarn_tree

namespace zarn_tree {
namespace {

// A thread that makes and drops tree after tree of a few chunks each (an
// editor reparsing a file) takes chunks from the heap for the first tree
// only; each later one reuses what the one before it emptied, so its pages
// are not mapped and faulted in again. Trees made in a fresh thread and
// held past its end stay intact.
TEST(GreenMemory, EmptiedChunksAreReusedByTheNextTree) {
  for (int count : {2'000, 20'000}) {
    SCOPED_TRACE(count);
    std::thread worker([count] {
      std::string expected;
      { GreenNode warm = make_forest(count, expected); }  // fills this thread's spare chunks
      std::uint64_t before = detail::green_chunks_from_heap();
      for (int round = 0; round < 5; ++round) {
        std::string text;
        GreenNode tree = make_forest(count, text);
        EXPECT_EQ(text_of(tree), text);
      }
      // Other tests' threads may take chunks meanwhile, but not a full
      // tree's worth five times over.
      std::uint64_t taken = detail::green_chunks_from_heap() - before;
      EXPECT_LT(taken, 2U) << "chunks taken from the heap by five trees after the first";
    });
    worker.join();
  }
  std::string expected;
  GreenNode kept;
  std::thread maker([&] { kept = make_forest(3'000, expected); });
  maker.join();
  EXPECT_EQ(text_of(kept), expected);
}

}  // namespace
}  // namespace zarn_tree
