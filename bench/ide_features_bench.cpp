// Hover, signature help, inlay hints, folding and semantic tokens on a
// loaded database: one large file, and files of the 1,000-file workspace.
#include "corpus.h"
#include "workspace_corpus.h"

#include "zarn_db/db/database.h"
#include "zarn_ide/folding.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_ide/hover.h"
#include "zarn_ide/syntax_highlighting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using zarn_db::db::AnalyzerDatabase;

// One file of about 10,000 lines.
struct LargeFile {
  // Owns the loaded file. The snapshots that the benchmark queries are taken from it, and `file`
  // is an id it handed out.
  AnalyzerDatabase db;
  zarn_vfs::FileId file{0};
  // A copy of the loaded source, kept for its length, which gives the bytes processed.
  std::string text;
};

// Loaded on first use and never freed, so the reference holds for the rest of the process and the
// database is not torn down at exit.
const LargeFile& large_file() {
  static const LargeFile* loaded = [] {
    auto* large = new LargeFile;
    // 400 << 10 asks for 409,600 bytes.
    large->text = zarn_bench::generate_source(400 << 10);
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/large.zarn", large->text, 1});
    large->db.apply_change_report(std::move(report));
    // The id exists only once the report is applied, and the result is dereferenced unchecked, so
    // the path must match the one pushed above.
    large->file = *large->db.snapshot().file_id("/w/large.zarn");
    return large;
  }();
  return *loaded;
}

void BM_IdeSemanticTokensLargeFile(benchmark::State& state) {
  const LargeFile& large = large_file();
  // Taken once outside the loop, so the iterations measure repeated calls on one snapshot and not
  // the cost of taking it.
  const auto snapshot = large.db.snapshot();
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::navigation::semantic_tokens::semantic_tokens(snapshot, large.file));
  }
  // Each iteration covers the whole file, so the total is iterations times file size and the
  // library derives a throughput from it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.text.size()));
}
BENCHMARK(BM_IdeSemanticTokensLargeFile)->Unit(benchmark::kMillisecond);

// The generated 1,000-file workspace, loaded once; the features are asked
// in one of its files.
struct Workspace {
  AnalyzerDatabase db;
  zarn_vfs::FileId file{0};
  std::string text;
};

// Same lifetime as `large_file()`: loaded once and never freed. All files go in with a single
// change report.
const Workspace& workspace() {
  static const Workspace* loaded = [] {
    auto* ws = new Workspace;
    const auto files = zarn_bench::generate_workspace({});
    zarn_db::ChangeReport report;
    for (const auto& file : files) report.changes.push_back({file.path, file.text, 1});
    ws->db.apply_change_report(std::move(report));
    // The middle entry: of 1,000 files, index 500.
    const auto& chosen = files[files.size() / 2];
    // Copied because `files` is local to this lambda and is gone once it returns, while the
    // benchmarks still need the text for their offsets.
    ws->text = chosen.text;
    ws->file = *ws->db.snapshot().file_id(chosen.path);
    return ws;
  }();
  return *loaded;
}

// Offsets spread over the file: each iteration asks at the next one, so
// the figures cover names, calls, operators and white space alike.
std::vector<std::uint32_t> spread_offsets(const std::string& text) {
  std::vector<std::uint32_t> out;
  // A text of 100 bytes gives 0, 37 and 74. An empty text gives no offsets, and the callers index
  // the list without a check, so the text must not be empty.
  for (std::size_t i = 0; i < text.size(); i += 37) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

// The 99th percentile and the maximum, in microseconds, of one call at
// every offset of the file.
template <class Ask>
void report_tail(benchmark::State& state, const std::string& text, Ask ask) {
  std::vector<double> micros;
  // One more than the size, because the loop below also asks at the end of the text, one past the
  // last byte.
  micros.reserve(text.size() + 1);
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    const auto start = std::chrono::steady_clock::now();
    // `ask` returns nothing, so it has to keep its own result from being optimized away, as both
    // callers do. Destroying that result falls inside the sample.
    ask(static_cast<std::uint32_t>(offset));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  // There is at least one sample even for an empty text, and n * 99 / 100 stays below n, so no
  // bound is needed: 10,001 samples read index 9,900.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}

void BM_IdeHoverWorkspace(benchmark::State& state) {
  const Workspace& ws = workspace();
  const auto snapshot = ws.db.snapshot();
  const auto offsets = spread_offsets(ws.text);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::hover::hover(snapshot, ws.file, offsets[next]));
    next = (next + 1) % offsets.size();
  }
  // Comes after the timed loop, so its calls do not count in the benchmark's own time. It makes
  // one call per byte of the file, far denser than the stride of 37 used in the loop.
  report_tail(state, ws.text, [&](std::uint32_t offset) {
    benchmark::DoNotOptimize(zarn_ide::hover::hover(snapshot, ws.file, offset));
  });
}
BENCHMARK(BM_IdeHoverWorkspace)->Unit(benchmark::kMicrosecond);

void BM_IdeSignatureHelpWorkspace(benchmark::State& state) {
  const Workspace& ws = workspace();
  const auto snapshot = ws.db.snapshot();
  const auto offsets = spread_offsets(ws.text);
  // Moves through the offsets in order and wraps at the end. The average therefore depends on how
  // many of them the library's iteration count reaches.
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::hints::signature_help::signature_help(snapshot, ws.file, offsets[next]));
    next = (next + 1) % offsets.size();
  }
  report_tail(state, ws.text, [&](std::uint32_t offset) {
    benchmark::DoNotOptimize(zarn_ide::hints::signature_help::signature_help(snapshot, ws.file, offset));
  });
}
BENCHMARK(BM_IdeSignatureHelpWorkspace)->Unit(benchmark::kMicrosecond);

// The hints of the whole file, of which the server keeps one screen.
void BM_IdeInlayHintsWorkspace(benchmark::State& state) {
  const Workspace& ws = workspace();
  const auto snapshot = ws.db.snapshot();
  // Takes no offset: each iteration computes the result for the whole file, and the time is per
  // file.
  for (auto _ : state) benchmark::DoNotOptimize(zarn_ide::hints::inlay_hints::inlay_hints(snapshot, ws.file));
}
BENCHMARK(BM_IdeInlayHintsWorkspace)->Unit(benchmark::kMicrosecond);

void BM_IdeFoldingWorkspace(benchmark::State& state) {
  const Workspace& ws = workspace();
  const auto snapshot = ws.db.snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(zarn_ide::folding_ranges(snapshot, ws.file));
}
BENCHMARK(BM_IdeFoldingWorkspace)->Unit(benchmark::kMicrosecond);

void BM_IdeSemanticTokensWorkspace(benchmark::State& state) {
  const Workspace& ws = workspace();
  const auto snapshot = ws.db.snapshot();
  // The same call as in the large file case, on one workspace file. It sets no bytes processed, so
  // compare the two by time per call.
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::navigation::semantic_tokens::semantic_tokens(snapshot, ws.file));
  }
}
BENCHMARK(BM_IdeSemanticTokensWorkspace)->Unit(benchmark::kMicrosecond);

}  // namespace
