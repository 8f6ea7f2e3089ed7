// The fixed-point driver of file type inference: seeding, the steps of one
// round, and the stop rules. `infer_file_types` (infer.h) is its entry
// point; the round-by-round interface here serves tests that check the stop
// rules against a plain whole-state comparison.
#pragma once

#include <cstdint>
#include <span>

#include "zarn_db/infer/context.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"

namespace zarn_db::infer {

/// The slot of the expression gets the join of its type and `type` (or
/// `type` when empty or beyond the table); true when the stored type
/// changed.
bool merge_expr_type(std::span<const zarn_hir::ExprInfo> exprs,
                     zarn_hir::TypeSlotAssignments& slots, ExprId expr, TypeRef type);
/// The same for a symbol's entry.
bool merge_symbol_type(FileTypeInference& state, SymbolId symbol, TypeRef type);
/// As `merge_expr_type`, but nothing happens when the slot holds a type the
/// expected one may not refine.
bool merge_expr_type_if_refinable(std::span<const zarn_hir::ExprInfo> exprs,
                                  zarn_hir::TypeSlotAssignments& slots, ExprId expr,
                                  TypeRef type);
bool merge_symbol_type_if_refinable(FileTypeInference& state, SymbolId symbol, TypeRef type);

/// The hard cap on extra rounds: expressions + symbols + call sites +
/// bodies.
std::uint64_t round_limit(const FileHir& hir);

/// The state seeded from the seed map and the symbols' annotations.
FileTypeInference seed_state(const FileHir& hir, const SymbolTypeMap& seed);

/// Runs one round over the state; true when any step changed something.
bool run_round(const InferContext& ctx, WorkingState& state);

/// As `infer_file_types`, with a prebuilt index (tests build one by
/// scanning the model and compare).
FileTypeInference infer_file_types_with_index(const InferContext& ctx, const SymbolTypeMap& seed);

}  // namespace zarn_db::infer
