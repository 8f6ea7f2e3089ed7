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
};

ExactRangeOrder build_exact_range_order(const zarn_hir::FileHir& hir);

/// The file's order from the snapshot's cache; null without analysis.
Shared<ExactRangeOrder> cached_exact_range_order(const DatabaseSnapshot& snapshot, FileId file);

}  // namespace zarn_db::db
