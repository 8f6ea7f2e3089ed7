/*
 * Checks the order that `build_exact_range_order` gives the symbol and reference tables of a file,
 * and the compact ranged records built beside it. Each test fills a `FileHir` by hand, builds the
 * order once and reads back both halves of the result. One test fixes the sort order and the
 * in-order flags; the other fixes the kind bytes that the records carry.
 */
#include "zarn_db/db/exact_ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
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
  // `expected` lists table positions in sorted order, not ranks. For {5,6}, {1,2}, {3,4} the
  // smallest start sits at position 1, then 2, then 0, hence {1, 2, 0}. With equal ranges the
  // lower position goes first, so the sort has to be stable or compare positions last.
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
    // The same ranges go into both tables, so one expectation covers symbols and references alike.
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
    // The ranged records follow the same order.
    ASSERT_EQ(order.ranged_symbols.size(), c.ranges.size());
    ASSERT_EQ(order.ranged_references.size(), c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      // A table already in order leaves the position list empty, yet its ranged records are still
      // filled. Record i must then point at table position i itself.
      const std::uint32_t position = c.expected.empty() ? static_cast<std::uint32_t>(i) : c.expected[i];
      EXPECT_EQ(order.ranged_symbols[i].position, position);
      EXPECT_EQ(order.ranged_references[i].position, position);
      EXPECT_EQ(order.ranged_symbols[i].range, c.ranges[position]);
      EXPECT_EQ(order.ranged_references[i].range, c.ranges[position]);
    }
  }
}

TEST(ExactRangeOrder, RangedRecordsCarryKindsAndTargetKinds) {
  zarn_hir::FileHir hir;
  zarn_hir::Symbol constant;
  constant.range = {0, 1};
  constant.kind = zarn_hir::SymbolKind::Constant;
  hir.symbols.push_back(constant);
  zarn_hir::Symbol function;
  function.range = {2, 3};
  function.kind = zarn_hir::SymbolKind::Function;
  hir.symbols.push_back(function);
  struct Case {
    std::string_view name;
    zarn_hir::ReferenceKind kind;
    std::optional<std::uint32_t> target;
    std::uint8_t expected_target;
  };
  // A reference without a target and one whose target has no symbol record get different marks.
  // The table holds two symbols, at 0 and 1, so index 7 is a set target that finds no record.
  const Case cases[] = {
      {"unresolved", zarn_hir::ReferenceKind::Name, std::nullopt, RangedRecord::no_target},
      {"to a constant", zarn_hir::ReferenceKind::Name, 0, static_cast<std::uint8_t>(zarn_hir::SymbolKind::Constant)},
      {"a field to a function", zarn_hir::ReferenceKind::Field, 1,
       static_cast<std::uint8_t>(zarn_hir::SymbolKind::Function)},
      {"to a symbol without a record", zarn_hir::ReferenceKind::PathSegment, 7, RangedRecord::missing_target},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    zarn_hir::Reference reference;
    // Starts rise with i (10, 11, 12, 13), so the references are in order and record i below
    // belongs to case i.
    reference.range = {static_cast<zarn_hir::TextSize>(10 + i), static_cast<zarn_hir::TextSize>(11 + i)};
    reference.kind = cases[i].kind;
    if (cases[i].target) reference.target = zarn_hir::SymbolId::from_index(*cases[i].target);
    hir.references.push_back(reference);
  }
  const ExactRangeOrder order = build_exact_range_order(hir);
  ASSERT_EQ(order.ranged_symbols.size(), 2u);
  EXPECT_EQ(order.ranged_symbols[0].kind, static_cast<std::uint8_t>(zarn_hir::SymbolKind::Constant));
  EXPECT_EQ(order.ranged_symbols[1].kind, static_cast<std::uint8_t>(zarn_hir::SymbolKind::Function));
  ASSERT_EQ(order.ranged_references.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(order.ranged_references[i].kind, static_cast<std::uint8_t>(cases[i].kind));
    EXPECT_EQ(order.ranged_references[i].target_kind, cases[i].expected_target);
  }
}

}  // namespace
}  // namespace zarn_db::db
