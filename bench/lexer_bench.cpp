// Lexer throughput on generated Zarn source.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "zarn_syntax/lexer.h"

namespace {

void lex_bench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    zarn_syntax::Lexed lexed = zarn_syntax::lex_text(text);
    benchmark::DoNotOptimize(lexed.tokens.span().starts());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// Files of 64 KiB to 16 MiB: the throughput of the main loop, which should
// not fall as the file grows. The 64 KiB file, lexed over and over, is
// partly learned by the branch predictor and reads faster than text the
// lexer has not seen (`BM_LexDistinctFiles`); from 1 MiB on it is not.
// The token list is kept from one call to the next, as the parser keeps
// it (`lex_text_into`): a fresh list of a large file is memory the system
// maps and zeroes on every call, which `BM_LexLargeFileFresh` shows apart.
// Run one size per process (`--benchmark_filter='BM_LexLargeFile/16777216$'`).
void BM_LexLargeFile(benchmark::State& state) {
  const std::string text = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1);
  zarn_syntax::Lexed lexed;
  for (auto _ : state) {
    zarn_syntax::lex_text_into(text, lexed);
    benchmark::DoNotOptimize(lexed.tokens.span().starts());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LexLargeFile)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The same files through `lex_text`, a new token list per call: what an
// earlier size leaves in the allocator decides whether a later size's list
// is fresh memory, so one size per process here too.
void BM_LexLargeFileFresh(benchmark::State& state) {
  const std::string text = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1);
  lex_bench(state, text);
}
BENCHMARK(BM_LexLargeFileFresh)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Sixteen different files of 64 KiB in turn. A single small file lexed
// over and over is partly learned by the processor's branch predictor, so
// it reads faster than text the lexer has not seen; these do not repeat
// within a round (neighbouring seeds share no text).
void BM_LexDistinctFiles(benchmark::State& state) {
  std::vector<std::string> texts;
  std::int64_t bytes = 0;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    texts.push_back(zarn_bench::generate_source(64 << 10, seed));
    bytes += static_cast<std::int64_t>(texts.back().size());
  }
  zarn_syntax::Lexed lexed;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      zarn_syntax::lex_text_into(text, lexed);
      benchmark::DoNotOptimize(lexed.tokens.span().starts());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_LexDistinctFiles)->Unit(benchmark::kMillisecond);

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
