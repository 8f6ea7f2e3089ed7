/*
 * Runs the caller's counting function on each flat shape at two sizes and compares the results
 * pair by pair, handing it the whole FlatSource.
 */
#include "zarn_test_support/flat_shapes.h"

#include <gtest/gtest.h>

namespace zarn_test_support {

bool expect_linear_flat_growth(const std::function<GrowthCounts(const FlatSource&)>& counts, std::size_t k,
                               std::size_t slack) {
  bool ok = true;
  for (const FlatShape& shape : flat_shapes()) {
    const GrowthCounts small = counts(shape.make(k));
    const GrowthCounts large = counts(shape.make(4 * k));
    EXPECT_EQ(small.size(), large.size());
    for (std::size_t i = 0; i < small.size() && i < large.size(); ++i) {
      // Integer form of large <= 4.6 * small + slack: with small 100 and slack 64, 524 passes and
      // 525 fails.
      if (10 * large[i].second <= 46 * small[i].second + 10 * slack) continue;
      ok = false;
      ADD_FAILURE() << "`" << shape.name << "`, " << small[i].first << ": " << small[i].second << " at " << k
                    << ", " << large[i].second << " at " << 4 * k;
    }
  }
  return ok;
}

}  // namespace zarn_test_support
