// Lowering a parsed file into its semantic model: throughput over the
// generated corpus (bytes of source per second) and the model's memory per
// source byte, plus the unbounded chains lowering walks iteratively.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "sizes.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/lowering/ctx.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

using zarn_hir::FileHir;

std::size_t heap_bytes(const std::string& s) {
  return s.capacity() > 15 ? s.capacity() + 1 : 0;  // beyond the small-string buffer
}

// A lowered name points into the model's pool, counted once with it.
std::size_t heap_bytes(const zarn_hir::Name&) { return 0; }

std::size_t heap_bytes(const zarn_hir::ReadPathSegment& s) {
  const auto* field = s.as_field();
  return field ? heap_bytes(field->name) : 0;
}

template <class T>
std::size_t heap_bytes(const std::vector<T>& v) {
  std::size_t bytes = v.capacity() * sizeof(T);
  if constexpr (requires(const T& t) { heap_bytes(t); }) {
    for (const T& t : v) bytes += heap_bytes(t);
  }
  return bytes;
}

template <class Id, class T>
std::size_t heap_bytes(const zarn_base::IdVector<Id, T>& v) {
  return heap_bytes(v.raw());
}

/// The heap memory a model holds: every table with the lists and strings of
/// its records (shared type nodes not counted).
std::size_t model_bytes(const FileHir& hir) {
  std::size_t bytes = sizeof(FileHir);
  bytes += heap_bytes(hir.scopes);
  if (const auto& l = hir.lists) {
    // The pool the records' lists are slices of.
    bytes += heap_bytes(l->scope_children) + heap_bytes(l->scope_symbols) +
             heap_bytes(l->scope_references) + heap_bytes(l->scope_bodies) +
             heap_bytes(l->symbol_references) + heap_bytes(l->body_exits) +
             heap_bytes(l->body_returns) + heap_bytes(l->body_throws) +
             heap_bytes(l->body_regions) + heap_bytes(l->body_unreachable) +
             heap_bytes(l->call_arg_ranges) + heap_bytes(l->call_args) +
             heap_bytes(l->call_arg_parameters);
  }
  if (hir.names) bytes += hir.names->bytes();
  bytes += heap_bytes(hir.symbols);
  for (const auto& s : hir.symbols) bytes += heap_bytes(s.name);
  bytes += heap_bytes(hir.references);
  for (const auto& r : hir.references) bytes += heap_bytes(r.name);
  bytes += heap_bytes(hir.bodies);
  bytes += heap_bytes(hir.exprs);
  bytes += heap_bytes(hir.literals);
  for (const auto& l : hir.literals) bytes += l.text ? heap_bytes(*l.text) : 0;
  bytes += heap_bytes(hir.arrays);
  for (const auto& a : hir.arrays) bytes += heap_bytes(a.items);
  bytes += heap_bytes(hir.blocks) + heap_bytes(hir.ifs) + heap_bytes(hir.whiles) +
           heap_bytes(hir.do_loops) + heap_bytes(hir.closures) + heap_bytes(hir.unaries) +
           heap_bytes(hir.binaries) + heap_bytes(hir.assignments) + heap_bytes(hir.indexes) +
           heap_bytes(hir.member_accesses) + heap_bytes(hir.functions) + heap_bytes(hir.writes) +
           heap_bytes(hir.value_flows);
  bytes += heap_bytes(hir.switches);
  for (const auto& s : hir.switches) bytes += heap_bytes(s.arm_values);
  bytes += heap_bytes(hir.switch_arms);
  for (const auto& a : hir.switch_arms) bytes += heap_bytes(a.patterns);
  bytes += heap_bytes(hir.paths);
  for (const auto& p : hir.paths) bytes += heap_bytes(p.segments);
  bytes += heap_bytes(hir.fors);
  for (const auto& f : hir.fors) bytes += heap_bytes(f.bindings);
  bytes += heap_bytes(hir.calls);
  bytes += heap_bytes(hir.reads) + heap_bytes(hir.mutations);
  for (const auto& r : hir.reads) bytes += heap_bytes(r.segments);
  for (const auto& r : hir.mutations) bytes += heap_bytes(r.segments);
  bytes += heap_bytes(hir.object_fields);
  for (const auto& f : hir.object_fields) bytes += heap_bytes(f.name);
  bytes += heap_bytes(hir.imports) + heap_bytes(hir.exports);
  bytes += heap_bytes(hir.doc_blocks);
  for (const auto& d : hir.doc_blocks) {
    bytes += heap_bytes(d.text) + heap_bytes(d.lines) + d.tags.capacity() * sizeof(zarn_hir::DocTag);
  }
  return bytes;
}

void BM_LowerCorpus(benchmark::State& state) {
  const std::string source = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  const auto parse = zarn_syntax::parse_text(source);
  std::size_t exprs = 0;
  std::size_t memory = 0;
  for (auto _ : state) {
    FileHir hir = zarn_hir::lowering::lower_file_unresolved(parse);
    exprs = hir.exprs.size();
    memory = model_bytes(hir);
    benchmark::DoNotOptimize(hir);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["exprs"] = static_cast<double>(exprs);
  state.counters["model_bytes_per_source_byte"] =
      static_cast<double>(memory) / static_cast<double>(source.size());
}
BENCHMARK(BM_LowerCorpus)->Apply(zarn_bench::at_generator_sizes);

/// Unclosed blocks standing as the condition of an `if`, `while` or `for`
/// (`if {` repeated): each level's block is lowered once, so the time grows
/// with the levels the parser nests, not with 2^levels.
void BM_LowerUnclosedBlockConditions(benchmark::State& state) {
  static constexpr std::string_view pieces[] = {"if {", "while{", "for x in{", "x += if {"};
  const auto piece = pieces[static_cast<std::size_t>(state.range(0))];
  std::string source;
  for (int i = 0; i < 1000; ++i) source += piece;
  const auto parse = zarn_syntax::parse_text(source);
  std::size_t scopes = 0;
  for (auto _ : state) {
    FileHir hir = zarn_hir::lowering::lower_file(parse);
    scopes = hir.scopes.size();
    benchmark::DoNotOptimize(hir);
  }
  state.counters["scopes"] = static_cast<double>(scopes);
  state.SetLabel(std::string(piece) + " x 1000");
}
BENCHMARK(BM_LowerUnclosedBlockConditions)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_LowerLongChain(benchmark::State& state) {
  const std::string_view piece = state.range(0) == 0 ? " + a" : ".b";
  std::string source = "let x = a";
  for (int i = 0; i < 100'000; ++i) source += piece;
  source += ";";
  const auto parse = zarn_syntax::parse_text(source);
  for (auto _ : state) {
    FileHir hir = zarn_hir::lowering::lower_file_unresolved(parse);
    benchmark::DoNotOptimize(hir);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.SetLabel(state.range(0) == 0 ? "a + a + ..." : "a.b.b...");
}
BENCHMARK(BM_LowerLongChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// Shapes whose naive handling costs more than linear time: blocks nested
/// to the parser's limit with statements at every level (the fall-through
/// test of each level), and one fn item with many documented parameters.
void BM_LowerNestedAndWide(benchmark::State& state) {
  std::string source;
  if (state.range(0) == 0) {
    constexpr int depth = 500;
    source = "fn f() {";
    for (int i = 0; i < depth; ++i) {
      source += " {";
      for (int j = 0; j < 200; ++j) source += " a;";
    }
    for (int i = 0; i < depth; ++i) source += " }";
    source += " }";
  } else {
    constexpr int params = 20'000;
    for (int i = 0; i < params; ++i) source += "/// @param p" + std::to_string(i) + " int\n";
    source += "fn f(";
    for (int i = 0; i < params; ++i) source += (i ? ", p" : "p") + std::to_string(i);
    source += ") {}";
  }
  const auto parse = zarn_syntax::parse_text(source);
  for (auto _ : state) {
    FileHir hir = zarn_hir::lowering::lower_file_unresolved(parse);
    benchmark::DoNotOptimize(hir);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.SetLabel(state.range(0) == 0 ? "nested blocks" : "documented parameters");
}
BENCHMARK(BM_LowerNestedAndWide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
