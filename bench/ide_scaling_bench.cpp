// How the per-file editor features and project diagnostics grow with the
// file: semantic tokens, folding ranges and inlay hints of generated files
// from 64 KiB to 16 MiB, and tokens and diagnostics on the
// long flat files of `flat_corpus.h` at k, 2k and 4k repetitions. Run one
// size per process (`--benchmark_filter='BM_Name/size$'`): loading the
// larger files dominates a process that holds them all.
#include "corpus.h"
#include "flat_corpus.h"

#include "zarn_db/db/database.h"
#include "zarn_ide/folding.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/syntax_highlighting.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

using zarn_db::db::AnalyzerDatabase;

struct Loaded {
  AnalyzerDatabase db;
  zarn_vfs::FileId file{0};
  std::size_t bytes = 0;
};

std::unique_ptr<Loaded> load(const std::string& main,
                             const std::vector<std::pair<std::string, std::string>>& modules = {}) {
  auto out = std::make_unique<Loaded>();
  zarn_db::ChangeReport report;
  report.changes.push_back({"/w/main.zarn", main, 1});
  for (const auto& [path, text] : modules) report.changes.push_back({path, text, 1});
  out->db.apply_change_report(std::move(report));
  out->file = *out->db.snapshot().file_id("/w/main.zarn");
  out->bytes = main.size();
  return out;
}

// The generated file of `kib` KiB, loaded once per process.
const Loaded& generated(std::size_t kib) {
  static std::map<std::size_t, std::unique_ptr<Loaded>> files;
  auto& slot = files[kib];
  if (!slot) slot = load(zarn_bench::generate_source(kib << 10));
  return *slot;
}

void BM_IdeSemanticTokensBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto out = zarn_ide::navigation::semantic_tokens::semantic_tokens(snapshot, loaded.file);
    tokens = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * loaded.bytes));
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_IdeSemanticTokensBySize)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);

// The folding ranges of the file's parse, kept by the snapshot.
void BM_IdeFoldingRangesBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  std::size_t count = 0;
  for (auto _ : state) {
    auto ranges = zarn_ide::folding_ranges(snapshot, loaded.file);
    count = ranges.size();
    benchmark::DoNotOptimize(ranges);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * loaded.bytes));
  state.counters["ranges"] = static_cast<double>(count);
}
BENCHMARK(BM_IdeFoldingRangesBySize)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);

// The hints of the whole file from the snapshot's finished inference.
void BM_IdeInlayHintsBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  for (auto _ : state) {
    auto hints = zarn_ide::hints::inlay_hints::inlay_hints(snapshot, loaded.file);
    benchmark::DoNotOptimize(hints);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * loaded.bytes));
  // The hints, the distinct labels rendered per call and their bytes, the
  // label bytes the hints show (what a client receives) and the model's
  // symbols the call reads: the output grows faster than the file where
  // repeated function names make longer overload and union types.
  const zarn_ide::InlayHints hints = zarn_ide::hints::inlay_hints::inlay_hints(snapshot, loaded.file);
  std::size_t shown_bytes = 0;
  for (const zarn_ide::InlayHint& hint : hints) shown_bytes += hints.label(hint).size();
  state.counters["hints"] = static_cast<double>(hints.size());
  state.counters["labels"] = static_cast<double>(hints.label_count());
  state.counters["label_bytes"] = static_cast<double>(hints.label_text.size());
  state.counters["shown_bytes"] = static_cast<double>(shown_bytes);
  const auto hir = snapshot.hir(loaded.file);
  state.counters["symbols"] = static_cast<double>(hir ? hir->symbols.size() : 0);
}
BENCHMARK(BM_IdeInlayHintsBySize)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);

const Loaded& flat(std::size_t shape, std::size_t k) {
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<Loaded>> files;
  auto& slot = files[{shape, k}];
  if (!slot) {
    const zarn_bench::FlatSource source = zarn_bench::flat_shapes()[shape].make(k);
    slot = load(source.main, source.modules);
  }
  return *slot;
}

void flat_args(benchmark::internal::Benchmark* b) {
  for (std::size_t shape = 0; shape < zarn_bench::flat_shapes().size(); ++shape) {
    for (std::int64_t k : {2500, 5000, 10000}) b->Args({static_cast<std::int64_t>(shape), k});
  }
}

// Args: the shape's position in `flat_shapes()`, k.
void BM_FlatProjectDiagnostics(benchmark::State& state) {
  const Loaded& loaded = flat(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  state.SetLabel(std::string(zarn_bench::flat_shapes()[static_cast<std::size_t>(state.range(0))].name));
  const auto snapshot = loaded.db.snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot.project_diagnostics(loaded.file));
}
BENCHMARK(BM_FlatProjectDiagnostics)->Apply(flat_args)->Unit(benchmark::kMillisecond);

void BM_FlatSemanticTokens(benchmark::State& state) {
  const Loaded& loaded = flat(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  state.SetLabel(std::string(zarn_bench::flat_shapes()[static_cast<std::size_t>(state.range(0))].name));
  const auto snapshot = loaded.db.snapshot();
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::navigation::semantic_tokens::semantic_tokens(snapshot, loaded.file));
  }
}
BENCHMARK(BM_FlatSemanticTokens)->Apply(flat_args)->Unit(benchmark::kMillisecond);

}  // namespace
