// The recursion budget shared by item and expression lowering and the
// fall-through test (see `max_lowering_depth` in ctx.h).
#pragma once

#include <cstdint>

#include "zarn_hir/lowering/ctx.h"

namespace zarn_hir::lowering {

/// Counts one level of recursion for as long as it lives; `ok()` is false
/// once the budget is spent, and the caller then does the least it safely
/// can instead of descending.
class DepthGuard {
 public:
  explicit DepthGuard(std::uint32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  bool ok() const { return depth_ <= max_lowering_depth; }

 private:
  std::uint32_t& depth_;
};

}  // namespace zarn_hir::lowering
