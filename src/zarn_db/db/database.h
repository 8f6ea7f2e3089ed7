// The one mutable analysis database: the stored documents, the project
// configuration and its semantics, one cached analysis per file, the
// query-support use ticks and the workspace indexes. It changes only
// through change reports, warming and the query-support budget; every
// question is answered on an immutable snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zarn_db/change.h"
#include "zarn_db/db/analysis.h"
#include "zarn_db/project.h"
#include "zarn_db/workspace.h"
#include "zarn_project/config.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::db {

class DatabaseSnapshot;
class ModelTables;

/// An empty store of model tables with the default capacity.
std::shared_ptr<ModelTables> make_model_tables();

/// How the database spreads the per-file work of a report over threads.
struct ParallelOptions {
  /// Worker threads for per-file work; 0 uses the machine's cores, 1 runs
  /// everything on the calling thread.
  unsigned threads = 0;
  /// Reports that store fewer files than this run on the calling thread.
  std::size_t min_files = 8;
  /// Re-inferences with fewer stale files than this run on the calling
  /// thread (a keystroke's few files are not worth starting threads for).
  std::size_t min_stale_files = 64;
};

class AnalyzerDatabase {
 public:
  /// No files, the default configuration with the builtin catalog, no
  /// query-support budget, revisions and clock at 0.
  AnalyzerDatabase();
  /// The same with a store that refuses texts longer than `max_text_bytes`.
  explicit AnalyzerDatabase(std::size_t max_text_bytes);

  /// Applies one report: removals, stores (stale or unchanged changes are
  /// skipped), rebuilds, index updates, the workspace re-inference and the
  /// budget, and tells which files to look at again. Never fails; a change
  /// whose text is too large is refused and listed in the impact.
  ChangeImpact apply_change_report(ChangeReport report);

  /// Builds query support for the listed analysed files that lack it,
  /// stamps them, then enforces the budget. Returns the number built.
  std::size_t warm_query_support(std::span<const FileId> files);
  /// Stores the budget (none: no limit), enforces it and returns the
  /// evicted files, ascending.
  std::vector<FileId> set_query_support_budget(std::optional<std::size_t> budget);
  /// Drops the query support of the least recently built files until at
  /// most the budget remain; returns them ascending.
  std::vector<FileId> enforce_query_support_budget();

  /// An immutable view of this moment, sharing the current data. O(1).
  DatabaseSnapshot snapshot() const;
  /// The tables built from single models that snapshots share across
  /// moments (tests set their capacity; 0 makes every snapshot build its own).
  ModelTables& model_tables() const { return *model_tables_; }

  /// Re-infers every analysed file in ascending id order against the
  /// current links and inferred types. Files whose inputs equal those of
  /// their last inference keep it.
  void rebuild_workspace_type_inference();

  /// The members reachable through the file's imports, from the current
  /// analyses and links.
  std::vector<infer::ImportedModuleMember> imported_module_members(FileId file) const;

  void set_parallel_options(ParallelOptions options) { parallel_ = options; }
  /// On (the default), a rebuilt file whose change no other file can read
  /// (a comment's prose, a number's value that leaves every inferred type
  /// equal) leaves its importers and imports alone: they are neither
  /// inferred again nor listed as affected. Off, they always are (tests
  /// compare the two).
  void set_skip_unread_changes(bool skip) { skip_unread_changes_ = skip; }

  // Read access, for the snapshot, the IDE layer and tests.
  const zarn_vfs::VirtualFileSystem& vfs() const { return vfs_; }
  const zarn_project::ProjectConfig& project_config() const { return *project_config_; }
  const Shared<ProjectSemantics>& semantics() const { return semantics_; }
  const AnalysisMap& analyses() const { return *analyses_; }
  const std::unordered_map<FileId, std::uint64_t>& query_support_ticks() const { return query_support_ticks_; }
  const WorkspaceIndexes& workspace() const { return workspace_; }
  std::optional<std::size_t> query_support_budget() const { return query_support_budget_; }
  std::uint64_t revision() const { return revision_; }
  std::uint64_t project_revision() const { return project_revision_; }
  /// Files re-inferred by the last workspace re-inference (the rest kept
  /// their inference), for tests and benchmarks.
  std::size_t last_reinferred_count() const { return last_reinferred_; }

 private:
  friend class DatabaseSnapshot;

  AnalysisMap& analyses_for_write();
  void store_analysis(FileId file, Shared<CachedFileAnalysis> analysis);
  void erase_analysis(FileId file);
  /// Stores a re-inferred record sharing everything else with `current`;
  /// true when the inferred types changed.
  bool store_inference(FileId file, const CachedFileAnalysis& current, Shared<InferenceInputs> inputs,
                       Shared<infer::FileTypeInference> result);
  /// Marks the changed files and every file whose inference inputs read one
  /// of them as possibly stale for the next re-inference.
  void mark_readers_stale(const std::vector<FileId>& changed);
  /// File to the files whose last inference inputs read it.
  std::unordered_map<FileId, std::vector<FileId>> readers_index() const;
  Shared<InferenceInputs> inference_inputs_for(FileId file, const CachedFileAnalysis& analysis) const;
  Shared<InferenceInputs> inference_inputs_with(FileId file, const CachedFileAnalysis& analysis,
                                                const std::function<const CachedFileAnalysis*(FileId)>& lookup) const;
  /// The files a sweep of `stale` (ascending) may reach, with the files each
  /// reads: the stale files with what they read now, and the later readers
  /// of reached files with what their last inputs read. Enters the stale
  /// files' reads into `readers`.
  using SweepReach = std::map<FileId, std::vector<FileId>>;
  SweepReach sweep_reach(const std::vector<FileId>& stale, std::unordered_map<FileId, std::vector<FileId>>& readers,
                         unsigned threads) const;
  /// Whether nothing another file reads of `file` differs between its
  /// record before the change (`before`, of text `before_text`) and its
  /// current one: same path and links, same significant tokens, declared
  /// types, directives and inferred types, and positions that no other file
  /// can tell apart (no function identity group shared with another file before,
  /// `grouped_before`, or now; no function that needs caller scope moved
  /// while a plain call reaches it).
  bool unchanged_for_other_files(FileId file, const CachedFileAnalysis& before, const std::string& before_text,
                                 bool grouped_before, const std::vector<FileId>& relinked) const;
  /// Runs the unlinked first inference of a file built without one; false
  /// when it has an inference.
  bool infer_unlinked(FileId file);
  /// Runs the unlinked first inference of the files built without one that
  /// a file of the sweep up to them reads (or that read themselves).
  void infer_unlinked_read_early(const SweepReach& reach, unsigned threads);
  /// The re-inference of `queue` (ascending) on threads, each file as soon
  /// as the earlier files it reads are done, with the results of the
  /// sequential sweep.
  void reinfer_in_levels(const std::vector<FileId>& queue, unsigned threads);

  std::optional<std::size_t> query_support_budget_;
  Shared<zarn_project::ProjectConfig> project_config_;
  zarn_vfs::VirtualFileSystem vfs_;
  Shared<ProjectSemantics> semantics_;
  std::shared_ptr<AnalysisMap> analyses_;
  std::unordered_map<FileId, std::uint64_t> query_support_ticks_;
  WorkspaceIndexes workspace_;
  std::uint64_t revision_ = 0;
  std::uint64_t project_revision_ = 0;
  std::uint64_t query_support_clock_ = 0;

  /// Files whose inference inputs may differ from those of their last
  /// inference.
  std::unordered_set<FileId> maybe_stale_;
  std::size_t last_reinferred_ = 0;
  /// Files whose inferred types the last re-inference changed.
  std::vector<FileId> last_types_changed_;
  bool skip_unread_changes_ = true;
  ParallelOptions parallel_;
  std::shared_ptr<ModelTables> model_tables_ = make_model_tables();
};

/// A report that builds at least this many files (a workspace load, a new
/// configuration) does not keep their syntax trees; a file's tree is parsed
/// again on the first request that reads it. Smaller reports (an editor's
/// changes) keep the trees they build.
inline constexpr std::size_t min_files_dropping_trees = 8;

/// Sorted ascending without duplicates.
std::vector<FileId> sorted_file_ids(std::vector<FileId> ids);

/// One change per normalised path (a later one replaces an earlier one with
/// a higher version, or the same version and another text), paths
/// normalised, sorted by path component by component.
std::vector<FileChange> coalesce_file_changes(std::vector<FileChange> changes);

/// The configured source roots resolved against the root, normalised,
/// sorted and without duplicates; the root alone without source roots.
std::vector<std::string> resolved_source_roots(const zarn_project::ProjectConfig& config);

/// Parse, model, directives, diagnostics and per-file indexes of one text,
/// without type inference. Reads no other file. `parsed`, when it is a
/// parse of the same text, is used instead of parsing it again.
CachedFileAnalysis build_file_products(const std::string& path, Shared<std::string> text,
                                       Shared<zarn_syntax::Parse> parsed = nullptr);

/// The file's external signature index: the project's, extended by the
/// directives' extern signatures.
zarn_hir::ExternalSignatureIndex effective_external_signatures(const ProjectSemantics& semantics,
                                                                const FileCommentDirectives& directives);

/// The inputs of a file's first inference, before its imports are linked:
/// its model, directives and the project, nothing imported.
Shared<InferenceInputs> unlinked_inference_inputs(const CachedFileAnalysis& analysis,
                                                  const Shared<ProjectSemantics>& semantics);

/// Runs type inference on the inputs.
Shared<infer::FileTypeInference> run_inference(const InferenceInputs& inputs);

}  // namespace zarn_db::db
