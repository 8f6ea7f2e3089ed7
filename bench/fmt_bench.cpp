// Formatter throughput: whole-file formatting of generated source (parse
// included, as a formatting request pays it, or over a parse already
// made), at sizes from 64 KiB to 16 MiB to show it is linear, and range
// formatting of one statement in a 50,000-line file and in a 70,000-line
// file with skip directives.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "corpus.h"
#include "sizes.h"
#include "zarn_fmt/formatter/format.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

void format_bench(benchmark::State& state, const std::string& text) {
  zarn_fmt::FormatOptions options;
  for (auto _ : state) {
    zarn_fmt::FormattedText out = zarn_fmt::format_text(text, options);
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_FormatLargeFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(4 << 20, 1);
  format_bench(state, text);
}
// Real time: `format_text` formats on worker threads from 64 KiB up, so the
// main thread's CPU time would leave the workers' share out.
BENCHMARK(BM_FormatLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The formatting alone, over a parse already made, on `workers` threads
/// (0: as many as `format_parsed` takes).
void format_parsed_bench(benchmark::State& state, const zarn_syntax::Parse& parse, std::size_t workers = 0) {
  zarn_fmt::FormatOptions options;
  if (workers == 0) workers = zarn_fmt::format_workers(parse.text->size());
  for (auto _ : state) {
    zarn_fmt::FormattedText out = zarn_fmt::format_parsed_with_workers(parse, options, workers);
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(parse.text->size()));
}

void BM_FormatLargeFileParsed(benchmark::State& state) {
  static const zarn_syntax::Parse parse = zarn_syntax::parse_text(zarn_bench::generate_source(4 << 20, 1));
  format_parsed_bench(state, parse);
}
BENCHMARK(BM_FormatLargeFileParsed)->Unit(benchmark::kMillisecond);

void BM_FormatQuarterFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(1 << 20, 1);
  format_bench(state, text);
}
BENCHMARK(BM_FormatQuarterFile)->Unit(benchmark::kMillisecond);

void BM_FormatTypicalFile(benchmark::State& state) {
  static const std::string text = zarn_bench::generate_source(16 << 10, 2);
  format_bench(state, text);
}
BENCHMARK(BM_FormatTypicalFile)->Unit(benchmark::kMicrosecond);

/// About 10,000 lines of whole generated files with every line's
/// indentation stripped, so the formatter rewrites every line (the
/// document the end-to-end driver formats).
std::string unindented_document() {
  std::string text;
  std::size_t lines = 0;
  for (std::uint64_t seed = 1; lines < 10'000; ++seed) {
    std::string more = zarn_bench::generate_source(16 << 10, seed);
    if (!more.empty() && more.back() != '\n') more += '\n';
    for (char c : more) lines += c == '\n' ? 1 : 0;
    text += more;
  }
  return zarn_bench::without_indentation(text);
}

void BM_FormatUnindentedDocument(benchmark::State& state) {
  static const std::string text = unindented_document();
  format_bench(state, text);
}
BENCHMARK(BM_FormatUnindentedDocument)->Unit(benchmark::kMillisecond);

// Over the parse the analysis holds (what a formatting request costs in
// the server); the argument is the number of threads (0: the default).
void BM_FormatUnindentedDocumentParsed(benchmark::State& state) {
  static const zarn_syntax::Parse parse = zarn_syntax::parse_text(unindented_document());
  format_parsed_bench(state, parse, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_FormatUnindentedDocumentParsed)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The generator's file of `bytes`, parsed once per process, with the time
/// that parse took.
struct TimedParse {
  zarn_syntax::Parse parse;
  double parse_ms = 0;
};
const TimedParse& generated_parse(std::size_t bytes) {
  static std::map<std::size_t, std::unique_ptr<TimedParse>> parses;
  auto& slot = parses[bytes];
  if (!slot) {
    std::string text = zarn_bench::generate_source(bytes, 1);
    auto t0 = std::chrono::steady_clock::now();
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    auto t1 = std::chrono::steady_clock::now();
    slot = std::make_unique<TimedParse>(TimedParse{std::move(parse), std::chrono::duration<double, std::milli>(t1 - t0).count()});
  }
  return *slot;
}

// Formatting alone (the parse made once, outside the timing) on one thread,
// by file size: the time per byte stays flat from 64 KiB to 16 MiB. Run one
// size per process (`--benchmark_filter='BM_FormatBySize/65536$'`). The
// `parse_ms` counter is the time of that one parse, for reference.
void BM_FormatBySize(benchmark::State& state) {
  const TimedParse& timed = generated_parse(static_cast<std::size_t>(state.range(0)));
  format_parsed_bench(state, timed.parse, 1);
  state.counters["parse_ms"] = timed.parse_ms;
}
BENCHMARK(BM_FormatBySize)->Apply(zarn_bench::at_generator_sizes);

// A whole-file request on one thread, parse included: the parse of the
// generator's file of that size, then its formatting on the calling thread
// only. Run one size per process, as `BM_FormatBySize`.
void BM_FormatWithParseBySize(benchmark::State& state) {
  const std::string text = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1);
  zarn_fmt::FormatOptions options;
  for (auto _ : state) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    zarn_fmt::FormattedText out = zarn_fmt::format_parsed_with_workers(parse, options, 1);
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FormatWithParseBySize)->Apply(zarn_bench::at_generator_sizes);

/// About 50,000 lines of generated source with one badly spaced statement
/// in the middle; the request covers that statement.
struct RangeInput {
  std::string text;
  zarn_fmt::TextSize start = 0;
  zarn_fmt::TextSize end = 0;
};

RangeInput range_input() {
  std::string text = zarn_bench::generate_source(1 << 20, 4);
  std::size_t lines = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && ++lines == 25'000) cut = i + 1;
  }
  while (lines < 50'000) {
    std::string more = zarn_bench::generate_source(256 << 10, 5 + lines);
    for (char c : more) lines += c == '\n' ? 1 : 0;
    text += more;
  }
  // Insert at a top-level line start: the generated files put each item on
  // lines of its own, so a statement there is an item of the root.
  std::size_t at = text.rfind("\n\n", cut);
  at = at == std::string::npos ? 0 : at + 2;
  std::string stmt = "let   spaced   =   1;\n";
  text.insert(at, stmt);
  return RangeInput{text, static_cast<zarn_fmt::TextSize>(at), static_cast<zarn_fmt::TextSize>(at + stmt.size() - 1)};
}

void BM_FormatRangeOneStatement(benchmark::State& state) {
  static const RangeInput input = range_input();
  zarn_fmt::FormatOptions options;
  for (auto _ : state) {
    auto edit = zarn_fmt::format_range(input.text, input.start, input.end, options);
    benchmark::DoNotOptimize(edit);
  }
}
BENCHMARK(BM_FormatRangeOneStatement)->Unit(benchmark::kMillisecond);

/// The range request of `input` over its parse, with the file's line count
/// and whether the request edited anything as counters.
void format_range_parsed_bench(benchmark::State& state, const RangeInput& input, const zarn_syntax::Parse& parse) {
  zarn_fmt::FormatOptions options;
  std::size_t lines = 0;
  for (char c : input.text) lines += c == '\n' ? 1 : 0;
  bool edited = false;
  for (auto _ : state) {
    auto edit = zarn_fmt::format_range_parsed(parse, input.start, input.end, options);
    edited = edit.has_value();
    benchmark::DoNotOptimize(edit);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["edited"] = edited ? 1 : 0;
}

// The same request over the parse the analysis already holds: what an
// editor's range or on-type request costs.
void BM_FormatRangeOneStatementParsed(benchmark::State& state) {
  static const RangeInput input = range_input();
  static const zarn_syntax::Parse parse = zarn_syntax::parse_text(input.text);
  format_range_parsed_bench(state, input, parse);
}
BENCHMARK(BM_FormatRangeOneStatementParsed)->Unit(benchmark::kMicrosecond);

/// About 70,000 lines of generated source with a few `zarn-fmt: skip`
/// directives spread over it (before top-level items and inside function
/// bodies) and one badly spaced statement in the middle; the request
/// covers that statement.
RangeInput range_input_with_skips() {
  std::string text;
  std::size_t lines = 0;
  for (std::uint64_t seed = 40; lines < 70'000; ++seed) {
    std::string more = zarn_bench::generate_source(256 << 10, seed);
    if (!more.empty() && more.back() != '\n') more += '\n';
    for (char c : more) lines += c == '\n' ? 1 : 0;
    text += more;
  }
  // Directives at five places: each before an item of its own line.
  for (std::size_t k = 1; k <= 5; ++k) {
    std::size_t at = text.find("\n    let ", text.size() * k / 6);
    if (at != std::string::npos) text.insert(at + 5, "// zarn-fmt: skip\n    ");
    at = text.find("\n\n", text.size() * k / 6 + text.size() / 12);
    if (at != std::string::npos) text.insert(at + 2, "// zarn-fmt: skip\n");
  }
  std::size_t at = text.find("\n\n", text.size() / 2 + 1000);
  at = at == std::string::npos ? 0 : at + 2;
  std::string stmt = "let   spaced   =   1;\n";
  text.insert(at, stmt);
  return RangeInput{text, static_cast<zarn_fmt::TextSize>(at), static_cast<zarn_fmt::TextSize>(at + stmt.size() - 1)};
}

// One statement of a 70,000-line file that holds skip directives, over the
// parse the analysis holds: the directives far from the request cost
// nothing.
void BM_FormatRangeOneStatementWithSkipsParsed(benchmark::State& state) {
  static const RangeInput input = range_input_with_skips();
  static const zarn_syntax::Parse parse = zarn_syntax::parse_text(input.text);
  format_range_parsed_bench(state, input, parse);
  state.counters["skips"] =
      static_cast<double>(zarn_fmt::collect_skip_ranges(parse.root(), input.text).size());
}
BENCHMARK(BM_FormatRangeOneStatementWithSkipsParsed)->Unit(benchmark::kMicrosecond);

// A 100,000-term chain and a deeply nested document: linear, no stack.
void BM_FormatAdditionChain(benchmark::State& state) {
  static const std::string text = [] {
    std::string t = "let x = a";
    for (int i = 0; i < 100'000; ++i) t += " + a";
    return t + ";\n";
  }();
  format_bench(state, text);
}
BENCHMARK(BM_FormatAdditionChain)->Unit(benchmark::kMillisecond);

}  // namespace
