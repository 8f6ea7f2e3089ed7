// Completion in a 10,000-line file of the 1,000-file workspace: after a
// member access and at a bare name, ranking included. Each case reports the
// 99th percentile of its iterations as `p99_ms`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "workspace_corpus.h"
#include "zarn_ide/analysis.h"

namespace {

constexpr const char* kBigPath = "/w/src/big/big.zarn";

// Shared state of both cases. A cursor is a byte offset into the text stored under `kBigPath`, so
// it is valid only for the exact text the setup builds.
struct Setup {
  std::unique_ptr<zarn_ide::AnalysisHost> host;
  zarn_ide::FileId big{};
  std::uint32_t member_cursor = 0;
  std::uint32_t name_cursor = 0;
};

// Built on the first call and kept for the process, so whichever case runs first pays for loading,
// outside its timed loop.
const Setup& setup() {
  static const Setup built = [] {
    Setup s;
    s.host = std::make_unique<zarn_ide::AnalysisHost>();
    zarn_db::ChangeReport report;
    for (const auto& file : zarn_bench::generate_workspace({})) report.changes.push_back({file.path, file.text, 0});
    // About 10,000 lines with a probe function in the middle.
    std::string text = zarn_bench::generate_source(350000, 7);
    // The match is the newline before a top-level `fn`, so the probe lands between two
    // declarations. With no match in the second half the probe goes at the end.
    std::size_t middle = text.find("\nfn ", text.size() / 2);
    if (middle == std::string::npos) middle = text.size();
    const std::string probe = "\nfn probe_here(value) {\n    let local_count = \"text\";\n    local_count.\n    loc\n}\n";
    text.insert(middle, probe);
    // Both cursors add the insertion point to a place in the probe. The 6 skips `count.`, so this
    // one sits just after the dot, at `middle` + 70.
    s.member_cursor = static_cast<std::uint32_t>(middle + probe.find("count.") + 6);
    // The trailing newline in the pattern keeps it from matching `    local_count.`; the 7 skips
    // four spaces and `loc`, giving `middle` + 78, right after the typed prefix.
    s.name_cursor = static_cast<std::uint32_t>(middle + probe.find("    loc\n") + 7);
    report.changes.push_back({kBigPath, text, 0});
    s.host->apply_change_report(std::move(report));
    // The lookup is dereferenced unchecked, so it has to follow the change report that adds this
    // path.
    s.big = *s.host->snapshot().file_id_for_path(kBigPath);
    std::vector<zarn_ide::FileId> warm{s.big};
    s.host->warm_query_support(warm);
    return s;
  }();
  return built;
}

void run(benchmark::State& state, std::uint32_t cursor) {
  const Setup& s = setup();
  std::vector<double> samples;
  std::size_t items = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Taking the snapshot is part of each sample, as is the completion call.
    zarn_ide::Analysis analysis = s.host->snapshot();
    auto result = analysis.completions(s.big, cursor);
    items = result.size();
    benchmark::DoNotOptimize(result);
    // The clock is read while `result` and `analysis` are still alive, so their destruction counts
    // in the library's loop time but not in the sample.
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    // With the fixed 200 iterations the index is 200 * 99 / 100 = 198, the second slowest sample.
    // The `min` keeps the index inside the vector.
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
  state.counters["items"] = static_cast<double>(items);
}

void BM_IdeCompletionMemberAccess(benchmark::State& state) { run(state, setup().member_cursor); }
BENCHMARK(BM_IdeCompletionMemberAccess)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_IdeCompletionBareName(benchmark::State& state) { run(state, setup().name_cursor); }
BENCHMARK(BM_IdeCompletionBareName)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
