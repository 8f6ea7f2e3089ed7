// The server side of three heavy answers, in process over one generated
// 10,000-line document: semantic tokens (classification, then the encoding
// alone), whole-document formatting, and the protocol conversion of a
// completion list.
#include "corpus.h"
#include "workspace_corpus.h"
#include "zarn_ide/analysis.h"
#include "zarn_lsp/handlers/formatting.h"
#include "zarn_lsp/handlers/semantic_tokens.h"
#include "zarn_lsp/protocol/completion_convert.h"
#include "zarn_lsp/state.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_map>

namespace {

struct BigDocument {
  zarn_lsp::state::ServerState state;
  zarn_vfs::FileId file;
  std::string text;

  BigDocument() {
    for (std::uint64_t seed = 1; std::count(text.begin(), text.end(), '\n') < 10000; ++seed) {
      text += zarn_bench::generate_source(16 << 10, seed);
      if (text.back() != '\n') text += '\n';
    }
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/big.zarn", text, 1});
    state.analysis_host.apply_change_report(std::move(report));
    file = *state.analysis_host.snapshot().file_id_for_path("/w/big.zarn");
  }
};

struct Entry {
  std::string result_id;
  std::vector<std::uint32_t> tokens;
};

BigDocument& big() {
  static BigDocument doc;
  return doc;
}

void BM_SemanticTokensOfFile(benchmark::State& s) {
  auto analysis = big().state.analysis_host.snapshot();
  for (auto _ : s) {
    auto tokens = zarn_lsp::handlers::queries::semantic_tokens_of_file(analysis, big().file, "u", std::nullopt);
    benchmark::DoNotOptimize(tokens);
  }
}
BENCHMARK(BM_SemanticTokensOfFile)->Unit(benchmark::kMillisecond);

void BM_SemanticTokenEncodingOnly(benchmark::State& s) {
  auto analysis = big().state.analysis_host.snapshot();
  std::vector<zarn_lsp::handlers::queries::ClassifiedRange> classified;
  for (const auto& t : analysis.semantic_tokens(big().file)) {
    classified.push_back({t.range, static_cast<std::uint32_t>(t.token_type), 0});
  }
  for (auto _ : s) {
    auto encoded = zarn_lsp::handlers::queries::encode_semantic_tokens(big().text, classified);
    benchmark::DoNotOptimize(encoded);
  }
  s.counters["tokens"] = static_cast<double>(classified.size());
}
BENCHMARK(BM_SemanticTokenEncodingOnly)->Unit(benchmark::kMillisecond);

void BM_FormatDocumentEdits(benchmark::State& s) {
  auto analysis = big().state.analysis_host.snapshot();
  zarn_fmt::FormatOptions options;
  options.indent_width = 2;  // differs from the generated text, so the whole file changes
  for (auto _ : s) {
    auto edits = zarn_lsp::handlers::queries::format_document_edits(analysis, big().file, "u", options);
    benchmark::DoNotOptimize(edits);
  }
}
BENCHMARK(BM_FormatDocumentEdits)->Unit(benchmark::kMillisecond);

// The big file's completions repeated up to `count` items: as many as a
// large workspace offers for an empty prefix.
std::vector<zarn_ide::completion::CompletionItem> repeated_completions(const zarn_ide::Analysis& analysis,
                                                                     std::size_t count) {
  auto items = analysis.completions(big().file, static_cast<std::uint32_t>(big().text.size()));
  std::vector<zarn_ide::completion::CompletionItem> list;
  while (list.size() < count && !items.empty()) list.insert(list.end(), items.begin(), items.end());
  list.resize(std::min(list.size(), count));
  return list;
}

// The list written straight as the answer's JSON text, as the server
// answers.
void BM_CompletionListText(benchmark::State& s) {
  auto analysis = big().state.analysis_host.snapshot();
  auto list = repeated_completions(analysis, static_cast<std::size_t>(s.range(0)));
  zarn_lsp::protocol::IndexedText text(analysis.file_text(big().file));
  for (auto _ : s) {
    zarn_lsp::protocol::FileLookup files(analysis, big().state);
    benchmark::DoNotOptimize(zarn_lsp::protocol::completion::completion_list_json(files, &text, list));
  }
  s.counters["items"] = static_cast<double>(list.size());
}
BENCHMARK(BM_CompletionListText)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

// A semantic token answer of the whole document as text, from encoded tokens.
void BM_SemanticTokenAnswerText(benchmark::State& s) {
  auto analysis = big().state.analysis_host.snapshot();
  auto tokens = zarn_lsp::handlers::queries::semantic_tokens_of_file(analysis, big().file, "u", std::nullopt);
  std::unordered_map<std::string, Entry> cache;
  std::uint64_t next_id = 1;
  for (auto _ : s) {
    benchmark::DoNotOptimize(zarn_lsp::handlers::queries::semantic_tokens_full_text(cache, next_id, "u", *tokens));
  }
  s.counters["tokens"] = static_cast<double>(tokens->size());
}
BENCHMARK(BM_SemanticTokenAnswerText)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Completion in the hub file of the 1,000-file workspace at the places the
// end-to-end driver asks (line 3 + 11k, character 4): the IDE's candidate
// list and the server's text of it, timed apart per request.
struct HubWorkspace {
  zarn_lsp::state::ServerState state;
  zarn_vfs::FileId hub;
  std::vector<std::uint32_t> offsets;

  HubWorkspace() {
    auto files = zarn_bench::generate_workspace({});
    zarn_db::ChangeReport report;
    for (const auto& file : files) report.changes.push_back({file.path, file.text, 0});
    state.analysis_host.apply_change_report(std::move(report));
    hub = *state.analysis_host.snapshot().file_id_for_path(files[0].path);
    const std::string& text = files[0].text;
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts.push_back(i + 1);
    }
    for (std::size_t k = 0; k < 50; ++k) {
      std::size_t line = 3 + (k * 11) % std::max<std::size_t>(1, starts.size() - 4);
      std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
      offsets.push_back(static_cast<std::uint32_t>(std::min(starts[line] + 4, end)));
    }
  }
};

HubWorkspace& hub() {
  static HubWorkspace ws;
  return ws;
}

// This thread's CPU time in milliseconds: on a shared machine the wall
// clock also counts the time other processes ran.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_CompletionInHubIdeAndText(benchmark::State& s) {
  auto& ws = hub();
  double ide_ms = 0;
  double text_ms = 0;
  double ide_cpu_ms = 0;
  double text_cpu_ms = 0;
  std::size_t requests = 0;
  std::size_t items = 0;
  for (auto _ : s) {
    auto analysis = ws.state.analysis_host.snapshot();
    std::uint32_t offset = ws.offsets[requests % ws.offsets.size()];
    const double cpu_start = thread_cpu_ms();
    auto start = std::chrono::steady_clock::now();
    auto list = analysis.completions(ws.hub, offset);
    auto built = std::chrono::steady_clock::now();
    const double cpu_built = thread_cpu_ms();
    zarn_lsp::protocol::FileLookup files(analysis, ws.state);
    zarn_lsp::protocol::IndexedText text(analysis.file_text(ws.hub));
    auto json = zarn_lsp::protocol::completion::completion_list_json(files, &text, list);
    auto written = std::chrono::steady_clock::now();
    ide_cpu_ms += cpu_built - cpu_start;
    text_cpu_ms += thread_cpu_ms() - cpu_built;
    benchmark::DoNotOptimize(json);
    ide_ms += std::chrono::duration<double, std::milli>(built - start).count();
    text_ms += std::chrono::duration<double, std::milli>(written - built).count();
    items += list.size();
    ++requests;
  }
  s.counters["ide_ms"] = ide_ms / static_cast<double>(requests);
  s.counters["text_ms"] = text_ms / static_cast<double>(requests);
  s.counters["ide_cpu_ms"] = ide_cpu_ms / static_cast<double>(requests);
  s.counters["text_cpu_ms"] = text_cpu_ms / static_cast<double>(requests);
  s.counters["items"] = static_cast<double>(items) / static_cast<double>(requests);
}
BENCHMARK(BM_CompletionInHubIdeAndText)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
