// A slot store the caller has found to differ from what the slot holds
// against the store that compares: the same result, the same slot, the same
// change count, the same items woken and the same start state of the round,
// for empty slots, slots in and past the table, and types past the size
// bound (stored as `Unknown`, which the slot may hold already).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "zarn_db/infer/context.h"

namespace zarn_db::infer {
namespace {

struct Outcome {
  bool changed = false;
  std::optional<TypeRef> slot;
  std::uint64_t changes = 0;
  bool woke = false;
  bool restored = false;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

/// Stores `type` into `slot` (holding `initial`) of a table of four slots,
/// with one item asleep on the slot; `known_different` picks the store.
Outcome store(std::uint32_t slot, const std::optional<TypeRef>& initial, const TypeRef& type,
              bool known_different) {
  FileTypeInference out;
  out.expr_types = zarn_hir::TypeSlotAssignments(4);
  if (initial) out.expr_types.set(slot, *initial);
  WorkingState state(out);
  state.begin_round();
  const WorkingState::ReadSet reads{WorkingState::slot_read(slot)};
  state.begin_step(WorkingState::Step::Mutations, 1);
  EXPECT_EQ(state.next_item(), 0u);
  state.sleep_item(reads);
  EXPECT_EQ(state.next_item(), WorkingState::no_item);
  state.end_step();

  Outcome outcome;
  const TypeRef* current = state.result().expr_types.get(slot);
  outcome.changed = known_different
                        ? state.replace_slot_known_different(slot, current, TypeRef(type))
                        : state.replace_slot(slot, current, TypeRef(type));
  if (const TypeRef* now = state.result().expr_types.get(slot)) outcome.slot = *now;
  outcome.changes = state.changes();
  state.begin_step(WorkingState::Step::Mutations, 1);
  for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
    outcome.woke = true;
    state.sleep_item(reads);
  }
  state.end_step();
  outcome.restored = state.round_restored_start_state();
  return outcome;
}

TEST(InferSlotStores, KnownDifferentStoreMatchesTheComparedOne) {
  // A chain of maps whose key and value share one node: past the bound.
  TypeRef big = TypeRef::Int;
  for (int i = 0; i < 100; ++i) big = TypeRef::map(big, big);
  struct Case {
    std::optional<TypeRef> initial;
    TypeRef type;
    bool changes;
  };
  const std::vector<Case> cases = {
      {std::nullopt, TypeRef::String, true}, {TypeRef::Int, TypeRef::String, true},
      {TypeRef::Unknown, TypeRef::String, true}, {std::nullopt, big, true},
      {TypeRef::Int, big, true},                 {TypeRef::Unknown, big, false},
  };
  for (const std::uint32_t slot : {0u, 2u, 63u, 64u, 130u}) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const Case& test = cases[c];
      const Outcome compared = store(slot, test.initial, test.type, false);
      const Outcome known = store(slot, test.initial, test.type, true);
      EXPECT_TRUE(known == compared) << "slot " << slot << ", case " << c;
      EXPECT_EQ(known.changed, test.changes) << "slot " << slot << ", case " << c;
      EXPECT_EQ(known.woke, test.changes) << "slot " << slot << ", case " << c;
      EXPECT_EQ(known.restored, !test.changes) << "slot " << slot << ", case " << c;
      const TypeRef stored = test.type == big ? TypeRef::Unknown : test.type;
      EXPECT_TRUE(known.slot == stored) << "slot " << slot << ", case " << c;
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
