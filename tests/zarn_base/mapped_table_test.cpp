// Tables filled without a page fault per 4 KiB: a working table keeps its
// records across growth past its reservation, between the heap and a
// mapping of its own, and across moves; mapping in a table's pages keeps
// its contents and its neighbours', and marks for huge pages only the
// pages lying wholly inside the table.
#include "zarn_base/mapped_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zarn_base/memory.h"
#include "zarn_base/typed_id.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_base {
namespace {

struct Record {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

// A table grows from the heap into a mapping of its own and on into a
// larger one: every record written survives each move, and new records
// start zeroed.
TEST(MappedTable, KeepsItsRecordsAcrossGrowthAndClears) {
  MappedTable<Record> table;
  const std::size_t count = 3 * own_mapping_bytes / sizeof(Record) + 12345;
  for (std::size_t i = 0; i < count; ++i) {
    Record& fresh = table.emplace_back();
    ASSERT_EQ(fresh.a, 0u);
    ASSERT_EQ(fresh.c, 0u);
    fresh = Record{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 7), 1};
  }
  ASSERT_EQ(table.size(), count);
  EXPECT_GE(table.capacity() * sizeof(Record), 3 * own_mapping_bytes);
  for (std::size_t i = 0; i < count; i += 997) {
    ASSERT_EQ(table[i].a, i);
    ASSERT_EQ(table[i].b, i * 7);
  }
  EXPECT_EQ(table[count - 1].a, count - 1);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.emplace_back().a, 0u);
}

// Past its first mapping a growing table stays where it is: records are
// not copied, and its room mapped in stays within a huge page and an
// eighth of what it holds. A table reserved to the entry stays within a
// huge page of it, and moves into a room of its own once it grows past.
TEST(MappedTable, GrowsInPlaceWithinItsRoom) {
  constexpr std::size_t per_mapping = own_mapping_bytes / sizeof(Record);
  MappedTable<Record> table;
  const Record* first = nullptr;
  std::size_t moves = 0;
  for (std::size_t i = 0; i < 5 * per_mapping; ++i) {
    table.emplace_back().a = static_cast<std::uint32_t>(i);
    if (table.capacity() * sizeof(Record) < own_mapping_bytes) continue;
    if (&table[0] != first) ++moves;
    first = &table[0];
  }
  EXPECT_EQ(moves, 1u);
  EXPECT_LE(table.capacity() * sizeof(Record), table.size() * sizeof(Record) * 9 / 8 + huge_page_bytes);
  for (std::size_t i = 0; i < table.size(); i += 1009) ASSERT_EQ(table[i].a, i);

  MappedTable<Record> reserved;
  reserved.reserve(2 * per_mapping);
  EXPECT_LE(reserved.capacity() * sizeof(Record), 2 * own_mapping_bytes + huge_page_bytes);
  while (reserved.size() < reserved.capacity()) {
    const auto next = static_cast<std::uint32_t>(reserved.size() + 1);
    reserved.emplace_back().b = next;
  }
  const std::size_t filled = reserved.size();
  reserved.emplace_back().b = 7;
  const Record* moved = &reserved[0];
  for (std::size_t i = 0; i < 3 * per_mapping; ++i) reserved.emplace_back();
  EXPECT_EQ(&reserved[0], moved);
  for (std::size_t i = 0; i < filled; i += 1013) ASSERT_EQ(reserved[i].b, i + 1);
  EXPECT_EQ(reserved[filled].b, 7u);
}

// Mapping in a vector's room never changes its entries, whatever its size.
TEST(MapInTable, VectorsKeepTheirEntries) {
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

struct Tagged {
  std::uint32_t a = 7;
  std::uint32_t b = 0;
};

struct RowTag {};
using RowId = TypedId<RowTag>;

TEST(MappedTable, KeepsRecordsAcrossGrowthAndMoves) {
  constexpr std::size_t per_mapping = own_mapping_bytes / sizeof(Tagged);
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
    MappedTable<Tagged> table;
    table.reserve(c.reserved);
    for (std::size_t i = 0; i < c.filled; ++i) {
      Tagged& fresh = table.emplace_back();
      ASSERT_EQ(fresh.a, 7u);
      fresh.b = static_cast<std::uint32_t>(i);
    }
    MappedTable<Tagged> moved(std::move(table));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.get(RowId(0)), nullptr);
    ASSERT_EQ(moved.size(), c.filled);
    bool intact = true;
    for (std::size_t i = 0; i < c.filled; ++i) {
      intact = intact && moved[RowId::from_index(i)].b == i && moved[RowId::from_index(i)].a == 7;
    }
    EXPECT_TRUE(intact);
    EXPECT_EQ(moved.get(RowId::from_index(c.filled)), nullptr);
    MappedTable<Tagged> assigned;
    assigned.emplace_back();
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size(), c.filled);
    EXPECT_EQ(assigned[RowId::from_index(c.filled - 1)].b, c.filled - 1);
  }
}

std::uint8_t pattern_at(std::size_t i) { return static_cast<std::uint8_t>((i * 131) ^ (i >> 12)); }

TEST(MapInTable, KeepsTheTableAndItsNeighbours) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  // Tables at offsets that start and end inside small and huge pages,
  // below and above the sizes that are mapped in or marked.
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"empty", 100, 0},
      {"below the mapping-in size", 4096 + 8, map_in_worth_bytes - 1},
      {"small pages only", 5, map_in_worth_bytes + 4097},
      {"2 MiB, unaligned", 4096 * 3 + 24, 2 * mib},
      {"several huge pages, unaligned", 123, 7 * mib + 999},
      {"several huge pages, aligned inside", 0, 6 * mib},
  };
  std::vector<std::uint8_t> arena(10 * mib);
  for (std::size_t i = 0; i < arena.size(); ++i) arena[i] = pattern_at(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.offset + c.bytes, arena.size());
    map_in_table(arena.data() + c.offset, c.bytes);
    map_in_for_filling(arena.data() + c.offset, c.bytes);
    map_in_fresh_table(arena.data() + c.offset, c.bytes);
    map_in_fresh(arena.data() + c.offset, c.bytes);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < arena.size(); ++i) changed += arena[i] != pattern_at(i) ? 1 : 0;
    EXPECT_EQ(changed, 0u);
  }
  map_in_table(nullptr, 8 * mib);
  map_in_for_filling(nullptr, 8 * mib);
  map_in_fresh_table(nullptr, 8 * mib);
  map_in_fresh(nullptr, 8 * mib);
}

#if defined(__linux__)
/// The address ranges of this process marked for huge pages.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> huge_page_marks() {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> out;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::pair<std::uintptr_t, std::uintptr_t> current{0, 0};
  while (std::getline(smaps, line)) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      current = {std::stoull(line.substr(0, dash), nullptr, 16),
                 std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16)};
    } else if (line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) {
        if (flag == "hg") out.push_back(current);
      }
    }
  }
  return out;
}

TEST(MapInTable, MarksOnlyWholeHugePagesInsideTheTable) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  constexpr std::uintptr_t huge = huge_page_bytes;
  const std::size_t length = 16 * mib;
  void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(raw, MAP_FAILED);
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  struct Case {
    std::size_t offset;
    std::size_t bytes;
  };
  // Tables one after another in the mapping, as on a heap: each starts and
  // ends at an odd place. The first and last hold at least one whole huge
  // page wherever the mapping starts; the one of 2 MiB holds none.
  const Case cases[] = {
      {4096 + 40, 4 * mib + 17}, {7 * mib + 8, 2 * mib}, {9 * mib + 100, 5 * mib}};
  for (const Case& c : cases) {
    map_in_table(reinterpret_cast<void*>(base + c.offset), c.bytes);
  }
  std::size_t marked = 0;
  for (const auto& [begin, end] : huge_page_marks()) {
    if (end <= base || begin >= base + length) continue;
    marked += (end - begin) / huge;
    SCOPED_TRACE(::testing::Message() << "marked " << (begin - base) << ".." << (end - base));
    EXPECT_EQ(begin % huge, 0u);
    EXPECT_EQ(end % huge, 0u);
    // Every marked huge page lies inside one table.
    for (std::uintptr_t page = begin; page < end; page += huge) {
      bool inside = false;
      for (const Case& c : cases) {
        inside = inside || (page >= base + c.offset && page + huge <= base + c.offset + c.bytes);
      }
      EXPECT_TRUE(inside);
    }
  }
  // Where the system has huge pages, the pages inside are marked.
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    EXPECT_GE(marked, 2u);
  }
  ::munmap(raw, length);
}

/// How many of the small pages [begin, end) of this process are mapped in.
std::size_t mapped_pages(std::uintptr_t begin, std::uintptr_t end) {
  std::vector<unsigned char> flags((end - begin) / 4096);
  if (::mincore(reinterpret_cast<void*>(begin), end - begin, flags.data()) != 0) return 0;
  std::size_t mapped = 0;
  for (const unsigned char flag : flags) mapped += flag & 1;
  return mapped;
}

// A buffer never written is mapped in whole, and nothing around it; one
// written already keeps what it holds.
TEST(MapInFresh, MapsInAFreshBufferAndKeepsAWrittenOne) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const std::size_t length = 8 * mib;
  void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(raw, MAP_FAILED);
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  auto* bytes = static_cast<std::uint8_t*>(raw);
  // From inside one small page to inside another, past a huge page.
  const std::size_t offset = 3 * 4096 + 40;
  const std::size_t size = 3 * mib + 17;
  const std::uintptr_t first_page = base + 4 * 4096;
  const std::uintptr_t end_page = (base + offset + size) & ~std::uintptr_t{4095};
  ASSERT_EQ(mapped_pages(base, base + length), 0u);
  // Whether the system maps pages in on request at all.
  void* probe = ::mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  map_in_for_filling(probe, 2 * 4096);
  const auto probe_begin = reinterpret_cast<std::uintptr_t>(probe);
  const bool maps_in = mapped_pages(probe_begin, probe_begin + 2 * 4096) == 2;
  ::munmap(probe, 2 * 4096);
  map_in_fresh(bytes + offset, size);
  if (maps_in) {
    EXPECT_EQ(mapped_pages(first_page, end_page), (end_page - first_page) / 4096);
    EXPECT_EQ(mapped_pages(base, first_page), 0u);
    EXPECT_EQ(mapped_pages(end_page + 4096, base + length), 0u);
  }
  for (std::size_t i = offset; i < offset + size; i += 4093) ASSERT_EQ(bytes[i], 0u);
  for (std::size_t i = offset; i < offset + size; ++i) bytes[i] = pattern_at(i);
  map_in_fresh(bytes + offset, size);
  map_in_fresh_table(bytes + offset, size);
  std::size_t changed = 0;
  for (std::size_t i = offset; i < offset + size; ++i) changed += bytes[i] != pattern_at(i) ? 1 : 0;
  EXPECT_EQ(changed, 0u);
  ::munmap(raw, length);
}
#endif

// A list grown past a huge page, one by one and by reserving, starts on
// one from then on and keeps its entries across each move; lists copied
// and moved between keep them too, and one below a huge page works as
// from the heap.
TEST(HugePageAllocator, LargeListsStartOnAHugePageAndKeepTheirEntries) {
  using List = std::vector<Record, HugePageAllocator<Record>>;
  const std::size_t count = 3 * huge_page_bytes / sizeof(Record) + 777;
  List grown;
  List reserved;
  reserved.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    grown.push_back(Record{n, n * 3, n ^ 0x5a5a5a5au});
    reserved.push_back(grown.back());
    if (grown.capacity() * sizeof(Record) >= huge_page_bytes) {
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(grown.data()) % huge_page_bytes, 0u) << i;
    }
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(reserved.data()) % huge_page_bytes, 0u);
  EXPECT_EQ(huge_page_room(reserved.capacity() * sizeof(Record)) % huge_page_bytes, 0u);
  // Every page of the room is the list's own: writing it all touches no
  // other allocation.
  map_in_fresh_table(reserved.data(), huge_page_room(reserved.capacity() * sizeof(Record)));
  const List copy = grown;
  List moved = std::move(reserved);
  List small(100, Record{1, 2, 3});
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    ASSERT_EQ(copy[i].a, n) << i;
    ASSERT_EQ(copy[i].c, n ^ 0x5a5a5a5au) << i;
    ASSERT_EQ(moved[i].b, n * 3) << i;
  }
  EXPECT_EQ(small[99].c, 3u);
  EXPECT_EQ(huge_page_room(100), 100u);
  EXPECT_EQ(huge_page_room(huge_page_bytes), huge_page_bytes);
  EXPECT_EQ(huge_page_room(huge_page_bytes + 1), 2 * huge_page_bytes);
}

}  // namespace
}  // namespace zarn_base
