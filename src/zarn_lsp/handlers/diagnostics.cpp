// Diagnostics for a change: which files a change report touched, addressed
// by the URI the editor knows them by; and closing a document.
#include "zarn_base/machine.h"
#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/state.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace zarn_lsp::state {

namespace {

using runtime::logging::LaunchLogLevel;
using runtime::logging::log_event;

constexpr std::string_view log_target = "zarn_lsp::state";

/// The diagnostics of files, computed on worker threads from construction
/// on in the order of the files, taken in that order as they are ready. The
/// destructor stops the workers (files not yet started are skipped) and
/// joins them.
class DiagnosticsInOrder {
 public:
  DiagnosticsInOrder(const Analysis& analysis, std::vector<FileId> files, unsigned threads)
      : analysis_(analysis), files_(std::move(files)), done_(files_.size()) {
    const std::size_t workers = std::min<std::size_t>(std::max(1u, threads), files_.size());
    pool_.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) pool_.emplace_back([this] { work(); });
  }
  DiagnosticsInOrder(const DiagnosticsInOrder&) = delete;
  DiagnosticsInOrder& operator=(const DiagnosticsInOrder&) = delete;
  ~DiagnosticsInOrder() {
    stop_ = true;
    for (std::thread& thread : pool_) thread.join();
  }

  /// The diagnostics of the i-th file; waits for them. Each i once.
  std::vector<Diagnostic> take(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_[i].has_value(); });
    return std::move(*done_[i]);
  }

 private:
  void work() {
    for (std::size_t i = next_++; i < files_.size() && !stop_; i = next_++) {
      std::vector<Diagnostic> diagnostics = analysis_.diagnostics(files_[i]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[i] = std::move(diagnostics);
      }
      finished_.notify_all();
    }
  }

  const Analysis& analysis_;
  const std::vector<FileId> files_;
  std::vector<std::optional<std::vector<Diagnostic>>> done_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> pool_;
};

/// The updates (without diagnostics) for the rebuilt and affected files that
/// have a path and a URI, in ascending file order, with their files.
struct AddressedUpdates {
  std::vector<DiagnosticUpdate> updates;
  std::vector<FileId> files;
};

AddressedUpdates addressed_updates(ServerState& state, const Analysis& analysis, const zarn_db::ChangeImpact& impact) {
  std::vector<FileId> files = impact.rebuilt_files;
  files.insert(files.end(), impact.affected_files.begin(), impact.affected_files.end());
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  AddressedUpdates out;
  if (files.empty()) return out;

  // Open documents by path; of two URIs with one path the smaller text wins.
  std::map<std::string, const ManagedDocument*, PathLess> open_by_path;
  for (const auto& [uri, document] : state.documents) {
    auto [it, inserted] = open_by_path.emplace(document.path, &document);
    if (!inserted && document.uri < it->second->uri) it->second = &document;
  }

  std::vector<DiagnosticUpdate>& updates = out.updates;
  std::vector<FileId>& addressed = out.files;
  for (FileId file : files) {
    std::optional<std::string> path = analysis.normalized_path(file);
    if (!path) continue;
    DiagnosticUpdate update;
    if (auto open = open_by_path.find(*path); open != open_by_path.end()) {
      update.uri = open->second->uri;
      update.version = open->second->version;
    } else {
      auto uri = state.uri_for_path(*path);
      if (!uri) continue;
      update.uri = std::move(*uri);
    }
    updates.push_back(std::move(update));
    addressed.push_back(file);
  }
  // The files whose diagnostics a change costs: the stored ones, and those
  // the change affected.
  std::size_t rebuilt = 0;
  for (FileId file : addressed) {
    rebuilt += std::binary_search(impact.rebuilt_files.begin(), impact.rebuilt_files.end(), file) ? 1 : 0;
  }
  log_event(LaunchLogLevel::Debug, log_target, "diagnosing files for a change",
            {{"rebuilt", std::to_string(rebuilt)}, {"affected", std::to_string(addressed.size() - rebuilt)}});
  return out;
}

}  // namespace

std::vector<DiagnosticUpdate> ServerState::diagnostic_updates_for_impact(const zarn_db::ChangeImpact& impact) {
  Analysis analysis = analysis_host.snapshot();
  AddressedUpdates addressed = addressed_updates(*this, analysis, impact);
  std::vector<DiagnosticUpdate>& updates = addressed.updates;
  auto diagnostics = diagnostics_of_files(analysis, addressed.files, diagnostic_threads_for(addressed.files.size()));
  for (std::size_t i = 0; i < updates.size(); ++i) updates[i].diagnostics = std::move(diagnostics[i]);
  return updates;
}

zarn_base::Result<void> ServerState::publish_updates_for_impact(
    const zarn_db::ChangeImpact& impact, const std::function<zarn_base::Result<void>(DiagnosticUpdate)>& publish) {
  Analysis analysis = analysis_host.snapshot();
  AddressedUpdates addressed = addressed_updates(*this, analysis, impact);
  // Two steps: the stored documents' own updates, then those of the files
  // the change affected (importers, imports) with the crawl's. Within a
  // step the order of `dedupe_diagnostic_updates`: by URI text, the later
  // of two updates of one URI winning.
  std::vector<std::size_t> order;
  std::vector<FileId> files;
  auto add_step = [&](bool own) {
    std::map<std::string_view, std::size_t> by_uri;
    for (std::size_t i = 0; i < addressed.updates.size(); ++i) {
      const FileId file = addressed.files[i];
      if (std::binary_search(impact.rebuilt_files.begin(), impact.rebuilt_files.end(), file) != own) continue;
      by_uri.insert_or_assign(addressed.updates[i].uri, i);
    }
    for (const auto& [uri, i] : by_uri) {
      order.push_back(i);
      files.push_back(addressed.files[i]);
    }
  };
  add_step(true);
  const std::size_t own = order.size();
  add_step(false);
  // Computed in that order while the first step goes out and the crawl is
  // checked: the crawl's answer decides only how the second is handed on.
  DiagnosticsInOrder computed(analysis, files, diagnostic_threads_for(files.size()));
  auto update_at = [&](std::size_t k) {
    DiagnosticUpdate update = std::move(addressed.updates[order[k]]);
    update.diagnostics = computed.take(k);
    return update;
  };
  // The edited documents' problems wait for no other file's.
  for (std::size_t k = 0; k < own; ++k) ZARN_TRY(publish(update_at(k)));
  if (repeated_crawl()) {
    // The crawl adds nothing and changes nothing: these updates are all,
    // and the texts they are converted against stay current.
    for (std::size_t k = own; k < order.size(); ++k) ZARN_TRY(publish(update_at(k)));
    return {};
  }
  std::vector<DiagnosticUpdate> updates;
  for (std::size_t k = own; k < order.size(); ++k) updates.push_back(update_at(k));
  CrawlOutcome crawl = refresh_preloaded_files();
  std::move(crawl.updates.begin(), crawl.updates.end(), std::back_inserter(updates));
  for (DiagnosticUpdate& update : dedupe_diagnostic_updates(std::move(updates))) ZARN_TRY(publish(std::move(update)));
  return {};
}

unsigned worker_threads_for(std::size_t count) {
  if (count < 8) return 1;
  return static_cast<unsigned>(std::min<std::size_t>({zarn_base::machine_threads(), 8, count / 4}));
}

unsigned diagnostic_threads_for(std::size_t count) {
  if (count < 2) return 1;
  return static_cast<unsigned>(std::min<std::size_t>({zarn_base::machine_threads(), 8, count}));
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

zarn_base::Result<void> diagnostics_of_files_in_order(
    const Analysis& analysis, const std::vector<FileId>& files, unsigned threads,
    const std::function<zarn_base::Result<void>(std::size_t, std::vector<Diagnostic>)>& ready) {
  DiagnosticsInOrder computed(analysis, files, threads);
  for (std::size_t i = 0; i < files.size(); ++i) ZARN_TRY(ready(i, computed.take(i)));
  return {};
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
