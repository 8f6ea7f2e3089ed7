// A check that a phase's counted work grows at most linearly on the long
// flat files of the benchmark corpus, from k to 4k repetitions.
#pragma once

#include <cstddef>
#include <functional>

#include "flat_corpus.h"
#include "zarn_test_support/growth.h"

namespace zarn_test_support {

using zarn_bench::flat_shapes;
using zarn_bench::FlatShape;
using zarn_bench::FlatSource;

/// For every flat shape, measures `counts` at k and 4k repetitions and adds
/// a test failure naming the shape and count when a count grows more than
/// 4.6 times (plus `slack`; the numbers in the repeated lines gain digits). Returns false when any failed.
bool expect_linear_flat_growth(const std::function<GrowthCounts(const FlatSource&)>& counts, std::size_t k,
                               std::size_t slack = 64);

}  // namespace zarn_test_support
