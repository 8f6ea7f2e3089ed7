// The schedule of a step's items against a plain model of it: items run in
// id order, an item woken while its step runs joins that run when its id is
// still ahead and waits for the next run otherwise, an item that changed
// something runs again in the next run, and one that changed nothing sleeps
// until an entry it read changes. Tables of every size around the word
// boundaries of the schedule's bits, with changes made by the items while
// they run and between runs. Items that read other entries from run to run
// (slots and symbols, and an item's own slot) are woken by what they read
// last, not by what they read before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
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

using Writes = std::vector<std::vector<std::vector<std::uint32_t>>>;

/// The schedule as written, over the entries each item changes by run
/// (`writes`, by run and then by item) and those changed before each run
/// (`between`): the items due in a set, taken lowest first.
/// `sleepers(entry)` lists the items that sleep on an entry (the driver
/// skips those awake), and `sleep(run, item)` is told of each item that
/// changed nothing and goes to sleep.
template <typename Sleepers, typename Sleep>
std::vector<std::vector<std::uint32_t>> plain_schedule(
    std::uint32_t items, const Writes& writes, const std::vector<std::vector<std::uint32_t>>& between,
    Sleepers sleepers, Sleep sleep) {
  std::vector<bool> sleeping(items, false);
  std::set<std::uint32_t> next;
  for (std::uint32_t i = 0; i < items; ++i) next.insert(i);
  auto wake = [&](std::uint32_t entry, std::set<std::uint32_t>& due, std::int64_t cursor) {
    for (const std::uint32_t j : sleepers(entry)) {
      if (!sleeping[j]) continue;
      sleeping[j] = false;
      (static_cast<std::int64_t>(j) > cursor ? due : next).insert(j);
    }
  };
  std::vector<std::vector<std::uint32_t>> runs;
  for (std::size_t run = 0; run < writes.size(); ++run) {
    // Between runs every woken item waits for the next run.
    for (const std::uint32_t entry : between[run]) wake(entry, next, INT64_MAX);
    std::set<std::uint32_t> due;
    due.swap(next);
    std::vector<std::uint32_t> ran;
    while (!due.empty()) {
      const std::uint32_t item = *due.begin();
      due.erase(due.begin());
      ran.push_back(item);
      const auto& changed = writes[run][item];
      for (const std::uint32_t entry : changed) wake(entry, due, item);
      if (changed.empty()) {
        sleeping[item] = true;
        sleep(run, item);
      } else {
        next.insert(item);
      }
    }
    runs.push_back(ran);
  }
  return runs;
}

/// The plain schedule of items that always read the same symbols.
std::vector<std::vector<std::uint32_t>> plain_runs(const Plan& plan) {
  const auto items = static_cast<std::uint32_t>(plan.reads.size());
  std::vector<std::vector<std::uint32_t>> readers(plan.symbols);
  for (std::uint32_t j = 0; j < items; ++j) {
    for (const std::uint32_t symbol : plan.reads[j]) readers[symbol].push_back(j);
  }
  return plain_schedule(
      items, plan.writes, plan.between,
      [&](std::uint32_t symbol) -> const std::vector<std::uint32_t>& { return readers[symbol]; },
      [](std::size_t, std::uint32_t) {});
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

/// Items whose reads change from run to run. Entry e is slot e / 2 when e is
/// even and symbol e / 2 when odd; an item may also watch its own slot.
struct ShiftingPlan {
  std::uint32_t entries = 0;
  /// Per item: its own slot, `WorkingState::no_item` without.
  std::vector<std::uint32_t> own;
  /// By run, then by item: the entries it reads (sorted, distinct).
  std::vector<std::vector<std::vector<std::uint32_t>>> reads;
  std::vector<std::vector<std::vector<std::uint32_t>>> writes;
  std::vector<std::vector<std::uint32_t>> between;
};

/// The plain schedule of items that sleep on what they read in their latest
/// run (and their own slot), kept as a list and searched on every change.
std::vector<std::vector<std::uint32_t>> plain_shifting_runs(const ShiftingPlan& plan) {
  const auto items = static_cast<std::uint32_t>(plan.own.size());
  std::vector<std::vector<std::uint32_t>> sleeps_on(items);
  auto sleepers = [&](std::uint32_t entry) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t j = 0; j < items; ++j) {
      if (std::find(sleeps_on[j].begin(), sleeps_on[j].end(), entry) != sleeps_on[j].end()) {
        out.push_back(j);
      }
    }
    return out;
  };
  auto sleep = [&](std::size_t run, std::uint32_t item) {
    sleeps_on[item] = plan.reads[run][item];
    if (plan.own[item] != WorkingState::no_item) sleeps_on[item].push_back(2 * plan.own[item]);
  };
  return plain_schedule(items, plan.writes, plan.between, sleepers, sleep);
}

/// The working state's schedule over the same plan. With `reads_kept` the
/// caller keeps each item's reads and tells the schedule when they changed,
/// as the expression step does. With `sized_slots` the result has every
/// slot from the start (the slots' tables are sized once); without, the
/// tables grow as slots are watched. With `recorded` (and without
/// `reads_kept`) an item without its own slot notes its reads while it runs
/// (out of order, a single one twice) and goes to sleep as `run_units` puts
/// it there: on the recording, armed again straight from it when it holds
/// what the item's watches are on.
std::vector<std::vector<std::uint32_t>> state_shifting_runs(const ShiftingPlan& plan,
                                                            bool reads_kept, bool sized_slots,
                                                            bool recorded = false) {
  FileTypeInference out;
  if (sized_slots) out.expr_types = zarn_hir::TypeSlotAssignments(plan.entries / 2 + 1);
  WorkingState state(out);
  state.begin_round();
  std::vector<std::uint32_t> flips(plan.entries, 0);
  auto change = [&](std::uint32_t entry) {
    const TypeRef type = (flips[entry]++ % 2) != 0 ? TypeRef::String : TypeRef::Int;
    if (entry % 2 == 0) {
      const std::uint32_t slot = entry / 2;
      EXPECT_TRUE(state.replace_slot(slot, state.result().expr_types.get(slot), TypeRef(type)));
    } else {
      EXPECT_TRUE(state.replace_symbol(SymbolId(entry / 2), type));
    }
  };
  auto key = [](std::uint32_t entry) {
    return entry % 2 == 0 ? WorkingState::slot_read(entry / 2)
                          : WorkingState::symbol_read(SymbolId(entry / 2));
  };
  const auto items = static_cast<std::uint32_t>(plan.own.size());
  std::vector<WorkingState::ReadSet> slept(items);
  std::vector<bool> has_slept(items, false);
  std::vector<std::vector<std::uint32_t>> runs;
  for (std::size_t run = 0; run < plan.writes.size(); ++run) {
    for (const std::uint32_t entry : plan.between[run]) change(entry);
    std::vector<std::uint32_t> ran;
    state.begin_step(WorkingState::Step::Mutations, items, reads_kept);
    for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
      ran.push_back(i);
      const auto& writes = plan.writes[run][i];
      for (const std::uint32_t entry : writes) change(entry);
      if (!writes.empty()) {
        state.requeue_item();
        continue;
      }
      WorkingState::ReadSet reads;
      for (const std::uint32_t entry : plan.reads[run][i]) reads.push_back(key(entry));
      std::sort(reads.begin(), reads.end());
      if (recorded && !reads_kept && plan.own[i] == WorkingState::no_item) {
        const std::size_t mark = state.begin_reads();
        for (auto read = reads.rbegin(); read != reads.rend(); ++read) state.note_read(*read);
        if (reads.size() == 1) state.note_read(reads.front());
        if (!state.sleep_again_on_recorded(mark)) {
          WorkingState::ReadSet ended;
          EXPECT_TRUE(state.end_reads(mark, ended));
          EXPECT_EQ(ended, reads);
          state.sleep_item(ended);
        }
        continue;
      }
      if (reads_kept && has_slept[i] && reads != slept[i]) state.forget_watched();
      slept[i] = std::move(reads);
      has_slept[i] = true;
      state.sleep_item(slept[i], plan.own[i]);
    }
    state.end_step();
    runs.push_back(ran);
  }
  return runs;
}

TEST(InferSchedule, WakesItemsByWhatTheyReadLast) {
  zarn_test_support::Xorshift rng{9091};
  auto below = [&rng](std::size_t bound) { return static_cast<std::uint32_t>(rng.below(bound)); };
  for (const std::uint32_t items : {1u, 2u, 63u, 64u, 65u, 130u, 700u}) {
    for (int trial = 0; trial < (items > 100 ? 4 : 10); ++trial) {
      ShiftingPlan plan;
      plan.entries = 2 + below(3 * items);
      plan.own.resize(items, WorkingState::no_item);
      for (auto& own : plan.own) {
        if (below(3) == 0) own = below(plan.entries / 2 + 1);
      }
      const std::size_t runs = 10;
      plan.reads.assign(runs, std::vector<std::vector<std::uint32_t>>(items));
      plan.writes.assign(runs, std::vector<std::vector<std::uint32_t>>(items));
      plan.between.assign(runs, {});
      for (std::size_t run = 0; run < runs; ++run) {
        for (std::uint32_t i = 0; i < items; ++i) {
          // Often the same entries as in the run before (the watches stay),
          // otherwise others (a new generation of them, the old ones stale).
          auto& reads = plan.reads[run][i];
          if (run > 0 && below(3) == 0) {
            reads = plan.reads[run - 1][i];
            continue;
          }
          for (std::uint32_t k = below(5); k > 0; --k) reads.push_back(below(plan.entries));
          std::sort(reads.begin(), reads.end());
          reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
        }
        const std::uint32_t odds = run + 2 < runs ? std::uint32_t{2} << (run / 2) : 0;
        for (auto& writes : plan.writes[run]) {
          if (odds != 0 && below(odds) == 0) writes.push_back(below(plan.entries));
        }
        if (run > 0) {
          for (std::uint32_t k = below(6); k > 0; --k) {
            plan.between[run].push_back(below(plan.entries));
          }
        }
      }
      const auto expected = plain_shifting_runs(plan);
      for (const bool reads_kept : {false, true}) {
        for (const bool sized_slots : {false, true}) {
          SCOPED_TRACE(std::to_string(items) + " items, trial " + std::to_string(trial) +
                       (reads_kept ? ", reads kept by the caller" : "") +
                       (sized_slots ? ", slots sized" : ""));
          EXPECT_EQ(state_shifting_runs(plan, reads_kept, sized_slots), expected);
        }
      }
      SCOPED_TRACE(std::to_string(items) + " items, trial " + std::to_string(trial) +
                   ", reads recorded");
      EXPECT_EQ(state_shifting_runs(plan, false, true, true), expected);
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
