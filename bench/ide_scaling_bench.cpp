// How the per-file editor features and project diagnostics grow with the
// file: semantic tokens, folding ranges and inlay hints of generated files
// from 64 KiB to 16 MiB (with parts of them, to tell what grows with what),
// and tokens and diagnostics on the
// long flat files of `flat_corpus.h` at k, 2k and 4k repetitions. Run one
// size per process (`--benchmark_filter='BM_Name/size$'`): loading the
// larger files dominates a process that holds them all.
#include "corpus.h"
#include "flat_corpus.h"

#include "zarn_db/db/database.h"
#include "zarn_db/db/exact_ranges.h"
#include "zarn_ide/folding.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/syntax_highlighting.h"
#include "zarn_ide/types.h"
#include "zarn_tree/green.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using zarn_db::db::AnalyzerDatabase;
using zarn_db::db::RangedRecord;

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

// The generated files' sizes in KiB, 64 KiB to 16 MiB.
void by_size(benchmark::internal::Benchmark* b) {
  for (const std::int64_t kib : {64, 256, 1024, 4096, 16384}) b->Arg(kib);
  b->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_IdeSemanticTokensBySize)->Apply(by_size);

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
BENCHMARK(BM_IdeFoldingRangesBySize)->Apply(by_size);

// The hints of the whole file from the snapshot's finished inference.
void BM_IdeInlayHintsBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  for (auto _ : state) {
    auto hints = zarn_ide::hints::inlay_hints::inlay_hints(snapshot, loaded.file);
    benchmark::DoNotOptimize(hints);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * loaded.bytes));
  // The hints, the distinct labels (their texts rendered once with the
  // inference, shared by each call) and their bytes, the label bytes the
  // hints show (what a client receives) and the model's symbols the call
  // reads: the output grows faster than the file where repeated function
  // names make longer overload and union types.
  const zarn_ide::InlayHints hints = zarn_ide::hints::inlay_hints::inlay_hints(snapshot, loaded.file);
  std::size_t shown_bytes = 0;
  for (const zarn_ide::InlayHint& hint : hints) shown_bytes += hints.label(hint).size();
  state.counters["hints"] = static_cast<double>(hints.size());
  state.counters["labels"] = static_cast<double>(hints.label_count());
  state.counters["label_bytes"] = static_cast<double>(hints.label_text().size());
  state.counters["shown_bytes"] = static_cast<double>(shown_bytes);
  const auto hir = snapshot.hir(loaded.file);
  state.counters["symbols"] = static_cast<double>(hir ? hir->symbols.size() : 0);
  // What the call walks: the symbols by kind (through their briefs), the
  // bodies with an owner among all bodies, and the closures.
  std::size_t variables = 0;
  std::size_t parameters = 0;
  if (hir) {
    for (const zarn_hir::SymbolBrief& brief : hir->symbol_briefs) {
      variables += brief.kind == zarn_hir::SymbolKind::Variable;
      parameters += brief.kind == zarn_hir::SymbolKind::Parameter;
    }
  }
  state.counters["variables"] = static_cast<double>(variables);
  state.counters["parameters"] = static_cast<double>(parameters);
  state.counters["bodies"] = static_cast<double>(hir ? hir->bodies.size() : 0);
  state.counters["owned_bodies"] = static_cast<double>(hir ? hir->owned_bodies.size() : 0);
  state.counters["closures"] = static_cast<double>(hir ? hir->closures.size() : 0);
  // The table of shown types the inference keeps for the call: its
  // entries and its bytes per source byte (beside the types'), of which
  // its labels' texts.
  const auto inference = snapshot.type_inference(loaded.file);
  const bool table = inference && hir && inference->shown_types.fits(*hir);
  state.counters["table_entries"] = table ? static_cast<double>(inference->shown_types.size()) : 0;
  state.counters["table_B_per_B"] =
      table ? static_cast<double>(inference->shown_types.table_bytes()) / static_cast<double>(loaded.bytes)
            : 0;
  const zarn_db::infer::ShownTypeTable* shown = table ? &inference->shown_types : nullptr;
  state.counters["table_text_B_per_B"] =
      shown != nullptr && shown->label_text
          ? static_cast<double>(shown->label_text->capacity() +
                                shown->label_ends.capacity() * sizeof(std::size_t)) /
                static_cast<double>(loaded.bytes)
          : 0;
}
BENCHMARK(BM_IdeInlayHintsBySize)->Apply(by_size);

// Parts of the features above, to tell what grows with what: the walk
// over the tree's tokens, alone and with the range order's records met
// along it (the tree-driven reading of semantic tokens; `BM_LexLargeFile`
// is the lexer's pass that semantic tokens use instead), and the rendering
// of the distinct types that inlay hints show (their labels).

// Arg 0: KiB; arg 1: 1 to load a node's children ahead.
void BM_IdeTokenWalkBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  const auto parse = snapshot.parse(loaded.file);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    auto visit = [&](const zarn_tree::GreenElement& element, zarn_base::TextSize start) {
      sum += element.kind() + start;
    };
    if (state.range(1) != 0) {
      zarn_tree::for_each_green_token<true>(parse->green, 0, visit);
    } else {
      zarn_tree::for_each_green_token<false>(parse->green, 0, visit);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * loaded.bytes));
}
BENCHMARK(BM_IdeTokenWalkBySize)
    ->ArgsProduct({{64, 256, 1024, 4096, 16384}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The walk with the symbol and reference records of each token's exact
// range found along it.
void BM_IdeTokenWalkRangesBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  const auto parse = snapshot.parse(loaded.file);
  const auto order = zarn_db::db::cached_exact_range_order(snapshot, loaded.file);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    std::size_t s = 0;
    std::size_t r = 0;
    auto advance = [](const std::vector<RangedRecord>& entries, std::size_t& next,
                      zarn_base::TextRange range) {
      while (next < entries.size()) {
        const zarn_base::TextRange here = entries[next].range;
        if (here.start > range.start || (here.start == range.start && here.end >= range.end)) break;
        ++next;
      }
      return next < entries.size() && entries[next].range == range ? entries[next].kind : 0xFF;
    };
    zarn_tree::for_each_green_token<true>(
        parse->green, 0, [&](const zarn_tree::GreenElement& element, zarn_base::TextSize start) {
          const zarn_base::TextRange range{start, start + element.text_len()};
          sum += element.kind() + advance(order->ranged_symbols, s, range) +
                 advance(order->ranged_references, r, range);
        });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * loaded.bytes));
}
BENCHMARK(BM_IdeTokenWalkRangesBySize)->Apply(by_size);

// The distinct informative types of the file's variables and parameters
// and its functions' returns, each rendered once per iteration: the work an
// inlay-hint call spends per byte of its labels. Bytes processed are the
// rendered bytes, so a flat rate means a cost linear in the labels' text.
void BM_IdeInlayHintTypeTextsBySize(benchmark::State& state) {
  const Loaded& loaded = generated(static_cast<std::size_t>(state.range(0)));
  const auto snapshot = loaded.db.snapshot();
  const auto hir = snapshot.hir(loaded.file);
  const auto inference = snapshot.type_inference(loaded.file);
  using zarn_hir::TypeKind;
  auto vague = [](const zarn_hir::TypeRef& type) {
    const TypeKind kind = type.kind();
    return kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
           kind == TypeKind::Dynamic;
  };
  std::vector<const zarn_hir::TypeRef*> types;
  std::unordered_set<std::uintptr_t> seen;
  auto keep = [&](const zarn_hir::TypeRef& type) {
    std::uintptr_t word = 0;
    std::memcpy(&word, static_cast<const void*>(&type), sizeof(word));
    if (!vague(type) && seen.insert(word).second) types.push_back(&type);
  };
  for (std::uint32_t i = 0; hir && inference && i < hir->symbols.size(); ++i) {
    const zarn_hir::TypeRef* type = inference->symbol_types.find(zarn_hir::SymbolId{i});
    if (type == nullptr) continue;
    const zarn_hir::SymbolKind kind = hir->symbol(zarn_hir::SymbolId{i})->kind;
    if (kind == zarn_hir::SymbolKind::Variable || kind == zarn_hir::SymbolKind::Parameter)
      keep(*type);
    if (kind == zarn_hir::SymbolKind::Function && type->kind() == TypeKind::Function)
      keep(type->signature().ret);
  }
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (const zarn_hir::TypeRef* type : types) {
      text += ": ";
      zarn_ide::append_type_ref(text, *type);
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["types"] = static_cast<double>(types.size());
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_IdeInlayHintTypeTextsBySize)->Apply(by_size);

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
