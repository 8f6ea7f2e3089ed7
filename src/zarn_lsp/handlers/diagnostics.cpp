// Diagnostics for a change: which files a change report touched, addressed
// by the URI the editor knows them by; and closing a document.
#include "zarn_lsp/state.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <iterator>

namespace zarn_lsp::state {

std::vector<DiagnosticUpdate> ServerState::diagnostic_updates_for_impact(const zarn_db::ChangeImpact& impact) {
  std::vector<FileId> files = impact.rebuilt_files;
  files.insert(files.end(), impact.affected_files.begin(), impact.affected_files.end());
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::vector<DiagnosticUpdate> updates;
  if (files.empty()) return updates;

  // Open documents by path; of two URIs with one path the smaller text wins.
  std::map<std::string, const ManagedDocument*, PathLess> open_by_path;
  for (const auto& [uri, document] : documents) {
    auto [it, inserted] = open_by_path.emplace(document.path, &document);
    if (!inserted && document.uri < it->second->uri) it->second = &document;
  }

  Analysis analysis = analysis_host.snapshot();
  std::vector<FileId> addressed;
  for (FileId file : files) {
    std::optional<std::string> path = analysis.normalized_path(file);
    if (!path) continue;
    DiagnosticUpdate update;
    if (auto open = open_by_path.find(*path); open != open_by_path.end()) {
      update.uri = open->second->uri;
      update.version = open->second->version;
    } else {
      auto uri = uri_for_path(*path);
      if (!uri) continue;
      update.uri = std::move(*uri);
    }
    updates.push_back(std::move(update));
    addressed.push_back(file);
  }
  auto diagnostics = diagnostics_of_files(analysis, addressed, diagnostic_threads_for(addressed.size()));
  for (std::size_t i = 0; i < updates.size(); ++i) updates[i].diagnostics = std::move(diagnostics[i]);
  return updates;
}

unsigned worker_threads_for(std::size_t count) {
  if (count < 8) return 1;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, 8, count / 4}));
}

unsigned diagnostic_threads_for(std::size_t count) {
  if (count < 2) return 1;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, 8, count}));
}

void run_indexed(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(drain);
  drain();
  for (std::thread& thread : pool) thread.join();
}

std::vector<std::vector<Diagnostic>> diagnostics_of_files(const Analysis& analysis, const std::vector<FileId>& files,
                                                          unsigned threads) {
  std::vector<std::vector<Diagnostic>> out(files.size());
  run_indexed(files.size(), threads, [&](std::size_t i) { out[i] = analysis.diagnostics(files[i]); });
  return out;
}

std::vector<DiagnosticUpdate> ServerState::close_document(std::string_view uri) {
  auto it = documents.find(std::string(uri));
  if (it == documents.end()) return {};
  std::string path = std::move(it->second.path);
  std::string closed_uri = std::move(it->second.uri);
  documents.erase(it);
  semantic_token_cache.erase(closed_uri);

  zarn_db::ChangeReport report;
  report.removed_paths.push_back(path);
  zarn_db::ChangeImpact impact = analysis_host.apply_change_report(std::move(report));
  crawl_cache.forget(path);
  std::vector<DiagnosticUpdate> updates = diagnostic_updates_for_impact(impact);
  CrawlOutcome crawl = refresh_preloaded_files();
  std::move(crawl.updates.begin(), crawl.updates.end(), std::back_inserter(updates));
  // A file that is neither in the workspace nor imported keeps no
  // diagnostics in the editor.
  if (!analysis_host.snapshot().file_id_for_path(path)) {
    updates.push_back(DiagnosticUpdate{{}, std::nullopt, std::move(closed_uri)});
  }
  return dedupe_diagnostic_updates(std::move(updates));
}

}  // namespace zarn_lsp::state
