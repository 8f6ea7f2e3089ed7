/*
 * Works out what a file can reach through its imports and under which names. Export edges of
 * linked modules are turned into typed members and method signatures by looking up the exporting
 * file's analysis. Nested modules are followed with an explicit stack, guided by a tree of the
 * module paths the file writes, so that tree has to be there before the walk starts. Members
 * declared in comment directives are appended after the linked ones. The rest reads module names
 * out of literals, builds a per-file import lookup and lists the members of host modules.
 */
#include "zarn_db/db/imports.h"

#include "zarn_base/strings.h"

#include <algorithm>
#include <string_view>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zarn_db::db {

using infer::ImportedMethodSignature;
using infer::ImportedModuleMember;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;

std::optional<std::string> parse_static_import_module_name(std::string_view text) {
  // A lone quote character would otherwise be its own closing delimiter, and the size less two
  // below would wrap around.
  if (text.size() < 2) return std::nullopt;
  char first = text.front();
  if (first == '"' || first == '`') {
    if (text.back() != first) return std::nullopt;
    return std::string(text.substr(1, text.size() - 2));
  }
  if (first != 'r' && first != '#') return std::nullopt;
  // A raw string: `r` optional, then k hashes, a quote, the body, a quote
  // and the same k hashes (k >= 1 without the `r`).
  std::size_t quote = text.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  // For `r#"m"#` the quote is at 2, the hashes are `#`, the closing text is `"#`, and the body
  // runs from 3 to 4, which gives `m`.
  std::size_t hashes_start = first == 'r' ? 1 : 0;
  std::string_view hashes = text.substr(hashes_start, quote - hashes_start);
  if (hashes.find_first_not_of('#') != std::string_view::npos) return std::nullopt;
  if (first == '#' && hashes.empty()) return std::nullopt;
  std::string closing = "\"";
  closing += hashes;
  std::size_t body_start = quote + 1;
  // Keeps the opening quote from serving as the closing one as well: `r"` has 2 characters but
  // would need 3.
  if (text.size() < body_start + closing.size()) return std::nullopt;
  if (text.substr(text.size() - closing.size()) != closing) return std::nullopt;
  std::size_t body_end = text.size() - closing.size();
  if (body_end < body_start) return std::nullopt;
  return std::string(text.substr(body_start, body_end - body_start));
}

AnalysisLookup lookup_in(const AnalysisMap& analyses) {
  // The returned function holds a reference to the map, so the map must outlive it.
  return [&analyses](FileId file) -> const CachedFileAnalysis* {
    auto found = analyses.find(file);
    return found == analyses.end() ? nullptr : found->second.get();
  };
}

// The result points into `edge` and is valid only as long as the edge is.
const zarn_hir::FileBackedSymbolIdentity* export_identity(const zarn_hir::ModuleExportEdge& edge) {
  if (edge.alias) return &*edge.alias;
  if (edge.target) return &*edge.target;
  return nullptr;
}

namespace {

const CachedFileAnalysis* analysis_of(const AnalysisLookup& analyses, FileId file) { return analyses(file); }

const LinkedImportList* links_of(const LinkedImportMap& links, FileId file) {
  // A file without an entry and a file with a null list are treated alike, so callers test a
  // single null.
  auto found = links.find(file);
  return found == links.end() || !found->second ? nullptr : found->second.get();
}

const zarn_hir::Name* alias_name(const CachedFileAnalysis& analysis, std::size_t import_index) {
  return import_alias_name(analysis, import_index);
}

}  // namespace

// Fills the lookup in three passes, over links, import statements and symbols. Aliases are entered
// for links and for statements separately, because a statement without a link still has an alias
// name to report.
FileImportLookup build_file_import_lookup(const CachedFileAnalysis& analysis, const LinkedImportList* links) {
  const zarn_hir::FileHir& hir = *analysis.hir;
  zarn_hir::count_scan(hir.imports.size() + hir.symbols.size() + (links != nullptr ? links->size() : 0));
  FileImportLookup out;
  out.link_of_import.assign(hir.imports.size(), FileImportLookup::none);
  if (links != nullptr) {
    for (std::size_t i = 0; i < links->size(); ++i) {
      const LinkedModuleImport& link = (*links)[i];
      const auto at = static_cast<std::uint32_t>(i);
      // The first link of a statement, as a walk over the list finds it.
      if (link.import_index < out.link_of_import.size() && out.link_of_import[link.import_index] == FileImportLookup::none) {
        out.link_of_import[link.import_index] = at;
      }
      // `try_emplace` leaves an existing entry alone, so when two statements share an alias name
      // the earlier link stays.
      if (const zarn_hir::Name* alias = import_alias_name(analysis, link.import_index)) {
        out.link_by_alias.try_emplace(*alias, at);
      }
    }
  }
  std::vector<zarn_hir::TextRange> ranges;
  for (std::size_t i = 0; i < hir.imports.size(); ++i) {
    if (const zarn_hir::Name* alias = import_alias_name(analysis, i)) out.alias_names.insert(*alias);
    const zarn_hir::ImportDirective& directive = hir.imports[zarn_hir::ImportId::from_index(i)];
    // Statements without a module range get no entry, so positions in `ranges` can differ from
    // statement positions. With three statements of which the second has no range,
    // `module_range_imports` becomes 0, 2.
    if (!directive.module_range) continue;
    ranges.push_back(*directive.module_range);
    out.module_range_imports.push_back(static_cast<std::uint32_t>(i));
  }
  out.module_ranges = zarn_hir::FirstContainingIndex(ranges);
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    const zarn_hir::Symbol& symbol = hir.symbols[zarn_hir::SymbolId::from_index(i)];
    const zarn_hir::Scope* scope = hir.scope(symbol.scope);
    // Only constants in a scope without a parent are kept. Several constants of one name all stay,
    // since the entry is a list.
    if (symbol.kind != zarn_hir::SymbolKind::Constant || scope == nullptr || scope->parent) continue;
    out.file_constants[symbol.name].push_back(zarn_hir::SymbolId::from_index(i));
  }
  return out;
}

const zarn_hir::Name* import_alias_name(const CachedFileAnalysis& analysis, std::size_t import_index) {
  const auto& imports = analysis.hir->imports;
  auto id = zarn_hir::ImportId::from_index(import_index);
  if (!imports.contains(id) || !imports[id].alias) return nullptr;
  const zarn_hir::Symbol* symbol = analysis.hir->symbol(*imports[id].alias);
  return symbol != nullptr ? &symbol->name : nullptr;
}

// Walks down from the root and creates the edges that are not there yet. Adding a, b, c to an
// empty tree makes nodes 1, 2 and 3 with depths 1, 2 and 3 and raises the count by 2, for a::b and
// a::b::c. Adding a, b, d afterwards makes one more node and raises the count by 1.
void UsedModulePaths::add(std::span<const std::string> path) {
  Node node = root;
  for (const std::string& name : path) {
    auto interned = names_.try_emplace(name, static_cast<std::uint32_t>(names_.size())).first->second;
    // The new node's number is the size of `depths_` before the push below, so a node always
    // indexes its own depth. The two steps must stay together.
    auto [edge, fresh] = edges_.try_emplace(edge_key(node, interned), static_cast<Node>(depths_.size()));
    if (fresh) {
      depths_.push_back(depths_[node] + 1);
      if (depths_.back() >= 2) ++count_;
    }
    node = edge->second;
  }
  if (path.size() >= 2) longest_ = std::max(longest_, path.size());
}

// A name that was never interned is on no written path, so the edge table need not be asked. The
// lookup adds nothing to either table.
std::optional<UsedModulePaths::Node> UsedModulePaths::child(Node node, std::string_view name) const {
  auto interned = names_.find(name);
  if (interned == names_.end()) return std::nullopt;
  auto edge = edges_.find(edge_key(node, interned->second));
  if (edge == edges_.end()) return std::nullopt;
  return edge->second;
}

bool UsedModulePaths::contains(std::span<const std::string> path) const {
  // Single names do have nodes in the tree, but they are not nested paths, so they are refused
  // before the walk.
  if (path.size() < 2) return false;
  Node node = root;
  for (const std::string& name : path) {
    auto next = child(node, name);
    if (!next) return false;
    node = *next;
  }
  return true;
}

namespace {

/// The path expression that `path`'s base is, through parentheses; none
/// for any other base.
std::optional<zarn_hir::ExprId> path_base(const zarn_hir::FileHir& hir, const zarn_hir::PathExprInfo& path) {
  if (!path.base) return std::nullopt;
  auto base = zarn_hir::skip_parens(hir, *path.base);
  if (!base || hir.exprs[*base].kind != zarn_hir::ExprKind::Path) return std::nullopt;
  return base;
}

}  // namespace

// Runs two passes over the paths: the first marks those that serve as the base of another, the
// second starts at each unmarked one and collects its whole chain. The names are then put together
// from the innermost path outwards.
UsedModulePaths used_nested_module_paths(const zarn_hir::FileHir& hir) {
  UsedModulePaths out;
  // A path whose base is another path (through parentheses) extends the
  // names of that inner path, so the inner path's prefixes are among the
  // outer one's: only the outermost path of a chain is read.
  std::vector<bool> inner(hir.exprs.size(), false);
  for (const zarn_hir::PathExprInfo& path : hir.paths) {
    // The base is read from the record that this lookup returns, because the chain walk below
    // follows records found the same way.
    const zarn_hir::PathExprInfo* record = zarn_hir::path_expr(hir, path.expr);
    if (record == nullptr) continue;
    if (auto base = path_base(hir, *record)) inner[base->value] = true;
  }
  // The walk stamp of every expression, to stop at a chain that loops.
  std::vector<std::uint32_t> seen(hir.exprs.size(), 0);
  std::uint32_t walk = 0;
  std::vector<const zarn_hir::PathExprInfo*> levels;
  for (const zarn_hir::PathExprInfo& top : hir.paths) {
    if (hir.expr(top.expr) == nullptr || inner[top.expr.value]) continue;
    // A new number for each chain makes all older stamps stale without clearing `seen`. It is
    // raised before use, so the initial 0 never counts as visited.
    ++walk;
    // The chain from the outermost path down to the innermost one.
    levels.clear();
    bool unreadable = false;
    zarn_hir::ExprId innermost = top.expr;
    for (std::optional<zarn_hir::ExprId> at = top.expr; at;) {
      const zarn_hir::PathExprInfo* record = zarn_hir::path_expr(hir, *at);
      if (seen[at->value] == walk || record == nullptr) {
        unreadable = true;
        break;
      }
      seen[at->value] = walk;
      levels.push_back(record);
      innermost = *at;
      at = path_base(hir, *record);
    }
    // A chain that loops has no root; one that reaches a path expression
    // without its record has no names.
    if (unreadable || levels.empty()) continue;
    // The innermost path gives the root and its own names; each level out
    // adds its segments, up to the first level with an unreadable segment
    // (whose parts, and those of every level around it, cannot be read).
    std::optional<std::vector<std::string>> parts = zarn_hir::qualified_path_parts(hir, innermost);
    if (!parts) continue;
    // Reading a path's parts gives up after as many steps as the model has
    // expressions and one: a level d levels out from the innermost path
    // takes two steps per level, and one more to a name root.
    const std::size_t step_limit = hir.exprs.size() + 1;
    const std::size_t root_steps = levels.back()->base ? 1 : 0;
    // `levels` runs from outermost to innermost, so the index counts down. The last level is left
    // out because its names are already in `parts`.
    for (std::size_t i = levels.size() - 1; i-- > 0;) {
      const std::size_t out_levels = levels.size() - 1 - i;
      // With 4 expressions the limit is 5. Over a name root, level 1 takes 2 steps and level 2
      // takes 4, but level 3 would take 6 and ends the loop.
      if (2 * out_levels + root_steps > step_limit) break;
      std::size_t before = parts->size();
      bool readable = true;
      for (zarn_hir::ReferenceId segment : levels[i]->segments) {
        const zarn_hir::Reference* ref = hir.reference(segment);
        if (ref == nullptr) {
          readable = false;
          break;
        }
        parts->push_back(ref->name);
      }
      if (!readable) {
        // Drops the names already taken from the half-read level, so that `parts` ends at the last
        // level read in full.
        parts->resize(before);
        break;
      }
    }
    // The last name is the member and is cut off. `a::b::c` enters a::b, while `a::b` would leave
    // only a, which is not a nested path.
    if (parts->size() >= 3) out.add(std::span<const std::string>(*parts).first(parts->size() - 1));
  }
  return out;
}

namespace {

// State of one walk over a file's links. It holds references to the caller's lookup, links, path
// tree and output, so it must not outlive them. `visited` holds the files on the current path
// only, not every file seen, so a module reached along two paths is visited on both.
struct MemberWalk {
  const AnalysisLookup& analyses;
  const LinkedImportMap& links;
  const UsedModulePaths& used;
  std::vector<FileId> visited;
  std::vector<FileId>* reads;
  std::vector<ImportedModuleMember>& out;

  void collect(const LinkedModuleImport& root_link, const std::string& root_alias) {
    // Explicit stack of (link, path, phase) so that deep import chains do
    // not exhaust the call stack; visits in the order of the recursion.
    // `node` is the path's node among the used paths, if any.
    struct Step {
      const LinkedModuleImport* link;
      std::vector<std::string> path;
      std::optional<UsedModulePaths::Node> node;
      bool leaving;
    };
    std::vector<Step> steps;
    // An alias that starts no written nested path gets no node here. Its own exports are still
    // listed, but nothing below it is walked.
    steps.push_back(Step{&root_link, {root_alias}, used.child(UsedModulePaths::root, root_alias), false});
    while (!steps.empty()) {
      Step step = std::move(steps.back());
      steps.pop_back();
      FileId target = step.link->target_file_id;
      // This marker lies beneath the steps pushed for the nested modules, so it comes up only when
      // they are all done. By then the last entry of `visited` is the marker's own target.
      if (step.leaving) {
        visited.pop_back();
        continue;
      }
      // The test comes before the file is entered and before its marker is pushed, so a refused
      // step leaves nothing to undo and pushes and pops stay paired.
      if (std::find(visited.begin(), visited.end(), target) != visited.end()) continue;
      visited.push_back(target);
      // Entered before the analysis is looked up, so a target without analysis is recorded too.
      if (reads != nullptr) reads->push_back(target);
      steps.push_back(Step{step.link, {}, std::nullopt, true});
      emit_exports(*step.link, step.path);
      const CachedFileAnalysis* target_analysis = analysis_of(analyses, target);
      if (target_analysis == nullptr) continue;
      const LinkedImportList* nested = links_of(links, target);
      if (nested == nullptr || !step.node) continue;
      // Pushed in reverse so that they are walked in order.
      for (auto it = nested->rbegin(); it != nested->rend(); ++it) {
        const zarn_hir::Name* alias = alias_name(*target_analysis, it->import_index);
        if (alias == nullptr) continue;
        // Only along the nested module paths the file writes.
        std::optional<UsedModulePaths::Node> node = used.child(*step.node, *alias);
        if (!node || used.depth(*node) < 2) continue;
        std::vector<std::string> path = step.path;
        path.push_back(*alias);
        // The step keeps a pointer into the link list, so the lists in `links` must not change
        // during the walk.
        steps.push_back(Step{&*it, std::move(path), node, false});
      }
    }
  }

  void emit_exports(const LinkedModuleImport& link, const std::vector<std::string>& path) {
    if (!link.target_exports) return;
    for (const LocatedModuleExport& e : *link.target_exports) {
      if (!e.edge.exported_name) continue;
      const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
      if (identity == nullptr) continue;
      const CachedFileAnalysis* exporter = analysis_of(analyses, e.file_id);
      if (exporter == nullptr) continue;
      // The inferred type wins, and the declared annotation is used only when inference has none
      // for the symbol. An export with neither is left out.
      const zarn_hir::TypeRef* ty = nullptr;
      if (exporter->type_inference) {
        ty = exporter->type_inference->symbol_types.find(identity->symbol);
      }
      if (ty == nullptr) {
        const zarn_hir::Symbol* symbol = exporter->hir->symbol(identity->symbol);
        if (symbol != nullptr && symbol->annotation) ty = &*symbol->annotation;
      }
      if (ty == nullptr) continue;
      out.push_back(ImportedModuleMember{path, *e.edge.exported_name, *ty});
    }
  }
};

}  // namespace

// Passes over an edge as soon as one requirement fails: an identity of kind Function, an analysis
// for the exporting file, a receiver type, and an annotation of function type. Null links give an
// empty list.
std::vector<ImportedMethodSignature> imported_method_signatures(const LinkedImportList* links,
                                                                const AnalysisLookup& analyses) {
  std::vector<ImportedMethodSignature> out;
  if (links == nullptr) return out;
  for (const LinkedModuleImport& link : *links) {
    if (!link.target_exports) continue;
    for (const LocatedModuleExport& e : *link.target_exports) {
      const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
      if (identity == nullptr || identity->kind != SymbolKind::Function) continue;
      const CachedFileAnalysis* exporter = analysis_of(analyses, e.file_id);
      if (exporter == nullptr) continue;
      const zarn_hir::FunctionInfo* info = zarn_hir::function_info(*exporter->hir, identity->symbol);
      if (info == nullptr || !info->this_type) continue;
      const zarn_hir::Symbol* symbol = exporter->hir->symbol(identity->symbol);
      if (symbol == nullptr || !symbol->annotation || symbol->annotation->kind() != TypeKind::Function) continue;
      out.push_back(ImportedMethodSignature{identity->name, symbol->annotation->signature(), *info->this_type});
    }
  }
  return out;
}

std::vector<ImportedModuleMember> imported_module_members(FileId file, const AnalysisLookup& analyses,
                                                          const LinkedImportMap& links, std::vector<FileId>* reads) {
  std::vector<ImportedModuleMember> out;
  const CachedFileAnalysis* analysis = analysis_of(analyses, file);
  if (analysis == nullptr) return out;
  if (const LinkedImportList* list = links_of(links, file)) {
    // Used only when the analysis carries no path tree of its own. It is declared out here because
    // `used` may refer to it for as long as the walk runs.
    UsedModulePaths computed;
    if (!analysis->used_module_paths) computed = used_nested_module_paths(*analysis->hir);
    const auto& used = analysis->used_module_paths ? *analysis->used_module_paths : computed;
    MemberWalk walk{analyses, links, used, {}, reads, out};
    for (const LinkedModuleImport& link : *list) {
      const zarn_hir::Name* alias = alias_name(*analysis, link.import_index);
      if (alias == nullptr) continue;
      walk.visited.clear();
      walk.collect(link, *alias);
    }
  }
  // This part also runs for a file without links, since directives can describe a module that no
  // link leads to.
  const auto& directives = *analysis->comment_directives;
  if (!directives.declared_modules.empty()) {
    for (std::size_t i = 0; i < analysis->hir->imports.size(); ++i) {
      const zarn_hir::ImportDirective& import = analysis->hir->imports[zarn_hir::ImportId::from_index(i)];
      const zarn_hir::Name* alias = alias_name(*analysis, i);
      if (alias == nullptr || !import.module_path) continue;
      std::optional<std::string> name = parse_static_import_module_name(*import.module_path);
      if (!name || !directives.declared_modules.contains(*name)) continue;
      // The members are listed under the alias the file gives the module, not under the module's
      // own name.
      collect_inline_imported_module_members(directives, *name, {*alias}, out);
    }
  }
  return out;
}

// For module `m`, path x and the key `m::a::b`, the rest is `a::b`. The loop moves a into the
// path, which becomes x, a, and b is left as the member's name.
void collect_inline_imported_module_members(const FileCommentDirectives& directives, std::string_view module_name,
                                            const std::vector<std::string>& path,
                                            std::vector<ImportedModuleMember>& out) {
  std::string prefix(module_name);
  prefix += "::";
  // The signatures are ordered by key, so those that share the prefix lie next to each other: the
  // search starts at the first and stops at the first key without it.
  for (auto it = directives.external_signatures.lower_bound(prefix); it != directives.external_signatures.end();
       ++it) {
    std::string_view key = it->first;
    if (!key.starts_with(prefix)) break;
    std::string_view rest = key.substr(prefix.size());
    std::vector<std::string> module_path = path;
    while (true) {
      std::size_t sep = rest.find("::");
      if (sep == std::string_view::npos) break;
      module_path.emplace_back(rest.substr(0, sep));
      // Skips the piece and the two colons after it, so `rest` always starts at the next name.
      rest.remove_prefix(sep + 2);
    }
    out.push_back(ImportedModuleMember{std::move(module_path), std::string(rest), it->second});
  }
}

}  // namespace zarn_db::db

namespace zarn_db::db {

// An unknown module name leaves `out` as it was. Entries that are already there win, so the order
// in which a caller adds several modules decides which one supplies a shared name.
void collect_host_module_members(std::span<const HostModule> modules, std::string_view module_name,
                                 std::optional<std::string_view> prefix,
                                 std::unordered_map<std::string, ImportedModuleCompletion>& out) {
  auto module = std::find_if(modules.begin(), modules.end(),
                             [&](const HostModule& m) { return m.name == module_name; });
  if (module == modules.end()) return;
  std::string label = prefix ? std::string(*prefix) + "::" + std::string(module_name) : std::string(module_name);
  for (const HostFunction& function : module->functions) {
    if (out.contains(function.name)) continue;
    ImportedModuleCompletion entry;
    entry.name = function.name;
    entry.detail = label;
    const zarn_hir::FunctionTypeRef* only = nullptr;
    std::size_t signed_count = 0;
    for (const HostFunctionOverload& overload : function.overloads) {
      if (overload.signature) {
        ++signed_count;
        only = &*overload.signature;
      }
    }
    // `only` holds the last signature seen, which is the sole one when the count is 1. With two
    // signed overloads the type stays empty instead of favouring either.
    if (signed_count == 1) entry.ty = zarn_hir::TypeRef::function(*only);
    entry.docs = joined_overload_docs(function);
    entry.kind = static_cast<std::uint8_t>(SymbolKind::Function);
    out.emplace(function.name, std::move(entry));
  }
  // Constants come second, so one that shares its name with a function entered above is passed
  // over.
  for (const HostConstant& constant : module->constants) {
    if (out.contains(constant.name)) continue;
    ImportedModuleCompletion entry;
    entry.name = constant.name;
    entry.detail = label;
    entry.ty = constant.ty;
    entry.docs = constant.docs;
    entry.kind = static_cast<std::uint8_t>(SymbolKind::Constant);
    out.emplace(constant.name, std::move(entry));
  }
}

}  // namespace zarn_db::db
