// The one state of a running server: the analysis host, the documents the
// editor has open, the workspace roots and the files the last crawl loaded
// from disk, the client settings and the counters other parts share.
#pragma once

#include "zarn_base/result.h"
#include "zarn_fmt/config.h"
#include "zarn_ide/analysis.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/state_watch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn_syntax {
struct Parse;
}  // namespace zarn_syntax

namespace zarn_lsp::state {

using AnalysisHost = zarn_ide::AnalysisHost;
using Analysis = zarn_ide::Analysis;
using HoverResult = zarn_ide::HoverResult;
using HoverTypeSource = zarn_ide::HoverTypeSource;
using Diagnostic = zarn_ide::Diagnostic;
using zarn_vfs::FileId;

/// One document the editor has open: the server's own copy of its text.
struct ManagedDocument {
  /// The path of the URI, normalised.
  std::string path;
  /// The current full text; shared and never changed in place, so a copy
  /// handed out stays valid across later changes.
  std::shared_ptr<const std::string> text;
  std::string uri;
  /// The version the client sent with the last open or change.
  std::int32_t version = 0;
};

/// One pending `textDocument/publishDiagnostics`: the IDE diagnostics of a
/// file, converted only when published. An empty list clears the editor's
/// diagnostics for the URI.
struct DiagnosticUpdate {
  std::vector<Diagnostic> diagnostics;
  /// The open document's version, when the URI is open.
  std::optional<std::int32_t> version;
  std::string uri;
};

/// The last full semantic-token answer of a document, base of delta
/// requests: its result id and the encoded tokens (five values each).
struct SemanticTokenCacheEntry {
  std::string result_id;
  std::vector<std::uint32_t> tokens;
};

/// Orders normalised paths component by component.
struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using PathSet = std::set<std::string, PathLess>;

/// A directory as a listing found it: its status times and identity, and
/// when it was looked at. `trusted` is false for a root that was not a
/// readable directory.
struct DirectoryStamp {
  std::string path;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  std::int64_t read_at_ns = 0;
  bool trusted = false;
};

/// What the crawl remembers between runs so that a keystroke does not read
/// and parse the whole workspace again. Everything here only skips work:
/// the crawl's results are those of reading every file afresh.
struct CrawlCache {
  /// A disk file as last read, valid while its size, modification time and
  /// inode are unchanged and it was read well after its last modification
  /// (a write within the file system's timestamp granularity of the read
  /// could otherwise go unseen).
  struct DiskFile {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t read_at_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::shared_ptr<const std::string> text;
  };
  std::unordered_map<std::string, DiskFile> disk;
  /// The import candidates of a file's text, valid while the file has the
  /// same text handle (disk texts and the database's texts of open
  /// documents): per top-level import, the path next to the file and, when
  /// it differs, the path against the working directory (else empty).
  struct Imports {
    std::shared_ptr<const std::string> text;
    std::vector<std::pair<std::string, std::string>> candidates;
  };
  std::unordered_map<std::string, Imports> imports;
  /// The disk text last handed to the database per preloaded path; a file
  /// whose text handle is unchanged is not sent again (the database would
  /// skip it). Paths written by other means are dropped from here.
  std::unordered_map<std::string, std::shared_ptr<const std::string>> sent;

  /// What the last crawl's result followed from, kept when it loaded every
  /// file it visited. A crawl whose inputs are all unchanged finds the same
  /// graph with the same texts, so it hands the database nothing and has
  /// nothing to publish: a keystroke then costs a listing and a `stat` per
  /// loaded file instead of a walk of the import graph.
  struct Inputs {
    std::vector<std::string> roots;
    std::string cwd;
    /// The `.zarn` files the walk of the roots listed.
    PathSet listed;
    /// Every directory that walk listed (see `listing_unchanged`).
    std::vector<DirectoryStamp> directories;
    /// Each open path with the database text its import list was read from.
    std::map<std::string, std::shared_ptr<const std::string>> open_texts;
    /// Import targets outside the listing that were looked up on disk, with
    /// whether each was a regular file.
    std::map<std::string, bool> looked_up;
    std::size_t file_count = 0;
  };
  std::optional<Inputs> last_inputs;
  /// Off, every crawl walks the graph (tests compare both ways).
  bool reuse_unchanged_crawl = true;
  /// Crawls answered from `last_inputs`.
  std::size_t reused_crawls = 0;
  /// Of those, the ones that took the last listing from its directory
  /// stamps instead of listing again.
  std::size_t unchanged_listings = 0;
  /// Of those, the ones answered without looking at the disk: nothing the
  /// last check looked at has changed since, by the change notifications.
  std::size_t unheard_repeats = 0;
  /// Paths (files, directories, looked-up import targets) that checks of
  /// `last_inputs` looked at on disk.
  std::size_t disk_lookups = 0;

  /// Off, every check of `last_inputs` looks at the disk (tests compare
  /// both ways).
  bool watch_disk = true;
  /// Change notifications for the paths of `last_inputs`; made by the first
  /// check that wants them.
  std::unique_ptr<DiskWatch> watch;
  /// The change count of `watch` when the last passed check of
  /// `last_inputs` against the disk began, every path it looked at being
  /// watched; none when no check has passed since `last_inputs` was set.
  std::optional<std::uint64_t> checked_at;

  void forget(const std::string& path) {
    // A path the database was handed by other means must be sent again by
    // the next crawl: that one is not a repeat.
    if (sent.erase(path) != 0) {
      last_inputs.reset();
      checked_at.reset();
    }
  }
};

/// The outcome of one crawl: the diagnostics to publish and the number of
/// files in the import graph (open documents included).
struct CrawlOutcome {
  std::vector<DiagnosticUpdate> updates;
  std::size_t file_count = 0;
};

/// What was last published for a URI: re-sending the same diagnostics for
/// the same version against the same text tells the editor nothing.
struct PublishedDiagnostics {
  std::optional<std::int32_t> version;
  /// The text the ranges were converted against.
  std::shared_ptr<const std::string> text;
  std::vector<Diagnostic> diagnostics;
};

struct ServerState {
  ServerState();

  /// The only owner of the analysis database.
  AnalysisHost analysis_host;
  /// Workspace folder roots: normalised, in path order, no duplicates.
  std::vector<std::string> workspace_roots;
  /// The client settings; replaced whole when the client sends new ones.
  runtime::stdio::InitializeOptions settings;
  /// The open documents by URI text (byte-for-byte; URIs are not
  /// normalised).
  std::unordered_map<std::string, ManagedDocument> documents;
  /// Last full semantic-token answer per document URI.
  std::unordered_map<std::string, SemanticTokenCacheEntry> semantic_token_cache;
  std::uint64_t next_semantic_tokens_result_id = 1;
  /// Every file the last crawl loaded from disk; open documents never.
  PathSet preloaded_files;
  /// Counter for work-done progress tokens and the ids of the server's
  /// requests; only grows.
  std::uint32_t next_progress_token = 1;
  /// The client announced work-done progress support.
  bool work_done_progress_supported = false;
  CrawlCache crawl_cache;
  /// Last publication per URI text.
  std::unordered_map<std::string, PublishedDiagnostics> published;
  /// The broken `zarn.toml` files formatting has logged, each in its state.
  zarn_fmt::ConfigErrorGate format_config_errors;

  /// Stores an opened or changed document, hands it to the database and
  /// re-crawls the workspace. The updates come in two steps, each
  /// deduplicated: the document's own, then those of the files the change
  /// affected and of the crawl. Fails, storing nothing, when the URI names no
  /// local file or the text is too long for u32 offsets.
  zarn_base::Result<std::vector<DiagnosticUpdate>> upsert_document(std::string uri, std::int32_t version,
                                                                   std::string text);
  /// `upsert_document` handing the updates to `publish` in the order it
  /// returns them. When the crawl after the change repeats the last one
  /// (a keystroke that touches no import list), each update goes out as soon
  /// as it and those before it are computed, the others still being worked
  /// on. The first failure of `publish` stops the publication and is
  /// returned.
  zarn_base::Result<void> upsert_document_publishing(
      std::string uri, std::int32_t version, std::string text,
      const std::function<zarn_base::Result<void>(DiagnosticUpdate)>& publish);
  /// Closes a document: removes it from the database, re-crawls, and clears
  /// its diagnostics when the file left the database. Empty when it was not
  /// open.
  std::vector<DiagnosticUpdate> close_document(std::string_view uri);
  /// Builds query support for the open documents the change touched.
  void warm_hot_files(const zarn_db::ChangeImpact& impact);
  /// One update per rebuilt or affected file that has a path and a URI, in
  /// ascending file id order.
  std::vector<DiagnosticUpdate> diagnostic_updates_for_impact(const zarn_db::ChangeImpact& impact);
  /// The rest of `upsert_document` after the change, in the same two steps:
  /// the rebuilt files' updates go out as soon as they are computed, before
  /// the crawl; then those of the affected files and of the crawl that
  /// follows, deduplicated. The diagnostics are computed while the crawl is
  /// checked; when it repeats the last one, each update goes out as soon as
  /// it and those before it are computed. Returns the first failure of
  /// `publish`.
  zarn_base::Result<void> publish_updates_for_impact(
      const zarn_db::ChangeImpact& impact, const std::function<zarn_base::Result<void>(DiagnosticUpdate)>& publish);
  /// The URI the editor knows `path` by: the URI of an open document with
  /// that path (the smallest URI text when several share it), else the
  /// `file://` URI of the normalised path. Fails for a relative path.
  zarn_base::Result<std::string> uri_for_path(std::string_view path) const;
  /// The open document of `uri`, or null.
  const ManagedDocument* document(std::string_view uri) const;

  /// Walks the roots, follows the imports of every loaded and open file,
  /// hands the database what changed and removes what left. Unreadable,
  /// vanished, too large or non-UTF-8 files and unreadable directories are
  /// skipped. Paths that left the database and are not open get an empty
  /// diagnostics update.
  CrawlOutcome refresh_preloaded_files();
  /// The crawl's file count when a crawl now would repeat the last one
  /// (same inputs: it would hand the database nothing and publish nothing);
  /// none otherwise. Changes nothing but the crawl's caches.
  std::optional<std::size_t> repeated_crawl();
  /// Replaces the roots with `roots` (normalised, ordered) and crawls.
  CrawlOutcome load_workspace_roots(const std::vector<std::string>& roots);
  /// Drops the removed roots, adds the added ones, and crawls.
  CrawlOutcome update_workspace_folders(const std::vector<std::string>& added,
                                        const std::vector<std::string>& removed);
  /// A file moved: an open document moves with it, the database learns the
  /// new path and forgets the old one, then a crawl runs. Fails when either
  /// URI names no local file.
  zarn_base::Result<std::vector<DiagnosticUpdate>> rename_workspace_file(std::string_view old_uri,
                                                                         std::string_view new_uri);

  /// A snapshot and the file of the open document `uri`. Fails with
  /// "document `{}` is not open" or "document `{}` is not loaded in the
  /// analysis host".
  zarn_base::Result<std::pair<Analysis, FileId>> analysis_for_open_document(std::string_view uri) const;

  /// The server capabilities: fixed, the same for every client. Defined
  /// beside the dispatch tables they announce.
  static Json capabilities();
  /// The `initialize` result: the capabilities and the server's name and
  /// version.
  static Json initialize_result();
};

/// The diagnostics of each file, in the order of `files`, computed on up to
/// `threads` threads (the snapshot is immutable; 1 computes in order on the
/// calling thread). The result does not depend on `threads`.
std::vector<std::vector<Diagnostic>> diagnostics_of_files(const Analysis& analysis, const std::vector<FileId>& files,
                                                          unsigned threads);

/// The diagnostics of `files` computed on up to `threads` threads, handed
/// to `ready(i, diagnostics)` on the calling thread in the order of `files`,
/// each as soon as it and those before it are computed. Stops computing and
/// returns the first failure of `ready`.
zarn_base::Result<void> diagnostics_of_files_in_order(
    const Analysis& analysis, const std::vector<FileId>& files, unsigned threads,
    const std::function<zarn_base::Result<void>(std::size_t, std::vector<Diagnostic>)>& ready);

/// Threads for per-file work on `count` files: one for a few files, else
/// the machine's cores up to 8.
unsigned worker_threads_for(std::size_t count);
/// Threads for the diagnostics of `count` files: each file takes
/// milliseconds (its calls are resolved against the workspace), so a second
/// file is worth a thread; the machine's cores up to 8.
unsigned diagnostic_threads_for(std::size_t count);

/// Calls `work(i)` for every i below `count` on up to `threads` threads
/// (the calling thread among them); returns when all calls have returned.
void run_indexed(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

/// One update per URI text, the later update winning, in byte order of the
/// URI texts.
std::vector<DiagnosticUpdate> dedupe_diagnostic_updates(std::vector<DiagnosticUpdate> updates);

/// Sorts `paths` by path order and drops duplicates under it.
std::vector<std::string> ordered_path_set(std::vector<std::string> paths);

/// Every `.zarn` file under `path` (or `path` itself when it is one), added
/// to `out` normalised. Missing paths add nothing; unreadable directories
/// and entries are skipped; symbolic links are not followed below the root.
/// Walks with an explicit stack, so depth is unbounded.
void collect_zarn_files(const std::string& path, PathSet& out);
/// The same, also stamping every directory it lists into `directories`.
void collect_zarn_files(const std::string& path, PathSet& out, std::vector<DirectoryStamp>* directories);
/// Whether a listing now would list what the one that stamped `directories`
/// did: every stamp is trusted, names a directory with the same identity and
/// status times, and was taken well after those times (an entry added within
/// the file system's timestamp granularity could otherwise go unseen). Any
/// added, removed or renamed entry changes its directory's times.
bool listing_unchanged(const std::vector<DirectoryStamp>& directories);

/// The raw module paths of the top-level imports of `text` whose module is
/// a plain double-quoted or back-tick string literal, quotes removed,
/// escapes kept, "zarn" appended when the path has no extension.
std::vector<std::string> top_level_import_paths(const std::shared_ptr<const std::string>& text);
/// The same of a parse.
std::vector<std::string> top_level_import_paths(const zarn_syntax::Parse& parse);

/// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace zarn_lsp::state
