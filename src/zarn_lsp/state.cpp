/*
 * Keeps the open documents and the analysis database in step, and answers lookups by URI and path.
 * Both upsert functions go through `store_document`, which updates the database, the crawl cache
 * and `documents`, then warms the touched files. The resulting impact drives the diagnostics: one
 * function collects them around a crawl and returns them, the other passes them on through a
 * callback. Lookups read `documents` and, where a file id is needed, a fresh snapshot.
 */
#include "zarn_lsp/state.h"

#include "zarn_lsp/protocol/uri.h"
#include "zarn_vfs/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zarn_lsp::state {

namespace vpath = zarn_vfs::path;

// `std::set` treats two paths as the same when neither sorts before the other, so a `PathSet`
// holds one entry per group that `compare_paths` calls equal.
bool PathLess::operator()(const std::string& a, const std::string& b) const {
  return vpath::compare_paths(a, b) < 0;
}

ServerState::ServerState() {
  // Query support (navigation and member tables) is kept for at most 32
  // files; nothing is evicted from an empty database.
  (void)analysis_host.set_query_support_budget(32);
}

namespace {

// Stores the document and hands it to the database; the change's impact.
zarn_base::Result<zarn_db::ChangeImpact> store_document(ServerState& state, std::string uri, std::int32_t version,
                                                        std::string text) {
  // Read before the insertion below, after which the URI would always count as open.
  bool was_open = state.documents.contains(uri);
  ZARN_TRY_ASSIGN(std::string path, protocol::uri::path_from_uri(uri));
  // Offsets into a document are u32 everywhere past the protocol.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return zarn_base::Error{"document offset does not fit in u32"};
  }
  // A newly opened URI starts without a token base left from before; a change to an open one keeps
  // its entry for delta requests.
  if (!was_open) state.semantic_token_cache.erase(uri);
  zarn_db::ChangeReport report;
  // `path` and `text` are copied here because both are still needed for the document below.
  report.changes.push_back(zarn_db::FileChange{path, text, version});
  zarn_db::ChangeImpact impact = state.analysis_host.apply_change_report(std::move(report));
  // Needs `path` intact, so it comes before the move on the next line.
  state.crawl_cache.forget(path);
  ManagedDocument document{std::move(path), std::make_shared<const std::string>(std::move(text)), uri, version};
  state.documents.insert_or_assign(std::move(uri), std::move(document));
  // Runs after the insertion because it walks `documents`; a file just opened would otherwise be
  // missed.
  state.warm_hot_files(impact);
  return impact;
}

}  // namespace

zarn_base::Result<std::vector<DiagnosticUpdate>> ServerState::upsert_document(std::string uri, std::int32_t version,
                                                                              std::string text) {
  // `uri` is moved away on the next line, and the updates are still to be compared with it.
  const std::string own_uri = uri;
  ZARN_TRY_ASSIGN(zarn_db::ChangeImpact impact, store_document(*this, std::move(uri), version, std::move(text)));
  // The document's own update is a step of its own, before those of the
  // files the change affected and of the crawl.
  std::vector<DiagnosticUpdate> own;
  std::vector<DiagnosticUpdate> others;
  for (DiagnosticUpdate& update : diagnostic_updates_for_impact(impact)) {
    (update.uri == own_uri ? own : others).push_back(std::move(update));
  }
  // Crawl updates are appended after those of the change, so for a URI in both the deduplication
  // keeps the crawl's. The document's own URI can also appear here, and then occurs in both steps
  // of the result.
  CrawlOutcome crawl = refresh_preloaded_files();
  std::move(crawl.updates.begin(), crawl.updates.end(), std::back_inserter(others));
  std::vector<DiagnosticUpdate> updates = dedupe_diagnostic_updates(std::move(own));
  for (DiagnosticUpdate& update : dedupe_diagnostic_updates(std::move(others))) updates.push_back(std::move(update));
  return updates;
}

zarn_base::Result<void> ServerState::upsert_document_publishing(
    std::string uri, std::int32_t version, std::string text,
    const std::function<zarn_base::Result<void>(DiagnosticUpdate)>& publish) {
  // A failure to store returns here, before `publish` has been called.
  ZARN_TRY_ASSIGN(zarn_db::ChangeImpact impact, store_document(*this, std::move(uri), version, std::move(text)));
  return publish_updates_for_impact(impact, publish);
}

void ServerState::warm_hot_files(const zarn_db::ChangeImpact& impact) {
  if (documents.empty()) return;
  std::vector<FileId> hot;
  {
    // Released before warming: a snapshot alive while the database stores
    // the warmed records would make it copy its whole table of analyses.
    Analysis analysis = analysis_host.snapshot();
    for (const auto& [uri, document] : documents) {
      auto id = analysis.file_id_for_path(document.path);
      if (!id) continue;
      // Binary search relies on both impact lists being in ascending file id order.
      if (std::binary_search(impact.rebuilt_files.begin(), impact.rebuilt_files.end(), *id) ||
          std::binary_search(impact.affected_files.begin(), impact.affected_files.end(), *id)) {
        hot.push_back(*id);
      }
    }
  }
  // Two URIs can share one path and so give the same id twice: 7, 3, 7 becomes 3, 7. `unique`
  // drops only neighbours, hence the sort.
  std::sort(hot.begin(), hot.end());
  hot.erase(std::unique(hot.begin(), hot.end()), hot.end());
  if (hot.empty()) return;
  analysis_host.warm_query_support(hot);
}

zarn_base::Result<std::string> ServerState::uri_for_path(std::string_view path) const {
  std::string normalized = vpath::normalize_path(path);
  const std::string* found = nullptr;
  for (const auto& [uri, document] : documents) {
    // The map has no fixed order, so taking the smallest URI makes the answer independent of
    // iteration.
    if (vpath::compare_paths(document.path, normalized) == 0 && (found == nullptr || uri < *found)) found = &uri;
  }
  if (found != nullptr) return *found;
  return protocol::uri::file_uri_from_path(normalized);
}

// The pointer leads into `documents`: erasing the entry invalidates it, and a later upsert of the
// same URI overwrites what it points to.
const ManagedDocument* ServerState::document(std::string_view uri) const {
  auto it = documents.find(std::string(uri));
  return it == documents.end() ? nullptr : &it->second;
}

zarn_base::Result<std::pair<Analysis, FileId>> ServerState::analysis_for_open_document(std::string_view uri) const {
  const ManagedDocument* open = document(uri);
  if (open == nullptr) return zarn_base::Error{fmt::format("document `{}` is not open", uri)};
  Analysis analysis = analysis_host.snapshot();
  auto id = analysis.file_id_for_path(open->path);
  if (!id) return zarn_base::Error{fmt::format("document `{}` is not loaded in the analysis host", uri)};
  // The id travels with the snapshot it was looked up in, so the caller uses both against the same
  // state.
  return std::pair<Analysis, FileId>(std::move(analysis), *id);
}

std::vector<DiagnosticUpdate> dedupe_diagnostic_updates(std::vector<DiagnosticUpdate> updates) {
  std::map<std::string, DiagnosticUpdate> by_uri;
  for (DiagnosticUpdate& update : updates) {
    // Copied, since the update that holds the URI is itself moved into the map.
    std::string key = update.uri;
    by_uri.insert_or_assign(std::move(key), std::move(update));
  }
  std::vector<DiagnosticUpdate> out;
  out.reserve(by_uri.size());
  for (auto& [uri, update] : by_uri) out.push_back(std::move(update));
  return out;
}

std::vector<std::string> ordered_path_set(std::vector<std::string> paths) {
  // Normalised before sorting, so that different spellings of one path become neighbours and the
  // `unique` step can drop the extras.
  for (std::string& path : paths) path = vpath::normalize_path(path);
  std::sort(paths.begin(), paths.end(), PathLess{});
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const std::string& x, const std::string& y) { return vpath::compare_paths(x, y) == 0; }),
              paths.end());
  return paths;
}

}  // namespace zarn_lsp::state
