// A part of a build run on a thread of its own while the calling thread
// goes on with the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <utility>

namespace zarn_db::infer {

/// Runs one part of a build beside the calling thread. The part writes
/// only what nothing else reads or writes until `join`, and leaves the
/// same result when run again from the start: should the thread fail to
/// start, or the part throw there (allocation failure among others),
/// `join` runs it again on the calling thread, where a failure reaches the
/// caller as any other. The thread never outlives the object: declare it
/// after what the part writes, so that it is joined first when the caller
/// unwinds.
class SidePart {
 public:
  SidePart() = default;
  SidePart(const SidePart&) = delete;
  SidePart& operator=(const SidePart&) = delete;
  ~SidePart() {
    if (thread_.joinable()) thread_.join();
  }

  /// Takes `part`, and starts it on a thread when `beside` (else `join`
  /// runs it).
  void start(std::function<void()> part, bool beside) {
    if (thread_.joinable()) thread_.join();
    part_ = std::move(part);
    done_ = false;
    if (!beside) return;
    try {
      thread_ = std::thread([this] {
        try {
          part_();
          done_ = true;
        } catch (...) {
          // Left for `join` to run again.
        }
      });
    } catch (...) {
      // No thread to be had: `join` runs the part.
    }
  }

  /// Waits for the part, running it here when it was not done beside; the
  /// part is run here once at most, and not again after a `join`.
  void join() {
    if (thread_.joinable()) thread_.join();
    std::function<void()> part = std::move(part_);
    part_ = nullptr;
    const bool done = done_;
    done_ = true;
    if (!done && part) part();
  }

 private:
  std::function<void()> part_;
  std::thread thread_;
  // Written by the thread, read after it is joined.
  bool done_ = false;
};

/// The cores this process may run on (its affinity where the system tells
/// it, else the machine's threads), at least 1.
unsigned usable_cores() noexcept;

}  // namespace zarn_db::infer
