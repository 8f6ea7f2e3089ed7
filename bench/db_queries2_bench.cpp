// Snapshot queries that run per keystroke or per diagnostics request, on the
// generated 1,000-file workspace: completion inputs at a member access and
// the project diagnostics of one file. Each iteration answers one request
// (positions and files taken round-robin); the p50 and p99 counters are
// per-request times in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace {

using zarn_db::ChangeReport;
using zarn_db::FileChange;
using zarn_db::FileId;
using zarn_db::db::AnalyzerDatabase;

// Built once, on the first call, and shared by both benchmarks, which only read from it. The
// database is held through a pointer that is never deleted, so no destructor runs at exit.
AnalyzerDatabase& queries_database() {
  static AnalyzerDatabase* db = [] {
    auto* out = new AnalyzerDatabase();
    ChangeReport report;
    for (const auto& file : zarn_bench::generate_workspace({})) {
      report.changes.push_back(FileChange{file.path, file.text, 0});
    }
    (void)out->apply_change_report(std::move(report));
    return out;
  }();
  return *db;
}

/// Every 20th file, from the first.
std::vector<FileId> sampled_files(const zarn_db::db::DatabaseSnapshot& snapshot) {
  std::vector<FileId> out;
  // Asks for ids 0, 20, 40 up to 980, so at most 50 files. An id without an analysis is left out,
  // which lets callers dereference the analysis of each returned file.
  for (std::uint32_t id = 0; id < 1000; id += 20) {
    if (snapshot.analysis(FileId(id)) != nullptr) out.push_back(FileId(id));
  }
  return out;
}

// Collects one duration per request and turns them into percentiles. `report` belongs after the
// benchmark loop, once the samples are complete, because it sorts them in place.
class Timings {
 public:
  template <class F>
  void time(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    // The end time is read before the vector can grow, so a reallocation does not count towards
    // the sample.
    samples_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  void report(benchmark::State& state) {
    // Without samples `size() - 1` below would wrap around, so no counters are set.
    if (samples_.empty()) return;
    std::sort(samples_.begin(), samples_.end());
    // The rank is rounded down: of 10 sorted samples, p50 is index 5 and p99 is index 9.
    auto at = [&](double q) { return samples_[std::min(samples_.size() - 1, std::size_t(q * samples_.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
  }

 private:
  std::vector<double> samples_;
};

void BM_DbCompletionInputsAtMemberAccess(benchmark::State& state) {
  AnalyzerDatabase& db = queries_database();
  std::vector<FileId> files = sampled_files(db.snapshot());
  (void)db.warm_query_support(files);
  // Taken after the warm-up call and kept for the whole run, so building it is not part of a
  // request's time.
  const zarn_db::db::DatabaseSnapshot snapshot = db.snapshot();
  // The member name of up to eight accesses per sampled file.
  std::vector<std::pair<FileId, std::uint32_t>> cursors;
  for (FileId file : files) {
    const auto& hir = *snapshot.analysis(file)->hir;
    // Spreads the cursors over the file: 40 accesses give step 5 and 8 cursors. Below 8 accesses
    // the division yields 0, and the loop would never advance without the minimum of 1.
    const std::size_t step = std::max<std::size_t>(1, hir.member_accesses.size() / 8);
    for (std::size_t i = 0; i < hir.member_accesses.size(); i += step) {
      cursors.emplace_back(file, hir.reference(hir.member_accesses[i].name)->range.start);
    }
  }
  // An empty list would also make the modulo in the loop divide by zero.
  if (cursors.empty()) {
    state.SkipWithError("no member accesses");
    return;
  }
  Timings timings;
  std::size_t next = 0;
  std::size_t members = 0;
  for (auto _ : state) {
    const std::pair<FileId, std::uint32_t> cursor = cursors[next++ % cursors.size()];
    timings.time([&] {
      auto inputs = snapshot.completion_inputs(cursor.first, cursor.second);
      // An empty result counts as 0 members. `inputs` is destroyed inside the lambda, so freeing
      // it is part of the measured time.
      members += inputs ? inputs->member_completions.size() : 0;
      benchmark::DoNotOptimize(inputs);
    });
  }
  timings.report(state);
  state.counters["members"] = benchmark::Counter(static_cast<double>(members), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DbCompletionInputsAtMemberAccess)->Unit(benchmark::kMillisecond);

void BM_DbProjectDiagnosticsOfOneFile(benchmark::State& state) {
  AnalyzerDatabase& db = queries_database();
  const zarn_db::db::DatabaseSnapshot snapshot = db.snapshot();
  std::vector<FileId> files = sampled_files(snapshot);
  Timings timings;
  std::size_t next = 0;
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    // One snapshot serves the whole run, so after the last sampled file the first is asked again
    // on a snapshot that has already answered for it.
    const FileId file = files[next++ % files.size()];
    timings.time([&] {
      auto list = snapshot.project_diagnostics(file);
      diagnostics += list.size();
      benchmark::DoNotOptimize(list);
    });
  }
  timings.report(state);
  state.counters["diagnostics"] =
      benchmark::Counter(static_cast<double>(diagnostics), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DbProjectDiagnosticsOfOneFile)->Unit(benchmark::kMillisecond);

}  // namespace
