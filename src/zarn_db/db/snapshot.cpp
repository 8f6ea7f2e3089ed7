/*
 * Answers editor queries from one fixed state of the analysis database. Stored results are looked
 * up by file id, while costlier per-file products are derived on first request and kept in a cache
 * behind a mutex. A query that needs a file's model begins with analysis(). Import questions
 * combine the file's link list with a lookup table holding positions in that list, and a path
 * through several aliases hops from file to file along those links. When a type must be worked out
 * rather than read, InferenceView wraps the stored model and inference in the context and state
 * that the inference routines take.
 */
#include "zarn_db/db/snapshot.h"

#include <algorithm>
#include <utility>

#include "zarn_db/db/database.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/inference_view.h"
#include "zarn_db/db/model_tables.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_hir/call_query.h"
#include "zarn_vfs/path.h"

namespace zarn_db::db {

using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

DatabaseSnapshot AnalyzerDatabase::snapshot() const { return DatabaseSnapshot(*this); }

// The temporary database is gone once the delegation ends. The snapshot stays valid because it
// holds its own references or copies of what it took.
DatabaseSnapshot::DatabaseSnapshot() : DatabaseSnapshot(AnalyzerDatabase()) {}

// The file system is copied into a new object, and the other tables come over from the database's
// members. The query cache starts empty for each snapshot built here, so products derived from an
// older state cannot show up in a newer one. model_tables_ is taken from the database instead, so
// tables already made for a model can be used again.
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
      linked_import_map_(db.workspace_.linked_import_map),
      link_importers_(db.workspace_.link_importers),
      cache_(std::make_shared<SnapshotQueryCache>()),
      model_tables_(db.model_tables_) {}

// snapshot.h only forward declares ModelTables. Creating it here, where the type is complete,
// spares the caller that include.
std::shared_ptr<ModelTables> make_model_tables() { return std::make_shared<ModelTables>(); }

// The pointer leads into the analysis map and carries no ownership, so it must not be used after
// the last holder of that analysis is gone.
const CachedFileAnalysis* DatabaseSnapshot::analysis(FileId file) const {
  auto found = analyses_->find(file);
  return found == analyses_->end() ? nullptr : found->second.get();
}

Shared<std::string> DatabaseSnapshot::file_text(FileId file) const { return vfs_->file_text(file); }

Shared<zarn_syntax::Parse> DatabaseSnapshot::parse(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  return a != nullptr ? a->parse.get() : nullptr;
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

// Asks the stored documents, not the analyses, so a document that has no analysis still has a
// path.
std::optional<std::string> DatabaseSnapshot::normalized_path(FileId file) const {
  const zarn_vfs::DocumentData* doc = vfs_->file(file);
  if (doc == nullptr) return std::nullopt;
  return doc->path;
}

std::optional<FileId> DatabaseSnapshot::file_id(std::string_view path) const { return vfs_->file_id(path); }

// A file without analysis gets the project's signatures unchanged. With one, its comment
// directives must be set, since they are dereferenced here. The result is a fresh index on every
// call, which is why repeated queries go through cached_external_signatures.
zarn_hir::ExternalSignatureIndex DatabaseSnapshot::effective_external_signatures(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return semantics_->external_signatures;
  // The db:: qualifier is needed: inside the class the plain name finds this member and hides the
  // free function.
  return db::effective_external_signatures(*semantics_, *a->comment_directives);
}

Shared<zarn_hir::ExternalSignatureIndex> DatabaseSnapshot::cached_external_signatures(FileId file) const {
  {
    // The lock covers only the lookup and ends with this block, so it is not held while the index
    // is built below.
    std::lock_guard<std::mutex> lock(cache_->mutex);
    auto found = cache_->external.find(file);
    if (found != cache_->external.end()) return found->second;
  }
  // Building without the lock lets queries for other files go on meanwhile. The price is that two
  // threads may build the same index at once.
  auto built = std::make_shared<const zarn_hir::ExternalSignatureIndex>(effective_external_signatures(file));
  std::lock_guard<std::mutex> lock(cache_->mutex);
  // emplace keeps an entry that is already there, so a thread that lost the race drops its own
  // copy and returns the first one. Every caller ends up sharing one index.
  return cache_->external.emplace(file, std::move(built)).first->second;
}

Shared<infer::FileIndex> DatabaseSnapshot::cached_file_index(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return nullptr;
  // The table is asked for with both the file and its model, so it belongs to the model this
  // snapshot sees.
  return kept_or_built(*cache_, cache_->index, file, [&] { return model_tables_->file_index(file, a->hir); });
}

// Follows the same steps as cached_external_signatures: look up under the lock, build without it,
// then keep whichever entry came first. It needs no analysis check, as the builder starts from the
// link map and copes with a file that has no links.
Shared<std::vector<infer::ImportedMethodSignature>> DatabaseSnapshot::cached_imported_method_signatures(
    FileId file) const {
  {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    auto found = cache_->methods.find(file);
    if (found != cache_->methods.end()) return found->second;
  }
  auto built = std::make_shared<const std::vector<infer::ImportedMethodSignature>>(imported_method_signatures(file));
  std::lock_guard<std::mutex> lock(cache_->mutex);
  return cache_->methods.emplace(file, std::move(built)).first->second;
}

Shared<std::vector<zarn_hir::FileBackedSymbolIdentity>> DatabaseSnapshot::cached_symbol_identities(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return nullptr;
  return kept_or_built(*cache_, cache_->identities, file, [&] {
    return model_tables_->symbol_identities(file, a->hir);
  });
}

Shared<std::vector<zarn_hir::TextRange>> DatabaseSnapshot::path_and_member_name_spots(FileId file,
                                                                                      std::string_view name) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return nullptr;
  Shared<NameSpots> table = model_tables_->name_spots(file, a->hir);
  auto found = table->find(std::string(name));
  if (found == table->end()) return nullptr;
  // This shared pointer points at one entry but shares ownership of the whole table. The ranges
  // are not copied, and they stay valid even if the caller outlives the snapshot.
  return Shared<std::vector<zarn_hir::TextRange>>(table, &found->second);
}

const std::vector<zarn_hir::DocumentSymbol>& DatabaseSnapshot::document_symbols(FileId file) const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const std::vector<zarn_hir::DocumentSymbol> empty;
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr || a->document_symbols == nullptr) return empty;
  return *a->document_symbols;
}

// Scans in stored order, so the first of several functions with the same name wins. The result
// points into the snapshot's semantics.
const HostFunction* DatabaseSnapshot::global_function(std::string_view name) const {
  for (const HostFunction& function : semantics_->functions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

// Tries the inference first and falls through to the declaration when the inference is missing or
// has no entry for this symbol. The returned pointer leads into stored data and lives only as long
// as that data.
const TypeRef* DatabaseSnapshot::inferred_symbol_type(FileId file, zarn_hir::SymbolId symbol) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return nullptr;
  if (a->type_inference != nullptr) {
    if (const auto* found = a->type_inference->symbol_types.find(symbol)) return found;
  }
  // The id may not belong to this model, in which case the lookup gives null and so does the
  // query.
  const zarn_hir::Symbol* declared = a->hir->symbol(symbol);
  if (declared == nullptr || !declared->annotation) return nullptr;
  // Turns the optional's content into a plain pointer to the annotation inside the model, without
  // a copy.
  return &*declared->annotation;
}

// The model finds the expression and the inference supplies its type. Unlike inferred_symbol_type,
// there is no fallback to a declaration when the file has no inference.
const TypeRef* DatabaseSnapshot::inferred_expr_type_at(FileId file, zarn_hir::TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr || a->type_inference == nullptr) return nullptr;
  return zarn_hir::expr_type_at_offset(*a->hir, offset, a->type_inference->expr_types);
}

namespace {

/// Whether `root` names `path` or one of its ancestors, whole components.
bool path_under_root(std::string_view path, std::string_view root) {
  // An empty root would be a prefix of every path, so it is ruled out before the prefix test.
  if (root.empty()) return false;
  if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
  // The prefix already ends at a component border when it is the whole path or when the root
  // itself ends in a slash.
  if (path.size() == root.size() || root.back() == '/') return true;
  // The next character must start a new component. With root "src", the path "src/a" has a slash
  // at index 3 and passes, while "srclib/a" has an "l" there and fails.
  return path[root.size()] == '/';
}

}  // namespace

std::vector<WorkspaceFileInfo> DatabaseSnapshot::workspace_files() const {
  const std::vector<std::string> roots = resolved_source_roots(*project_config_);
  std::vector<WorkspaceFileInfo> out;
  for (const auto& [id, doc] : vfs_->iter()) {
    WorkspaceFileInfo info;
    info.file_id = id;
    info.path = doc->path;
    // The first matching root wins, not the longest. With roots "src" and "src/lib", the file
    // "src/lib/a" gets index 0, so the order of the roots matters.
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (path_under_root(info.path, roots[i])) {
        info.source_root = i;
        break;
      }
    }
    // Without roots every file counts as inside, although source_root stays unset. Callers must
    // not take an unset source_root to mean that the file is outside.
    info.in_source_roots = roots.empty() || info.source_root.has_value();
    out.push_back(std::move(info));
  }
  // Sorting by id makes the result independent of the order in which the file system iterates.
  std::stable_sort(out.begin(), out.end(),
                   [](const WorkspaceFileInfo& a, const WorkspaceFileInfo& b) { return a.file_id < b.file_id; });
  return out;
}

namespace {

/// The call around the cursor and how many leading arguments are the
/// function pointer of a caller-scope `call!(fp, ...)`.
struct CursorCall {
  // Points into the model that was searched, so that model must outlive this value.
  const zarn_hir::CallSite* call = nullptr;
  // Either 0 or 1.
  std::size_t shift = 0;
};

// Shared by the argument count and argument type queries, so both agree on which call the cursor
// is in and which argument is skipped.
std::optional<CursorCall> cursor_call(const zarn_hir::FileHir& hir, zarn_hir::TextSize offset) {
  std::optional<zarn_hir::CallId> id = zarn_hir::call_at_cursor(hir, offset);
  if (!id) return std::nullopt;
  const zarn_hir::CallSite* call = hir.call(*id);
  if (call == nullptr) return std::nullopt;
  CursorCall out{call, 0};
  // Both conditions count: the call must be caller-scope and its callee must be named "call". For
  // `call!(fp, a)` the shift is 1, while a caller-scope call of any other name keeps all its
  // arguments.
  if (call->caller_scope && call->callee_reference) {
    const zarn_hir::Reference* ref = hir.reference(*call->callee_reference);
    if (ref != nullptr && ref->name == "call") out.shift = 1;
  }
  return out;
}

}  // namespace

std::optional<std::size_t> DatabaseSnapshot::call_argument_count_for_cursor(FileId file,
                                                                            zarn_hir::TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return std::nullopt;
  std::optional<CursorCall> found = cursor_call(*a->hir, offset);
  if (!found) return std::nullopt;
  const std::size_t n = found->call->arg_ranges.size();
  // `call!()` has no function pointer to leave out, and 0 - 1 would wrap around to a huge unsigned
  // number. In the ordinary case `call!(fp, a, b)` gives 3 - 1 = 2, and a plain call without
  // arguments gives 0.
  if (n == 0 && found->shift == 1) return std::nullopt;
  return n - found->shift;
}

std::optional<std::vector<std::optional<TypeRef>>> DatabaseSnapshot::call_argument_types_for_cursor(
    FileId file, zarn_hir::TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return std::nullopt;
  std::optional<CursorCall> found = cursor_call(*a->hir, offset);
  if (!found) return std::nullopt;
  const auto& args = found->call->args;
  std::vector<std::optional<TypeRef>> out;
  // Starts after the function pointer, if there is one. For `call!()` the start is min(1, 0) = 0
  // and the list comes out empty, whereas the count query gives none for the same call.
  for (std::size_t i = std::min(found->shift, args.size()); i < args.size(); ++i) {
    const zarn_hir::ExprInfo* expr = a->hir->expr(args[i]);
    const TypeRef* type = expr != nullptr && a->type_inference != nullptr
                              ? a->type_inference->expr_types.get(zarn_hir::type_slot_of(args[i]))
                              : nullptr;
    // An argument of unknown type still takes a slot, so index i in the result stays the i-th
    // counted argument.
    out.push_back(type != nullptr ? std::optional<TypeRef>(*type) : std::nullopt);
  }
  return out;
}

std::optional<std::uint32_t> DatabaseSnapshot::active_parameter_index_for_cursor(FileId file,
                                                                                 zarn_hir::TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return std::nullopt;
  return zarn_hir::active_parameter_at_cursor(*a->hir, offset);
}

// Finds the smallest expression around the offset that flows somewhere, then asks the place it
// flows to: a written symbol, the function it is returned from, or the parameter of a call.
std::optional<TypeRef> DatabaseSnapshot::expected_type_at(FileId file, zarn_hir::TextSize offset) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr || a->type_inference == nullptr) return std::nullopt;
  const zarn_hir::FileHir& hir = *a->hir;
  const zarn_hir::SymbolValueFlow* best = nullptr;
  zarn_hir::TextSize best_len = 0;
  for (const zarn_hir::SymbolValueFlow& flow : hir.value_flows) {
    const zarn_hir::ExprInfo* expr = hir.expr(flow.expr);
    // Both ends are inclusive, so a cursor right behind the last character still belongs to the
    // expression.
    if (expr == nullptr || expr->range.start > offset || offset > expr->range.end) continue;
    const zarn_hir::TextSize len = expr->range.end - expr->range.start;
    // The shortest range is the innermost flow. With ranges 10 to 40 and 20 to 25 and the offset
    // at 22, lengths 30 and 5 are compared and the second wins. On equal length the earlier flow
    // stays.
    if (best == nullptr || len < best_len) {
      best = &flow;
      best_len = len;
    }
  }
  if (best == nullptr) return std::nullopt;
  std::optional<TypeRef> expected;
  using FlowKind = zarn_hir::SymbolValueFlow::Kind;
  // The target symbol means different things here: for a write it is the variable, whose own type
  // is expected, and for a return it is the function.
  if (best->kind == FlowKind::Write || best->kind == FlowKind::Return) {
    std::optional<zarn_hir::SymbolId> target = best->target_symbol();
    const TypeRef* type = target ? inferred_symbol_type(file, *target) : nullptr;
    if (type != nullptr && best->kind == FlowKind::Write) {
      expected = *type;
    } else if (type != nullptr && type->kind() == TypeKind::Function) {
      // Only a function type has a signature to read. A return whose target has some other type
      // leaves the expectation empty.
      expected = type->signature().ret;
    }
  } else if (std::optional<zarn_hir::CallId> call = best->target_call()) {
    // Argument flows, and any kind added later, ask the call.
    expected = expected_call_argument_type(*this, file, hir, *a->type_inference, *call,
                                           static_cast<std::size_t>(best->position));
  }
  if (!expected) return std::nullopt;
  // May still give none, when the expected type consists only of uninformative parts.
  return completion_relevant_type(*expected);
}

std::vector<LinkedModuleImport> DatabaseSnapshot::linked_imports(FileId file) const {
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return {};
  return *found->second;
}

Shared<FileImportLookup> DatabaseSnapshot::cached_import_lookup(FileId file) const {
  const CachedFileAnalysis* a = analysis(file);
  if (a == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    // This find gives the shared pointer itself, null when absent, rather than an iterator as the
    // other caches do.
    if (auto found = cache_->import_lookups.find(file)) return found;
  }
  // A file without links is still given a lookup, built with a null link list, so its import
  // statements and aliases can be found.
  auto links = linked_import_map_->find(file);
  auto built = std::make_shared<const FileImportLookup>(
      build_file_import_lookup(*a, links == linked_import_map_->end() ? nullptr : links->second.get()));
  std::lock_guard<std::mutex> lock(cache_->mutex);
  // Returns the entry that is kept, which may be one that another thread stored since the first
  // check.
  return cache_->import_lookups.emplace(file, std::move(built));
}

std::optional<std::size_t> DatabaseSnapshot::import_at_module_offset(FileId file, zarn_hir::TextSize offset) const {
  Shared<FileImportLookup> lookup = cached_import_lookup(file);
  if (lookup == nullptr) return std::nullopt;
  // This is a position among the module ranges, not yet an import index; module_range_imports
  // translates it.
  const std::optional<std::uint32_t> at = lookup->module_ranges.at(offset);
  if (!at) return std::nullopt;
  return lookup->module_range_imports[*at];
}

std::optional<LinkedModuleImport> DatabaseSnapshot::linked_import(FileId file, std::size_t import_index) const {
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return std::nullopt;
  Shared<FileImportLookup> lookup = cached_import_lookup(file);
  if (lookup == nullptr) {
    // Without analysis there is no lookup table, so the links are searched directly for the
    // statement's index.
    for (const LinkedModuleImport& link : *found->second) {
      if (link.import_index == import_index) return link;
    }
    return std::nullopt;
  }
  // The index comes from the caller and may lie beyond the file's import statements.
  if (import_index >= lookup->link_of_import.size()) return std::nullopt;
  // Statement indexes and link positions drift apart once a statement has no link. If statement 1
  // of 0 to 2 is unlinked, the table reads 0, none, 1, and statement 2 is found at link position
  // 1.
  const std::uint32_t at = lookup->link_of_import[import_index];
  if (at == FileImportLookup::none || at >= found->second->size()) return std::nullopt;
  return (*found->second)[at];
}

std::vector<LocatedSymbolIdentity> DatabaseSnapshot::locate_symbol(
    const zarn_hir::FileBackedSymbolIdentity& identity) const {
  // Only these three fields decide the group. The identity's name and kind play no part in the
  // match.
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
  Shared<FileImportLookup> lookup = cached_import_lookup(file);
  return lookup != nullptr && lookup->alias_names.find(name) != lookup->alias_names.end();
}

// Returns a pointer into the snapshot's link map, so callers can step along several links without
// copying them. It must not outlive that map.
const LinkedModuleImport* DatabaseSnapshot::linked_import_for_alias_name(FileId file, std::string_view name) const {
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return nullptr;
  Shared<FileImportLookup> lookup = cached_import_lookup(file);
  if (lookup == nullptr) return nullptr;
  auto link = lookup->link_by_alias.find(std::string(name));
  // The lookup stores positions rather than pointers, so the position is checked against the link
  // list before use.
  if (link == lookup->link_by_alias.end() || link->second >= found->second->size()) return nullptr;
  return &(*found->second)[link->second];
}

namespace {

// Gives results from several links and exports one fixed order, so answers do not depend on the
// order in which they were gathered.
void sort_located(std::vector<LocatedSymbolIdentity>& out) {
  std::stable_sort(out.begin(), out.end(), [](const LocatedSymbolIdentity& a, const LocatedSymbolIdentity& b) {
    if (a.file_id != b.file_id) return a.file_id < b.file_id;
    if (a.identity.range.start != b.identity.range.start) return a.identity.range.start < b.identity.range.start;
    return a.identity.name < b.identity.name;
  });
  // std::unique drops only neighbours that are equal in full, so it has to come after the sort.
  // Entries that agree in the sort keys but differ elsewhere are kept.
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

// Splits on the kind of path. A global path goes to an import aliased "global" if there is one,
// otherwise to the file's own top-level constants. Any other path is resolved through the import
// aliases.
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
    // The alias is checked first, so an import named "global" hides the file-level constants, even
    // when the path then resolves to nothing.
    if (has_import_alias_named(file, "global")) {
      // The resolver expects the alias as first segment, so it is put back in front: the parts
      // "m", "f" become "global", "m", "f".
      std::vector<std::string> full{"global"};
      full.insert(full.end(), parts->begin(), parts->end());
      return resolve_linked_import_path_targets(file, full);
    }
    // A constant is named by a single segment, so a longer path has nothing to match here.
    if (parts->size() != 1) return {};
    std::vector<LocatedSymbolIdentity> out;
    const CachedFileAnalysis* a = analysis(file);
    // The models are compared by address, because the cached table holds symbol ids of the stored
    // model and these mean nothing in another one. Since the analysis exists, the lookup below is
    // not null.
    if (a != nullptr && a->hir.get() == &hir) {
      // The stored model: its file-level constants by name, kept for the snapshot.
      Shared<FileImportLookup> lookup = cached_import_lookup(file);
      auto found = lookup->file_constants.find((*parts)[0]);
      if (found == lookup->file_constants.end()) return out;
      for (zarn_hir::SymbolId symbol : found->second) {
        out.push_back(LocatedSymbolIdentity{zarn_hir::file_backed_symbol_identity(hir, symbol), file});
      }
      return out;
    }
    zarn_hir::count_scan(hir.symbols.size());
    // The caller passed a model other than the stored one, so its symbols are scanned in place,
    // under the same rule of constants by name.
    for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
      const zarn_hir::Symbol& symbol = hir.symbols[zarn_hir::SymbolId::from_index(i)];
      const zarn_hir::Scope* scope = hir.scope(symbol.scope);
      // A scope with a parent lies inside another, so only constants in an outermost scope pass.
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

// Walks the exports of every linked module, keeps the functions whose name and receiver type fit,
// and gathers each one's recorded locations.
std::vector<LocatedSymbolIdentity> DatabaseSnapshot::imported_global_method_symbols(FileId file,
                                                                                    const TypeRef& receiver,
                                                                                    std::string_view method) const {
  std::vector<LocatedSymbolIdentity> out;
  auto found = linked_import_map_->find(file);
  if (found == linked_import_map_->end()) return out;
  for (const LinkedModuleImport& link : *found->second) {
    for (const LocatedModuleExport& e : *link.target_exports) {
      const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
      // Kind and name are compared first, which rules out other exports before the exporter's
      // analysis is looked up.
      if (identity == nullptr || identity->kind != zarn_hir::SymbolKind::Function || identity->name != method) continue;
      const CachedFileAnalysis* exporter = analysis(e.file_id);
      if (exporter == nullptr) continue;
      const zarn_hir::FunctionInfo* info = zarn_hir::function_info(*exporter->hir, identity->symbol);
      // A function that declares no receiver type is an ordinary function and never counts as a
      // method.
      if (info == nullptr || !info->this_type || !receiver_matches_method_type(receiver, *info->this_type)) continue;
      // locate_symbol returns its own copy, which the loop keeps alive, so moving the elements out
      // leaves the stored map untouched.
      for (LocatedSymbolIdentity& located : locate_symbol(*identity)) out.push_back(std::move(located));
    }
  }
  // Two links can lead to the same function, so duplicates are removed here.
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
    // A path needs at least an alias and a member. The visited list ends the walk with an empty
    // result as soon as a file comes up a second time, for example when modules import each other.
    if (rest.size() < 2 || std::find(visited.begin(), visited.end(), at) != visited.end()) return {};
    visited.push_back(at);
    const LinkedModuleImport* link = linked_import_for_alias_name(at, rest[0]);
    if (link == nullptr) return {};
    // With the last two segments left, the first is an alias and the second the member. For "a",
    // "b", "f" the walk follows a from the starting file, then looks up b in a's target and
    // searches the exports behind b for f.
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
    // The next alias is looked up in the target file, not in the file where the path was written.
    // The link points into the snapshot's map, so shortening the path leaves it valid.
    at = link->target_file_id;
  }
}

// Here each segment must be a linked alias, including the last one. A path "a", "b" gives the
// module path written for a, then the one written for b in a's target file.
std::optional<std::vector<std::string>> DatabaseSnapshot::resolve_linked_import_origin_path(
    FileId file, const std::vector<std::string>& path) const {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> out;
  FileId at = file;
  // The loop runs once per segment, so it ends even when the imports form a cycle.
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
  // Both identities of the edge are looked up in the model of the file that holds the export. Any
  // missing step, from the symbol to its doc block, gives none.
  auto docs_of = [&](const std::optional<zarn_hir::FileBackedSymbolIdentity>& identity) -> std::optional<std::string> {
    if (!identity) return std::nullopt;
    const zarn_hir::Symbol* symbol = a->hir->symbol(identity->symbol);
    if (symbol == nullptr || !symbol->docs) return std::nullopt;
    const zarn_hir::DocBlock* block = a->hir->doc_block(*symbol->docs);
    if (block == nullptr) return std::nullopt;
    return block->text;
  };
  // Docs on the alias win, and the target's docs are used only when the alias has none.
  if (auto docs = docs_of(edge.edge.alias)) return docs;
  return docs_of(edge.edge.target);
}

std::optional<TypeRef> expected_call_argument_type(const DatabaseSnapshot& snapshot, FileId file,
                                                   const zarn_hir::FileHir& hir,
                                                   const infer::FileTypeInference& inference, zarn_hir::CallId call,
                                                   std::size_t position) {
  const zarn_hir::CallSite* site = hir.call(call);
  if (site == nullptr) return std::nullopt;
  // A bound parameter settles the answer: if it has no type the result is none, and the signature
  // below is not tried.
  if (position < site->arg_parameters.size() && site->arg_parameters[position]) {
    const TypeRef* type = snapshot.inferred_symbol_type(file, *site->arg_parameters[position]);
    if (type == nullptr) return std::nullopt;
    return *type;
  }
  // The last argument asks for the imported methods, so a call to a method from another module can
  // be matched as well.
  InferenceView view(snapshot, file, hir, inference, true);
  std::optional<zarn_hir::FunctionTypeRef> signature =
      infer::calls::signatures::expected_call_signature(view.ctx(), view.state(), *site);
  if (!signature || position >= signature->params.size()) return std::nullopt;
  return signature->params[position];
}

// Drops uninformative members from unions and ambiguous types at every nesting level. A union of
// int, unknown and string becomes a union of int and string.
std::optional<TypeRef> completion_relevant_type(const TypeRef& type) {
  // Types are depth-bounded, so the recursion over members is too.
  const TypeKind kind = type.kind();
  if (kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never || kind == TypeKind::Dynamic) {
    return std::nullopt;
  }
  // Other types are returned whole without a look inside, so an unknown type nested in a nullable
  // or a generic one stays.
  if (kind != TypeKind::Union && kind != TypeKind::Ambiguous) return type;
  std::vector<TypeRef> kept;
  for (const TypeRef& member : type.members()) {
    if (std::optional<TypeRef> relevant = completion_relevant_type(member)) kept.push_back(std::move(*relevant));
  }
  if (kept.empty()) return std::nullopt;
  // A single survivor stands for itself: a union of int and unknown becomes plain int, not a union
  // with one member.
  if (kept.size() == 1) return std::move(kept.front());
  return kind == TypeKind::Union ? TypeRef::union_of(std::move(kept)) : TypeRef::ambiguous(std::move(kept));
}

infer::InferContext model_only_context(const zarn_hir::FileHir& hir, const infer::FileIndex& index) {
  // Static, so the empty index is still there after the context has been returned.
  static const zarn_hir::ExternalSignatureIndex no_external;
  return infer::InferContext{hir, index, no_external, {}, {}, {}, {}};
}

InferenceView::InferenceView(const DatabaseSnapshot& snapshot, FileId file, bool with_imported_methods) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  // Leaves the view without context and state, which only init fills in, so a caller must allow
  // for a file that has no inference.
  if (a == nullptr || a->type_inference == nullptr) return;
  // The view takes a share of the model and the inference first, because init keeps plain pointers
  // to both.
  hir_ = a->hir;
  inference_ = a->type_inference;
  init(snapshot, file, *hir_, *inference_, with_imported_methods);
}

// Takes no ownership of the model or the inference, so the caller must keep both alive for as long
// as the view is used.
InferenceView::InferenceView(const DatabaseSnapshot& snapshot, FileId file, const zarn_hir::FileHir& hir,
                             const infer::FileTypeInference& inference, bool with_imported_methods) {
  init(snapshot, file, hir, inference, with_imported_methods);
}

void InferenceView::init(const DatabaseSnapshot& snapshot, FileId file, const zarn_hir::FileHir& hir,
                         const infer::FileTypeInference& inference, bool with_imported_methods) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  hir_ptr_ = &hir;
  inference_ptr_ = &inference;
  // The cached tables belong to the stored model; another model gets its own.
  index_ = a != nullptr && a->hir.get() == &hir ? snapshot.cached_file_index(file)
                                                 : std::make_shared<const infer::FileIndex>(infer::build_file_index(hir));
  external_ = snapshot.cached_external_signatures(file);
  // When not asked for, methods_ stays null and the span below stays empty, which spares the work
  // of collecting them.
  if (with_imported_methods) methods_ = snapshot.cached_imported_method_signatures(file);
  std::span<const infer::ImportedMethodSignature> methods;
  if (methods_ != nullptr) methods = *methods_;
  const ProjectSemantics& semantics = snapshot.semantics();
  // The context is built from what the view's own shared pointers hold, so the index, signatures
  // and methods must be set before this point.
  ctx_.emplace(infer::InferContext{hir, *index_, *external_, semantics.functions, semantics.types, methods, {}});
  // The state is only exposed const, and every question asked through it
  // reads the stored types without writing them.
  state_.emplace(const_cast<infer::FileTypeInference&>(inference));
  // The memo pays off over inference's rounds; for one question it would
  // only allocate an entry per call of the file.
  state_->use_memos = false;
}

std::vector<std::string> nested_linked_import_origin_path(const std::vector<std::string>& origin,
                                                          std::string_view segment) {
  std::vector<std::string> out = origin;
  out.emplace_back(segment);
  return out;
}

// Looks for one reading of the receiver that fits the method. Each work item pairs a part of the
// receiver with a method type, and the first match ends the search with true.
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
    // Nullable layers are taken off the receiver only, with a comparison after each. A nullable
    // int therefore matches a method for int, but a plain int does not match a method for nullable
    // int.
    while (at->kind() == TypeKind::Nullable) {
      at = &at->inner();
      if (*at == *t) return true;
    }
    TypeKind kind = at->kind();
    // These kinds rule nothing out, so every method applies to them.
    if (kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never || kind == TypeKind::Dynamic) {
      return true;
    }
    if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
      // One fitting member is enough: a receiver of int or string matches a method declared for
      // string.
      for (const TypeRef& member : at->members()) work.emplace_back(&member, t);
    } else if (kind == TypeKind::Generic) {
      // A method declared for the bare name accepts any arguments, so a method for List applies to
      // a List of int.
      if (t->kind() == TypeKind::Named && t->name() == at->name()) return true;
      // With the same name and the same number of arguments, each pair must match by these same
      // rules. A List of unknown therefore fits a method for List of int, while a List of string
      // does not.
      if (t->kind() == TypeKind::Generic && t->name() == at->name() && t->args().size() == at->args().size()) {
        // Generic arguments nest no deeper than the type depth bound.
        matched = true;
        for (std::size_t i = 0; i < at->args().size() && matched; ++i) {
          matched = receiver_matches_method_type(at->args()[i], t->args()[i]);
        }
        if (matched) return true;
      }
    } else if (kind == TypeKind::Named) {
      // The reverse case: a receiver known only by its bare name matches a method declared for
      // some generic form of it.
      if (t->kind() == TypeKind::Generic && t->name() == at->name()) return true;
    }
  }
  // The work list ran out without a match. A union without members also ends up here.
  return false;
}

}  // namespace zarn_db::db
