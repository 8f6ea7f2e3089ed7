// An immutable view of the analysis database at one moment. Everything it
// holds is shared by reference count with the database (texts, parses,
// models, inferences, indexes); taking one is O(1), and later changes of
// the database never show through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/db/analysis.h"
#include "zarn_db/db/auto_import.h"
#include "zarn_db/db/completion_inputs.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/project.h"
#include "zarn_db/workspace.h"
#include "zarn_project/config.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::db {

class AnalyzerDatabase;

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
};

/// A copy of `origin` with `segment` appended.
std::vector<std::string> nested_linked_import_origin_path(const std::vector<std::string>& origin,
                                                          std::string_view segment);

/// Whether a method declared for receiver type `method_receiver` applies to
/// a value of type `receiver`.
bool receiver_matches_method_type(const zarn_hir::TypeRef& receiver, const zarn_hir::TypeRef& method_receiver);

}  // namespace zarn_db::db
