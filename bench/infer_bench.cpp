// File type inference: rounds and throughput of `infer_file_types` on the
// generated corpus, on one 50,000-line file, on a long operator chain and on
// a deeply nested array literal. The model is built once outside the timed
// loop; the counters report the rounds each input needed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "corpus.h"
#include "sizes.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/infer.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

void run_inference(benchmark::State& state, const zarn_hir::FileHir& hir, std::size_t bytes) {
  const auto& catalog = zarn_db::builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  std::uint32_t rounds = 0;
  const std::uint64_t builds_before = zarn_db::infer::calls::targets::signature_builds();
  const std::uint64_t visits_before = zarn_db::infer::calls::targets::binding_merge_visits();
  for (auto _ : state) {
    auto types = zarn_db::infer::infer_file_types(hir, external, catalog.globals, catalog.types,
                                                  {}, {}, {});
    rounds = types.rounds;
    benchmark::DoNotOptimize(types);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["rounds"] = static_cast<double>(rounds);
  state.counters["exprs"] = static_cast<double>(hir.exprs.size());
  // Per inference: the function signatures specialised for calls' argument
  // types, and the merges into call targets' parameters the binding step
  // looked at.
  const double iterations =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["signature_builds"] = static_cast<double>(
      zarn_db::infer::calls::targets::signature_builds() - builds_before) / iterations;
  state.counters["binding_merges"] = static_cast<double>(
      zarn_db::infer::calls::targets::binding_merge_visits() - visits_before) / iterations;
}

/// Inference reads the model alone: the syntax tree goes before it runs.
zarn_hir::FileHir model_of(const std::string& source) {
  return zarn_hir::lowering::lower_file(zarn_syntax::parse_text(source));
}

void run_inference(benchmark::State& state, const std::string& source) {
  run_inference(state, model_of(source), source.size());
}

/// The model of the generator's file of `size` bytes and the file's length.
/// A benchmark runs once to learn the iterations, then again: the model is
/// built once for both (the last size's is kept).
struct GeneratedModel {
  std::size_t size = 0;
  std::size_t bytes = 0;
  std::optional<zarn_hir::FileHir> hir;
};

const GeneratedModel& generated_model(std::size_t size) {
  static GeneratedModel model;
  if (!model.hir || model.size != size) {
    model.hir.reset();
    const std::string source = zarn_bench::generate_source(size);
    model.size = size;
    model.bytes = source.size();
    model.hir.emplace(model_of(source));
  }
  return model;
}

void BM_InferCorpus(benchmark::State& state) {
  const GeneratedModel& model = generated_model(static_cast<std::size_t>(state.range(0)));
  run_inference(state, *model.hir, model.bytes);
}
BENCHMARK(BM_InferCorpus)->Apply(zarn_bench::at_generator_sizes);

/// The per-file index inference builds first, alone, on the generator's
/// files of `BM_InferCorpus`. The model is built once: what a query of it
/// builds on first use and keeps (its offset indexes) is paid in the first
/// iteration only.
void BM_BuildFileIndex(benchmark::State& state) {
  const GeneratedModel& model = generated_model(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto index = zarn_db::infer::build_file_index(*model.hir);
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.bytes));
}
BENCHMARK(BM_BuildFileIndex)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond);

/// The first `lines` lines of generated source (cut at a line break).
std::string source_of_lines(std::size_t lines) {
  std::size_t bytes = 1 << 20;
  for (;;) {
    std::string source = zarn_bench::generate_source(bytes);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (source[i] == '\n' && ++seen == lines) return source.substr(0, i + 1);
    }
    bytes *= 2;
  }
}

void BM_Infer50kLines(benchmark::State& state) { run_inference(state, source_of_lines(50'000)); }
BENCHMARK(BM_Infer50kLines)->Unit(benchmark::kMillisecond);

/// `let v = 1 * 2.0 + 1 * 2.0 ...` with `terms` operators.
void BM_InferOperatorChain(benchmark::State& state) {
  std::string source = "let v = 1";
  for (std::int64_t i = 0; i < state.range(0); ++i) source += i % 2 ? " + 1" : " * 2.0";
  source += ";\n";
  run_inference(state, source);
}
BENCHMARK(BM_InferOperatorChain)->Arg(2000)->Unit(benchmark::kMillisecond);

/// `let s = 1 + 1 + ... + 1;` with `terms` terms: the type climbs one
/// operator per round.
void BM_InferAdditionChain(benchmark::State& state) {
  std::string source = "let s = 1";
  for (std::int64_t i = 1; i < state.range(0); ++i) source += " + 1";
  source += ";\n";
  run_inference(state, source);
}
BENCHMARK(BM_InferAdditionChain)->Arg(2000)->Unit(benchmark::kMillisecond);

/// `let v = - - - ... 1;` with `depth` prefix operators.
void BM_InferPrefixMinus(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  std::string source = "let v = ";
  for (std::size_t i = 0; i < depth; ++i) source += "- ";
  source += "1;\n";
  run_inference(state, source);
}
BENCHMARK(BM_InferPrefixMinus)->Arg(100'000)->Unit(benchmark::kMillisecond);

/// `let v = [[[ ... 1 ... ]]];` nested `depth` times.
void BM_InferNestedArray(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  run_inference(state, "let v = " + std::string(depth, '[') + "1" + std::string(depth, ']') + ";\n");
}
BENCHMARK(BM_InferNestedArray)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

/// `calls` calls of functions overloaded by arity, some through function
/// pointers and `call!`, with host function calls in between.
void BM_InferOverloadedCalls(benchmark::State& state) {
  std::string source;
  auto append = [&source](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) source.append(part);
  };
  for (int f = 0; f < 50; ++f) {
    const std::string n = std::to_string(f);
    append({"fn f", n, "(a) { a + 1 }\nfn f", n, "(a, b) { \"s\" + b }\n"});
    append({"let p", n, " = Fn(\"f", n, "\");\n"});
  }
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const std::string f = std::to_string(i % 50);
    const std::string v = std::to_string(i);
    switch (i % 4) {
      case 0: append({"let v", v, " = f", f, "(", v, ");\n"}); break;
      case 1: append({"let v", v, " = f", f, "(1, \"x\");\n"}); break;
      case 2: append({"let v", v, " = call!(p", f, ", 2);\n"}); break;
      default: append({"print(v", std::to_string(i - 1), ");\n"}); break;
    }
  }
  run_inference(state, source);
}
BENCHMARK(BM_InferOverloadedCalls)->Arg(5000)->Unit(benchmark::kMillisecond);

/// Runs inference once more, outside the timed loop, to report the items
/// the steps ran over all rounds: the time per item is the time per
/// iteration divided by `evaluations`.
void report_evaluations(benchmark::State& state, const std::string& source) {
  const auto& catalog = zarn_db::builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  const zarn_hir::FileHir hir = model_of(source);
  const zarn_db::infer::FileIndex index = zarn_db::infer::build_file_index(hir);
  const zarn_db::infer::InferContext ctx{hir, index, external, catalog.globals, catalog.types,
                                         {}, {}};
  zarn_db::infer::InferCounts counts;
  (void)zarn_db::infer::infer_file_types_with_index(ctx, {}, &counts);
  state.counters["evaluations"] = static_cast<double>(counts.evaluations);
}

/// `let n0 = #{ next: 0 }; let n1 = #{ next: n0 }; ...` with `steps` links,
/// then reads that walk the chain back through the field values:
/// `n{k}.next.next` for every k.
void BM_InferFieldChain(benchmark::State& state) {
  const auto steps = static_cast<std::size_t>(state.range(0));
  std::string source = "let n0 = #{ next: 0 };\n";
  for (std::size_t i = 1; i < steps; ++i) {
    source += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
  }
  for (std::size_t i = 2; i < steps; ++i) {
    source += "let r" + std::to_string(i) + " = n" + std::to_string(i) + ".next.next;\n";
  }
  run_inference(state, source);
  report_evaluations(state, source);
}
BENCHMARK(BM_InferFieldChain)->Arg(3000)->Arg(30'000)->Unit(benchmark::kMillisecond);

/// The links of the field chain alone, without the reads.
void BM_InferFieldChainLinks(benchmark::State& state) {
  const auto steps = static_cast<std::size_t>(state.range(0));
  std::string source = "let n0 = #{ next: 0 };\n";
  for (std::size_t i = 1; i < steps; ++i) {
    source += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
  }
  run_inference(state, source);
  report_evaluations(state, source);
}
BENCHMARK(BM_InferFieldChainLinks)->Arg(3000)->Arg(30'000)->Unit(benchmark::kMillisecond);

/// One member path of `steps` accesses on one variable: `a.next.next...`.
void BM_InferMemberPath(benchmark::State& state) {
  const auto steps = static_cast<std::size_t>(state.range(0));
  std::string source = "let a = #{ next: 1 };\nlet t = a";
  for (std::size_t i = 0; i < steps; ++i) source += ".next";
  source += ";\n";
  run_inference(state, source);
}
BENCHMARK(BM_InferMemberPath)->Arg(1'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

/// One variable counted up `lines` times (`x = x + 1;`): each read walks
/// back to the latest write with a type, past the writes whose values have
/// none yet in the first round.
void BM_InferRewrittenVariable(benchmark::State& state) {
  std::string source = "let x = 0;\n";
  for (std::int64_t i = 0; i < state.range(0); ++i) source += "x = x + 1;\n";
  run_inference(state, source);
}
BENCHMARK(BM_InferRewrittenVariable)
    ->Arg(1'000)
    ->Arg(4'000)
    ->Arg(16'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Calls and object fields: one call's many arguments, many fields of
// one object read one by one, and the generator's files (where functions of
// one name are declared many times over).
namespace {

/// `g(1, 1, ..., 1);` with `args` arguments.
void BM_InferOneCallArgs(benchmark::State& state) {
  const auto args = static_cast<std::size_t>(state.range(0));
  std::string source = "let r = g(";
  for (std::size_t i = 0; i < args; ++i) source += i == 0 ? "1" : ", 1";
  source += ");\n";
  run_inference(state, source);
}
BENCHMARK(BM_InferOneCallArgs)->Arg(1'000)->Arg(4'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

/// `f(` then `commas` commas and `);`: one call of empty arguments.
void BM_InferCallOfCommas(benchmark::State& state) {
  run_inference(state, "f(" + std::string(static_cast<std::size_t>(state.range(0)), ',') + ");\n");
}
BENCHMARK(BM_InferCallOfCommas)->Arg(40'000)->Unit(benchmark::kMillisecond);

/// `let o = #{f0: 0, f1: 1, ...};` with `fields` fields, then one line
/// `o.fI;` per field.
void BM_InferObjectFieldReads(benchmark::State& state) {
  const auto fields = static_cast<std::size_t>(state.range(0));
  std::string source = "let o = #{";
  for (std::size_t i = 0; i < fields; ++i) {
    source += (i == 0 ? "f" : ", f") + std::to_string(i) + ": " + std::to_string(i);
  }
  source += "};\n";
  for (std::size_t i = 0; i < fields; ++i) source += "o.f" + std::to_string(i) + ";\n";
  run_inference(state, source);
}
// About 50 KB and 500 KB of source.
BENCHMARK(BM_InferObjectFieldReads)->Arg(2'600)->Arg(21'000)->Unit(benchmark::kMillisecond);

/// The generator's files at 1, 4 and 16 MiB, one process per size.
void BM_InferGenerated(benchmark::State& state) {
  run_inference(state, zarn_bench::generate_source(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_InferGenerated)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
