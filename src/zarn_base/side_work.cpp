#include "zarn_base/side_work.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zarn_base/machine.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace zarn_base {

namespace {

/// A few threads kept for the process (up to three, and with the caller
/// no more than the machine's threads), started on the first part offered
/// and stopped at exit. They wait on a queue of parts; a part its caller
/// took back in the meantime is passed over.
class SidePool {
 public:
  static SidePool& instance() {
    static SidePool pool;
    return pool;
  }

  /// Queues the task, starting the threads on first use; throws when no
  /// thread can be started, leaving the task to its caller, and does
  /// nothing on a machine of one thread.
  void offer(std::shared_ptr<SidePart::Task> task) {
    if (threads_ == 0) return;
    std::lock_guard lock(mutex_);
    if (workers_.size() < threads_) {
      workers_.reserve(threads_);
      while (workers_.size() < threads_) workers_.emplace_back([this] { serve(); });
    }
    queue_.push_back(std::move(task));
    ready_.notify_one();
  }

  ~SidePool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

 private:
  SidePool() = default;

  void serve() {
    for (;;) {
      std::shared_ptr<SidePart::Task> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task->run_beside();
    }
  }

  const std::size_t threads_ = std::min<std::size_t>(3, machine_threads() - 1);
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<SidePart::Task>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace

void SidePart::Task::run_beside() noexcept {
  int expected = pending;
  if (!state.compare_exchange_strong(expected, running, std::memory_order_acquire)) return;
  int outcome = done;
  try {
    part();
  } catch (...) {
    outcome = failed;
  }
  state.store(outcome, std::memory_order_release);
  state.notify_all();
}

void SidePart::start(std::function<void()> part, bool beside) {
  settle();
  task_.reset();
  auto task = std::make_shared<Task>();
  task->part = std::move(part);
  task_ = task;
  if (!beside) return;
  try {
    SidePool::instance().offer(std::move(task));
  } catch (...) {
    // No thread to be had: `join` runs the part.
  }
}

void SidePart::join() {
  if (!task_) return;
  const std::shared_ptr<Task> task = std::move(task_);
  int state = Task::pending;
  if (task->state.compare_exchange_strong(state, Task::running, std::memory_order_acquire)) {
    // No pool thread came round to it: run here.
    task->part();
    task->state.store(Task::done, std::memory_order_relaxed);
    return;
  }
  while (state == Task::running) {
    task->state.wait(Task::running, std::memory_order_acquire);
    state = task->state.load(std::memory_order_acquire);
  }
  if (state == Task::failed) task->part();
}

void SidePart::settle() noexcept {
  if (!task_) return;
  int state = Task::pending;
  if (!task_->state.compare_exchange_strong(state, Task::dropped, std::memory_order_acquire)) {
    while (state == Task::running) {
      task_->state.wait(Task::running, std::memory_order_acquire);
      state = task_->state.load(std::memory_order_acquire);
    }
  }
  task_.reset();
}

unsigned usable_cores() noexcept {
#if defined(__linux__)
  // A process pinned to fewer cores than the machine has gains nothing
  // from more threads than it may run at once.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return machine_threads();
}

}  // namespace zarn_base
