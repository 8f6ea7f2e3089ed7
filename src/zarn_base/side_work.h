// Parts of a piece of work handed to a few threads kept for the process,
// while the calling thread goes on with the rest.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace zarn_base {

/// One part of a piece of work, run beside the calling thread by a thread
/// of the process's side pool when one is free, else by the caller at
/// `join`. The part writes only what nothing else reads or writes until
/// `join`. It runs once: by a pool thread that takes it before the caller
/// comes to `join`, or by the caller, who never waits for a pool thread to
/// come round. Should the part throw on a pool thread (allocation failure
/// among others), `join` runs it again on the calling thread, where a
/// failure reaches the caller as any other: the part must then leave the
/// same result when run again from the start. The part never runs past
/// the object: declare it after what the part writes, so that an
/// unwinding caller waits for it (or keeps it from starting) first.
class SidePart {
 public:
  SidePart() = default;
  SidePart(const SidePart&) = delete;
  SidePart& operator=(const SidePart&) = delete;
  ~SidePart() { settle(); }

  /// Takes `part`, offering it to the pool when `beside` (else `join`
  /// runs it).
  void start(std::function<void()> part, bool beside);

  /// Waits for the part when a pool thread runs it, and runs it here when
  /// none took it or it failed there; after a `join` it is not run again.
  void join();

  /// The state of a part, shared with the pool's queue.
  struct Task {
    enum : int { pending, running, done, failed, dropped };
    std::function<void()> part;
    std::atomic<int> state{pending};
    /// Runs the part if it is still pending: what a pool thread does.
    void run_beside() noexcept;
  };

 private:
  // Keeps the part from starting, or waits while a pool thread runs it.
  void settle() noexcept;

  std::shared_ptr<Task> task_;
};

/// The cores this process may run on (its affinity where the system tells
/// it, else the machine's threads), at least 1.
unsigned usable_cores() noexcept;

}  // namespace zarn_base
