// The inferred symbol types held by id: the table against a plain ordered
// map of the same entries, on random stores (ids in the table's room, past
// it and far past any model) and on the results of generated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::SymbolId;
using zarn_hir::TypeRef;
using Plain = std::map<SymbolId, TypeRef>;

/// Every difference between the table and the map, in words; empty when
/// they hold the same entries in the same order and answer the same for
/// each of `probes`.
std::string differences(const SymbolTypeTable& table, const Plain& plain,
                        const std::vector<SymbolId>& probes) {
  std::string out;
  if (table.size() != plain.size()) {
    out += "size " + std::to_string(table.size()) + " vs " + std::to_string(plain.size()) + "; ";
  }
  if (table.empty() != plain.empty()) out += "emptiness differs; ";
  auto expected = plain.begin();
  for (const auto& [symbol, type] : table) {
    if (expected == plain.end()) {
      out += "extra entry " + std::to_string(symbol.value) + "; ";
      break;
    }
    if (expected->first != symbol || !(expected->second == type)) {
      out += "entry " + std::to_string(symbol.value) + " where the map has " +
             std::to_string(expected->first.value) + "; ";
      break;
    }
    ++expected;
  }
  if (expected != plain.end()) out += "missing entry " + std::to_string(expected->first.value) + "; ";
  for (const SymbolId probe : probes) {
    auto found = plain.find(probe);
    const TypeRef* entry = table.find(probe);
    const bool same = found == plain.end() ? entry == nullptr
                                           : entry != nullptr && *entry == found->second;
    if (!same || table.contains(probe) != (found != plain.end())) {
      out += "find " + std::to_string(probe.value) + "; ";
    }
  }
  return out;
}

/// The same entries stored in reverse id order into a table with no room
/// set aside.
SymbolTypeTable rebuilt_backwards(const Plain& plain) {
  SymbolTypeTable table;
  for (auto at = plain.rbegin(); at != plain.rend(); ++at) table.set(at->first, at->second);
  return table;
}

TEST(SymbolTypeTable, RandomStoresMatchAnOrderedMap) {
  const TypeRef types[] = {TypeRef::Int, TypeRef::String, TypeRef::array(TypeRef::Bool),
                           TypeRef::union_of({TypeRef::Int, TypeRef::Float}), TypeRef::Unknown};
  struct Case {
    std::size_t room;
    std::uint32_t id_span;
  };
  // Ids inside the room, growing past it, and far past any model (kept
  // aside, where a dense table of their size would not fit in memory).
  const Case cases[] = {{0, 200}, {64, 64}, {100, 5000}, {1000, 1000}, {10, UINT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.room) + ", ids below " + std::to_string(c.id_span));
    std::mt19937 random(static_cast<std::uint32_t>(c.room * 31 + c.id_span));
    auto any_id = [&] {
      // Half near the start, so that entries are stored again.
      const std::uint32_t span = random() % 2 == 0 ? std::min<std::uint32_t>(c.id_span, 300) : c.id_span;
      return SymbolId(static_cast<std::uint32_t>(random() % std::uint64_t{span}));
    };
    SymbolTypeTable table(c.room);
    Plain plain;
    std::vector<SymbolId> probes = {SymbolId(0), SymbolId(63), SymbolId(64), SymbolId(UINT32_MAX)};
    EXPECT_EQ(differences(table, plain, probes), "");
    for (int batch = 0; batch < 20; ++batch) {
      for (int i = 0; i < 50; ++i) {
        const SymbolId id = any_id();
        const TypeRef& type = types[random() % std::size(types)];
        EXPECT_TRUE(table.set(id, type) == type);
        plain[id] = type;
        probes.push_back(id);
        probes.push_back(SymbolId(id.value + 1));
        probes.push_back(any_id());
      }
      ASSERT_EQ(differences(table, plain, probes), "") << "after batch " << batch;
      EXPECT_TRUE(table == rebuilt_backwards(plain));
    }
    // One entry changed, one missing, one more: no longer equal.
    const SymbolId some = plain.begin()->first;
    SymbolTypeTable changed = table;
    changed.set(some, TypeRef::named("Other"));
    EXPECT_FALSE(changed == table);
    Plain fewer = plain;
    fewer.erase(some);
    EXPECT_FALSE(rebuilt_backwards(fewer) == table);
    EXPECT_FALSE(table == rebuilt_backwards(fewer));
    SymbolTypeTable more = table;
    more.set(SymbolId(c.id_span == UINT32_MAX ? UINT32_MAX : c.id_span), TypeRef::Int);
    EXPECT_FALSE(more == table);
    EXPECT_THROW((void)SymbolTypeTable(c.room).at(some), std::out_of_range);
    EXPECT_TRUE(table.at(some) == plain.at(some));
  }
}

TEST(SymbolTypeTable, InferredFilesMatchAnOrderedMapOfTheirSymbols) {
  for (const std::size_t bytes : {std::size_t{16} << 10, std::size_t{64} << 10}) {
    for (const std::uint64_t seed : {1u, 7u}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes, seed " + std::to_string(seed));
      const testing::Inferred inferred = testing::infer_source(zarn_bench::generate_source(bytes, seed));
      const SymbolTypeTable& table = inferred.types.symbol_types;
      // The map of every symbol of the model that has an entry (and of
      // none past the model), looked up one by one.
      Plain plain;
      std::vector<SymbolId> probes;
      for (std::size_t s = 0; s <= inferred.hir.symbols.size() + 70; ++s) {
        const SymbolId id = SymbolId::from_index(s);
        probes.push_back(id);
        if (const TypeRef* type = table.find(id)) plain.emplace(id, *type);
      }
      ASSERT_GT(plain.size(), 10u);
      ASSERT_LT(plain.size(), inferred.hir.symbols.size()) << "some symbols have no type";
      EXPECT_EQ(differences(table, plain, probes), "");
      EXPECT_TRUE(table == rebuilt_backwards(plain));
      Plain fewer = plain;
      fewer.erase(std::prev(fewer.end()));
      EXPECT_FALSE(table == rebuilt_backwards(fewer));
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
