// The working table lowering keeps per expression: records survive growth
// past the reservation, between the heap and a mapping of its own, and a
// move hands the records over.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "zarn_hir/lowering/pages.h"
#include "zarn_hir/model.h"

namespace zarn_hir::lowering {
namespace {

struct Record {
  std::uint32_t a = 7;
  std::uint32_t b = 0;
};

TEST(LoweringWorkTable, KeepsRecordsAcrossGrowthAndMoves) {
  constexpr std::size_t per_mapping = own_mapping_bytes / sizeof(Record);
  struct Case {
    const char* name;
    std::size_t reserved;
    std::size_t filled;
  };
  const Case cases[] = {
      {"no reservation, heap only", 0, 1000},
      {"heap reservation exceeded into a mapping", 1000, per_mapping + 10},
      {"mapping reserved and filled", per_mapping + 1, per_mapping + 1},
      {"mapping reservation exceeded", per_mapping + 1, 2 * per_mapping + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkTable<Record> table;
    table.reserve(c.reserved);
    for (std::size_t i = 0; i < c.filled; ++i) {
      Record& fresh = table.emplace_back();
      ASSERT_EQ(fresh.a, 7u);
      fresh.b = static_cast<std::uint32_t>(i);
    }
    WorkTable<Record> moved(std::move(table));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.get(ExprId(0)), nullptr);
    ASSERT_EQ(moved.size(), c.filled);
    bool intact = true;
    for (std::size_t i = 0; i < c.filled; ++i) {
      intact = intact && moved[ExprId::from_index(i)].b == i && moved[ExprId::from_index(i)].a == 7;
    }
    EXPECT_TRUE(intact);
    EXPECT_EQ(moved.get(ExprId::from_index(c.filled)), nullptr);
    WorkTable<Record> assigned;
    assigned.emplace_back();
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size(), c.filled);
    EXPECT_EQ(assigned[ExprId::from_index(c.filled - 1)].b, c.filled - 1);
  }
}

}  // namespace
}  // namespace zarn_hir::lowering
