/*
 * Looks up the type of a symbol and the workspace symbols behind an offset, both from a snapshot's
 * stored analysis. The offset lookup tries a reference first and a declaration only when there is
 * none, then turns the symbol it settles on into workspace locations. A file without analysis
 * gives null or an empty list.
 */
#include "zarn_db/db/pending_queries.h"

#include "zarn_db/db/project_diagnostics.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/query.h"

namespace zarn_db::db::pending {

// The pointer leads into the file's stored analysis, so it must not outlive that analysis.
const zarn_hir::TypeRef* inferred_symbol_type(const DatabaseSnapshot& snapshot, FileId file,
                                              zarn_hir::SymbolId symbol) {
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return nullptr;
  if (analysis->type_inference) {
    auto found = analysis->type_inference->symbol_types.find(symbol);
    if (found != analysis->type_inference->symbol_types.end()) return &found->second;
  }
  const zarn_hir::Symbol* declared = analysis->hir->symbol(symbol);
  if (declared != nullptr && declared->annotation) return &*declared->annotation;
  return nullptr;
}

namespace {

// The result has at least one entry: a symbol the workspace lookup does not know is reported at
// its own file.
std::vector<LocatedSymbolIdentity> locations_of(const DatabaseSnapshot& snapshot, FileId file,
                                                const zarn_hir::FileHir& hir, zarn_hir::SymbolId symbol) {
  zarn_hir::FileBackedSymbolIdentity identity = zarn_hir::file_backed_symbol_identity(hir, symbol);
  std::vector<LocatedSymbolIdentity> found = snapshot.locate_symbol(identity);
  if (found.empty()) found.push_back(LocatedSymbolIdentity{std::move(identity), file});
  return found;
}

}  // namespace

std::vector<LocatedSymbolIdentity> project_targets_at(const DatabaseSnapshot& snapshot, FileId file,
                                                      zarn_base::TextSize offset) {
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return {};
  const zarn_hir::FileHir& hir = *analysis->hir;
  std::optional<zarn_hir::ReferenceId> reference = zarn_hir::reference_at_offset(hir, offset);
  if (!reference) {
    std::optional<zarn_hir::SymbolId> symbol = zarn_hir::symbol_at_offset(hir, offset);
    if (!symbol) return {};
    return locations_of(snapshot, file, hir, *symbol);
  }
  std::vector<LocatedSymbolIdentity> paths = snapshot.linked_import_targets_for_path_reference(file, hir, *reference);
  if (!paths.empty()) return paths;
  const zarn_hir::Reference& ref = *hir.reference(*reference);
  if (ref.target) return locations_of(snapshot, file, hir, *ref.target);
  if (ref.kind == zarn_hir::ReferenceKind::Name) {
    // Reached by names without a lexical target. The search starts at the parent of the function
    // scope, so the function's own locals are passed over, and just variables, parameters and
    // constants count as outer names.
    const zarn_hir::Scope* scope = hir.scope(ref.scope);
    // The nearest function scope, then its parent outward.
    while (scope != nullptr && scope->kind != zarn_hir::ScopeKind::Function) {
      scope = scope->parent ? hir.scope(*scope->parent) : nullptr;
    }
    if (scope != nullptr && scope->parent) {
      if (auto outer = resolve_name_in_outer_scopes(hir, *scope->parent, ref.name, ref.range.start)) {
        zarn_hir::SymbolKind kind = hir.symbol(*outer)->kind;
        if (kind == zarn_hir::SymbolKind::Variable || kind == zarn_hir::SymbolKind::Parameter ||
            kind == zarn_hir::SymbolKind::Constant) {
          return locations_of(snapshot, file, hir, *outer);
        }
      }
    }
  }
  return {};
}

}  // namespace zarn_db::db::pending
