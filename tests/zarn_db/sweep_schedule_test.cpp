// The parallel re-inference order: which earlier files each file waits for,
// and that on any number of threads every file (and every task added before
// files) runs once, after every earlier file of the sweep it reads and every
// task it waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <vector>

#include "zarn_db/db/sweep_schedule.h"

namespace zarn_db::db {
namespace {

using zarn_vfs::FileId;

using Reads = std::map<FileId, std::vector<FileId>>;

std::map<FileId, const std::vector<FileId>*> view(const Reads& reads) {
  std::map<FileId, const std::vector<FileId>*> out;
  for (const auto& [file, list] : reads) out[file] = &list;
  return out;
}

FileId f(std::uint32_t value) { return FileId(value); }

TEST(SweepSchedule, WaitsOnlyForEarlierFilesOfTheSweep) {
  // 2 reads itself, a later file, a file outside the sweep and 1 twice;
  // 5 reads 2 and 1; 9 reads nothing.
  Reads reads{{f(1), {}},
              {f(2), {f(0), f(1), f(1), f(2), f(5)}},
              {f(5), {f(1), f(2), f(3)}},
              {f(9), {}}};
  SweepPlan plan = plan_sweep(view(reads), [](FileId) { return std::size_t{0}; });
  EXPECT_EQ(plan.files, (std::vector<FileId>{f(1), f(2), f(5), f(9)}));
  EXPECT_EQ(plan.waits_for, (std::vector<std::uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(plan.dependents, (std::vector<std::vector<std::uint32_t>>{{1, 2}, {2}, {}, {}}));
  // The chain 1 -> 2 -> 5 is the longest.
  EXPECT_EQ(plan.priority, (std::vector<std::uint64_t>{3, 2, 1, 1}));
}

TEST(SweepSchedule, PrerequisitesRunFirstAndRaiseNoPriorityOfTheirFiles) {
  Reads reads{{f(1), {}}, {f(2), {f(1)}}, {f(3), {}}};
  SweepPlan plan = plan_sweep(view(reads), [](FileId) { return std::size_t{0}; });
  EXPECT_EQ(add_prerequisite(plan, {0, 2}, 5), 3u);
  EXPECT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan.waits_for, (std::vector<std::uint32_t>{1, 1, 1, 0}));
  EXPECT_EQ(plan.dependents[3], (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(plan.priority, (std::vector<std::uint64_t>{2, 1, 1, 8}));
}

TEST(SweepSchedule, EveryFileRunsOnceAfterTheEarlierFilesItReads) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    Reads reads;
    std::uint32_t count = 1 + rng() % 200;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Sparse ids, reads of earlier, later and absent files.
      FileId file = f(3 * i + rng() % 3);
      std::vector<FileId> list;
      for (std::uint32_t k = rng() % 6; k > 0; --k) list.push_back(f(rng() % (3 * count + 3)));
      std::sort(list.begin(), list.end());
      reads[file] = std::move(list);
    }
    SweepPlan plan = plan_sweep(view(reads), [&](FileId file) { return std::size_t{file.value % 7}; });
    // Tasks that random files wait for.
    std::vector<std::vector<std::uint32_t>> before(rng() % 20);
    for (auto& files : before) {
      for (std::uint32_t k = 0; k < plan.files.size(); ++k) {
        if (rng() % 8 == 0) files.push_back(k);
      }
      (void)add_prerequisite(plan, files, rng() % 50);
    }
    for (unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", threads " << threads);
      std::atomic<std::uint32_t> clock{0};
      std::vector<std::uint32_t> started(plan.size(), 0);
      std::vector<std::uint32_t> ended(plan.size(), 0);
      std::vector<std::atomic<int>> runs(plan.size());
      run_sweep_plan(plan, threads, [&](std::size_t i) {
        started[i] = ++clock;
        ++runs[i];
        ended[i] = ++clock;
      });
      for (std::size_t k = 0; k < before.size(); ++k) {
        std::size_t task = plan.files.size() + k;
        ASSERT_EQ(runs[task].load(), 1) << "task " << k;
        for (std::uint32_t file : before[k]) EXPECT_LT(ended[task], started[file]) << "task " << k;
      }
      for (std::size_t i = 0; i < plan.files.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << plan.files[i].value;
        for (FileId read : reads.at(plan.files[i])) {
          if (read >= plan.files[i]) continue;
          auto at = std::lower_bound(plan.files.begin(), plan.files.end(), read);
          if (at == plan.files.end() || *at != read) continue;
          EXPECT_LT(ended[static_cast<std::size_t>(at - plan.files.begin())], started[i])
              << plan.files[i].value << " ran before " << read.value;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarn_db::db
