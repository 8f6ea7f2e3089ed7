// Rooms kept per thread for large working tables: a room given back is
// handed to the next table that fits, the one with the most pages mapped in
// first; a table that needs zeros reads zeros in a reused room; the thread
// keeps no more than its bounds, and what it keeps goes with it. Tables
// working in reused rooms hold what plain vectors hold, over generated
// sequences of tables made and dropped.
#include "zarn_base/table_rooms.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_base/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_base {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

/// Starts and ends each test with no room kept on this thread.
class TableRooms : public ::testing::Test {
 protected:
  void SetUp() override { release_kept_rooms(); }
  void TearDown() override { release_kept_rooms(); }
};

void fill(const TableRoom& room, std::size_t bytes, std::uint8_t value) {
  std::memset(room.data, value, bytes);
}

TEST_F(TableRooms, AGivenBackRoomServesTheNextTable) {
  const TableRoom first = take_room(16 * mib, 3 * mib);
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(first.reserved, 16 * mib);
  EXPECT_EQ(first.filled, 4 * mib);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.data) % huge_page_bytes, 0u);
  fill(first, first.filled, 0xab);
  give_back_room(first);
  EXPECT_EQ(kept_rooms().count, 1u);
  EXPECT_EQ(kept_rooms().bytes, 4 * mib);

  // A larger table in the same room: the pages past the kept ones are
  // mapped in, and the room comes back with them counted.
  TableRoom again = take_room(16 * mib, 7 * mib);
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(again.reserved, 16 * mib);
  EXPECT_EQ(again.filled, 8 * mib);
  EXPECT_EQ(kept_rooms().count, 0u);
  fill(again, 7 * mib, 0xcd);
  give_back_room(again);
  EXPECT_EQ(kept_rooms().bytes, 8 * mib);

  // Too small for what is asked: a fresh room, the kept one stays.
  const TableRoom larger = take_room(20 * mib, 20 * mib);
  ASSERT_NE(larger.data, nullptr);
  EXPECT_NE(larger.data, first.data);
  EXPECT_EQ(kept_rooms().count, 1u);
  give_back_room(larger);
  give_back_room(TableRoom{});
  EXPECT_EQ(kept_rooms().count, 2u);
}

#if defined(__linux__)
/// How many of the small pages of [data, data + bytes) are mapped in.
std::size_t pages_in(const void* data, std::size_t bytes) {
  std::vector<unsigned char> pages((bytes + 4095) / 4096);
  if (::mincore(const_cast<void*>(data), bytes, pages.data()) != 0) return 0;
  std::size_t in = 0;
  for (const unsigned char page : pages) in += page & 1;
  return in;
}
#endif

// Which kept room a table gets: rooms are made as (reserved, filled) in
// MiB, given back in order, and the request must come back in the room
// named (or in a fresh one, -1), with the MiB mapped in named: those it
// needs, and of the kept ones no more than it can grow into. No page past
// them is mapped in.
TEST_F(TableRooms, ATableGetsTheKeptRoomWithTheMostOfItMappedIn) {
  struct Shape {
    std::size_t reserved;
    std::size_t filled;
  };
  struct Case {
    const char* name;
    std::vector<Shape> kept;
    std::size_t room;
    std::size_t bytes;
    int expected;
    std::size_t filled;
  };
  const Case cases[] = {
      {"most mapped in", {{8, 2}, {8, 6}, {8, 4}}, 8 * mib, 6 * mib, 1, 6},
      {"mapped in past the need counts as the need", {{32, 8}, {8, 8}}, 8 * mib, 6 * mib, 1, 8},
      {"equal: the one its growth fits in", {{4, 4}, {32, 4}, {64, 4}}, 32 * mib, 3 * mib, 1, 4},
      {"equal and all fit: the smallest", {{16, 4}, {6, 4}, {8, 4}}, 4 * mib, 3 * mib, 1, 4},
      {"none fits its growth: the smallest", {{6, 6}, {8, 6}}, 64 * mib, 5 * mib, 0, 6},
      {"more mapped in than it grows into", {{32, 10}}, 6 * mib, 5 * mib, 0, 6},
      {"far more mapped in than it grows into: left for another", {{32, 24}, {4, 2}}, 6 * mib, 5 * mib, -1, 6},
      {"grown into a kept room", {{32, 4}}, 12 * mib, 9 * mib, 0, 10},
      {"too small ones are passed over", {{2, 2}, {4, 4}}, 4 * mib, 4 * mib + 1, -1, 6},
      {"a byte's table in a huge page's room", {{4, 2}, {2, 2}}, 0, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release_kept_rooms();
    std::vector<TableRoom> made;
    for (const Shape& shape : c.kept) {
      made.push_back(take_room(shape.reserved * mib, shape.filled * mib));
      ASSERT_NE(made.back().data, nullptr);
      ASSERT_EQ(made.back().reserved, shape.reserved * mib);
      ASSERT_EQ(made.back().filled, shape.filled * mib);
    }
    for (const TableRoom& room : made) give_back_room(room);
    const TableRoom taken = take_room(c.room, c.bytes);
    ASSERT_NE(taken.data, nullptr);
    EXPECT_EQ(taken.filled, c.filled * mib);
#if defined(__linux__)
    EXPECT_EQ(pages_in(static_cast<char*>(taken.data) + taken.filled, taken.reserved - taken.filled), 0u);
#endif
    if (c.expected < 0) {
      for (const TableRoom& room : made) EXPECT_NE(taken.data, room.data);
      EXPECT_EQ(kept_rooms().count, made.size());
    } else {
      EXPECT_EQ(taken.data, made[static_cast<std::size_t>(c.expected)].data);
      EXPECT_EQ(kept_rooms().count, made.size() - 1);
    }
    give_back_room(taken);
  }
}

TEST_F(TableRooms, AZeroedRoomReadsZeroWhereAnEarlierTableWrote) {
  // The bytes the earlier table wrote, and those the zeroed table needs.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {2 * mib, 1}, {6 * mib, 3 * mib + 5}, {6 * mib, 6 * mib}, {8 * mib, 5 * mib + 1}};
  for (const auto& [written, bytes] : cases) {
    SCOPED_TRACE(bytes);
    const TableRoom used = take_room(16 * mib, written);
    ASSERT_NE(used.data, nullptr);
    fill(used, used.filled, 0xff);
    give_back_room(used);
    const TableRoom zeroed = take_zeroed_room(bytes);
    ASSERT_EQ(zeroed.data, used.data);
    const auto* data = static_cast<const std::uint8_t*>(zeroed.data);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < bytes; ++i) nonzero += data[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonzero, 0u);
    give_back_room(zeroed);
    release_kept_rooms();
  }
  // Fresh from the system, and grown past what a kept room had mapped in.
  const TableRoom fresh = take_zeroed_room(5 * mib);
  ASSERT_NE(fresh.data, nullptr);
  fill(fresh, 2 * mib, 0x11);
  give_back_room(TableRoom{fresh.data, fresh.reserved, 2 * mib});
  const TableRoom grown = take_zeroed_room(5 * mib);
  ASSERT_EQ(grown.data, fresh.data);
  const auto* data = static_cast<const std::uint8_t*>(grown.data);
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < 5 * mib; ++i) nonzero += data[i] != 0 ? 1 : 0;
  EXPECT_EQ(nonzero, 0u);
  give_back_room(grown);
}

TEST_F(TableRooms, AThreadKeepsNoMoreThanItsBounds) {
  // By count: rooms of one huge page.
  std::vector<TableRoom> small;
  for (std::size_t i = 0; i < max_kept_rooms + 3; ++i) small.push_back(take_room(0, 1));
  for (const TableRoom& room : small) give_back_room(room);
  EXPECT_EQ(kept_rooms().count, max_kept_rooms);
  EXPECT_EQ(kept_rooms().bytes, max_kept_rooms * huge_page_bytes);
  release_kept_rooms();
  EXPECT_EQ(kept_rooms().count, 0u);

  // By bytes mapped in: rooms of a third of the bound each, and one larger
  // than the bound, which is never kept. The address space alone past
  // them does not count.
  const std::size_t third = whole_huge_pages(max_kept_room_bytes / 3);
  std::vector<TableRoom> large;
  for (int i = 0; i < 4; ++i) large.push_back(take_room(4 * max_kept_room_bytes, third));
  large.push_back(take_room(0, max_kept_room_bytes + 1));
  for (const TableRoom& room : large) give_back_room(room);
  EXPECT_EQ(kept_rooms().count, 3u);
  EXPECT_EQ(kept_rooms().bytes, 3 * third);
  EXPECT_LE(kept_rooms().bytes, max_kept_room_bytes);
}

#if defined(__linux__)
/// Whether [data, data + bytes) is mapped in this process (mapped in or
/// not): mincore fails on what is not mapped.
bool is_mapped(const void* data, std::size_t bytes) {
  std::vector<unsigned char> pages((bytes + 4095) / 4096);
  return ::mincore(const_cast<void*>(data), bytes, pages.data()) == 0;
}

TEST_F(TableRooms, RoomsStayWithTheThreadAndGoWithIt) {
  TableRoom kept_there;
  std::thread([&] {
    kept_there = take_room(8 * mib, 4 * mib);
    give_back_room(kept_there);
    // Another thread's kept rooms are not this one's.
    std::thread([] { EXPECT_EQ(kept_rooms().count, 0u); }).join();
    EXPECT_EQ(kept_rooms().count, 1u);
  }).join();
  ASSERT_NE(kept_there.data, nullptr);
  EXPECT_EQ(kept_rooms().count, 0u);
  EXPECT_FALSE(is_mapped(kept_there.data, kept_there.reserved));

  // Given back past the bounds, or after release: unmapped.
  const TableRoom room = take_room(4 * mib, 4 * mib);
  ASSERT_TRUE(is_mapped(room.data, room.reserved));
  give_back_room(room);
  EXPECT_TRUE(is_mapped(room.data, room.reserved));
  release_kept_rooms();
  EXPECT_FALSE(is_mapped(room.data, room.reserved));
}
#endif

struct Row {
  std::uint32_t id = 0;
  std::uint32_t value = 0;
  std::uint64_t mark = 0x5eed;
};

// Tables made, filled and dropped in generated orders and sizes, some of
// them by the thousands of rows past a mapping of their own, against plain
// vectors of the same rows: every row reads what was written to it, a new
// row reads as made, and a zeroed room reads zero, whatever the rooms held
// before.
TEST_F(TableRooms, TablesInReusedRoomsHoldWhatPlainVectorsHold) {
  std::mt19937_64 random(20261215);
  constexpr std::size_t per_mapping = own_mapping_bytes / sizeof(Row);
  struct Live {
    std::unique_ptr<MappedTable<Row>> table;
    std::vector<Row> plain;
  };
  std::vector<Live> live;
  std::size_t reused_rows = 0;
  for (int step = 0; step < 60; ++step) {
    const auto action = random() % 4;
    if (action == 0 && !live.empty()) {
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(random() % live.size()));
    } else if (action == 1 && live.size() < 5) {
      live.push_back({std::make_unique<MappedTable<Row>>(), {}});
      if (random() % 2 == 0) live.back().table->reserve(per_mapping + random() % (2 * per_mapping));
    } else if (action == 2) {
      const std::size_t bytes = own_mapping_bytes + random() % (6 * mib);
      const TableRoom zeroed = take_zeroed_room(bytes);
      ASSERT_NE(zeroed.data, nullptr);
      const auto* data = static_cast<const std::uint8_t*>(zeroed.data);
      std::size_t nonzero = 0;
      for (std::size_t i = 0; i < bytes; ++i) nonzero += data[i] != 0 ? 1 : 0;
      ASSERT_EQ(nonzero, 0u) << step;
      std::memset(zeroed.data, 0x77, bytes);
      give_back_room(zeroed);
    } else if (!live.empty()) {
      Live& target = live[random() % live.size()];
      const std::size_t rows = random() % (3 * per_mapping);
      for (std::size_t i = 0; i < rows; ++i) {
        Row& row = target.table->emplace_back();
        ASSERT_EQ(row.mark, 0x5eedu);
        ASSERT_EQ(row.id, 0u);
        row.id = static_cast<std::uint32_t>(target.plain.size());
        row.value = static_cast<std::uint32_t>(random());
        row.mark = step;
        target.plain.push_back(row);
      }
      reused_rows += rows;
    }
    for (const Live& each : live) {
      ASSERT_EQ(each.table->size(), each.plain.size());
      for (std::size_t i = 0; i < each.plain.size(); i += 97) {
        ASSERT_EQ((*each.table)[i].id, each.plain[i].id);
        ASSERT_EQ((*each.table)[i].value, each.plain[i].value);
        ASSERT_EQ((*each.table)[i].mark, each.plain[i].mark);
      }
    }
    ASSERT_LE(kept_rooms().count, max_kept_rooms);
    ASSERT_LE(kept_rooms().bytes, max_kept_room_bytes);
  }
  EXPECT_GT(reused_rows, 0u);
}

// A table dropped leaves its room to the next: that one starts where the
// first was, with no records of it.
TEST_F(TableRooms, ATableTakesTheRoomTheLastOneLeft) {
  const std::size_t count = 2 * own_mapping_bytes / sizeof(Row);
  const Row* first = nullptr;
  {
    MappedTable<Row> table;
    for (std::size_t i = 0; i < count; ++i) table.emplace_back().value = 9;
    first = &table[0];
  }
  EXPECT_EQ(kept_rooms().count, 1u);
  MappedTable<Row> next;
  next.reserve(count);
  EXPECT_EQ(&next.emplace_back(), first);
  EXPECT_EQ(next[0].value, 0u);
  EXPECT_EQ(next.size(), 1u);
  EXPECT_EQ(kept_rooms().count, 0u);
}

}  // namespace
}  // namespace zarn_base
