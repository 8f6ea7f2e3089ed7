// What the analysis of a generated workspace keeps in memory, per kind of
// product, in heap bytes per source byte: the syntax tree, each table of the
// semantic model, the other per-file products and the inference results.
// Heap bytes are read from the allocator's statistics around a copy of each
// product (a copy allocates what the product holds, without growth slack),
// so the figures run single-threaded and are independent of timing. A
// syntax tree is built on a thread of its own: its arena's chunks would
// otherwise come from the chunks an earlier tree on the same thread gave
// back, which the allocator already counts as handed out. Inference is
// measured on one file too: what its model and result keep, and what its
// working state holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "workspace_corpus.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/db/analysis.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

/// Bytes handed out by the allocator, blocks mapped on their own included.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

/// Heap bytes `make()` allocates and keeps while its result is alive.
template <class Make>
std::size_t retained_by(Make&& make) {
  std::size_t before = heap_in_use();
  auto kept = make();
  std::size_t after = heap_in_use();
  benchmark::DoNotOptimize(kept);
  return after > before ? after - before : 0;
}

struct Totals {
  std::vector<std::pair<std::string, std::size_t>> rows;
  void add(const std::string& name, std::size_t bytes) {
    for (auto& row : rows) {
      if (row.first == name) {
        row.second += bytes;
        return;
      }
    }
    rows.emplace_back(name, bytes);
  }
};

/// The model's tables; with `all_offset_indexes`, also what its offset
/// indexes take once all are built.
void add_model_tables(Totals& totals, const zarn_hir::FileHir& hir, bool all_offset_indexes) {
  auto table = [&](const char* name, const auto& records) {
    totals.add(std::string("hir.") + name, retained_by([&] { return records; }));
  };
  table("scopes", hir.scopes);
  table("symbols", hir.symbols);
  table("references", hir.references);
  table("bodies", hir.bodies);
  table("body_flows", hir.body_flows);
  table("exprs", hir.exprs);
  table("literals", hir.literals);
  table("arrays", hir.arrays);
  table("blocks", hir.blocks);
  table("ifs", hir.ifs);
  table("whiles", hir.whiles);
  table("do_loops", hir.do_loops);
  table("switches", hir.switches);
  table("switch_arms", hir.switch_arms);
  table("closures", hir.closures);
  table("paths", hir.paths);
  table("fors", hir.fors);
  table("functions", hir.functions);
  table("unaries", hir.unaries);
  table("binaries", hir.binaries);
  table("assignments", hir.assignments);
  table("indexes", hir.indexes);
  table("writes", hir.writes);
  table("mutations", hir.mutations);
  table("reads", hir.reads);
  table("calls", hir.calls);
  table("value_flows", hir.value_flows);
  table("object_fields", hir.object_fields);
  table("member_accesses", hir.member_accesses);
  table("imports", hir.imports);
  table("exports", hir.exports);
  table("doc_blocks", hir.doc_blocks);
  // Each offset index is built by the first query that needs it: what all
  // of them take once built.
  if (all_offset_indexes) {
    totals.add("hir.offset_index (all built)",
               retained_by([&] { return zarn_hir::build_offset_indexes(hir); }));
  }
  // The pool the records' lists are slices of.
  if (hir.lists) table("lists", *hir.lists);
  // The pool the records' names point into.
  if (hir.names) totals.add("hir.names", hir.names->bytes());
}

/// Heap bytes of the offset indexes `hir` has built so far.
std::size_t built_offset_index_bytes(const zarn_hir::FileHir& hir) {
  std::size_t bytes = 0;
  for (auto table : {zarn_hir::OffsetTable::References, zarn_hir::OffsetTable::Exprs,
                     zarn_hir::OffsetTable::Symbols, zarn_hir::OffsetTable::Scopes,
                     zarn_hir::OffsetTable::Calls}) {
    if (const zarn_hir::RangeStabIndex* index = hir.offset_index.built(table)) {
      bytes += retained_by([&] { return std::make_unique<zarn_hir::RangeStabIndex>(*index); });
    }
  }
  return bytes;
}

void BM_MemoryPerProduct(benchmark::State& state) {
  zarn_bench::WorkspaceShape shape;
  shape.files = static_cast<std::size_t>(state.range(0));
  const auto files = zarn_bench::generate_workspace(shape);
  std::size_t source = 0;
  for (const auto& file : files) source += file.text.size();

  for (auto _ : state) {
    Totals totals;
    // Not kept, so not among the totals: what inference's working state
    // holds per source byte of a file while it runs.
    std::size_t working = 0;
    for (const auto& file : files) {
      auto text = std::make_shared<const std::string>(file.text);
      totals.add("syntax tree and trivia", retained_by([&] {
                   return std::async(std::launch::async, [&] {
                            return zarn_syntax::parse_text(std::string_view(*text));
                          }).get();
                 }) - text->size());
      auto products = zarn_db::db::build_file_products(file.path, text);
      // The offset indexes are counted below, as far as the load built them.
      add_model_tables(totals, *products.hir, false);
      totals.add("comment directives", retained_by([&] { return *products.comment_directives; }));
      totals.add("semantic diagnostics", retained_by([&] { return *products.diagnostics; }));
      totals.add("symbol index", retained_by([&] { return *products.symbol_index; }));
      totals.add("document symbols", retained_by([&] { return *products.document_symbols; }));
      totals.add("workspace symbols", retained_by([&] { return *products.workspace_symbols; }));
      totals.add("module graph", retained_by([&] { return *products.module_graph; }));
      // What inference's working state holds while it runs (freed after).
      const zarn_db::infer::FileIndex index = zarn_db::infer::build_file_index(*products.hir);
      const zarn_hir::ExternalSignatureIndex external;
      const auto& catalog = zarn_db::builtin::builtin_catalog();
      const zarn_db::infer::InferContext ctx{
          *products.hir, index, external, catalog.globals, catalog.types, {}, {}};
      zarn_db::infer::InferCounts counts;
      (void)zarn_db::infer::infer_file_types_with_index(ctx, {}, &counts);
      working += counts.table_bytes;
    }

    // Inference results, read from a database that analysed the workspace.
    zarn_db::ChangeReport report;
    for (const auto& file : files) report.changes.push_back(zarn_db::FileChange{file.path, file.text, 0});
    std::size_t before_load = heap_in_use();
    zarn_db::db::AnalyzerDatabase db;
    (void)db.apply_change_report(std::move(report));
    state.counters["database heap"] =
        static_cast<double>(heap_in_use() - before_load) / static_cast<double>(source);
    auto snapshot = db.snapshot();
    for (const auto& file : files) {
      auto id = snapshot.file_id(file.path);
      if (!id) continue;
      const auto* analysis = snapshot.analysis(*id);
      if (!analysis || !analysis->type_inference) continue;
      const auto& inference = *analysis->type_inference;
      if (analysis->hir) totals.add("hir.offset_index (built by the load)", built_offset_index_bytes(*analysis->hir));
      totals.add("inference.expr_types", retained_by([&] { return inference.expr_types; }));
      totals.add("inference.symbol_types", retained_by([&] { return inference.symbol_types; }));
      if (const auto& inputs = analysis->inference_inputs) {
        totals.add("inference inputs.methods", retained_by([&] { return inputs->methods; }));
        totals.add("inference inputs.members", retained_by([&] { return inputs->members; }));
      }
    }

    std::size_t all = 0;
    for (const auto& [name, bytes] : totals.rows) {
      all += bytes;
      state.counters[name] = static_cast<double>(bytes) / static_cast<double>(source);
    }
    state.counters["all"] = static_cast<double>(all) / static_cast<double>(source);
    state.counters["inference working state"] =
        static_cast<double>(working) / static_cast<double>(source);
  }
}
BENCHMARK(BM_MemoryPerProduct)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The heap one file's finished model keeps (`lower_file`), per source
/// byte, on one generated file of the given size, with the share of the
/// pool its records' lists point into.
void BM_MemoryAfterLowering(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string source = zarn_bench::generate_source(size);
  const auto parse = zarn_syntax::parse_text(source);
  for (auto _ : state) {
    std::size_t before = heap_in_use();
    zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(parse);
    std::size_t after = heap_in_use();
    const double bytes = static_cast<double>(source.size());
    state.counters["model"] = static_cast<double>(after > before ? after - before : 0) / bytes;
    Totals totals;
    add_model_tables(totals, hir, true);
    for (const auto& [name, table] : totals.rows) {
      state.counters[name] = static_cast<double>(table) / bytes;
    }
    benchmark::DoNotOptimize(hir);
  }
}
BENCHMARK(BM_MemoryAfterLowering)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// The heap one generated file's model and inference result keep, per
/// source byte, with the result's share, the bytes inference's working
/// state held at its end (its tables' capacities), and the process's peak
/// resident size so far. The syntax tree is gone before inference starts.
void BM_MemoryAfterInference(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string source = zarn_bench::generate_source(size);
  const double bytes = static_cast<double>(source.size());
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    std::optional<zarn_hir::FileHir> hir;
    {
      const auto parse = zarn_syntax::parse_text(source);
      hir.emplace(zarn_hir::lowering::lower_file(parse));
    }
    const std::size_t after_model = heap_in_use();
    const zarn_db::infer::FileIndex index = zarn_db::infer::build_file_index(*hir);
    const std::size_t after_index = heap_in_use();
    const zarn_hir::ExternalSignatureIndex external;
    const auto& catalog = zarn_db::builtin::builtin_catalog();
    const zarn_db::infer::InferContext ctx{*hir, index, external, catalog.globals, catalog.types,
                                           {}, {}};
    zarn_db::infer::InferCounts counts;
    const auto types = zarn_db::infer::infer_file_types_with_index(ctx, {}, &counts);
    const std::size_t after_inference = heap_in_use();
    benchmark::DoNotOptimize(types);
    auto per_byte = [&](std::size_t from, std::size_t to) {
      return static_cast<double>(to > from ? to - from : 0) / bytes;
    };
    state.counters["model"] = per_byte(before, after_model);
    state.counters["file index"] = per_byte(after_model, after_index);
    state.counters["inference result"] = per_byte(after_index, after_inference);
    state.counters["model and result"] =
        per_byte(before, after_model) + per_byte(after_index, after_inference);
    state.counters["working state"] = static_cast<double>(counts.table_bytes) / bytes;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak RSS"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / bytes;
  }
}
BENCHMARK(BM_MemoryAfterInference)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
