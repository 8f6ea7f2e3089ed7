// Parts of the per-file editor features on the generated files of
// `ide_scaling_bench.cpp`, by size, to tell what grows with what: the walk
// over the tree's tokens, alone and with the range order's records met
// along it (the tree-driven reading of semantic tokens; `BM_LexLargeFile`
// is the lexer's pass that semantic tokens use instead), and the rendering
// of the distinct types that inlay hints show (their labels). Run one size
// per process, as the whole-call benchmarks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/exact_ranges.h"
#include "zarn_ide/types.h"
#include "zarn_tree/green.h"

namespace {

using zarn_db::db::AnalyzerDatabase;
using zarn_db::db::RangedRecord;

struct Loaded {
  AnalyzerDatabase db;
  zarn_vfs::FileId file{0};
  std::size_t bytes = 0;
};

const Loaded& generated(std::size_t kib) {
  static std::map<std::size_t, std::unique_ptr<Loaded>> files;
  auto& slot = files[kib];
  if (!slot) {
    slot = std::make_unique<Loaded>();
    const std::string main = zarn_bench::generate_source(kib << 10);
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/main.zarn", main, 1});
    slot->db.apply_change_report(std::move(report));
    slot->file = *slot->db.snapshot().file_id("/w/main.zarn");
    slot->bytes = main.size();
  }
  return *slot;
}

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
BENCHMARK(BM_IdeTokenWalkRangesBySize)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_IdeInlayHintTypeTextsBySize)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond);

}  // namespace
