// The analysis database over a generated workspace of 1,000 files and about
// 300,000 lines: the first report that stores them all, a keystroke in a
// file with 20 importers, a snapshot, and resident memory per source byte.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace {

using zarn_db::ChangeReport;
using zarn_db::FileChange;
using zarn_db::db::AnalyzerDatabase;

const std::vector<zarn_bench::WorkspaceFile>& workspace() {
  static const std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace({});
  return files;
}

ChangeReport full_report() {
  ChangeReport report;
  for (const auto& file : workspace()) report.changes.push_back(FileChange{file.path, file.text, 0});
  return report;
}

std::size_t source_bytes() {
  std::size_t bytes = 0;
  for (const auto& file : workspace()) bytes += file.text.size();
  return bytes;
}

std::size_t resident_bytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The first report into an empty database; `threads` 0 leaves the number
// of worker threads to the database. The work runs on those threads, so the
// rates are taken from the wall clock, not from this thread's CPU time.
void run_first_report(benchmark::State& state, unsigned threads) {
  for (auto _ : state) {
    state.PauseTiming();
    ChangeReport report = full_report();
    auto db = std::make_unique<AnalyzerDatabase>();
    if (threads != 0) db->set_parallel_options(zarn_db::db::ParallelOptions{threads});
    state.ResumeTiming();
    benchmark::DoNotOptimize(db->apply_change_report(std::move(report)));
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes()));
}

void BM_DbFirstReport(benchmark::State& state) { run_first_report(state, 0); }
BENCHMARK(BM_DbFirstReport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same on a fixed number of worker threads (a small machine): the
// parallel phases must not cost more than they win there.
void BM_DbFirstReportOnThreads(benchmark::State& state) {
  run_first_report(state, static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_DbFirstReportOnThreads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

AnalyzerDatabase& loaded_database() {
  static AnalyzerDatabase* db = [] {
    auto* out = new AnalyzerDatabase();
    (void)out->apply_change_report(full_report());
    return out;
  }();
  return *db;
}

void BM_DbKeystrokeInHub(benchmark::State& state) {
  AnalyzerDatabase& db = loaded_database();
  const zarn_bench::WorkspaceFile& hub = workspace().front();
  std::int32_t version = 1;
  std::size_t reinferred = 0;
  for (auto _ : state) {
    // One character typed into the first (comment) line, different every
    // time.
    std::size_t line_end = hub.text.find('\n');
    std::string text = hub.text.substr(0, line_end);
    text.push_back(static_cast<char>('a' + version % 26));
    text.append(hub.text, line_end, std::string::npos);
    ChangeReport report;
    report.changes.push_back(FileChange{hub.path, std::move(text), ++version});
    benchmark::DoNotOptimize(db.apply_change_report(std::move(report)));
    reinferred += db.last_reinferred_count();
  }
  state.counters["reinferred"] =
      benchmark::Counter(static_cast<double>(reinferred), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DbKeystrokeInHub)->Unit(benchmark::kMillisecond);

// The keystroke above, then the project diagnostics of every rebuilt and
// affected file one after another, as the server publishes them; the
// slowest file's share is a counter (the parallel publication waits for it).
void BM_DbKeystrokeDiagnostics(benchmark::State& state) {
  AnalyzerDatabase& db = loaded_database();
  const zarn_bench::WorkspaceFile& hub = workspace().front();
  static std::int32_t version = 1000;
  double slowest = 0;
  double files = 0;
  for (auto _ : state) {
    std::size_t line_end = hub.text.find('\n');
    std::string text = hub.text.substr(0, line_end);
    text.push_back(static_cast<char>('a' + version % 26));
    text.append(hub.text, line_end, std::string::npos);
    ChangeReport report;
    report.changes.push_back(FileChange{hub.path, std::move(text), ++version});
    zarn_db::ChangeImpact impact = db.apply_change_report(std::move(report));
    const zarn_db::db::DatabaseSnapshot snapshot = db.snapshot();
    std::vector<zarn_db::FileId> asked = impact.rebuilt_files;
    asked.insert(asked.end(), impact.affected_files.begin(), impact.affected_files.end());
    double worst = 0;
    for (zarn_db::FileId file : asked) {
      auto started = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(snapshot.project_diagnostics(file));
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    slowest += worst;
    files += static_cast<double>(asked.size());
  }
  state.counters["slowest_file_ms"] = benchmark::Counter(slowest, benchmark::Counter::kAvgIterations);
  state.counters["files"] = benchmark::Counter(files, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DbKeystrokeDiagnostics)->Unit(benchmark::kMillisecond);

void BM_DbSnapshot(benchmark::State& state) {
  AnalyzerDatabase& db = loaded_database();
  for (auto _ : state) benchmark::DoNotOptimize(db.snapshot());
}
BENCHMARK(BM_DbSnapshot);

void BM_DbMemoryPerSourceByte(benchmark::State& state) {
  for (auto _ : state) {
    ChangeReport report = full_report();
    std::size_t before = resident_bytes();
    AnalyzerDatabase db;
    (void)db.apply_change_report(std::move(report));
    std::size_t after = resident_bytes();
    state.counters["bytes_per_source_byte"] =
        static_cast<double>(after - before) / static_cast<double>(source_bytes());
    // The same after returning the free pages of the worker threads' heaps.
    malloc_trim(0);
    state.counters["trimmed_bytes_per_source_byte"] =
        static_cast<double>(resident_bytes() - before) / static_cast<double>(source_bytes());
  }
}
BENCHMARK(BM_DbMemoryPerSourceByte)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
