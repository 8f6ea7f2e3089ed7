// Sources that nest or repeat one construct k times, and a check that a
// phase's output grows at most linearly with k: every count for 2k levels is
// at most twice the count for k plus a small constant. Each layer measures
// its own counts (model tables, inference rounds, output size) over the same
// table of patterns.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_test_support {

/// One growth pattern: `open` repeated k times, then `inner`, then (in the
/// closed form) `close` repeated k times.
struct GrowthPattern {
  std::string_view name;
  std::string_view open;
  std::string_view inner;
  std::string_view close;
};

/// Every construct that nests or chains, in unclosed-friendly spellings,
/// including the shapes whose condition or iterable is itself a block.
std::span<const GrowthPattern> growth_patterns();

/// The source of `pattern` at `k` levels, closed or left unclosed.
std::string growth_source(const GrowthPattern& pattern, std::size_t k, bool closed);

/// Named counts of one phase run over one source.
using GrowthCounts = std::vector<std::pair<std::string, std::size_t>>;

/// For every pattern, closed and unclosed, measures `counts` at k and 2k
/// levels and adds a test failure naming the pattern, form and count when a
/// count more than doubles (plus `slack`). Returns false when any failed.
bool expect_linear_growth(const std::function<GrowthCounts(const std::string&)>& counts,
                          std::size_t k, std::size_t slack = 16);

}  // namespace zarn_test_support
