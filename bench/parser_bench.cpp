// Parse throughput: lexing, parsing, green tree building and the trivia
// store together, as `parse_text` does them, on generated source and on long
// operator chains.
#include <benchmark/benchmark.h>

#include <cstdint>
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
