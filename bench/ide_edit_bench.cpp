// Highlights, rename preparation and import assists in the generated
// 1,000-file workspace: each query runs at a spread of name positions of one
// file, and the setup also reports the slowest percent of single calls.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_ide/assists.h"
#include "zarn_ide/imports.h"
#include "zarn_ide/navigation/call_hierarchy.h"
#include "zarn_ide/navigation/highlights.h"
#include "zarn_ide/navigation/rename.h"

namespace {

using zarn_db::db::AnalyzerDatabase;
using zarn_db::db::DatabaseSnapshot;

// Kept for the whole process because `target()` later picks its file's path from the same list
// that `loaded_snapshot()` loaded.
const std::vector<zarn_bench::WorkspaceFile>& workspace() {
  static const std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace({});
  return files;
}

// Loads every workspace file into one database on first use. The database and the snapshot are
// allocated and never freed, so the returned reference stays valid until the process ends and no
// teardown runs at exit.
const DatabaseSnapshot& loaded_snapshot() {
  static const DatabaseSnapshot* snapshot = [] {
    auto* db = new AnalyzerDatabase();
    zarn_db::ChangeReport report;
    for (const auto& file : workspace()) report.changes.push_back(zarn_db::FileChange{file.path, file.text, 0});
    (void)db->apply_change_report(std::move(report));
    return new DatabaseSnapshot(db->snapshot());
  }();
  return *snapshot;
}

/// A file in the middle of the workspace and the starts of its names
/// (declarations and references), at most 512 of them spread evenly.
struct Target {
  // Belongs to the database behind `loaded_snapshot()`, so queries pass it together with that
  // snapshot.
  zarn_vfs::FileId file;
  // In ascending order, since they are picked from a sorted list. A position that is recorded more
  // than once can appear more than once.
  std::vector<std::uint32_t> offsets;
};

// First use pulls in the whole chain: this calls `loaded_snapshot()`, which calls `workspace()`.
// The benchmarks reach it before their timed loops, so loading is not measured.
const Target& target() {
  static const Target t = [] {
    const DatabaseSnapshot& snapshot = loaded_snapshot();
    Target out{*snapshot.file_id(workspace()[workspace().size() / 2].path), {}};
    auto hir = snapshot.hir(out.file);
    std::vector<std::uint32_t> all;
    for (const auto& reference : hir->references) all.push_back(reference.range.start);
    for (const auto& symbol : hir->symbols) all.push_back(symbol.range.start);
    // References and symbols were appended as two separate runs; sorting merges them by position,
    // so the even stride below spreads over the file and not over each kind in turn.
    std::sort(all.begin(), all.end());
    // Integer division: 5,120 positions give a step of 10 and 512 picks. The lower bound of 1
    // matters below 512 positions, where a step of 0 would never advance the loop.
    std::size_t step = std::max<std::size_t>(1, all.size() / 512);
    for (std::size_t i = 0; i < all.size(); i += step) out.offsets.push_back(all[i]);
    return out;
  }();
  return t;
}

/// The 99th percentile of single calls of `query` over the target's
/// offsets, in microseconds.
template <class Query>
double p99_micros(Query query) {
  // One sample per offset, each from a single call, so a slow position shows up here even when the
  // benchmark's average hides it.
  std::vector<double> micros;
  for (std::uint32_t offset : target().offsets) {
    auto start = std::chrono::steady_clock::now();
    // The temporary result is destroyed at the end of this statement, before `end` is read, so
    // each sample includes freeing it.
    benchmark::DoNotOptimize(query(offset));
    auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return 0.0;
  // For 512 samples the index is 512 * 99 / 100 = 506, which leaves five slower samples above it.
  return micros[std::min(micros.size() - 1, (micros.size() * 99) / 100)];
}

template <class Query>
void run_at_offsets(benchmark::State& state, Query query) {
  // Must not be empty: the timed loop indexes it and takes a remainder by its size.
  const auto& offsets = target().offsets;
  // Runs before the timed loop, so each offset has already been queried once when the loop starts.
  // The library may call a benchmark function several times to settle its iteration count, and
  // this pass repeats with each call.
  state.counters["p99_us"] = p99_micros(query);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(query(offsets[i]));
    // Wraps round, so the mean covers the offsets evenly once there are many more iterations than
    // offsets.
    i = (i + 1) % offsets.size();
  }
}

void BM_IdeDocumentHighlights(benchmark::State& state) {
  const DatabaseSnapshot& snapshot = loaded_snapshot();
  const zarn_vfs::FileId file = target().file;
  run_at_offsets(state, [&](std::uint32_t offset) {
    return zarn_ide::navigation::highlights::document_highlights(snapshot, file, offset);
  });
}
BENCHMARK(BM_IdeDocumentHighlights)->Unit(benchmark::kMicrosecond);

void BM_IdePrepareRename(benchmark::State& state) {
  const DatabaseSnapshot& snapshot = loaded_snapshot();
  const zarn_vfs::FileId file = target().file;
  run_at_offsets(state, [&](std::uint32_t offset) {
    return zarn_ide::navigation::rename::prepare_rename_at(snapshot, file, offset, std::nullopt);
  });
}
BENCHMARK(BM_IdePrepareRename)->Unit(benchmark::kMicrosecond);

void BM_IdeOrganizeAndRemoveUnusedImports(benchmark::State& state) {
  const DatabaseSnapshot& snapshot = loaded_snapshot();
  const zarn_vfs::FileId file = target().file;
  // One iteration is both calls, so the reported time is their sum. Both read the same unchanged
  // snapshot: the second does not see the result of the first.
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::imports::organize_imports(snapshot, file));
    benchmark::DoNotOptimize(zarn_ide::imports::remove_unused_imports(snapshot, file));
  }
}
BENCHMARK(BM_IdeOrganizeAndRemoveUnusedImports)->Unit(benchmark::kMicrosecond);

void BM_IdeAssistsForCursor(benchmark::State& state) {
  const DatabaseSnapshot& snapshot = loaded_snapshot();
  const zarn_vfs::FileId file = target().file;
  run_at_offsets(state, [&](std::uint32_t offset) {
    // The same offset as start and end makes an empty range, that is, a cursor without a
    // selection.
    return zarn_ide::assists::assists_for_range(snapshot, file, offset, offset);
  });
}
BENCHMARK(BM_IdeAssistsForCursor)->Unit(benchmark::kMicrosecond);

void BM_IdeCallHierarchyIncoming(benchmark::State& state) {
  const DatabaseSnapshot& snapshot = loaded_snapshot();
  const zarn_vfs::FileId file = target().file;
  run_at_offsets(state, [&](std::uint32_t offset) {
    // Sums the incoming calls over the prepared items, so one query is the prepare step plus one
    // lookup per item. A position that yields no items costs the prepare step alone and returns 0.
    std::size_t calls = 0;
    for (const auto& item : zarn_ide::navigation::call_hierarchy::prepare_call_hierarchy(snapshot, file, offset)) {
      calls += zarn_ide::navigation::call_hierarchy::incoming_calls(snapshot, item).size();
    }
    return calls;
  });
}
BENCHMARK(BM_IdeCallHierarchyIncoming)->Unit(benchmark::kMicrosecond);

}  // namespace
