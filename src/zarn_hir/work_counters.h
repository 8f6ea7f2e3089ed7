// Work counters for the growth tests: running totals of the work of phases
// whose outputs alone would not show super-linear cost. Counted over all
// threads since the process started; tests compare differences.
#pragma once

#include <cstdint>

namespace zarn_hir {

/// The scope and body entries read by every table of enclosing functions
/// (container paths, stable keys) built so far.
std::uint64_t containers_table_work();

}  // namespace zarn_hir
