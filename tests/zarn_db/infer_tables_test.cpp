#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarn_db/infer/tables.h"

namespace {

using zarn_db::infer::assign_mapped;
using zarn_db::infer::grow_mapped;
using zarn_db::infer::MappedTable;
using zarn_db::infer::reserve_mapped;

struct Record {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

// A table grows from the heap into a mapping of its own and on into a
// larger one: every record written survives each move, and new records
// start zeroed.
TEST(InferTables, MappedTableKeepsItsRecordsAcrossGrowth) {
  MappedTable<Record> table;
  const std::size_t count =
      3 * zarn_hir::lowering::own_mapping_bytes / sizeof(Record) + 12345;
  for (std::size_t i = 0; i < count; ++i) {
    Record& fresh = table.emplace_back();
    ASSERT_EQ(fresh.a, 0u);
    ASSERT_EQ(fresh.c, 0u);
    fresh = Record{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 7), 1};
  }
  ASSERT_EQ(table.size(), count);
  EXPECT_GE(table.capacity() * sizeof(Record), 3 * zarn_hir::lowering::own_mapping_bytes);
  for (std::size_t i = 0; i < count; i += 997) {
    ASSERT_EQ(table[i].a, i);
    ASSERT_EQ(table[i].b, i * 7);
  }
  EXPECT_EQ(table[count - 1].a, count - 1);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.emplace_back().a, 0u);
}

// Mapping in a vector's room never changes its entries, whatever its size.
TEST(InferTables, MappingInKeepsTheEntries) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 20}) {
    std::vector<std::uint32_t> table;
    assign_mapped(table, count, 7u);
    ASSERT_EQ(table.size(), count);
    for (std::size_t i = 0; i < count; ++i) table[i] = static_cast<std::uint32_t>(i);
    reserve_mapped(table, 2 * count + 1);
    ASSERT_GE(table.capacity(), 2 * count + 1);
    for (std::size_t i = 0; i < count; i += 4099) ASSERT_EQ(table[i], i);
    for (std::size_t i = 0; i < 3 * count + 20; ++i) {
      grow_mapped(table);
      ASSERT_LT(table.size(), table.capacity());
      table.push_back(static_cast<std::uint32_t>(count + i));
    }
    for (std::size_t i = 0; i < table.size(); i += 4099) ASSERT_EQ(table[i], i);
    assign_mapped(table, count / 2, 9u);
    ASSERT_EQ(table.size(), count / 2);
    for (const std::uint32_t value : table) ASSERT_EQ(value, 9u);
  }
}

}  // namespace
