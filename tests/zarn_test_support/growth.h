// Sources that nest or repeat one construct k times, and checks that a
// phase's output grows at most linearly with k. The nesting table is checked
// at k and 2k levels (every count for 2k at most twice the count for k plus
// a small constant); the table of long flat files (many functions calling
// one, many `global::` uses, many imports with qualified uses, a long method
// chain, many fields of one object, many uses of one overloaded name, mutual
// recursion) at k and 4k (every count for 4k at most 4.6 times the count
// for k plus a constant: the numbers in the repeated lines gain digits). Each layer measures its own counts (tokens, model
// tables, inference rounds, diagnostics, output sizes) over both tables.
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

/// For every flat shape of the corpus (`zarn_bench::flat_shapes`), measures
/// `counts` of its main file at k and 4k repeats and adds a test failure
/// naming the shape, the count and the ratio when a count grows more than
/// 4.6 times (plus `slack`). Returns false when any failed.
bool expect_linear_flat_growth(const std::function<GrowthCounts(const std::string&)>& counts,
                               std::size_t k, std::size_t slack = 16);

}  // namespace zarn_test_support
