// Navigation queries on a snapshot of a generated workspace of 1,000 files
// in which 200 files call one function of the hub through its import alias:
// go to definition on such a call, the references of that function, its
// incoming calls and a three-letter workspace symbol search. Each case reports its median and
// 99th percentile per request as the counters `p50_ms` and `p99_ms`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace {

using zarn_db::ChangeReport;
using zarn_db::FileChange;
using zarn_db::FileId;
using zarn_db::db::AnalyzerDatabase;
using zarn_db::db::DatabaseSnapshot;

constexpr std::size_t kUsers = 200;

/// The first plain (not typed-method) function declared in the text.
std::string first_function_name(const std::string& text) {
  std::size_t at = 0;
  while ((at = text.find("\nfn ", at)) != std::string::npos) {
    at += 4;
    const std::size_t open = text.find('(', at);
    std::string name = text.substr(at, open - at);
    if (name.find('.') == std::string::npos) return name;
  }
  return "missing";
}

struct QueryWorkspace {
  std::unique_ptr<AnalyzerDatabase> db = std::make_unique<AnalyzerDatabase>();
  std::string hub_function;
  std::string hub_path;
  std::string user_path;
};

const QueryWorkspace& query_workspace() {
  static const QueryWorkspace* built = [] {
    auto* ws = new QueryWorkspace;
    zarn_bench::WorkspaceShape shape;
    shape.hub_importers = kUsers;
    std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace(shape);
    ws->hub_function = first_function_name(files[0].text);
    ws->hub_path = files[0].path;
    ws->user_path = files[kUsers / 2].path;
    ChangeReport report;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string text = files[i].text;
      // Importers of the hub bind it as `dep0`.
      if (i >= 1 && i <= kUsers) text += "\nlet hub_use = dep0::" + ws->hub_function + "(1);\n";
      report.changes.push_back(FileChange{files[i].path, std::move(text), 0});
    }
    (void)ws->db->apply_change_report(std::move(report));
    return ws;
  }();
  return *built;
}

template <class Query>
void run_timed(benchmark::State& state, Query query) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(query());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

std::uint32_t offset_in(const DatabaseSnapshot& snap, FileId file, const std::string& needle, std::uint32_t delta) {
  auto text = snap.file_text(file);
  const std::size_t at = text->rfind(needle);
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(at) + delta;
}

void BM_DbGotoDefinition(benchmark::State& state) {
  const QueryWorkspace& ws = query_workspace();
  const DatabaseSnapshot snap = ws.db->snapshot();
  const FileId user = *snap.file_id(ws.user_path);
  const std::uint32_t at = offset_in(snap, user, "dep0::" + ws.hub_function, 7);
  if (snap.goto_definition(user, at).empty()) state.SkipWithError("no definition found");
  run_timed(state, [&] { return snap.goto_definition(user, at); });
}
BENCHMARK(BM_DbGotoDefinition)->Unit(benchmark::kMillisecond);

// A call of a local function resolved through the call's targets, on a new
// snapshot per request (the per-snapshot caches start empty each time).
void BM_DbGotoDefinitionLocalCallFreshSnapshot(benchmark::State& state) {
  const QueryWorkspace& ws = query_workspace();
  const DatabaseSnapshot first = ws.db->snapshot();
  // A call of a function declared in the same file.
  FileId file;
  std::uint32_t at = 0;
  for (const auto& info : first.workspace_files()) {
    auto text = first.file_text(info.file_id);
    for (std::size_t pos = text->find("\nfn "); at == 0 && pos != std::string::npos; pos = text->find("\nfn ", pos + 1)) {
      const std::size_t open = text->find('(', pos + 4);
      const std::string name = text->substr(pos + 4, open - pos - 4);
      if (name.find('.') != std::string::npos) continue;
      for (std::size_t use = text->find(name + "(", open); use != std::string::npos; use = text->find(name + "(", use + 1)) {
        const char before = (*text)[use - 1];
        if (before == '_' || std::isalnum(static_cast<unsigned char>(before)) || before == '.') continue;
        auto found = first.goto_definition(info.file_id, static_cast<std::uint32_t>(use));
        if (!found.empty() && found[0].file_id == info.file_id) {
          file = info.file_id;
          at = static_cast<std::uint32_t>(use);
          break;
        }
      }
    }
    if (at != 0) break;
  }
  if (at == 0) {
    state.SkipWithError("no local call");
    return;
  }
  run_timed(state, [&] {
    const DatabaseSnapshot snap = ws.db->snapshot();
    return snap.goto_definition(file, at);
  });
}
BENCHMARK(BM_DbGotoDefinitionLocalCallFreshSnapshot)->Unit(benchmark::kMillisecond);

// The symbols of every call's callee name in one file, as a per-file scan
// asks them, on one fresh snapshot per pass.
void BM_DbProjectTargetsEveryCallOfAFile(benchmark::State& state) {
  const QueryWorkspace& ws = query_workspace();
  const DatabaseSnapshot first = ws.db->snapshot();
  const FileId hub = *first.file_id(ws.hub_path);
  auto hir = first.hir(hub);
  std::vector<std::uint32_t> offsets;
  for (const auto& call : hir->calls) {
    if (call.callee_reference) offsets.push_back(hir->references[*call.callee_reference].range.start);
  }
  state.counters["calls"] = static_cast<double>(offsets.size());
  run_timed(state, [&] {
    const DatabaseSnapshot snap = ws.db->snapshot();
    std::size_t found = 0;
    for (std::uint32_t at : offsets) found += snap.project_targets_at(hub, at).size();
    return found;
  });
}
BENCHMARK(BM_DbProjectTargetsEveryCallOfAFile)->Unit(benchmark::kMillisecond);

void BM_DbFindReferences200Files(benchmark::State& state) {
  const QueryWorkspace& ws = query_workspace();
  const DatabaseSnapshot snap = ws.db->snapshot();
  const FileId hub = *snap.file_id(ws.hub_path);
  const std::uint32_t at = offset_in(snap, hub, "fn " + ws.hub_function + "(", 4);
  auto refs = snap.find_references(hub, at);
  if (!refs || refs->references.size() < kUsers) state.SkipWithError("references missing");
  run_timed(state, [&] { return snap.find_references(hub, at); });
}
BENCHMARK(BM_DbFindReferences200Files)->Unit(benchmark::kMillisecond);

// Every call site of the workspace is resolved per request.
void BM_DbIncomingCalls(benchmark::State& state) {
  const QueryWorkspace& ws = query_workspace();
  const DatabaseSnapshot snap = ws.db->snapshot();
  const FileId hub = *snap.file_id(ws.hub_path);
  auto items = snap.prepare_call_hierarchy(hub, offset_in(snap, hub, "fn " + ws.hub_function + "(", 4));
  if (items.empty()) {
    state.SkipWithError("no item");
    return;
  }
  run_timed(state, [&] { return snap.incoming_calls(items[0].identity); });
}
BENCHMARK(BM_DbIncomingCalls)->Unit(benchmark::kMillisecond);

void BM_DbWorkspaceSymbolSearch(benchmark::State& state) {
  const QueryWorkspace& ws = query_workspace();
  const DatabaseSnapshot snap = ws.db->snapshot();
  run_timed(state, [&] { return snap.workspace_symbols_matching("hei"); });
}
BENCHMARK(BM_DbWorkspaceSymbolSearch)->Unit(benchmark::kMillisecond);

}  // namespace
