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

/// Expressions are typed outer before inner (id order), so a type climbs one
/// level of nesting per round: an operator chain or nest of depth d needs
/// about d rounds, each linear in the file and in the depth of the types it
/// joins, which makes long chains and deep literals quadratic or worse (a
/// 100,000-term chain would run for hours). Besides the round limit above,
/// inference therefore stops once the work of its rounds exceeds a budget
/// linear in the file: 64 times one round's table work, and at least
/// `min_work_budget`. The work counts the table entries each round visits and
/// the depth of every type merged or replaced. Ordinary code settles well
/// within the budget; a file stopped by it keeps the types propagated so far,
/// as at the round limit.
inline constexpr std::uint64_t work_budget_per_table_entry = 64;
inline constexpr std::uint64_t min_work_budget = std::uint64_t{1} << 20;

/// The table entries one round visits.
std::uint64_t round_work(const FileHir& hir);
/// The work budget of a file.
std::uint64_t work_budget(const FileHir& hir);

/// The state seeded from the seed map and the symbols' annotations.
FileTypeInference seed_state(const FileHir& hir, const SymbolTypeMap& seed);

/// Runs one round over the state; true when any step changed something.
bool run_round(const InferContext& ctx, WorkingState& state);

/// As `infer_file_types`, with a prebuilt index (tests build one by
/// scanning the model and compare).
FileTypeInference infer_file_types_with_index(const InferContext& ctx, const SymbolTypeMap& seed);

}  // namespace zarn_db::infer
