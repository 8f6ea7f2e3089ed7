// The working state's merges tell some merges that change nothing without a
// join (an equal type, a vague type, a union or ambiguous type that holds
// what comes). Checked against the plain merges of the tables, which always
// join and compare, on generated pairs of types made to hit each of those
// cases and the joins around them: the same answer and the same entry.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_test_support/random_types.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::SymbolId;
using zarn_test_support::RandomTypes;

struct Pair {
  TypeRef current;
  TypeRef type;
};

/// How the second type of a pair is made from the first.
struct Shape {
  const char* name;
  std::function<Pair(RandomTypes&)> make;
};

std::vector<Shape> shapes() {
  return {
      {"unrelated", [](RandomTypes& r) { return Pair{r.type(4, 3), r.type(4, 3)}; }},
      {"equal",
       [](RandomTypes& r) {
         TypeRef t = r.type(4, 3);
         return Pair{t, t};
       }},
      {"vague over any",
       [](RandomTypes& r) {
         return Pair{r.type(4, 3), r.pick(2) == 0 ? TypeRef::Unknown : TypeRef::Never};
       }},
      {"any over vague",
       [](RandomTypes& r) {
         return Pair{r.pick(2) == 0 ? TypeRef::Unknown : TypeRef::Never, r.type(4, 3)};
       }},
      {"union over a member",
       [](RandomTypes& r) {
         std::vector<TypeRef> members{r.type(3, 2), r.type(3, 2), r.type(3, 2)};
         TypeRef member = members[r.pick(members.size())];
         return Pair{TypeRef::union_of(std::move(members)), member};
       }},
      {"ambiguous over a member",
       [](RandomTypes& r) {
         std::vector<TypeRef> members{r.type(3, 2), r.type(3, 2)};
         TypeRef member = members[r.pick(members.size())];
         return Pair{TypeRef::ambiguous(std::move(members)), member};
       }},
      {"union over part of it",
       [](RandomTypes& r) {
         std::vector<TypeRef> members{r.type(2, 2), r.type(2, 2), r.type(2, 2)};
         TypeRef part = TypeRef::union_of({members[0], members[r.pick(3)]});
         return Pair{TypeRef::union_of(std::move(members)), part};
       }},
      {"union over another type",
       [](RandomTypes& r) {
         return Pair{TypeRef::union_of({r.type(3, 2), r.type(3, 2)}), r.type(3, 2)};
       }},
      {"deeper chain over a shallower one",
       [](RandomTypes& r) {
         const auto depth = static_cast<std::uint32_t>(2 + r.pick(8));
         return Pair{r.chain(depth), r.chain(depth + 1)};
       }},
      {"object over a deeper object",
       [](RandomTypes& r) {
         TypeRef inner = r.type(3, 2);
         TypeRef shallow = TypeRef::object({{"next", TypeRef::Unknown}});
         TypeRef deep = TypeRef::object({{"next", TypeRef::object({{"next", inner}})}});
         return r.pick(2) == 0 ? Pair{shallow, deep} : Pair{deep, shallow};
       }},
  };
}

TEST(InferMergeShortcuts, MergesMatchThePlainJoinOnGeneratedPairs) {
  for (const Shape& shape : shapes()) {
    RandomTypes random(0x5eed);
    for (int round = 0; round < 300; ++round) {
      const Pair pair = shape.make(random);
      const std::string where = std::string(shape.name) + ", round " + std::to_string(round) +
                                ": " + zarn_hir::ty::format(pair.current) + " <- " +
                                zarn_hir::ty::format(pair.type);
      // The plain merges.
      FileTypeInference plain;
      plain.expr_types = zarn_hir::TypeSlotAssignments(2);
      plain.symbol_types = SymbolTypeTable(2);
      plain.expr_types.set(1, pair.current);
      plain.symbol_types.set(SymbolId(1), pair.current);
      const std::vector<zarn_hir::ExprInfo> exprs(2);
      const bool slot_changed = merge_expr_type(exprs, plain.expr_types, ExprId(1), pair.type);
      const bool symbol_changed = merge_symbol_type(plain, SymbolId(1), pair.type);
      ASSERT_EQ(slot_changed, symbol_changed) << where;

      // The working state's, into entries found first.
      FileTypeInference out;
      out.expr_types = zarn_hir::TypeSlotAssignments(2);
      out.symbol_types = SymbolTypeTable(2);
      out.expr_types.set(1, pair.current);
      out.symbol_types.set(SymbolId(1), pair.current);
      WorkingState state(out);
      state.begin_round();
      EXPECT_EQ(state.merge_slot(1, state.result().expr_types.get(1), pair.type), slot_changed)
          << where;
      EXPECT_EQ(state.merge_symbol(SymbolId(1), pair.type), symbol_changed) << where;
      EXPECT_EQ(state.changes(), slot_changed ? 2u : 0u) << where;
      EXPECT_TRUE(out.expr_types == plain.expr_types) << where;
      EXPECT_TRUE(out.symbol_types == plain.symbol_types) << where;
    }
  }
}

// One state merges pairs drawn from a few object types (so that pairs
// share their left or their right type, or both) into many entries, and
// from each slot into the symbol of its number, as a write does after its
// value: every entry as the plain merges leave it.
TEST(InferMergeShortcuts, ObjectMergesOfOneStateMatchThePlainJoin) {
  RandomTypes random(0x0b1ec7);
  std::vector<TypeRef> objects;
  for (int i = 0; i < 6; ++i) {
    const TypeRef inner = i % 2 == 0 ? random.type(3, 2)
                                     : random.chain(static_cast<std::uint32_t>(2 + random.pick(4)));
    objects.push_back(TypeRef::object({{"next", inner}}));
    objects.push_back(TypeRef::object({{"next", TypeRef::object({{"next", inner}})}}));
  }
  objects.push_back(TypeRef::object({{"next", TypeRef::Unknown}}));
  objects.push_back(TypeRef::object({{"next", TypeRef::Int}, {"value", TypeRef::Unknown}}));
  constexpr std::uint32_t entries = 16;
  FileTypeInference plain;
  plain.expr_types = zarn_hir::TypeSlotAssignments(entries);
  plain.symbol_types = SymbolTypeTable(entries);
  FileTypeInference out;
  out.expr_types = zarn_hir::TypeSlotAssignments(entries);
  out.symbol_types = SymbolTypeTable(entries);
  const std::vector<zarn_hir::ExprInfo> exprs(entries);
  WorkingState state(out);
  for (int round = 0; round < 2000; ++round) {
    if (round % 50 == 0) state.begin_round();
    const auto entry = static_cast<std::uint32_t>(random.pick(entries));
    const TypeRef& type = objects[random.pick(objects.size())];
    const std::string where = "round " + std::to_string(round) + ", entry " +
                              std::to_string(entry) + " <- " + zarn_hir::ty::format(type);
    const bool slot_changed = merge_expr_type(exprs, plain.expr_types, ExprId(entry), type);
    EXPECT_EQ(state.merge_slot(entry, state.result().expr_types.get(entry), type), slot_changed)
        << where;
    const TypeRef* value = plain.expr_types.get(entry);
    ASSERT_NE(value, nullptr) << where;
    const bool symbol_changed = merge_symbol_type(plain, SymbolId(entry), *value);
    EXPECT_EQ(state.merge_symbol(SymbolId(entry), *out.expr_types.get(entry)), symbol_changed)
        << where;
    ASSERT_TRUE(out.expr_types == plain.expr_types) << where;
    ASSERT_TRUE(out.symbol_types == plain.symbol_types) << where;
  }
}

// A run of entries that hold one object, each merged with one other object
// (the links of a chain, joined over and over): after the first, the merges
// take the join the memo holds. The same answers and entries as the plain
// merges, for slots and symbols, whether the join grows the entries or keeps
// them as they are.
TEST(InferMergeShortcuts, RunsOfOneObjectPairMatchThePlainJoin) {
  RandomTypes random(0xc4a1);
  const TypeRef chain = random.chain(3);
  const TypeRef deeper = random.chain(4);
  const TypeRef link = TypeRef::object({{"next", chain}});
  const std::vector<Pair> pairs{
      {link, TypeRef::object({{"next", deeper}})},
      {TypeRef::object({{"next", TypeRef::Int}}), TypeRef::object({{"next", link}})},
      {link, TypeRef::object({{"next", TypeRef::Unknown}})},
      {TypeRef::object({{"next", TypeRef::Int}, {"value", TypeRef::Unknown}}),
       TypeRef::object({{"next", TypeRef::Int}})},
  };
  constexpr std::uint32_t entries = 6;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const Pair& pair = pairs[p];
    FileTypeInference plain;
    plain.expr_types = zarn_hir::TypeSlotAssignments(entries);
    plain.symbol_types = SymbolTypeTable(entries);
    FileTypeInference out;
    out.expr_types = zarn_hir::TypeSlotAssignments(entries);
    out.symbol_types = SymbolTypeTable(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
      for (FileTypeInference* tables : {&plain, &out}) {
        tables->expr_types.set(i, pair.current);
        tables->symbol_types.set(SymbolId(i), pair.current);
      }
    }
    const std::vector<zarn_hir::ExprInfo> exprs(entries);
    WorkingState state(out);
    state.begin_round();
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::string where = "pair " + std::to_string(p) + ", slot " + std::to_string(i);
      const bool changed = merge_expr_type(exprs, plain.expr_types, ExprId(i), pair.type);
      EXPECT_EQ(state.merge_slot(i, state.result().expr_types.get(i), pair.type), changed)
          << where;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::string where = "pair " + std::to_string(p) + ", symbol " + std::to_string(i);
      const bool changed = merge_symbol_type(plain, SymbolId(i), pair.type);
      EXPECT_EQ(state.merge_symbol(SymbolId(i), pair.type), changed) << where;
    }
    EXPECT_TRUE(out.expr_types == plain.expr_types) << "pair " << p;
    EXPECT_TRUE(out.symbol_types == plain.symbol_types) << "pair " << p;
    // Whether the round ended where it began agrees with the tables.
    EXPECT_EQ(state.round_restored_start_state(), state.changes() == 0) << "pair " << p;
  }
}

}  // namespace
}  // namespace zarn_db::infer
