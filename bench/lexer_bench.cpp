// Lexer throughput on generated Zarn source.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "zarn_syntax/lexer.h"

namespace {

void lex_bench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    zarn_syntax::Lexed lexed = zarn_syntax::lex_text(text);
    benchmark::DoNotOptimize(lexed.tokens.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// A few megabytes: the throughput of the main loop.
void BM_LexLargeFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(4 << 20, 1);
  lex_bench(state, text);
}
BENCHMARK(BM_LexLargeFile)->Unit(benchmark::kMillisecond);

// An ordinary file, as relexed on every change.
void BM_LexTypicalFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(16 << 10, 2);
  lex_bench(state, text);
}
BENCHMARK(BM_LexTypicalFile)->Unit(benchmark::kMicrosecond);

// Back-tick strings nested to the lexer's limit, many times over.
void BM_LexNestedInterpolations(benchmark::State& state) {
  static const std::string text = [] {
    std::string nest;
    for (int i = 0; i < 64; ++i) nest += "`a${";
    nest += "x";
    for (int i = 0; i < 64; ++i) nest += "}b`";
    std::string all;
    while (all.size() < (1 << 20)) all += "let s = " + nest + ";\n";
    return all;
  }();
  lex_bench(state, text);
}
BENCHMARK(BM_LexNestedInterpolations)->Unit(benchmark::kMillisecond);

// Long runs of `#` that no quote follows: one `Error` token per `#`.
void BM_LexHashRuns(benchmark::State& state) {
  static const std::string text = [] {
    std::string all;
    while (all.size() < (1 << 20)) all += std::string(4096, '#') + "\n";
    return all;
  }();
  lex_bench(state, text);
}
BENCHMARK(BM_LexHashRuns)->Unit(benchmark::kMillisecond);

}  // namespace
