// The fixed-point driver of file type inference: seeding, the steps of one
// round, and the stop rules. `infer_file_types` (infer.h) is its entry
// point; the round-by-round interface here serves tests that check the stop
// rules against a plain whole-state comparison.
#pragma once

#include <cstddef>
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
/// The hard cap on extra rounds: expressions + symbols + call sites +
/// bodies.
std::uint64_t round_limit(const FileHir& hir);

/// The state seeded from the seed map and the symbols' annotations.
FileTypeInference seed_state(const FileHir& hir, const SymbolTypeMap& seed);

/// A guard against inputs that keep many items changing round after round:
/// inference stops once the items actually run (`WorkingState::work`)
/// exceed a budget linear in the file. Code where every item changes in
/// every round until its types reach the depth bound (a long chain of
/// objects each holding the previous one) runs about `max_type_depth`
/// rounds over the whole file; the budget leaves four times that.
inline constexpr std::uint64_t work_budget_per_table_entry = 4 * zarn_hir::ty::max_type_depth;
inline constexpr std::uint64_t min_work_budget = std::uint64_t{1} << 24;
std::uint64_t work_budget(const FileHir& hir);

/// Expressions are typed outer before inner (id order), so a type climbs one
/// level of nesting per round: an operator chain or nest of depth d needs
/// about d rounds. Each step runs only its items whose reads changed since
/// their last run (`WorkingState::begin_step`), so such a round costs what
/// it changes, not the whole file.
///
/// Runs one round over the state; true when any step changed something.
bool run_round(const InferContext& ctx, WorkingState& state);

/// What one inference did, for tests that check how its work grows.
struct InferCounts {
  /// Items run by the steps over all rounds.
  std::uint64_t evaluations = 0;
  /// Their work (`WorkingState::work`).
  std::uint64_t work = 0;
  /// Watches registered by sleeping items, and watches visited by the
  /// changes of the entries they watch.
  std::uint64_t watch_registrations = 0;
  std::uint64_t watch_visits = 0;
  /// Whether the work budget stopped inference.
  bool stopped_by_budget = false;
  /// The bytes the working state's tables held at the end
  /// (`WorkingState::table_bytes`).
  std::size_t table_bytes = 0;
};

/// As `infer_file_types`, with a prebuilt index (tests build one by
/// scanning the model and compare); `counts`, when given, receives what it
/// did.
FileTypeInference infer_file_types_with_index(const InferContext& ctx, const SymbolTypeMap& seed,
                                              InferCounts* counts = nullptr);

}  // namespace zarn_db::infer
