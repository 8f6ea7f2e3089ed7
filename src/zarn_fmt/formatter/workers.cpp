#include "zarn_fmt/formatter/workers.h"

#include "zarn_fmt/formatter/layout/doc.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace zarn_fmt {

namespace {

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  /// Takes the pool for one request; false when another request holds it.
  bool try_acquire() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }
  void release() { busy_.store(false, std::memory_order_release); }

  /// Runs `work` on up to `extra` kept threads and on the caller (the pool
  /// must be held).
  void run(std::size_t extra, const std::function<void()>& work) {
    grow(std::min(extra, max_kept));
    std::size_t helpers = std::min(extra, threads_.size());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &work;
      wanted_ = helpers;
      taken_ = 0;
      running_ = helpers;
      ++generation_;
    }
    if (helpers > 0) wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
  }

 private:
  void grow(std::size_t count) {
    while (threads_.size() < count) {
      try {
        threads_.emplace_back([this] { loop(); });
      } catch (const std::system_error&) {
        return;  // no more threads to be had: fewer helpers
      }
    }
  }

  void loop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && taken_ < wanted_); });
      if (stopping_) return;
      seen = generation_;
      ++taken_;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  // More helpers than this are not kept (a request for more gets these).
  static constexpr std::size_t max_kept = 15;

  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const std::function<void()>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t wanted_ = 0;
  std::size_t taken_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

WorkerPool& pool() {
  static WorkerPool p;
  return p;
}

/// Threads started for this request alone.
void run_on_own_threads(std::size_t extra, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  threads.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others do the work
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace

void run_on_workers(std::size_t count, const std::function<void()>& caller_work) {
  if (count <= 1) {
    caller_work();
    return;
  }
  // Every thread's documents span the caller's source.
  const std::string_view source = doc_source();
  const std::function<void()> work = [&caller_work, source] {
    DocSourceScope spans(source);
    caller_work();
  };
  WorkerPool& p = pool();
  if (!p.try_acquire()) {
    run_on_own_threads(count - 1, work);
    return;
  }
  p.run(count - 1, work);
  p.release();
}

}  // namespace zarn_fmt
