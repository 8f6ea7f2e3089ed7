#include "zarn_db/db/snapshot.h"

#include <algorithm>
#include <utility>

#include "zarn_db/db/database.h"
#include "zarn_db/db/imports.h"

namespace zarn_db::db {

using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

DatabaseSnapshot AnalyzerDatabase::snapshot() const { return DatabaseSnapshot(*this); }

DatabaseSnapshot::DatabaseSnapshot() : DatabaseSnapshot(AnalyzerDatabase()) {}

DatabaseSnapshot::DatabaseSnapshot(const AnalyzerDatabase& db)
    : vfs_(std::make_shared<const zarn_vfs::VirtualFileSystem>(db.vfs_)),
      project_config_(db.project_config_),
      semantics_(db.semantics_),
      analyses_(db.analyses_),
      symbols_(db.workspace_.symbols),
      module_graphs_(db.workspace_.module_graphs),
      exports_(db.workspace_.exports),
      dependency_graph_(db.workspace_.dependency_graph),
      symbol_identities_(db.workspace_.symbol_identities),
      exports_by_name_(db.workspace_.exports_by_name),
      linked_import_map_(db.workspace_.linked_import_map) {}

const CachedFileAnalysis* DatabaseSnapshot::analysis(FileId file) const {
  auto found = analyses_->find(file);
  return found == analyses_->end() ? nullptr : found->second.get();
}

Shared<std::string> DatabaseSnapshot::file_text(FileId file) const { return vfs_->file_text(file); }

Shared<zarn_syntax::Parse> DatabaseSnapshot::parse(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  return a != nullptr ? a->parse : nullptr;
}

Shared<zarn_hir::FileHir> DatabaseSnapshot::hir(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  return a != nullptr ? a->hir : nullptr;
}

Shared<infer::FileTypeInference> DatabaseSnapshot::type_inference(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  return a != nullptr ? a->type_inference : nullptr;
}

Shared<FileCommentDirectives> DatabaseSnapshot::comment_directives(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  return a != nullptr ? a->comment_directives : nullptr;
}

std::optional<std::string> DatabaseSnapshot::normalized_path(FileId file) const {
  const zarn_vfs::DocumentData* doc = vfs_->file(file);
  if (doc == nullptr) return std::nullopt;
  return doc->path;
}

std::optional<FileId> DatabaseSnapshot::file_id(std::string_view path) const { return vfs_->file_id(path); }

zarn_hir::ExternalSignatureIndex DatabaseSnapshot::effective_external_signatures(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return semantics_->external_signatures;
  return db::effective_external_signatures(*semantics_, *a->comment_directives);
}

std::vector<LinkedModuleImport> DatabaseSnapshot::linked_imports(FileId file) const {
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return {};
  return *found->second;
}

std::optional<LinkedModuleImport> DatabaseSnapshot::linked_import(FileId file, std::size_t import_index) const {
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return std::nullopt;
  for (const LinkedModuleImport& link : *found->second) {
    if (link.import_index == import_index) return link;
  }
  return std::nullopt;
}

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::locate_symbol(
    const zarn_hir::FileBackedSymbolIdentity& identity) const {
  auto found = symbol_identities_->find(SymbolIdentityKey{identity.key, identity.range, identity.exported});
  if (found == symbol_identities_->end()) return {};
  return *found->second;
}

std::vector<infer::ImportedMethodSignature> DatabaseSnapshot::imported_method_signatures(FileId file) const {
  auto found = linked_import_map_->find(file);
  return db::imported_method_signatures(found == linked_import_map_->end() ? nullptr : found->second.get(),
                                        lookup_in(*analyses_));
}


bool DatabaseSnapshot::has_import_alias_named(FileId file, std::string_view name) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return false;
  for (std::size_t i = 0; i < a->hir->imports.size(); ++i) {
    const std::string* alias = import_alias_name(*a, i);
    if (alias != nullptr && *alias == name) return true;
  }
  return false;
}

const LinkedModuleImport* DatabaseSnapshot::linked_import_for_alias_name(FileId file, std::string_view name) const {
  const CachedFileAnalysis* a = analysis(file);
  auto found = linked_import_map_->find(file);
  if (a == nullptr || found == linked_import_map_->end()) return nullptr;
  for (const LinkedModuleImport& link : *found->second) {
    const std::string* alias = import_alias_name(*a, link.import_index);
    if (alias != nullptr && *alias == name) return &link;
  }
  return nullptr;
}

namespace {

void sort_located(std::vector<LocatedSymbolIdentity>& out) {
  std::stable_sort(out.begin(), out.end(), [](const LocatedSymbolIdentity& a, const LocatedSymbolIdentity& b) {
    if (a.file_id != b.file_id) return a.file_id < b.file_id;
    if (a.identity.range.start != b.identity.range.start) return a.identity.range.start < b.identity.range.start;
    return a.identity.name < b.identity.name;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::linked_import_targets_for_path_reference(
    FileId file, const zarn_hir::FileHir& hir, zarn_hir::ReferenceId reference) const {
  const zarn_hir::Reference* ref = hir.reference(reference);
  if (ref == nullptr) return {};
  std::optional<zarn_hir::ExprId> expr = zarn_hir::expr_at_offset(hir, ref->range.start);
  if (!expr || hir.expr(*expr)->kind != zarn_hir::ExprKind::Path) return {};
  const zarn_hir::PathExprInfo* path = zarn_hir::path_expr(hir, *expr);
  if (path != nullptr && path->is_global) {
    std::optional<std::vector<std::string>> parts = zarn_hir::qualified_path_parts(hir, *expr);
    if (!parts) return {};
    if (has_import_alias_named(file, "global")) {
      std::vector<std::string> full{"global"};
      full.insert(full.end(), parts->begin(), parts->end());
      return resolve_linked_import_path_targets(file, full);
    }
    if (parts->size() != 1) return {};
    std::vector<LocatedSymbolIdentity> out;
    for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
      const zarn_hir::Symbol& symbol = hir.symbols[zarn_hir::SymbolId::from_index(i)];
      const zarn_hir::Scope* scope = hir.scope(symbol.scope);
      if (symbol.kind != zarn_hir::SymbolKind::Constant || scope == nullptr || scope->parent) continue;
      if (symbol.name != (*parts)[0]) continue;
      out.push_back(LocatedSymbolIdentity{
          zarn_hir::file_backed_symbol_identity(hir, zarn_hir::SymbolId::from_index(i)), file});
    }
    return out;
  }
  std::optional<zarn_hir::ImportedModulePath> imported = zarn_hir::imported_module_path(hir, *expr);
  if (!imported) return {};
  std::vector<FileId> visited;
  return resolve_path_targets_inner(file, imported->parts, visited);
}

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::imported_global_method_symbols(FileId file,
                                                                                    const TypeRef& receiver,
                                                                                    std::string_view method) const {
  std::vector<LocatedSymbolIdentity> out;
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return out;
  for (const LinkedModuleImport& link : *found->second) {
    for (const LocatedModuleExport& e : *link.target_exports) {
      const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
      if (identity == nullptr || identity->kind != zarn_hir::SymbolKind::Function || identity->name != method) continue;
      const CachedFileAnalysis* exporter = analysis(e.file_id);
      if (exporter == nullptr) continue;
      const zarn_hir::FunctionInfo* info = zarn_hir::function_info(*exporter->hir, identity->symbol);
      if (info == nullptr || !info->this_type || !receiver_matches_method_type(receiver, *info->this_type)) continue;
      for (LocatedSymbolIdentity& located : locate_symbol(*identity)) out.push_back(std::move(located));
    }
  }
  sort_located(out);
  return out;
}

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::resolve_linked_import_path_targets(
    FileId file, const std::vector<std::string>& path) const {
  std::vector<FileId> visited;
  return resolve_path_targets_inner(file, path, visited);
}

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::resolve_path_targets_inner(FileId file,
                                                                                const std::vector<std::string>& path,
                                                                                std::vector<FileId>& visited) const {
  // Each step consumes one segment, so the walk is a loop.
  std::vector<std::string> rest = path;
  FileId at = file;
  while (true) {
    if (rest.size() < 2 || std::find(visited.begin(), visited.end(), at) != visited.end()) return {};
    visited.push_back(at);
    const LinkedModuleImport* link = linked_import_for_alias_name(at, rest[0]);
    if (link == nullptr) return {};
    if (rest.size() == 2) {
      std::vector<LocatedSymbolIdentity> out;
      for (const LocatedModuleExport& e : *link->target_exports) {
        if (!e.edge.exported_name || *e.edge.exported_name != rest[1]) continue;
        const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
        if (identity == nullptr) continue;
        for (LocatedSymbolIdentity& located : locate_symbol(*identity)) out.push_back(std::move(located));
      }
      sort_located(out);
      return out;
    }
    rest.erase(rest.begin());
    at = link->target_file_id;
  }
}

std::optional<std::vector<std::string>> DatabaseSnapshot::resolve_linked_import_origin_path(
    FileId file, const std::vector<std::string>& path) const {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> out;
  FileId at = file;
  for (const std::string& segment : path) {
    const LinkedModuleImport* link = linked_import_for_alias_name(at, segment);
    if (link == nullptr) return std::nullopt;
    out.push_back(link->module_path);
    at = link->target_file_id;
  }
  return out;
}

std::optional<std::string> DatabaseSnapshot::export_symbol_docs(const LocatedModuleExport& edge) const {
  const CachedFileAnalysis* a = analysis(edge.file_id);
  if (a == nullptr) return std::nullopt;
  auto docs_of = [&](const std::optional<zarn_hir::FileBackedSymbolIdentity>& identity) -> std::optional<std::string> {
    if (!identity) return std::nullopt;
    const zarn_hir::Symbol* symbol = a->hir->symbol(identity->symbol);
    if (symbol == nullptr || !symbol->docs) return std::nullopt;
    const zarn_hir::DocBlock* block = a->hir->doc_block(*symbol->docs);
    if (block == nullptr) return std::nullopt;
    return block->text;
  };
  if (auto docs = docs_of(edge.edge.alias)) return docs;
  return docs_of(edge.edge.target);
}

std::vector<std::string> nested_linked_import_origin_path(const std::vector<std::string>& origin,
                                                          std::string_view segment) {
  std::vector<std::string> out = origin;
  out.emplace_back(segment);
  return out;
}

bool receiver_matches_method_type(const TypeRef& receiver_in, const TypeRef& method_receiver) {
  // Iterative over nullable and union members; generic arguments recurse
  // through an explicit work list.
  std::vector<std::pair<const TypeRef*, const TypeRef*>> work{{&receiver_in, &method_receiver}};
  while (!work.empty()) {
    auto [r, t] = work.back();
    work.pop_back();
    bool matched = false;
    const TypeRef* at = r;
    if (*at == *t) return true;
    while (at->kind() == TypeKind::Nullable) {
      at = &at->inner();
      if (*at == *t) return true;
    }
    TypeKind kind = at->kind();
    if (kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never || kind == TypeKind::Dynamic) {
      return true;
    }
    if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
      for (const TypeRef& member : at->members()) work.emplace_back(&member, t);
    } else if (kind == TypeKind::Generic) {
      if (t->kind() == TypeKind::Named && t->name() == at->name()) return true;
      if (t->kind() == TypeKind::Generic && t->name() == at->name() && t->args().size() == at->args().size()) {
        // Generic arguments nest no deeper than the type depth bound.
        matched = true;
        for (std::size_t i = 0; i < at->args().size() && matched; ++i) {
          matched = receiver_matches_method_type(at->args()[i], t->args()[i]);
        }
        if (matched) return true;
      }
    } else if (kind == TypeKind::Named) {
      if (t->kind() == TypeKind::Generic && t->name() == at->name()) return true;
    }
  }
  return false;
}

}  // namespace zarn_db::db
