/*
 * Turns the reads between files into a dependency graph and runs one task per position of it on a
 * small set of threads. plan_sweep numbers the files by ascending id and links each to the earlier
 * files it reads, add_prerequisite can then append tasks that given positions wait for, and
 * run_sweep_plan works through the plan without changing it. Its threads share a ready queue and
 * wait counts under one mutex.
 */
#include "zarn_db/db/sweep_schedule.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

namespace zarn_db::db {

SweepPlan plan_sweep(const std::map<zarn_vfs::FileId, const std::vector<zarn_vfs::FileId>*>& reads_of,
                     const std::function<std::size_t(zarn_vfs::FileId)>& weight) {
  SweepPlan plan;
  plan.files.reserve(reads_of.size());
  for (const auto& entry : reads_of) plan.files.push_back(entry.first);
  const std::size_t count = plan.files.size();
  plan.dependents.resize(count);
  plan.waits_for.assign(count, 0);
  plan.priority.assign(count, 0);
  std::size_t at = 0;
  for (const auto& [file, reads] : reads_of) {
    // Needs the reads in ascending order. Cutting them at the file itself leaves only links from a
    // lower position to a higher one, so files that read each other cannot form a cycle.
    auto earlier_end = std::lower_bound(reads->begin(), reads->end(), file);
    zarn_vfs::FileId last{};
    bool any = false;
    for (auto read = reads->begin(); read != earlier_end; ++read) {
      // Sorted, but a repeated read waits once.
      if (any && *read == last) continue;
      last = *read;
      any = true;
      auto found = std::lower_bound(plan.files.begin(), plan.files.end(), *read);
      if (found == plan.files.end() || *found != *read) continue;
      plan.dependents[static_cast<std::size_t>(found - plan.files.begin())].push_back(static_cast<std::uint32_t>(at));
      ++plan.waits_for[at];
    }
    ++at;
  }
  // Dependents have larger positions: one pass from the end.
  for (std::size_t i = count; i-- > 0;) {
    std::uint64_t heaviest = 0;
    for (std::uint32_t next : plan.dependents[i]) heaviest = std::max(heaviest, plan.priority[next]);
    // The 1 puts a file strictly above its dependents even at weight 0: a chain with weights 5, 0
    // and 2 gets priorities 10, 4 and 3.
    plan.priority[i] = heaviest + 1 + weight(plan.files[i]);
  }
  return plan;
}

std::size_t add_prerequisite(SweepPlan& plan, const std::vector<std::uint32_t>& before, std::size_t weight) {
  auto at = static_cast<std::uint32_t>(plan.size());
  std::uint64_t heaviest = 0;
  for (std::uint32_t next : before) {
    ++plan.waits_for[next];
    heaviest = std::max(heaviest, plan.priority[next]);
  }
  plan.dependents.push_back(before);
  plan.waits_for.push_back(0);
  plan.priority.push_back(heaviest + 1 + weight);
  return at;
}

void run_sweep_plan(const SweepPlan& plan, unsigned threads, const std::function<void(std::size_t)>& work) {
  const std::size_t count = plan.size();
  if (count == 0) return;
  // Heaviest first; of equal weight the earlier file.
  auto later = [&plan](std::uint32_t a, std::uint32_t b) {
    return plan.priority[a] != plan.priority[b] ? plan.priority[a] < plan.priority[b] : a > b;
  };
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(later)> ready(later);
  std::vector<std::uint32_t> waiting = plan.waits_for;
  for (std::size_t i = 0; i < count; ++i) {
    if (waiting[i] == 0) ready.push(static_cast<std::uint32_t>(i));
  }
  std::mutex mutex;
  std::condition_variable wake;
  std::size_t finished = 0;
  auto drain = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return !ready.empty() || finished == count; });
      if (ready.empty()) return;
      std::uint32_t i = ready.top();
      ready.pop();
      lock.unlock();
      // Runs unlocked so that other threads can take tasks; locking again before the counts drop
      // makes this task's writes visible to its dependents.
      work(i);
      lock.lock();
      ++finished;
      std::size_t released = 0;
      for (std::uint32_t next : plan.dependents[i]) {
        if (--waiting[next] == 0) {
          ready.push(next);
          ++released;
        }
      }
      if (finished == count) {
        // Every idle thread has to see the end, or the joins below would block.
        wake.notify_all();
      } else {
        // Three released positions wake two threads, since this one takes a position itself.
        for (; released > 1; --released) wake.notify_one();
      }
      // The first released file, if any, is this thread's next.
    }
  };
  // The calling thread drains too: 8 threads for 3 positions start 2 more, while 0 threads count
  // as 1 and start none.
  unsigned extra = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(extra);
  for (unsigned t = 0; t < extra; ++t) pool.emplace_back(drain);
  drain();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace zarn_db::db
