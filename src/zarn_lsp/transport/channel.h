// A rendezvous channel between the connection's I/O threads and the main
// thread: a send returns only once a receiver has completed the item (or the
// channel closed), so nothing is buffered behind the peer's back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zarn_lsp::transport {

template <typename T>
class Channel {
 public:
  /// Blocks until a receiver has taken the item and called `complete`.
  /// False when the channel closed first (the item may be lost).
  bool send(T item) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(item));
    std::uint64_t seq = ++pushed_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return completed_ >= seq || closed_; });
    return completed_ >= seq;
  }

  /// The next item, or none once the channel is closed and drained. Each
  /// taken item must be acknowledged with `complete`, in order.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || closed_; });
    return pop_locked();
  }

  enum class Wait { Item, TimedOut, Closed };

  /// As `receive`, giving up at `deadline`.
  std::pair<Wait, std::optional<T>> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_; })) {
      return {Wait::TimedOut, std::nullopt};
    }
    auto item = pop_locked();
    return {item ? Wait::Item : Wait::Closed, std::move(item)};
  }

  /// Acknowledges the oldest taken item, releasing its sender.
  void complete() {
    std::lock_guard lock(mutex_);
    ++completed_;
    changed_.notify_all();
  }

  /// No further sends; queued items can still be received.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  /// Closes and drops what is queued: the receiving side has gone.
  void close_and_discard() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    changed_.notify_all();
  }

 private:
  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  std::uint64_t pushed_ = 0;
  std::uint64_t completed_ = 0;
  bool closed_ = false;
};

}  // namespace zarn_lsp::transport
