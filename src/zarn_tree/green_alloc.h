// Counters of the memory behind green elements, for tests and benchmarks.
#pragma once

#include <cstdint>

namespace zarn_tree::detail {

/// How many chunks green elements have taken from the heap so far, over all
/// threads (emptied chunks a thread keeps and reuses are not counted again).
std::uint64_t green_chunks_from_heap() noexcept;

/// How many large arena blocks have been mapped from the system so far, over
/// all threads (blocks a thread kept from a freed tree and reuses are not
/// counted again).
std::uint64_t green_large_blocks_mapped() noexcept;

/// How many green elements have been freed one by one so far, over all
/// threads: loose elements, each at its last release. The elements of an
/// arena are freed with it and never counted here.
std::uint64_t green_elements_freed_singly() noexcept;

/// The bytes of memory the live arenas hold now, over all threads: every
/// block of each, used or not.
std::int64_t green_arena_bytes() noexcept;

/// How many arenas are alive now, over all threads: being built, or holding
/// elements that something still refers to.
std::int64_t green_arenas_live() noexcept;

}  // namespace zarn_tree::detail
