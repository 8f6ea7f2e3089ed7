#include "zarn_db/db/exact_ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zarn_db::db {
namespace {

using zarn_hir::TextRange;

TEST(ExactRangeOrder, RecordsByStartThenEndThenTablePosition) {
  struct Case {
    std::string_view name;
    std::vector<TextRange> ranges;
    // Empty when the table is in order itself.
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"an empty table is in order", {}, {}},
      {"ascending ranges are in order", {{0, 1}, {2, 5}, {2, 7}, {9, 9}}, {}},
      {"equal ranges in a row are in order", {{3, 4}, {3, 4}, {6, 8}}, {}},
      {"a later start first", {{5, 6}, {1, 2}, {3, 4}}, {1, 2, 0}},
      {"a shorter range at one start goes first", {{4, 9}, {4, 5}}, {1, 0}},
      {"equal ranges keep table order", {{7, 8}, {2, 3}, {7, 8}, {2, 3}}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zarn_hir::FileHir hir;
    for (const TextRange range : c.ranges) {
      zarn_hir::Symbol symbol;
      symbol.range = range;
      hir.symbols.push_back(symbol);
      zarn_hir::Reference reference;
      reference.range = range;
      hir.references.push_back(reference);
    }
    const ExactRangeOrder order = build_exact_range_order(hir);
    EXPECT_EQ(order.symbols_in_order, c.expected.empty());
    EXPECT_EQ(order.references_in_order, c.expected.empty());
    EXPECT_EQ(order.symbols, c.expected);
    EXPECT_EQ(order.references, c.expected);
  }
}

}  // namespace
}  // namespace zarn_db::db
