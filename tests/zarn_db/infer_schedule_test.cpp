// The schedule of a step's items against a plain model of it: items run in
// id order, an item woken while its step runs joins that run when its id is
// still ahead and waits for the next run otherwise, an item that changed
// something runs again in the next run, and one that changed nothing sleeps
// until an entry it read changes. Tables of every size around the word
// boundaries of the schedule's bits, with changes made by the items while
// they run and between runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

/// What each item reads and, in each run, which symbols it changes while
/// it runs (none from some run on, so that the items settle).
struct Plan {
  std::uint32_t symbols = 0;
  std::vector<std::vector<std::uint32_t>> reads;
  /// By run, then by item.
  std::vector<std::vector<std::vector<std::uint32_t>>> writes;
  /// By run: the symbols changed before it.
  std::vector<std::vector<std::uint32_t>> between;
};

/// The schedule as written: the items due in a set, taken lowest first.
std::vector<std::vector<std::uint32_t>> plain_runs(const Plan& plan) {
  const auto items = static_cast<std::uint32_t>(plan.reads.size());
  std::vector<bool> sleeping(items, false);
  std::vector<std::vector<std::uint32_t>> readers(plan.symbols);
  for (std::uint32_t j = 0; j < items; ++j) {
    for (const std::uint32_t symbol : plan.reads[j]) readers[symbol].push_back(j);
  }
  std::set<std::uint32_t> next;
  for (std::uint32_t i = 0; i < items; ++i) next.insert(i);
  std::vector<std::vector<std::uint32_t>> runs;
  auto wake = [&](std::uint32_t symbol, std::set<std::uint32_t>& due, std::int64_t cursor) {
    for (const std::uint32_t j : readers[symbol]) {
      if (!sleeping[j]) continue;
      sleeping[j] = false;
      (static_cast<std::int64_t>(j) > cursor ? due : next).insert(j);
    }
  };
  for (std::size_t run = 0; run < plan.writes.size(); ++run) {
    // Between runs every woken item waits for the next run.
    for (const std::uint32_t symbol : plan.between[run]) wake(symbol, next, INT64_MAX);
    std::set<std::uint32_t> due;
    due.swap(next);
    std::vector<std::uint32_t> ran;
    while (!due.empty()) {
      const std::uint32_t item = *due.begin();
      due.erase(due.begin());
      ran.push_back(item);
      const auto& writes = plan.writes[run][item];
      for (const std::uint32_t symbol : writes) wake(symbol, due, item);
      if (writes.empty()) {
        sleeping[item] = true;
      } else {
        next.insert(item);
      }
    }
    runs.push_back(ran);
  }
  return runs;
}

/// The working state's schedule over the same plan, as `run_units` drives
/// it (the reads kept by the schedule or by the caller).
std::vector<std::vector<std::uint32_t>> state_runs(const Plan& plan, bool reads_kept) {
  FileTypeInference out;
  WorkingState state(out);
  state.begin_round();
  std::vector<std::uint32_t> flips(plan.symbols, 0);
  auto change = [&](std::uint32_t symbol) {
    const bool odd = (flips[symbol]++ % 2) != 0;
    EXPECT_TRUE(state.replace_symbol(SymbolId(symbol), odd ? TypeRef::String : TypeRef::Int));
  };
  const auto items = static_cast<std::uint32_t>(plan.reads.size());
  std::vector<WorkingState::ReadSet> reads(items);
  for (std::uint32_t i = 0; i < items; ++i) {
    for (const std::uint32_t symbol : plan.reads[i]) {
      reads[i].push_back(WorkingState::symbol_read(SymbolId(symbol)));
    }
    std::sort(reads[i].begin(), reads[i].end());
  }
  std::vector<std::vector<std::uint32_t>> runs;
  for (std::size_t run = 0; run < plan.writes.size(); ++run) {
    for (const std::uint32_t symbol : plan.between[run]) change(symbol);
    std::vector<std::uint32_t> ran;
    state.begin_step(WorkingState::Step::Writes, items, reads_kept);
    for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
      ran.push_back(i);
      const auto& writes = plan.writes[run][i];
      for (const std::uint32_t symbol : writes) change(symbol);
      if (writes.empty()) {
        state.sleep_item(reads[i]);
      } else {
        state.requeue_item();
      }
    }
    state.end_step();
    runs.push_back(ran);
  }
  return runs;
}

TEST(InferSchedule, RunsTheItemsOfThePlainScheduleInItsOrder) {
  zarn_test_support::Xorshift rng{4242};
  auto below = [&rng](std::size_t bound) { return static_cast<std::uint32_t>(rng.below(bound)); };
  // Sizes around the words of 64 items and the marks of 64 words.
  for (const std::uint32_t items :
       {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 1000u, 4095u, 4096u, 4097u, 9000u}) {
    for (int trial = 0; trial < (items > 1000 ? 3 : 12); ++trial) {
      Plan plan;
      plan.symbols = 1 + below(2 * items);
      plan.reads.resize(items);
      for (auto& reads : plan.reads) {
        const std::uint32_t count = below(4);
        for (std::uint32_t k = 0; k < count; ++k) reads.push_back(below(plan.symbols));
        std::sort(reads.begin(), reads.end());
        reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
      }
      const std::size_t runs = 8;
      plan.writes.assign(runs, std::vector<std::vector<std::uint32_t>>(items));
      plan.between.assign(runs, {});
      for (std::size_t run = 0; run < runs; ++run) {
        // Half as many writes run by run, none in the last two runs (which
        // take only a few items of the table).
        const std::uint32_t odds = run + 2 < runs ? std::uint32_t{2} << run : 0;
        for (auto& writes : plan.writes[run]) {
          if (odds != 0 && below(odds) == 0) writes.push_back(below(plan.symbols));
        }
        if (run > 0) {
          for (std::uint32_t k = below(4); k > 0; --k) {
            plan.between[run].push_back(below(plan.symbols));
          }
        }
      }
      const auto expected = plain_runs(plan);
      for (const bool reads_kept : {false, true}) {
        SCOPED_TRACE(std::to_string(items) + " items, trial " + std::to_string(trial) +
                     (reads_kept ? ", reads kept by the caller" : ""));
        EXPECT_EQ(state_runs(plan, reads_kept), expected);
      }
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
