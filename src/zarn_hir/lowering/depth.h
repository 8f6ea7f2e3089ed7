// The recursion budget shared by item and expression lowering and the
// fall-through test (see `max_lowering_depth` in ctx.h). The two recurse
// into each other, so they count against one budget per thread.
#pragma once

#include <cstdint>

#include "zarn_hir/lowering/ctx.h"

namespace zarn_hir::lowering {

namespace detail {
/// Levels of lowering and fall-through recursion in progress on this thread.
inline thread_local std::uint32_t recursion_depth = 0;
}  // namespace detail

/// Counts one level of recursion for as long as it lives; `ok()` is false
/// once the budget is spent, and the caller then does the least it safely
/// can instead of descending.
class DepthGuard {
 public:
  DepthGuard() { ++detail::recursion_depth; }
  ~DepthGuard() { --detail::recursion_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  bool ok() const { return detail::recursion_depth <= max_lowering_depth; }
};

}  // namespace zarn_hir::lowering
