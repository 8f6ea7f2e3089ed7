// Protocol position conversion over large texts: what every request with a
// position and every converted result pays.
#include "corpus.h"
#include "zarn_lsp/protocol/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace zarn_lsp::protocol::text;

// One request: build the line starts, then walk to the position. The
// position is near the end of the text, the worst case.
void BM_PositionToOffsetInText(benchmark::State& state) {
  std::string text = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  auto end = offset_to_position(text, text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(position_to_offset_in_text(text, end->line, end->character));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PositionToOffsetInText)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);

// A result list: many offsets converted against one set of line starts.
void BM_OffsetToPositionMany(benchmark::State& state) {
  std::string text = zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)));
  auto starts = line_start_offsets(text);
  const std::size_t step = 97;
  for (auto _ : state) {
    for (std::size_t offset = 0; offset < text.size(); offset += step) {
      benchmark::DoNotOptimize(offset_to_position(text, starts, offset));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size() / step + 1));
}
BENCHMARK(BM_OffsetToPositionMany)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
