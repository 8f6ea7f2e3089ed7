// The threads that format the top-level entries of a large file. They are
// started once and kept: a thread keeps its own document arena, syntax
// cursor cache and heap arena warm from one formatting to the next, where
// threads started per request would begin each time with empty ones (and
// return their memory to the system on exit).
#pragma once

#include <cstddef>
#include <functional>

namespace zarn_fmt {

/// Runs `work` on `count` threads at once, the calling one included, and
/// returns when every run has returned. `work` must not throw. The kept
/// threads serve one request at a time; a request that finds them busy
/// (another formatting on another thread) starts threads of its own. When
/// no thread can be had, and beyond the number of threads kept, fewer runs
/// happen (at least the caller's). The documents built on every thread
/// span the caller's `doc_source()`.
void run_on_workers(std::size_t count, const std::function<void()>& work);

}  // namespace zarn_fmt
