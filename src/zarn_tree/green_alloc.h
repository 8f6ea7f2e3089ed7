// Counters of the memory behind green elements, for tests and benchmarks.
#pragma once

#include <cstdint>

namespace zarn_tree::detail {

/// How many chunks green elements have taken from the heap so far, over all
/// threads (emptied chunks a thread keeps and reuses are not counted again).
std::uint64_t green_chunks_from_heap() noexcept;

}  // namespace zarn_tree::detail
