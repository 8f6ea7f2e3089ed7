// Parse throughput: lexing, parsing, green tree building and the trivia
// store together, as `parse_text` does them, on generated source and on long
// operator chains.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>

#include "corpus.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

void parse_bench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    benchmark::DoNotOptimize(parse.green.identity());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

std::string chain(std::string_view head, std::string_view link, int count) {
  std::string text(head);
  for (int i = 0; i < count; ++i) text += link;
  return text;
}

// A few megabytes of ordinary code: the main figure.
void BM_ParseLargeFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(4 << 20, 1);
  parse_bench(state, text);
}
BENCHMARK(BM_ParseLargeFile)->Unit(benchmark::kMillisecond);

// An ordinary file, as reparsed on every change.
void BM_ParseTypicalFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(16 << 10, 2);
  parse_bench(state, text);
}
BENCHMARK(BM_ParseTypicalFile)->Unit(benchmark::kMicrosecond);

// Ordinary code at the sizes a parse must keep its throughput over, from a
// large file to a generated one; run one size per process
// (`--benchmark_filter='BM_ParseFileOfSize/65536$'`), so the memory one size
// leaves behind does not colour the next.
void BM_ParseFileOfSize(benchmark::State& state) {
  static std::map<std::int64_t, std::string> texts;  // made once per size, not per run
  auto [it, made] = texts.try_emplace(state.range(0));
  if (made) it->second = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1);
  parse_bench(state, it->second);
}
BENCHMARK(BM_ParseFileOfSize)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond);

// The first parse of a process, at the same sizes: the memory it fills is
// fresh, and each page of it is handed out by the system as it is first
// written. One iteration, in a fresh process per size
// (`--benchmark_filter='BM_FirstParseOfSize/16777216$'`); the text is made
// before the clock starts.
// Also reports the page faults the parse took.
void BM_FirstParseOfSize(benchmark::State& state) {
  const std::string text = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1);
  const long before = minor_faults();
  parse_bench(state, text);
  state.counters["faults"] = static_cast<double>(minor_faults() - before);
}
BENCHMARK(BM_FirstParseOfSize)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A 100,000-term left-associative chain: a tree 100,000 levels deep must
// cost no more per byte than ordinary code.
void BM_ParseAdditionChain(benchmark::State& state) {
  static const std::string text = chain("a", " + a", 100'000);
  parse_bench(state, text);
}
BENCHMARK(BM_ParseAdditionChain)->Unit(benchmark::kMillisecond);

// Long postfix and `else if` chains, also built in loops.
void BM_ParseFieldChain(benchmark::State& state) {
  static const std::string text = chain("a", ".b", 100'000);
  parse_bench(state, text);
}
BENCHMARK(BM_ParseFieldChain)->Unit(benchmark::kMillisecond);

void BM_ParseElseIfChain(benchmark::State& state) {
  static const std::string text = chain("if a {}", " else if a {}", 100'000);
  parse_bench(state, text);
}
BENCHMARK(BM_ParseElseIfChain)->Unit(benchmark::kMillisecond);

}  // namespace
