/*
 * Sorts a model's symbols and references by text range and copies what a token walk needs into
 * compact records. Each table is first tested for being in order already; only an unordered one
 * gets a list of sorted positions. The compact records are then filled through that list, or
 * straight from the table, and the result is kept in the snapshot's query cache per file.
 */
#include "zarn_db/db/exact_ranges.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <tuple>

#include "zarn_db/db/inference_view.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

namespace {

// Whether the records are in (start, end) order already, and else their
// positions in (start, end, position) order.
template <class Record>
bool order_by_range(const std::vector<Record>& records, std::vector<std::uint32_t>& order) {
  // Compares by start, then by end, so with equal starts the shorter range comes first: 4 to 7
  // goes before 4 to 9.
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    const zarn_hir::TextRange x = records[a].range;
    const zarn_hir::TextRange y = records[b].range;
    return std::tie(x.start, x.end) < std::tie(y.start, y.end);
  };
  bool in_order = true;
  // Only neighbours are compared, and the loop stops at the first pair out of order. Equal ranges
  // count as ordered, as do tables with no record or a single one.
  for (std::uint32_t i = 1; i < records.size() && in_order; ++i) in_order = !before(i, i - 1);
  if (in_order) return true;
  order.resize(records.size());
  for (std::uint32_t i = 0; i < records.size(); ++i) order[i] = i;
  // Stable: equal ranges keep table order.
  std::stable_sort(order.begin(), order.end(), before);
  return false;
}

// The records in range order: the table's own order or `order`.
template <class Record, class Fill>
std::vector<RangedRecord> ranged(const std::vector<Record>& records, bool in_order,
                                 const std::vector<std::uint32_t>& order, Fill fill) {
  std::vector<RangedRecord> out(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint32_t position = in_order ? static_cast<std::uint32_t>(i) : order[i];
    const Record& record = records[position];
    RangedRecord& entry = out[i];
    entry.range = record.range;
    entry.position = position;
    fill(record, entry);
  }
  return out;
}

}  // namespace

ExactRangeOrder build_exact_range_order(const zarn_hir::FileHir& hir) {
  zarn_hir::QueryWork& work = zarn_hir::query_work();
  ++work.whole_file_builds;
  work.entries += hir.symbols.size() + hir.references.size();
  ExactRangeOrder out;
  // Both orders must be known before the `ranged` calls below, which read the flags and position
  // lists set here.
  out.symbols_in_order = order_by_range(hir.symbols.raw(), out.symbols);
  out.references_in_order = order_by_range(hir.references.raw(), out.references);
  out.ranged_symbols = ranged(hir.symbols.raw(), out.symbols_in_order, out.symbols,
                              [](const zarn_hir::Symbol& symbol, RangedRecord& entry) {
                                entry.kind = static_cast<std::uint8_t>(symbol.kind);
                              });
  out.ranged_references =
      ranged(hir.references.raw(), out.references_in_order, out.references,
             [&](const zarn_hir::Reference& reference, RangedRecord& entry) {
               entry.kind = static_cast<std::uint8_t>(reference.kind);
               // An unresolved reference returns early and keeps the default `no_target`, which
               // stays distinct from a target id that has no record.
               if (!reference.target) return;
               const zarn_hir::Symbol* target = hir.symbol(*reference.target);
               entry.target_kind =
                   target ? static_cast<std::uint8_t>(target->kind) : RangedRecord::missing_target;
             });
  return out;
}

Shared<ExactRangeOrder> cached_exact_range_order(const DatabaseSnapshot& snapshot, FileId file) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  // The builder below dereferences `a`, so a file without analysis has to leave before the cache
  // is asked.
  if (a == nullptr) return nullptr;
  SnapshotQueryCache& cache = snapshot.query_cache();
  return kept_or_built(cache, cache.exact_ranges, file, [&] {
    return std::make_shared<const ExactRangeOrder>(build_exact_range_order(*a->hir));
  });
}

}  // namespace zarn_db::db
