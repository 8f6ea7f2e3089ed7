// Foldable regions of one file: runs of line comments and the syntactic
// constructs that span text. Byte ranges; the server turns them into lines
// and drops those on one line.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_syntax/syntax/parse.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace zarn_ide {

enum class FoldingRangeKind : std::uint8_t {
  Comment = 0,  ///< a run of line comments
  Region = 1,   ///< an item, statement, expression or block
};

struct FoldingRange {
  std::uint32_t start = 0;
  /// Exclusive; always above `start`.
  std::uint32_t end = 0;
  FoldingRangeKind kind = FoldingRangeKind::Region;

  friend bool operator==(const FoldingRange&, const FoldingRange&) = default;
};

/// For debugging and tests: `region 3..10`, `comment 0..5`.
std::ostream& operator<<(std::ostream& os, const FoldingRange& range);

/// The folding ranges of a parsed file, sorted by start, then end, without
/// repeats. Reads the syntax tree only; every node is visited once, on an
/// explicit stack, so any nesting depth is safe.
std::vector<FoldingRange> folding_ranges(const zarn_syntax::Parse& parse);

/// The folding ranges of a file of the snapshot; empty without its parse.
std::vector<FoldingRange> folding_ranges(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// What one run of `folding_ranges` did, for tests that check that each
/// node is visited once.
struct FoldingWalkStats {
  /// Stack entries taken (items, statements, expressions, blocks, clauses).
  std::size_t visits = 0;
};

/// `folding_ranges`, counting its work into `stats`.
std::vector<FoldingRange> folding_ranges(const zarn_syntax::Parse& parse, FoldingWalkStats& stats);

}  // namespace zarn_ide
