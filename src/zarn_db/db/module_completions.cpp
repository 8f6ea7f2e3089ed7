/*
 * Gathers the names that can follow a module path and returns them as one sorted list. The path is
 * first followed through import aliases from file to file; the exports and import aliases of the
 * module it ends at go straight into the result. Host modules, inline modules and the automatic
 * global module then fill a shared map in which the first entry under a name stays. Map entries
 * join the result only under names the linked module did not supply.
 */
#include "zarn_db/db/module_completions.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {

namespace {

constexpr std::uint8_t kind_constant = static_cast<std::uint8_t>(zarn_hir::SymbolKind::Constant);
constexpr std::uint8_t kind_function = static_cast<std::uint8_t>(zarn_hir::SymbolKind::Function);
constexpr std::uint8_t kind_module = static_cast<std::uint8_t>(zarn_hir::SymbolKind::ImportAlias);

// The separator depends on the text so far, so {"a", "b"} gives "a::b" and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += "::";
    out += part;
  }
  return out;
}

/// The static module name of the file's first import aliased `alias`.
std::optional<std::string> static_module_of_alias(const CachedFileAnalysis& analysis, std::string_view alias) {
  const zarn_hir::FileHir& hir = *analysis.hir;
  for (std::size_t i = 0; i < hir.imports.size(); ++i) {
    const zarn_hir::Name* name = import_alias_name(analysis, i);
    if (name == nullptr || *name != alias) continue;
    const auto& import = hir.imports[zarn_hir::ImportId::from_index(i)];
    // The first import with this alias decides. If it has no module path the answer is empty, and
    // later imports under the same alias are not tried.
    if (!import.module_path) return std::nullopt;
    return parse_static_import_module_name(*import.module_path);
  }
  return std::nullopt;
}

std::optional<zarn_hir::TypeRef> export_type(const DatabaseSnapshot& snapshot, FileId file, zarn_hir::SymbolId symbol) {
  if (const zarn_hir::TypeRef* type = snapshot.inferred_symbol_type(file, symbol)) return *type;
  return std::nullopt;
}

}  // namespace

std::vector<ImportedModuleCompletion> imported_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                                                  const std::vector<std::string>& path) {
  const bool has_global_alias = snapshot.has_import_alias_named(file, "global");
  // The origin path becomes the detail text of the members; where no linked import resolves, the
  // path as written stands in for it.
  std::vector<std::string> origin = snapshot.resolve_linked_import_origin_path(file, path).value_or(path);
  std::vector<ImportedModuleCompletion> out;
  std::unordered_set<std::string> seen;

  if (!path.empty()) {
    const LinkedModuleImport* link = snapshot.linked_import_for_alias_name(file, path[0]);
    // Each further name is an alias inside the file reached so far: for {"a", "b"}, alias a is
    // looked up in this file and alias b in the file a links to. A name without a link ends the
    // walk with null, and the linked part then adds nothing.
    for (std::size_t i = 1; link != nullptr && i < path.size(); ++i) {
      link = snapshot.linked_import_for_alias_name(link->target_file_id, path[i]);
    }
    if (link != nullptr) {
      const std::string detail = joined(origin);
      if (link->target_exports) {
        for (const LocatedModuleExport& e : *link->target_exports) {
          const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
          if (identity == nullptr || !e.edge.exported_name) continue;
          ImportedModuleCompletion member;
          member.name = *e.edge.exported_name;
          member.detail = detail;
          member.ty = export_type(snapshot, e.file_id, identity->symbol);
          member.docs = snapshot.export_symbol_docs(e);
          member.file_id = e.file_id;
          member.symbol = identity->symbol;
          member.kind = static_cast<std::uint8_t>(identity->kind);
          // Exports record their names but do not check them, so two exports under one name both
          // stay. The aliases below do check, so an export hides an alias of the same name.
          seen.insert(member.name);
          out.push_back(std::move(member));
        }
      }
      if (const CachedFileAnalysis* target = snapshot.analysis(link->target_file_id)) {
        for (const LinkedModuleImport& nested : snapshot.linked_imports(link->target_file_id)) {
          const zarn_hir::Name* alias = import_alias_name(*target, nested.import_index);
          if (alias == nullptr || alias->empty() || seen.contains(*alias)) continue;
          seen.insert(*alias);
          ImportedModuleCompletion member;
          member.name = *alias;
          member.detail = joined(nested_linked_import_origin_path(origin, nested.module_path));
          member.kind = kind_module;
          out.push_back(std::move(member));
        }
      }
    }
  }

  // The calls run in order of precedence, since a collector leaves names already in the map alone.
  // An empty path passes through all of this without adding anything, so its result is empty.
  ModuleCompletionMap others;
  collect_host_module_completions(snapshot, file, path, others);
  collect_inline_module_completions(snapshot, file, path, others);
  if (path.size() == 1 && path[0] == "global" && !has_global_alias) {
    collect_automatic_global_module_completions(snapshot, file, path, others);
  }
  for (auto& [name, member] : others) {
    if (!seen.contains(name)) out.push_back(std::move(member));
  }
  // The map is unordered; sorting makes the order of the result independent of its iteration
  // order.
  std::stable_sort(out.begin(), out.end(), [](const ImportedModuleCompletion& a, const ImportedModuleCompletion& b) {
    return std::tie(a.name, a.detail, a.file_id, a.symbol) < std::tie(b.name, b.detail, b.file_id, b.symbol);
  });
  return out;
}

void collect_host_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                     const std::vector<std::string>& path, ModuleCompletionMap& map) {
  if (path.size() != 1) return;
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return;
  std::optional<std::string> module = static_module_of_alias(*analysis, path[0]);
  if (!module) return;
  collect_host_module_members(snapshot.semantics().modules, *module, std::nullopt, map);
}

void collect_inline_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                       const std::vector<std::string>& path, ModuleCompletionMap& map) {
  if (path.empty()) return;
  const CachedFileAnalysis* analysis = snapshot.analysis(file);
  if (analysis == nullptr) return;
  std::optional<std::string> module = static_module_of_alias(*analysis, path[0]);
  const FileCommentDirectives& directives = *analysis->comment_directives;
  if (!module || !directives.declared_modules.contains(*module)) return;
  std::string inline_path = *module;
  for (std::size_t i = 1; i < path.size(); ++i) inline_path += "::" + path[i];
  // The signatures are kept in key order, so the keys sharing this prefix form one run that starts
  // at the lower bound. If x aliases module m, the path {"x", "sub"} gives the prefix "m::sub::";
  // the key "m::sub::f" then yields f with its type, and "m::sub::n::g" yields n as a module.
  const std::string prefix = inline_path + "::";
  for (auto it = directives.external_signatures.lower_bound(prefix);
       it != directives.external_signatures.end() && it->first.starts_with(prefix); ++it) {
    const std::string rest = it->first.substr(prefix.size());
    const auto cut = rest.find("::");
    const std::string piece = rest.substr(0, cut);
    // Several keys can share a next piece, and the first one wins. A key ending at the piece sorts
    // before the longer keys that go on from it, so the typed entry is the one kept.
    if (map.contains(piece)) continue;
    ImportedModuleCompletion member;
    member.name = piece;
    member.detail = inline_path;
    if (cut == std::string::npos) {
      member.ty = it->second;
      member.kind = it->second.kind() == zarn_hir::TypeKind::Function ? kind_function : kind_constant;
    } else {
      member.kind = kind_module;
    }
    map.emplace(piece, std::move(member));
  }
}

void collect_automatic_global_module_completions(const DatabaseSnapshot& snapshot, FileId file,
                                                 const std::vector<std::string>& path, ModuleCompletionMap& map) {
  if (path.size() != 1 || path[0] != "global") return;
  if (const CachedFileAnalysis* analysis = snapshot.analysis(file)) {
    const zarn_hir::FileHir& hir = *analysis->hir;
    for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
      const zarn_hir::SymbolId id = zarn_hir::SymbolId::from_index(i);
      const zarn_hir::Symbol& symbol = hir.symbols[id];
      // Only constants of scope 0, the file scope, are members of global. The first constant of a
      // name is the one listed.
      if (symbol.kind != zarn_hir::SymbolKind::Constant || symbol.scope.index() != 0) continue;
      if (map.contains(symbol.name)) continue;
      ImportedModuleCompletion member;
      member.name = symbol.name;
      member.detail = "global";
      member.ty = export_type(snapshot, file, id);
      if (symbol.docs) {
        if (const zarn_hir::DocBlock* block = hir.doc_block(*symbol.docs)) member.docs = block->text;
      }
      member.file_id = file;
      member.symbol = id;
      member.kind = kind_constant;
      map.emplace(symbol.name, std::move(member));
    }
  }
  for (const HostModule& module : snapshot.semantics().modules) {
    // A constant already listed, or an entry the caller put in, hides a host module of the same
    // name.
    if (map.contains(module.name)) continue;
    ImportedModuleCompletion member;
    member.name = module.name;
    member.detail = "global";
    member.docs = module.docs;
    member.kind = kind_module;
    map.emplace(module.name, std::move(member));
  }
}

}  // namespace zarn_db::db

namespace zarn_db::db {

std::vector<ImportedModuleCompletion> DatabaseSnapshot::imported_module_completions(
    FileId file, const std::vector<std::string>& path) const {
  // The qualifier is needed: the plain name would find this member function instead of the free
  // one.
  return db::imported_module_completions(*this, file, path);
}

}  // namespace zarn_db::db
