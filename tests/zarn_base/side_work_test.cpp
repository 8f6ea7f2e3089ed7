// Parts run beside the calling thread: by a pool thread, or by the caller
// when no pool thread took the part or it failed there.
#include "zarn_base/side_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zarn_base/machine.h"

namespace zarn_base {
namespace {

/// Waits until `flag` is set, for a few seconds at most.
bool wait_for(const std::atomic<bool>& flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SideWork, PartRunsOnceBesideOrHereAndAgainHereAfterFailingBeside) {
  struct Case {
    const char* what;
    bool beside;
    int failures;  // runs that throw before one succeeds
    int runs;      // runs expected by the end of `join`
    bool ran_beside;
    bool join_throws;
  };
  for (const Case& c : {Case{"here", false, 0, 1, false, false},
                        Case{"beside", true, 0, 1, true, false},
                        Case{"failing beside", true, 1, 2, true, false},
                        Case{"failing beside and here", true, 2, 2, true, true},
                        Case{"failing here", false, 1, 1, false, true}}) {
    SCOPED_TRACE(c.what);
    // A machine of one thread keeps no pool: every part runs at `join`.
    if (c.beside && machine_threads() < 2) continue;
    const std::thread::id caller = std::this_thread::get_id();
    int runs = 0;
    bool ran_beside = false;
    std::atomic<bool> first_run_over{false};
    std::vector<int> result;
    SidePart part;
    part.start(
        [&] {
          ++runs;
          if (std::this_thread::get_id() != caller) ran_beside = true;
          result.clear();
          const bool fails = runs <= c.failures;
          if (runs == 1) first_run_over = true;
          if (fails) {
            result.push_back(-1);
            throw std::runtime_error("part failed");
          }
          result.push_back(runs);
        },
        c.beside);
    // A part offered to the pool is taken by one of its threads while the
    // caller waits here; else it runs at `join`.
    if (c.beside) {
      ASSERT_TRUE(wait_for(first_run_over));
    }
    if (c.join_throws) {
      EXPECT_THROW(part.join(), std::runtime_error);
    } else {
      part.join();
      EXPECT_EQ(result, std::vector<int>{runs});
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(ran_beside, c.ran_beside);
    // Once joined, the part is not run again.
    part.join();
    EXPECT_EQ(runs, c.runs);
  }
}

// Many parts at once, more than the pool has threads: each runs once, by a
// pool thread or by its caller, and every caller sees its part's writes.
TEST(SideWork, EveryPartRunsOnceWhoeverTakesIt) {
  for (int round = 0; round < 50; ++round) {
    std::vector<int> counts(8, 0);
    std::vector<std::vector<int>> written(8);
    {
      std::vector<SidePart> parts(8);
      for (std::size_t p = 0; p < parts.size(); ++p) {
        parts[p].start(
            [&, p] {
              ++counts[p];
              written[p].assign(1000, static_cast<int>(p));
            },
            true);
      }
      for (SidePart& part : parts) part.join();
    }
    for (std::size_t p = 0; p < counts.size(); ++p) {
      ASSERT_EQ(counts[p], 1) << "part " << p;
      ASSERT_EQ(written[p], std::vector<int>(1000, static_cast<int>(p)));
    }
  }
}

// A caller that unwinds before `join` waits for a part a pool thread runs,
// and keeps a part nobody took from starting: nothing runs on after the
// part is gone.
TEST(SideWork, PartIsSettledWhenTheCallerUnwinds) {
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "running beside" : "not taken");
    if (beside && machine_threads() < 2) continue;
    std::atomic<int> stage{0};
    std::atomic<bool> started{false};
    std::vector<int> written;
    try {
      SidePart part;
      part.start(
          [&] {
            stage = 1;
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written.assign(1000, 1);
            stage = 2;
          },
          beside);
      if (beside) {
        ASSERT_TRUE(wait_for(started));
      }
      throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(stage.load(), beside ? 2 : 0);
    EXPECT_EQ(written.size(), beside ? 1000u : 0u);
  }
}

}  // namespace
}  // namespace zarn_base
