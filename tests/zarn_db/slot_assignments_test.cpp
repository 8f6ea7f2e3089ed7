// The slot list of a file's inferred types against a plain map of slots,
// on generated stores: stores past the end grow it, a store of the type a
// slot holds already leaves it set, and equality sees every entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "zarn_hir/slots.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_hir {
namespace {

/// Types of both kinds: payload-free ones (`Unknown` among them, the value
/// of empty entries) and composite ones, equal ones built apart.
std::vector<TypeRef> type_pool() {
  return {TypeRef::Unknown,
          TypeRef::Int,
          TypeRef::String,
          TypeRef::array(TypeRef::Int),
          TypeRef::array(TypeRef::Int),
          TypeRef::object({ObjectField{"next", TypeRef::Int}}),
          TypeRef::map(TypeRef::String, TypeRef::array(TypeRef::Unknown))};
}

/// The list as the plain map sees it: every slot below `size`, empty ones
/// absent.
void expect_same(const TypeSlotAssignments& slots, const std::map<std::uint32_t, TypeRef>& plain,
                 std::uint32_t probe_past) {
  for (std::uint32_t slot = 0; slot < slots.size() + probe_past; ++slot) {
    const auto found = plain.find(slot);
    const TypeRef* got = slots.get(slot);
    if (found == plain.end()) {
      EXPECT_EQ(got, nullptr) << "slot " << slot;
    } else {
      ASSERT_NE(got, nullptr) << "slot " << slot;
      EXPECT_EQ(*got, found->second) << "slot " << slot;
    }
  }
}

TEST(SlotAssignments, StoresMatchPlainMap) {
  const std::vector<TypeRef> pool = type_pool();
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    zarn_test_support::Xorshift rng{seed};
    const std::uint32_t initial = static_cast<std::uint32_t>(rng.below(6));
    TypeSlotAssignments slots(initial);
    TypeSlotAssignments copied(initial);
    std::map<std::uint32_t, TypeRef> plain;
    for (int step = 0; step < 200; ++step) {
      // Mostly within the list, sometimes past its end.
      const auto slot = static_cast<std::uint32_t>(rng.below(slots.size() + 4));
      const TypeRef& type = pool[rng.below(pool.size())];
      if (rng.below(2) == 0) {
        slots.set(slot, type);
      } else {
        TypeRef moved = type;
        slots.set(slot, std::move(moved));
      }
      copied.set(slot, type);
      plain[slot] = type;
      ASSERT_GE(slots.size(), static_cast<std::size_t>(slot) + 1);
    }
    expect_same(slots, plain, 3);
    EXPECT_TRUE(slots == copied) << "seed " << seed;
  }
}

TEST(SlotAssignments, EqualityTellsSetFromEmpty) {
  // An entry set to `Unknown` differs from an empty one, and stores of the
  // same type in the same order make equal lists.
  struct Case {
    std::vector<std::pair<std::uint32_t, TypeRef>> left, right;
    bool equal;
  };
  const std::vector<Case> cases = {
      {{{0, TypeRef::Unknown}}, {}, false},
      {{{1, TypeRef::Int}}, {{1, TypeRef::Int}}, true},
      {{{1, TypeRef::Int}, {1, TypeRef::Int}}, {{1, TypeRef::Int}}, true},
      {{{2, TypeRef::array(TypeRef::Int)}}, {{2, TypeRef::array(TypeRef::Int)}}, true},
      {{{2, TypeRef::array(TypeRef::Int)}}, {{2, TypeRef::array(TypeRef::String)}}, false},
      {{{0, TypeRef::Int}, {0, TypeRef::Unknown}}, {{0, TypeRef::Unknown}}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TypeSlotAssignments left(3);
    TypeSlotAssignments right(3);
    for (const auto& [slot, type] : cases[i].left) left.set(slot, type);
    for (const auto& [slot, type] : cases[i].right) right.set(slot, type);
    EXPECT_EQ(left == right, cases[i].equal) << "case " << i;
  }
}

}  // namespace
}  // namespace zarn_hir
