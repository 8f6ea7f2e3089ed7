// The order in which a model's symbols and references are met along the
// text, kept per snapshot and file: walking it next to ascending ranges
// answers "the record of exactly this range" for every token of a file in
// one pass.
#pragma once

#include <cstdint>
#include <vector>

#include "zarn_db/db/snapshot.h"
#include "zarn_hir/model.h"

namespace zarn_db::db {

/// One symbol or reference in range order with what a walk over the
/// file's tokens reads of it: 16 bytes read in order, instead of the
/// model's record (80 bytes for a symbol) and, for a resolved reference,
/// its target's record wherever that lies.
struct RangedRecord {
  /// The target kind of a reference that resolves to nothing (and of every
  /// symbol).
  static constexpr std::uint8_t no_target = 0xFF;
  /// The target kind of a reference whose target id has no record.
  static constexpr std::uint8_t missing_target = 0xFE;

  zarn_hir::TextRange range;
  /// Index in the model's table.
  std::uint32_t position = 0;
  /// The symbol's `SymbolKind` or the reference's `ReferenceKind`.
  std::uint8_t kind = 0;
  /// A reference's target's `SymbolKind`, `no_target` or `missing_target`.
  std::uint8_t target_kind = no_target;

  friend bool operator==(const RangedRecord&, const RangedRecord&) = default;
};

/// The positions of a model's symbols (by declared-name range) and
/// references, each ordered by (start, end, position): of records with one
/// range the first in table order comes first, the one the exact-range
/// queries answer.
struct ExactRangeOrder {
  /// Empty when the table is already in that order, as lowering hands out
  /// most records; walk the table itself then.
  std::vector<std::uint32_t> symbols;
  std::vector<std::uint32_t> references;
  bool symbols_in_order = true;
  bool references_in_order = true;
  /// Every symbol and every reference in that order.
  std::vector<RangedRecord> ranged_symbols;
  std::vector<RangedRecord> ranged_references;
};

ExactRangeOrder build_exact_range_order(const zarn_hir::FileHir& hir);

/// The file's order from the snapshot's cache; null without analysis.
Shared<ExactRangeOrder> cached_exact_range_order(const DatabaseSnapshot& snapshot, FileId file);

}  // namespace zarn_db::db
