// An immutable view of the analysis database at one moment. Everything it
// holds is shared by reference count with the database (texts, parses,
// models, inferences, indexes); taking one is O(1), and later changes of
// the database never show through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/db/analysis.h"
#include "zarn_db/db/auto_import.h"
#include "zarn_db/db/completion_inputs.h"
#include "zarn_db/db/navigation_types.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/project.h"
#include "zarn_db/workspace.h"
#include "zarn_project/config.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::infer {
struct FileIndex;
}

namespace zarn_db::db {

class AnalyzerDatabase;
class ModelTables;
struct SnapshotQueryCache;

/// One stored document and its place among the project's source roots.
struct WorkspaceFileInfo {
  FileId file_id;
  /// The stored normalised path.
  std::string path;
  /// Position of the first resolved source root that is a whole-component
  /// prefix of the path; none when no root is.
  std::optional<std::size_t> source_root;
  /// Under some resolved source root, or there are no resolved roots.
  bool in_source_roots = false;

  friend bool operator==(const WorkspaceFileInfo&, const WorkspaceFileInfo&) = default;
};

class DatabaseSnapshot {
 public:
  /// An empty database's view.
  DatabaseSnapshot();
  explicit DatabaseSnapshot(const AnalyzerDatabase& db);

  const zarn_vfs::VirtualFileSystem& vfs() const { return *vfs_; }
  const zarn_project::ProjectConfig& project_config() const { return *project_config_; }
  const ProjectSemantics& semantics() const { return *semantics_; }
  const AnalysisMap& analyses() const { return *analyses_; }
  const std::vector<LocatedWorkspaceSymbol>& symbols() const { return *symbols_; }
  const std::vector<LocatedModuleGraph>& module_graphs() const { return *module_graphs_; }
  const ModuleExportList& exports() const { return *exports_; }
  const WorkspaceDependencyGraph& dependency_graph() const { return dependency_graph_; }
  const SymbolIdentityMap& symbol_identities() const { return *symbol_identities_; }
  const ExportsByName& exports_by_name() const { return *exports_by_name_; }
  const LinkedImportMap& linked_import_map() const { return *linked_import_map_; }
  /// Per link target, the files with a link to it, ascending without
  /// repeats; kept by the database with the links.
  const FileListMap& link_importers() const { return *link_importers_; }

  /// Null for a file without analysis.
  const CachedFileAnalysis* analysis(FileId file) const;
  Shared<std::string> file_text(FileId file) const;
  Shared<zarn_syntax::Parse> parse(FileId file) const;
  Shared<zarn_hir::FileHir> hir(FileId file) const;
  Shared<infer::FileTypeInference> type_inference(FileId file) const;
  Shared<FileCommentDirectives> comment_directives(FileId file) const;
  std::optional<std::string> normalized_path(FileId file) const;
  std::optional<FileId> file_id(std::string_view path) const;
  /// The project's external signatures extended by the file's externs.
  zarn_hir::ExternalSignatureIndex effective_external_signatures(FileId file) const;
  /// The same index, built once per snapshot and file and shared; the
  /// queries use this one.
  Shared<zarn_hir::ExternalSignatureIndex> cached_external_signatures(FileId file) const;
  /// Inference's lookup tables of the file's model, built once per
  /// snapshot and file; null without analysis.
  Shared<infer::FileIndex> cached_file_index(FileId file) const;
  /// The identity of every symbol of the file's model, by symbol id, built
  /// once per snapshot and file; null without analysis.
  Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>> cached_symbol_identities(FileId file) const;
  /// The per-file products derived on demand, shared by copies.
  SnapshotQueryCache& query_cache() const { return *cache_; }
  /// `imported_method_signatures`, once per snapshot and file.
  Shared<std::vector<infer::ImportedMethodSignature>> cached_imported_method_signatures(FileId file) const;
  /// The ranges of the file's module-path segments and member names that
  /// write `name`, sorted by start, then end; null when there is none or
  /// the file has no analysis. From a table kept with the file's model.
  Shared<std::vector<zarn_hir::TextRange>> path_and_member_name_spots(FileId file, std::string_view name) const;
  /// The file's outline; empty without analysis.
  const std::vector<zarn_hir::DocumentSymbol>& document_symbols(FileId file) const;
  /// The first host global function of exactly this name.
  const HostFunction* global_function(std::string_view name) const;
  /// The symbol's inferred type, else its declared annotation; null when
  /// it has neither or the file has no analysis.
  const zarn_hir::TypeRef* inferred_symbol_type(FileId file, zarn_hir::SymbolId symbol) const;
  /// The inferred type of the smallest expression at the offset.
  const zarn_hir::TypeRef* inferred_expr_type_at(FileId file, zarn_hir::TextSize offset) const;
  /// Every stored document, ascending by id.
  std::vector<WorkspaceFileInfo> workspace_files() const;

  // Cursor queries for completion and signature help. They retry once at
  // the previous byte when nothing is found at the cursor.

  /// The number of arguments of the call around the cursor; a caller-scope
  /// `call!(fp, ...)` does not count its function pointer.
  std::optional<std::size_t> call_argument_count_for_cursor(FileId file, zarn_hir::TextSize offset) const;
  /// The current types of those arguments, in order.
  std::optional<std::vector<std::optional<zarn_hir::TypeRef>>> call_argument_types_for_cursor(
      FileId file, zarn_hir::TextSize offset) const;
  std::optional<std::uint32_t> active_parameter_index_for_cursor(FileId file, zarn_hir::TextSize offset) const;
  /// The type an expression written at the cursor is expected to have,
  /// without its uninformative parts.
  std::optional<zarn_hir::TypeRef> expected_type_at(FileId file, zarn_hir::TextSize offset) const;

  /// The file's import statements and links by alias name and position,
  /// built once per snapshot and file; null without analysis.
  Shared<FileImportLookup> cached_import_lookup(FileId file) const;
  /// The first import statement whose module expression holds the offset.
  std::optional<std::size_t> import_at_module_offset(FileId file, zarn_hir::TextSize offset) const;
  /// The file's links in statement order; empty without any.
  std::vector<LinkedModuleImport> linked_imports(FileId file) const;
  std::optional<LinkedModuleImport> linked_import(FileId file, std::size_t import_index) const;
  /// The identities grouped with this one (same stable key, declaration
  /// range and exported flag); empty when absent.
  std::vector<LocatedSymbolIdentity> locate_symbol(const zarn_hir::FileBackedSymbolIdentity& identity) const;

  /// The typed methods the file's imports export.
  std::vector<infer::ImportedMethodSignature> imported_method_signatures(FileId file) const;
  /// Whether some import statement of the file, linked or not, has an alias
  /// of this name.
  bool has_import_alias_named(FileId file, std::string_view name) const;
  /// The file's first link whose statement's alias has this name.
  const LinkedModuleImport* linked_import_for_alias_name(FileId file, std::string_view name) const;
  /// The declarations a path through import aliases names (alias, nested
  /// aliases, member), sorted by file, range start and name, without
  /// duplicates.
  std::vector<LocatedSymbolIdentity> resolve_linked_import_path_targets(FileId file,
                                                                        const std::vector<std::string>& path) const;
  /// The module paths behind an alias path, outermost first; none when a
  /// segment is not a linked alias.
  std::optional<std::vector<std::string>> resolve_linked_import_origin_path(FileId file,
                                                                            const std::vector<std::string>& path) const;
  /// The declarations a path expression names through import aliases, or
  /// through `global::` (an import aliased "global", else a file-level
  /// constant of that name), for the reference at the path.
  std::vector<LocatedSymbolIdentity> linked_import_targets_for_path_reference(FileId file,
                                                                              const zarn_hir::FileHir& hir,
                                                                              zarn_hir::ReferenceId reference) const;
  /// The typed methods named `method` that the file's imports export for a
  /// receiver of type `receiver`, sorted and without duplicates.
  std::vector<LocatedSymbolIdentity> imported_global_method_symbols(FileId file, const zarn_hir::TypeRef& receiver,
                                                                    std::string_view method) const;
  /// The docs of the declaration an export stands for.
  std::optional<std::string> export_symbol_docs(const LocatedModuleExport& edge) const;

  // --- Definitions, type definitions and references (navigation.cpp) -------
  // None of them fails: nothing navigable gives an empty list or none.

  std::vector<LocatedNavigationTarget> goto_definition(FileId file, zarn_hir::TextSize offset) const;
  std::vector<LocatedNavigationTarget> goto_type_definition(FileId file, zarn_hir::TextSize offset) const;
  /// None when nothing navigable is at the offset.
  std::optional<ProjectReferences> find_references(FileId file, zarn_hir::TextSize offset) const;
  /// The workspace symbols the reference or declaration at the offset
  /// stands for: call targets, module paths, lexical resolution, names
  /// declared outside the enclosing function, imported methods.
  std::vector<LocatedSymbolIdentity> project_targets_at(FileId file, zarn_hir::TextSize offset) const;
  /// Every file's record of the symbol's identity; never empty (the symbol
  /// itself when the workspace holds none).
  std::vector<LocatedSymbolIdentity> symbol_locations_for_file_symbol(FileId file, const zarn_hir::FileHir& hir,
                                                                      zarn_hir::SymbolId symbol) const;
  /// At most one target: the record's declaration.
  std::vector<LocatedNavigationTarget> navigation_targets_for_location(const LocatedSymbolIdentity& location) const;
  /// Declarations (kind 0) and uses (kind 1) of the targets in every file,
  /// sorted by file, start and kind, without duplicates.
  std::vector<LocatedReference> collect_project_references(const std::vector<LocatedSymbolIdentity>& targets) const;
  /// The literals and closures that gave the symbol's value its shape (else
  /// its doc block when that declares its type).
  std::vector<LocatedNavigationTarget> type_source_targets_for_symbol(FileId file, const zarn_hir::FileHir& hir,
                                                                      zarn_hir::SymbolId symbol) const;
  std::vector<LocatedNavigationTarget> navigation_targets_for_type_source_exprs(
      FileId file, const zarn_hir::FileHir& hir, const std::vector<zarn_hir::ExprId>& exprs,
      std::optional<zarn_hir::SymbolId> owner) const;

  // --- Object-map fields (object_fields.cpp) ------------------------------

  /// None when the offset is on no field.
  std::optional<std::vector<ObjectFieldDecl>> object_field_declarations_at(FileId file,
                                                                           zarn_hir::TextSize offset) const;
  /// The literal fields a `Field` reference can name, here and in the
  /// modules its receiver path reaches; by (file, start, end).
  std::vector<ObjectFieldDecl> object_field_declarations_for_reference(FileId file, const zarn_hir::FileHir& hir,
                                                                       zarn_hir::ReferenceId reference) const;
  std::vector<ObjectFieldDecl> object_field_decls_from_value_exprs(FileId file, const zarn_hir::FileHir& hir,
                                                                   const std::string& name,
                                                                   const std::vector<zarn_hir::ExprId>& values,
                                                                   std::optional<zarn_hir::SymbolId> owner) const;
  /// None when there is no field or no declaration.
  std::optional<std::vector<LocatedNavigationTarget>> object_field_goto_targets(FileId file,
                                                                                zarn_hir::TextSize offset) const;
  std::optional<ObjectFieldHover> object_field_hover(FileId file, zarn_hir::TextSize offset) const;

  // --- Call hierarchy (call_hierarchy.cpp) --------------------------------

  /// The function's item from its lowest-file record; none when unknown or
  /// without analysis.
  std::optional<LocatedCallHierarchyItem> call_hierarchy_item_from_identity(
      const zarn_hir::FileBackedSymbolIdentity& identity) const;
  std::vector<LocatedCallHierarchyItem> prepare_call_hierarchy(FileId file, zarn_hir::TextSize offset) const;
  std::vector<LocatedIncomingCall> incoming_calls(const zarn_hir::FileBackedSymbolIdentity& identity) const;
  std::vector<LocatedOutgoingCall> outgoing_calls(const zarn_hir::FileBackedSymbolIdentity& identity) const;

  // --- Rename (project_rename.cpp) ----------------------------------------

  /// None when nothing renameable is at the offset. Changes nothing.
  std::optional<ProjectRenamePlan> rename_plan(FileId file, zarn_hir::TextSize offset, std::string new_name) const;
  /// A renamed exported symbol must not take a name another module exports.
  std::vector<LocatedRenamePreflightIssue> project_rename_preflight_issues(
      const std::vector<LocatedSymbolIdentity>& targets, std::string_view new_name) const;

  // --- Workspace symbol search (workspace_symbols.cpp) --------------------

  /// The global symbols matching the query (ASCII case-insensitive, in the
  /// name or an enclosing function's name), best first.
  std::vector<LocatedWorkspaceSymbol> workspace_symbols_matching(std::string_view query) const;

  // --- project diagnostics, completion inputs, module completions, auto-import
  /// The problems shown for the file; empty without analysis.
  std::vector<ProjectDiagnostic> project_diagnostics(FileId file) const;
  /// The members after the module path `path` (the names before the last
  /// `::`), sorted by name.
  std::vector<ImportedModuleCompletion> imported_module_completions(FileId file,
                                                                    const std::vector<std::string>& path) const;
  /// What completion needs at the cursor; none without analysis.
  std::optional<CompletionInputs> completion_inputs(FileId file, std::uint32_t offset) const;
  /// Exports of other files for the unresolved name or module-path segment
  /// at the offset, with the import that reaches them.
  std::vector<AutoImportCandidate> auto_import_candidates(FileId file, std::uint32_t offset) const;
  std::vector<AutoImportCandidate> auto_import_candidates_for_name_at(FileId file, std::string_view name,
                                                                      zarn_base::TextRange range) const;
  std::vector<AutoImportCandidate> auto_import_candidates_for_module_path_at(
      FileId file, const std::vector<std::string>& module_path, std::string_view name,
      zarn_base::TextRange range) const;

 private:
  std::vector<LocatedSymbolIdentity> resolve_path_targets_inner(FileId file, const std::vector<std::string>& path,
                                                                std::vector<FileId>& visited) const;

  std::shared_ptr<const zarn_vfs::VirtualFileSystem> vfs_;
  Shared<zarn_project::ProjectConfig> project_config_;
  Shared<ProjectSemantics> semantics_;
  Shared<AnalysisMap> analyses_;
  Shared<std::vector<LocatedWorkspaceSymbol>> symbols_;
  Shared<std::vector<LocatedModuleGraph>> module_graphs_;
  Shared<ModuleExportList> exports_;
  WorkspaceDependencyGraph dependency_graph_;
  Shared<SymbolIdentityMap> symbol_identities_;
  Shared<ExportsByName> exports_by_name_;
  Shared<LinkedImportMap> linked_import_map_;
  Shared<FileListMap> link_importers_;
  /// Per-file products derived on demand (external signatures, inference
  /// lookup tables); shared by copies of the snapshot, guarded inside.
  std::shared_ptr<SnapshotQueryCache> cache_;
  /// The database's tables of single models, shared with later snapshots.
  std::shared_ptr<ModelTables> model_tables_;
};

/// The type a call's argument at `position` is expected to have: the
/// parameter the local overload binds it to, else the parameter of the
/// signature the call's targets expect.
std::optional<zarn_hir::TypeRef> expected_call_argument_type(const DatabaseSnapshot& snapshot, FileId file,
                                                              const zarn_hir::FileHir& hir,
                                                              const infer::FileTypeInference& inference,
                                                              zarn_hir::CallId call, std::size_t position);

/// The type without the parts that tell completion ranking nothing
/// (unknown, any, never, dynamic); none when nothing is left.
std::optional<zarn_hir::TypeRef> completion_relevant_type(const zarn_hir::TypeRef& type);

/// A copy of `origin` with `segment` appended.
std::vector<std::string> nested_linked_import_origin_path(const std::vector<std::string>& origin,
                                                          std::string_view segment);

/// Whether a method declared for receiver type `method_receiver` applies to
/// a value of type `receiver`.
bool receiver_matches_method_type(const zarn_hir::TypeRef& receiver, const zarn_hir::TypeRef& method_receiver);

}  // namespace zarn_db::db
