// The working state's stores that change an entry in place, through the
// entry its read found, against the plain stores of the tables (a join or a
// replacement found again by id and set): the same entries, the same change
// count, the same items woken and the same start state of the round. For
// entries with and without a type, in the table and past it (a symbol past
// the dense part is kept aside), and types past the size bound.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zarn_db/infer/context.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/helpers.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::SymbolId;

struct Outcome {
  bool changed = false;
  std::uint64_t changes = 0;
  bool woke = false;
  bool restored = false;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

enum class Op { MergeSymbol, ReplaceSymbol, MergeSlot };

/// A type past the size bound: a chain of maps whose key and value share
/// one node.
TypeRef big_type() {
  TypeRef big = TypeRef::Int;
  for (int i = 0; i < 100; ++i) big = TypeRef::map(big, big);
  return big;
}

/// The state after one store of `type` into entry `at` (holding `initial`),
/// with one item asleep on the entry, through the working state; `outcome`
/// receives what it did.
FileTypeInference store(Op op, std::uint32_t at, const std::optional<TypeRef>& initial,
                        const TypeRef& type, Outcome& outcome) {
  FileTypeInference out;
  out.expr_types = zarn_hir::TypeSlotAssignments(4);
  out.symbol_types = SymbolTypeTable(4);
  const SymbolId symbol(at);
  const bool on_symbol = op != Op::MergeSlot;
  if (initial) {
    if (on_symbol) {
      out.symbol_types.set(symbol, *initial);
    } else {
      out.expr_types.set(at, *initial);
    }
  }
  WorkingState state(out);
  state.begin_round();
  const WorkingState::ReadSet reads{on_symbol ? WorkingState::symbol_read(symbol)
                                              : WorkingState::slot_read(at)};
  state.begin_step(WorkingState::Step::Mutations, 1);
  EXPECT_EQ(state.next_item(), 0u);
  state.sleep_item(reads);
  EXPECT_EQ(state.next_item(), WorkingState::no_item);
  state.end_step();

  switch (op) {
    case Op::MergeSymbol:
      outcome.changed = state.merge_symbol(symbol, type);
      break;
    case Op::ReplaceSymbol:
      outcome.changed = state.replace_symbol(symbol, type);
      break;
    case Op::MergeSlot:
      outcome.changed = state.merge_slot(at, state.result().expr_types.get(at), type);
      break;
  }
  outcome.changes = state.changes();
  state.begin_step(WorkingState::Step::Mutations, 1);
  for (std::uint32_t i; (i = state.next_item()) != WorkingState::no_item;) {
    outcome.woke = true;
    state.sleep_item(reads);
  }
  state.end_step();
  outcome.restored = state.round_restored_start_state();
  return out;
}

/// The same store through the plain table operations.
FileTypeInference plain_store(Op op, std::uint32_t at, const std::optional<TypeRef>& initial,
                              const TypeRef& type, bool& changed) {
  FileTypeInference out;
  out.expr_types = zarn_hir::TypeSlotAssignments(4);
  out.symbol_types = SymbolTypeTable(4);
  const SymbolId symbol(at);
  if (initial) {
    if (op != Op::MergeSlot) {
      out.symbol_types.set(symbol, *initial);
    } else {
      out.expr_types.set(at, *initial);
    }
  }
  switch (op) {
    case Op::MergeSymbol:
      changed = merge_symbol_type(out, symbol, type);
      break;
    case Op::ReplaceSymbol: {
      const TypeRef stored =
          helpers::type_exceeds_nodes(type, helpers::max_inferred_type_nodes) ? TypeRef::Unknown
                                                                              : type;
      const TypeRef* current = out.symbol_types.find(symbol);
      changed = current == nullptr || !(*current == stored);
      if (changed) out.symbol_types.set(symbol, stored);
      break;
    }
    case Op::MergeSlot: {
      // `merge_expr_type` needs an expression table as long as the slots.
      const std::vector<zarn_hir::ExprInfo> exprs(std::size_t{at} + 1);
      changed = merge_expr_type(exprs, out.expr_types, ExprId(at), type);
      break;
    }
  }
  return out;
}

TEST(InferEntryStores, InPlaceStoresMatchThePlainTableStores) {
  const TypeRef big = big_type();
  const TypeRef object = TypeRef::object({zarn_hir::ObjectField{"next", TypeRef::Int}});
  const TypeRef deeper = TypeRef::object({zarn_hir::ObjectField{"next", object}});
  struct Case {
    std::optional<TypeRef> initial;
    TypeRef type;
  };
  const std::vector<Case> cases = {
      {std::nullopt, TypeRef::String}, {TypeRef::Int, TypeRef::String},
      {TypeRef::Int, TypeRef::Int},    {TypeRef::Unknown, TypeRef::String},
      {TypeRef::String, TypeRef::Unknown}, {std::nullopt, big},
      {TypeRef::Int, big},             {TypeRef::Unknown, big},
      {object, deeper},                {deeper, object},
      {object, object},
  };
  const std::vector<std::uint32_t> symbol_entries = {0, 3, 64, 5000, (1u << 21) + 5};
  const std::vector<std::uint32_t> slot_entries = {0, 3, 63, 64, 130};
  for (const Op op : {Op::MergeSymbol, Op::ReplaceSymbol, Op::MergeSlot}) {
    for (const std::uint32_t at : op == Op::MergeSlot ? slot_entries : symbol_entries) {
      for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        const std::string where = "op " + std::to_string(static_cast<int>(op)) + ", entry " +
                                  std::to_string(at) + ", case " + std::to_string(c);
        Outcome outcome;
        const FileTypeInference stored = store(op, at, test.initial, test.type, outcome);
        bool changed = false;
        const FileTypeInference plain = plain_store(op, at, test.initial, test.type, changed);
        EXPECT_EQ(outcome.changed, changed) << where;
        EXPECT_TRUE(stored.symbol_types == plain.symbol_types) << where;
        EXPECT_EQ(stored.symbol_types.size(), plain.symbol_types.size()) << where;
        EXPECT_TRUE(stored.expr_types == plain.expr_types) << where;
        // A change counts once, wakes the sleeper and leaves the round's
        // start state behind; no change does none of that.
        const Outcome expected{changed, changed ? 1u : 0u, changed, !changed};
        EXPECT_TRUE(outcome == expected) << where;
      }
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
