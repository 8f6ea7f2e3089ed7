// The cross-file layer of the analysis database: every analysed file's
// workspace symbols, module graph, exports and symbol identities, the links
// from `import` statements to the analysed files their paths name, the
// sorted workspace-wide views of all of them, and the import dependency
// graph. Views are immutable shared values, so snapshots share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zarn_db/db/analysis.h"
#include "zarn_hir/indexing.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db {

using zarn_vfs::FileId;
using db::Shared;

struct LocatedWorkspaceSymbol {
  zarn_hir::WorkspaceSymbol symbol;
  FileId file_id;

  friend bool operator==(const LocatedWorkspaceSymbol&, const LocatedWorkspaceSymbol&) = default;
};

struct LocatedModuleGraph {
  FileId file_id;
  Shared<zarn_hir::ModuleGraphIndex> graph;

  friend bool operator==(const LocatedModuleGraph& a, const LocatedModuleGraph& b) {
    return a.file_id == b.file_id && (a.graph == b.graph || (a.graph && b.graph && *a.graph == *b.graph));
  }
};

/// One export edge of a file's module graph (`edge.order` is the edge's
/// ordinal in its file).
struct LocatedModuleExport {
  zarn_hir::ModuleExportEdge edge;
  FileId file_id;

  friend bool operator==(const LocatedModuleExport&, const LocatedModuleExport&) = default;
};

struct LocatedSymbolIdentity {
  zarn_hir::FileBackedSymbolIdentity identity;
  FileId file_id;

  friend bool operator==(const LocatedSymbolIdentity&, const LocatedSymbolIdentity&) = default;
};

using ModuleExportList = std::vector<LocatedModuleExport>;
using FileIdList = std::vector<FileId>;

/// One `import` statement resolved to an analysed file.
struct LinkedModuleImport {
  /// The literal's text between its delimiters, exactly as written (no
  /// escape processing, no added extension).
  std::string module_path;
  /// The target's export list at the time of linking, shared.
  Shared<ModuleExportList> target_exports;
  /// Position of the statement in the importer's `FileHir::imports`.
  std::size_t import_index = 0;
  /// The importing file.
  FileId file_id;
  FileId target_file_id;

  /// Compares the export lists by value.
  friend bool operator==(const LinkedModuleImport& a, const LinkedModuleImport& b);
};

using LinkedImportList = std::vector<LinkedModuleImport>;

struct WorkspaceDependencyEdge {
  std::string module_path;
  std::size_t import_index = 0;
  /// The ordinal of the target's export edge.
  std::uint64_t export_index = 0;
  FileId file_id;
  FileId target_file_id;

  friend bool operator==(const WorkspaceDependencyEdge&, const WorkspaceDependencyEdge&) = default;
};

using FileListMap = std::unordered_map<FileId, Shared<FileIdList>>;

/// Which files import which. Lists are ascending without duplicates; a file
/// without edges has no entry.
struct WorkspaceDependencyGraph {
  Shared<std::vector<WorkspaceDependencyEdge>> edges;
  /// The files a file imports.
  Shared<FileListMap> dependencies;
  /// The files that import a file.
  Shared<FileListMap> dependents;

  /// An empty graph.
  static WorkspaceDependencyGraph empty();
  /// Compares the contents.
  friend bool operator==(const WorkspaceDependencyGraph& a, const WorkspaceDependencyGraph& b);
};

/// The identity group key of `WorkspaceIndexes::symbol_identities`.
struct SymbolIdentityKey {
  zarn_hir::StableSymbolKey key;
  zarn_hir::TextRange range;
  bool exported = false;

  friend bool operator==(const SymbolIdentityKey&, const SymbolIdentityKey&) = default;
};

struct SymbolIdentityKeyHash {
  std::size_t operator()(const SymbolIdentityKey& key) const noexcept;
};

using SymbolIdentityMap =
    std::unordered_map<SymbolIdentityKey, Shared<std::vector<LocatedSymbolIdentity>>, SymbolIdentityKeyHash>;
using ExportsByName = std::unordered_map<std::string, Shared<ModuleExportList>>;
using LinkedImportMap = std::unordered_map<FileId, Shared<LinkedImportList>>;

/// The workspace indexes. The five per-file maps are the state; the views
/// are pure functions of them and the analyses, rebuilt by `rebuild_views`.
/// Links are kept current incrementally: updating a file relinks the file
/// and the importers whose candidate paths include its path, which gives the
/// same links as relinking every file.
class WorkspaceIndexes {
 public:
  WorkspaceIndexes();

  // Per-file state.
  std::unordered_map<FileId, Shared<std::vector<LocatedWorkspaceSymbol>>> file_symbols;
  std::unordered_map<FileId, Shared<LocatedModuleGraph>> file_module_graphs;
  std::unordered_map<FileId, Shared<ModuleExportList>> file_exports;
  std::unordered_map<FileId, Shared<std::vector<LocatedSymbolIdentity>>> file_symbol_identities;
  /// A file without any linked import has no entry.
  std::unordered_map<FileId, Shared<LinkedImportList>> file_linked_imports;

  // Views.
  WorkspaceDependencyGraph dependency_graph;
  /// Sorted by name, kind, file, container path, ordinal, range start.
  Shared<std::vector<LocatedWorkspaceSymbol>> symbols;
  /// Ascending by file.
  Shared<std::vector<LocatedModuleGraph>> module_graphs;
  /// Sorted by file, edge ordinal, exported name (absent first).
  Shared<ModuleExportList> exports;
  /// Each group sorted by file, name, range start.
  Shared<SymbolIdentityMap> symbol_identities;
  /// Edges with an exported name, grouped by it; each group by file, ordinal.
  Shared<ExportsByName> exports_by_name;
  Shared<LinkedImportMap> linked_import_map;
  /// Per link target, the files with a link to it (ascending, without
  /// repeats; a link to a target without exports counts); a file nobody
  /// links to has no entry. Kept with the links: only the lists of targets
  /// that a relinked file gained or lost are rebuilt.
  Shared<FileListMap> link_importers;

  /// Replaces the file's per-file entries with those of `analysis` (removes
  /// them when null), relinks what that can change, and rebuilds the views.
  /// `analyses` is the database's complete current map.
  void replace_file(FileId file, const Shared<db::CachedFileAnalysis>& analysis, const db::AnalysisMap& analyses);
  /// `replace_file` without the view rebuild; call `rebuild_views` once
  /// after a batch.
  void update_file(FileId file, const Shared<db::CachedFileAnalysis>& analysis, const db::AnalysisMap& analyses);
  /// Drops all per-file state, then enters every analysis of the map,
  /// links every file and rebuilds the views.
  void rebuild_all(const db::AnalysisMap& analyses);
  void rebuild_views();

  /// The current links of a file (equal to its `linked_import_map` entry
  /// after `rebuild_views`); null when it has none.
  const LinkedImportList* links_of(FileId file) const;
  /// The files whose links changed targets or statements since the last
  /// call (not those that only see a target's new export list), in no
  /// defined order.
  std::vector<FileId> take_relinked();
  /// The number of `link_importers` lists built since construction (tests
  /// count the work of an edit).
  std::size_t link_importer_lists_built() const { return link_importer_lists_built_; }
  /// The number of files relinked (their import candidates resolved again),
  /// and of importers that only took a target's new export list, since
  /// construction.
  std::size_t relinks() const { return relinks_; }
  std::size_t importers_given_exports() const { return importers_given_exports_; }

 private:
  void relink(FileId file, const db::AnalysisMap& analyses);
  void relink_now(FileId file, const db::AnalysisMap& analyses);
  /// Gives the importer's links to `target` the target's current export
  /// list; the same links as relinking the importer while every analysed
  /// path stays where it was.
  void take_new_exports(FileId importer, FileId target);
  void note_update(FileId file);
  void rebuild_dependency_graph();
  /// Brings `link_importers` up to date for the files in `graph_dirty_`,
  /// given each one's links as `linked_import_map` held them before.
  void update_link_importers(const std::unordered_map<FileId, Shared<LinkedImportList>>& old_links);
  void unregister_candidates(FileId file);

  /// Analysed path to its file.
  std::unordered_map<std::string, FileId> path_to_file_;
  /// Each linked file's candidate paths (every import statement's).
  std::unordered_map<FileId, std::vector<std::string>> file_candidates_;
  /// Candidate path to the files that have it among their candidates.
  std::unordered_map<std::string, std::unordered_set<FileId>> candidate_users_;
  std::vector<FileId> relinked_;
  /// Files updated since the views were last rebuilt, with the identity and
  /// export lists they had before (null when they had none).
  std::unordered_map<FileId, Shared<std::vector<LocatedSymbolIdentity>>> views_old_identities_;
  std::unordered_map<FileId, Shared<ModuleExportList>> views_old_exports_;
  /// Importers whose links changed since the graph was last rebuilt.
  std::unordered_set<FileId> graph_dirty_;
  /// Each importer's edges and targets as the graph holds them.
  std::unordered_map<FileId, std::vector<FileId>> graph_targets_;
  /// Per-file path, to find a removed file's path.
  std::unordered_map<FileId, std::string> file_paths_;
  std::size_t link_importer_lists_built_ = 0;
  std::size_t relinks_ = 0;
  std::size_t importers_given_exports_ = 0;
};

}  // namespace zarn_db

namespace zarn_db::workspace {

/// The text between the delimiters of an import literal that links like a
/// plain path: a double-quoted literal, or a back-tick literal without
/// interpolation; at least two bytes. None for anything else.
std::optional<std::string_view> linkable_import_path(std::string_view literal);

/// The candidate paths of a linkable import text in an importer stored at
/// `importer_path`: the importer's directory joined with the text, then the
/// text as written, each normalised, with ".zarn" added to a final name
/// without extension; the second is left out when equal to the first. A
/// relative text in an importer stored under an absolute path also names
/// the place under the process's working directory (the path a server
/// loads that file under), as a third candidate when it differs.
std::vector<std::string> import_candidates(std::string_view importer_path, std::string_view import_path);

/// The links of one file, against the analysed paths. Straight from the
/// definition; the indexes use it for every relink.
LinkedImportList link_file_imports(FileId file, const db::CachedFileAnalysis& analysis,
                                   const std::unordered_map<std::string, FileId>& path_to_file,
                                   const std::unordered_map<FileId, Shared<ModuleExportList>>& file_exports);

WorkspaceDependencyGraph build_dependency_graph(const LinkedImportMap& links);

zarn_hir::FileBackedSymbolIdentity file_backed_identity_from_workspace_symbol(const zarn_hir::WorkspaceSymbol& symbol);

/// The order of the `symbols` view.
bool symbol_order_less(const LocatedWorkspaceSymbol& a, const LocatedWorkspaceSymbol& b);
/// The order of the `exports` view.
bool export_order_less(const LocatedModuleExport& a, const LocatedModuleExport& b);

}  // namespace zarn_db::workspace
