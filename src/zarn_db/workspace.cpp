/*
 * Keeps a workspace's symbols, exports, import links and dependency graph current as files change,
 * without redoing the files a change does not reach. update_file stores one file's analysis in
 * per-file maps, notes what was there before and updates the importers that name its path.
 * rebuild_views then carries the noted files into the views and, from the files marked dirty,
 * renews the link maps and the graph. Snapshots may share the views, so a view is edited in place
 * only while the index is its sole holder and is copied otherwise. The free functions at the end
 * turn import text into paths and define the sort orders.
 */
#include "zarn_db/workspace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>

#include "zarn_vfs/path.h"

#include <unistd.h>

namespace zarn_db {

namespace vpath = zarn_vfs::path;

bool operator==(const LinkedModuleImport& a, const LinkedModuleImport& b) {
  auto exports_equal = [](const Shared<ModuleExportList>& x, const Shared<ModuleExportList>& y) {
    // Two links that share one list need no element compare. A null list counts as empty, so null
    // and an empty list are equal.
    if (x == y) return true;
    std::size_t xs = x ? x->size() : 0;
    std::size_t ys = y ? y->size() : 0;
    if (xs != ys) return false;
    return xs == 0 || *x == *y;
  };
  return a.module_path == b.module_path && a.import_index == b.import_index && a.file_id == b.file_id &&
         a.target_file_id == b.target_file_id && exports_equal(a.target_exports, b.target_exports);
}

WorkspaceDependencyGraph WorkspaceDependencyGraph::empty() {
  // Created mutable: the graph rebuild updates lists no snapshot shares in
  // place.
  return WorkspaceDependencyGraph{std::make_shared<std::vector<WorkspaceDependencyEdge>>(),
                                  std::make_shared<FileListMap>(), std::make_shared<FileListMap>()};
}

namespace {

bool lists_equal(const FileListMap& a, const FileListMap& b) {
  if (a.size() != b.size()) return false;
  // With equal sizes, finding each id of `a` in `b` is enough: no id can then be left over in `b`.
  // The lists are compared by content, since a rebuild can make a new list with the same files.
  for (const auto& [id, list] : a) {
    auto found = b.find(id);
    if (found == b.end() || *found->second != *list) return false;
  }
  return true;
}

}  // namespace

bool operator==(const WorkspaceDependencyGraph& a, const WorkspaceDependencyGraph& b) {
  return *a.edges == *b.edges && lists_equal(*a.dependencies, *b.dependencies) &&
         lists_equal(*a.dependents, *b.dependents);
}

std::size_t SymbolIdentityKeyHash::operator()(const SymbolIdentityKey& key) const noexcept {
  std::size_t h = std::hash<std::string>{}(key.key.name);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<std::size_t>(key.key.kind));
  for (const std::string& part : key.key.container_path) mix(std::hash<std::string>{}(part));
  mix(key.key.ordinal);
  // Puts the start in the upper 32 bits and the end in the lower: start 3 and end 10 give (3 <<
  // 32) ^ 10, where a plain sum could not tell them from start 10 and end 3.
  mix((static_cast<std::size_t>(key.range.start) << 32) ^ key.range.end);
  mix(key.exported ? 1 : 0);
  return h;
}

WorkspaceIndexes::WorkspaceIndexes()
    : dependency_graph(WorkspaceDependencyGraph::empty()),
      // Created mutable: rebuilding the views updates those no snapshot
      // shares in place.
      symbols(std::make_shared<std::vector<LocatedWorkspaceSymbol>>()),
      module_graphs(std::make_shared<std::vector<LocatedModuleGraph>>()),
      exports(std::make_shared<ModuleExportList>()),
      symbol_identities(std::make_shared<SymbolIdentityMap>()),
      exports_by_name(std::make_shared<ExportsByName>()),
      linked_import_map(std::make_shared<LinkedImportMap>()),
      link_importers(std::make_shared<FileListMap>()) {}

// Updates one file and publishes it at once. For several files, update_file can run for each and
// rebuild_views once after the last, as rebuild_all does; until then the views still show the old
// state.
void WorkspaceIndexes::replace_file(FileId file, const Shared<db::CachedFileAnalysis>& analysis,
                                    const db::AnalysisMap& analyses) {
  update_file(file, analysis, analyses);
  rebuild_views();
}

// Records what the views still hold of the file, so that rebuild_views can find the groups it has
// to leave. Only the first update since the last rebuild counts: if a file goes from state A to B
// to C, A is kept, as B never reached the views. Null stands for a file that had nothing, and its
// key still marks the file as changed.
void WorkspaceIndexes::note_update(FileId file) {
  if (!views_old_identities_.contains(file)) {
    auto identities = file_symbol_identities.find(file);
    views_old_identities_[file] = identities == file_symbol_identities.end() ? nullptr : identities->second;
    auto exported = file_exports.find(file);
    views_old_exports_[file] = exported == file_exports.end() ? nullptr : exported->second;
  }
}

// Replaces or, with a null `analysis`, removes one file in the per-file maps, then brings its
// importers up to date. The views stay behind until rebuild_views. relink reads the file from
// `analyses`, not from `analysis`, so that map must already hold the new state for the links to be
// made.
void WorkspaceIndexes::update_file(FileId file, const Shared<db::CachedFileAnalysis>& analysis,
                                   const db::AnalysisMap& analyses) {
  // Must run before the maps below are overwritten, as it reads the old entries from them.
  note_update(file);
  graph_dirty_.insert(file);
  std::string old_path;
  if (auto found = file_paths_.find(file); found != file_paths_.end()) old_path = found->second;
  if (analysis) {
    auto located_symbols = std::make_shared<std::vector<LocatedWorkspaceSymbol>>();
    auto identities = std::make_shared<std::vector<LocatedSymbolIdentity>>();
    located_symbols->reserve(analysis->workspace_symbols->size());
    identities->reserve(analysis->workspace_symbols->size());
    for (const zarn_hir::WorkspaceSymbol& symbol : *analysis->workspace_symbols) {
      located_symbols->push_back(LocatedWorkspaceSymbol{symbol, file});
      identities->push_back(LocatedSymbolIdentity{workspace::file_backed_identity_from_workspace_symbol(symbol), file});
    }
    auto located_exports = std::make_shared<ModuleExportList>();
    located_exports->reserve(analysis->module_graph->exports.size());
    for (const zarn_hir::ModuleExportEdge& edge : analysis->module_graph->exports) {
      located_exports->push_back(LocatedModuleExport{edge, file});
    }
    file_symbols[file] = std::move(located_symbols);
    file_module_graphs[file] = std::make_shared<const LocatedModuleGraph>(LocatedModuleGraph{file, analysis->module_graph});
    file_exports[file] = std::move(located_exports);
    file_symbol_identities[file] = std::move(identities);
    const std::string& path = analysis->dependencies->path;
    if (!old_path.empty() && old_path != path) {
      auto at = path_to_file_.find(old_path);
      // Another file may have taken the old path since; its entry must stay.
      if (at != path_to_file_.end() && at->second == file) path_to_file_.erase(at);
    }
    path_to_file_[path] = file;
    file_paths_[file] = path;
    // Runs after the path and exports are entered, since link_file_imports looks targets up in
    // both maps.
    relink(file, analyses);
  } else {
    file_symbols.erase(file);
    file_module_graphs.erase(file);
    file_exports.erase(file);
    file_symbol_identities.erase(file);
    file_linked_imports.erase(file);
    unregister_candidates(file);
    if (!old_path.empty()) {
      auto at = path_to_file_.find(old_path);
      if (at != path_to_file_.end() && at->second == file) path_to_file_.erase(at);
    }
    file_paths_.erase(file);
  }
  // Importers naming the file's path (now or before) resolve differently or
  // see its new export list. A file that stays at its path resolves every
  // import as before: its importers only take its new export list.
  const bool same_path = analysis && !old_path.empty() && old_path == analysis->dependencies->path;
  // Collected into a vector of its own before relinking: relink takes the user out of the sets in
  // candidate_users_ and may put it back, so those sets can't be walked meanwhile. Sorting and
  // dropping repeats leaves one visit per importer when both paths are the same or one importer
  // names both.
  std::vector<FileId> users;
  const std::string* new_path = analysis ? &analysis->dependencies->path : nullptr;
  for (const std::string* path : std::initializer_list<const std::string*>{&old_path, new_path}) {
    if (path == nullptr || path->empty()) continue;
    if (auto found = candidate_users_.find(*path); found != candidate_users_.end()) {
      users.insert(users.end(), found->second.begin(), found->second.end());
    }
  }
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  for (FileId user : users) {
    if (user == file) continue;
    if (same_path) {
      take_new_exports(user, file);
    } else {
      relink(user, analyses);
    }
  }
}

// Swaps the export list in the importer's links to `target` and leaves the rest of each link
// alone, which saves working out the paths again. The importer is marked dirty for the graph but
// not put in relinked_, as no link changes its target.
void WorkspaceIndexes::take_new_exports(FileId importer, FileId target) {
  auto found = file_linked_imports.find(importer);
  if (found == file_linked_imports.end()) return;
  const LinkedImportList& links = *found->second;
  // Naming the path as a candidate is not the same as linking to it: an earlier candidate may have
  // won, and then nothing changes.
  if (std::none_of(links.begin(), links.end(),
                   [&](const LinkedModuleImport& link) { return link.target_file_id == target; })) {
    return;
  }
  Shared<ModuleExportList> now_exported;
  if (auto listed = file_exports.find(target); listed != file_exports.end()) now_exported = listed->second;
  // The graph code dereferences target_exports without a check, so a target without a list gets an
  // empty one.
  if (!now_exported) now_exported = std::make_shared<const ModuleExportList>();
  auto renewed = std::make_shared<LinkedImportList>(links);
  for (LinkedModuleImport& link : *renewed) {
    if (link.target_file_id == target) link.target_exports = now_exported;
  }
  found->second = std::move(renewed);
  graph_dirty_.insert(importer);
  ++importers_given_exports_;
}

// Undoes the file's entries in both directions: file_candidates_ tells which sets in
// candidate_users_ hold it, so no other path has to be searched. Sets left empty are erased, which
// keeps paths nobody imports out of the map.
void WorkspaceIndexes::unregister_candidates(FileId file) {
  auto found = file_candidates_.find(file);
  if (found == file_candidates_.end()) return;
  for (const std::string& candidate : found->second) {
    auto users = candidate_users_.find(candidate);
    if (users == candidate_users_.end()) continue;
    users->second.erase(file);
    if (users->second.empty()) candidate_users_.erase(users);
  }
  file_candidates_.erase(found);
}

// Hands over the files whose links changed shape since the last call and starts a new list. A file
// relinked twice can stand in it twice.
std::vector<FileId> WorkspaceIndexes::take_relinked() {
  std::vector<FileId> out = std::move(relinked_);
  relinked_.clear();
  return out;
}

namespace {

// Whether two link lists name the same targets from the same statements
// (their export lists may differ).
bool same_link_shape(const LinkedImportList* a, const LinkedImportList* b) {
  // No list and an empty list are the same here, as files without links have no entry.
  std::size_t an = a != nullptr ? a->size() : 0;
  std::size_t bn = b != nullptr ? b->size() : 0;
  if (an != bn) return false;
  for (std::size_t i = 0; i < an; ++i) {
    const LinkedModuleImport& x = (*a)[i];
    const LinkedModuleImport& y = (*b)[i];
    if (x.import_index != y.import_index || x.target_file_id != y.target_file_id || x.module_path != y.module_path) {
      return false;
    }
  }
  return true;
}

}  // namespace

void WorkspaceIndexes::relink(FileId file, const db::AnalysisMap& analyses) {
  // Shares ownership of the old list, so it can still be compared after relink_now has replaced or
  // erased the entry.
  Shared<LinkedImportList> before;
  if (auto found = file_linked_imports.find(file); found != file_linked_imports.end()) before = found->second;
  relink_now(file, analyses);
  const LinkedImportList* after = links_of(file);
  if (!same_link_shape(before.get(), after)) relinked_.push_back(file);
}

// Resolves the file's imports anew and registers the paths they could mean, also those where no
// file is found. That is what lets a file added later at such a path find this importer in
// candidate_users_ and have it linked.
void WorkspaceIndexes::relink_now(FileId file, const db::AnalysisMap& analyses) {
  ++relinks_;
  graph_dirty_.insert(file);
  unregister_candidates(file);
  auto found = analyses.find(file);
  if (found == analyses.end() || !found->second) {
    file_linked_imports.erase(file);
    return;
  }
  const db::CachedFileAnalysis& analysis = *found->second;
  std::vector<std::string> candidates;
  for (const zarn_hir::ImportDirective& import : analysis.hir->imports) {
    if (!import.module_path) continue;
    std::optional<std::string_view> text = workspace::linkable_import_path(*import.module_path);
    if (!text) continue;
    // These calls must match those in link_file_imports: a path tried there but not registered
    // here would not trigger a relink when its file appears.
    for (std::string& candidate : workspace::import_candidates(analysis.dependencies->path, *text)) {
      candidates.push_back(std::move(candidate));
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const std::string& candidate : candidates) candidate_users_[candidate].insert(file);
  if (!candidates.empty()) file_candidates_[file] = std::move(candidates);

  LinkedImportList links = workspace::link_file_imports(file, analysis, path_to_file_, file_exports);
  if (links.empty()) {
    file_linked_imports.erase(file);
  } else {
    file_linked_imports[file] = std::make_shared<const LinkedImportList>(std::move(links));
  }
}

void WorkspaceIndexes::rebuild_all(const db::AnalysisMap& analyses) {
  file_symbols.clear();
  file_module_graphs.clear();
  file_exports.clear();
  file_symbol_identities.clear();
  file_linked_imports.clear();
  path_to_file_.clear();
  file_candidates_.clear();
  candidate_users_.clear();
  file_paths_.clear();
  *this = WorkspaceIndexes();
  // Enter every file first so that every link sees every target.
  db::AnalysisMap none;
  // With an empty map, the relink inside update_file finds no analysis: it registers no candidates
  // and makes no links, so this pass only enters symbols, graphs, exports and paths.
  for (const auto& [id, analysis] : analyses) update_file(id, analysis, none);
  for (const auto& [id, analysis] : analyses) relink(id, analyses);
  relinked_.clear();
  rebuild_views();
}

const LinkedImportList* WorkspaceIndexes::links_of(FileId file) const {
  auto found = file_linked_imports.find(file);
  return found == file_linked_imports.end() ? nullptr : found->second.get();
}

namespace {

// The view with the entries of the changed files replaced by `added` (sorted
// by `less`): updated in place when no snapshot shares the old view, else a
// merge into a copy. Entries of different files never compare equal, so the
// result equals sorting everything anew.
template <class T, class FileOf, class Less>
Shared<std::vector<T>> merge_view(Shared<std::vector<T>>& old, const std::unordered_set<FileId>& changed,
                                  std::vector<T> added, FileOf file_of, Less less) {
  std::stable_sort(added.begin(), added.end(), less);
  // One changed file (a keystroke) is told apart without hashing every
  // entry's file.
  const std::optional<FileId> only = changed.size() == 1 ? std::optional<FileId>(*changed.begin()) : std::nullopt;
  auto was_changed = [&](const T& entry) { return only ? file_of(entry) == *only : changed.contains(file_of(entry)); };
  // `old` has to be the index's own pointer, passed by reference: a copy would raise the count to
  // two and force the merge into a new vector. Both ways leave `old` null, so the caller must
  // store the result back.
  if (old.use_count() == 1) {
    // No snapshot shares the view: drop the changed files' entries in place,
    // then merge the added ones in from the back, so that only the entries
    // after the first insertion move (and an added entry goes after the kept
    // ones it compares equal to, as in the merge below).
    auto& view = const_cast<std::vector<T>&>(*old);
    // The changed files' entries where they stand. When the new ones are as
    // many and each fits where an old one stood (a keystroke moves a file's
    // entries without reordering them), they take those places: the order
    // the merge gives, as no kept entry compares equal to an added one of
    // another file... or sits where the merge would put it before one.
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (was_changed(view[i])) places.push_back(i);
    }
    if (places.size() == added.size()) {
      bool fits = true;
      // Take a place between kept entries b and e: a new d fits, as it is not less than b and is
      // less than e; a new f fails the second test and goes to the merge. With nothing changed and
      // nothing added the loop does not run and the view is returned as it is.
      for (std::size_t k = 0; k < places.size() && fits; ++k) {
        const std::size_t at = places[k];
        // Kept neighbours only: added ones are in order among themselves.
        if (at > 0 && (k == 0 || places[k - 1] != at - 1)) fits = !less(added[k], view[at - 1]);
        // A tie with the kept entry behind must fail too, since the merge puts an added entry
        // after the one it equals.
        if (fits && at + 1 < view.size() && (k + 1 == places.size() || places[k + 1] != at + 1)) {
          fits = less(added[k], view[at + 1]);
        }
      }
      if (fits) {
        for (std::size_t k = 0; k < places.size(); ++k) view[places[k]] = std::move(added[k]);
        Shared<std::vector<T>> out = std::move(old);
        return out;
      }
    }
    view.erase(std::remove_if(view.begin(), view.end(), was_changed), view.end());
    std::size_t kept = view.size();
    view.resize(kept + added.size());
    std::size_t write = view.size();
    std::size_t from = kept;
    std::size_t next = added.size();
    // `write` equals from + next throughout, so no unread kept entry is overwritten. With kept 1,
    // 4 and added 2, 5: 5 goes to the last slot, 4 moves up one, 2 takes its place and the loop
    // ends, with 1 never touched.
    while (next > 0) {
      if (from > 0 && less(added[next - 1], view[from - 1])) {
        view[--write] = std::move(view[--from]);
      } else {
        view[--write] = std::move(added[--next]);
      }
    }
    Shared<std::vector<T>> out = std::move(old);
    return out;
  }
  auto out = std::make_shared<std::vector<T>>();
  out->reserve(old->size() + added.size());
  auto next = added.begin();
  for (const T& entry : *old) {
    if (was_changed(entry)) continue;
    while (next != added.end() && less(*next, entry)) out->push_back(std::move(*next++));
    out->push_back(entry);
  }
  while (next != added.end()) out->push_back(std::move(*next++));
  old.reset();
  return out;
}

// Gives a view the caller may edit: the object itself when nobody else holds it, otherwise a copy.
// `view` may be null afterwards, so it must not be read before the result is stored back. The copy
// of a map is shallow: its lists are still shared with the snapshot, so callers put in new lists
// and don't edit the old ones.
template <class Map>
std::shared_ptr<Map> writable(Shared<Map>& view) {
  if (view.use_count() == 1) {
    auto out = std::const_pointer_cast<Map>(view);
    view.reset();
    return out;
  }
  return std::make_shared<Map>(*view);
}

bool identity_group_less(const LocatedSymbolIdentity& a, const LocatedSymbolIdentity& b) {
  if (a.file_id != b.file_id) return a.file_id < b.file_id;
  if (a.identity.name != b.identity.name) return a.identity.name < b.identity.name;
  return a.identity.range.start < b.identity.range.start;
}

SymbolIdentityKey identity_key(const LocatedSymbolIdentity& identity) {
  return SymbolIdentityKey{identity.identity.key, identity.identity.range, identity.identity.exported};
}

}  // namespace

// Carries the noted files from the per-file maps into the views, then the relinked ones. The steps
// depend on each other: the notes are cleared only after both group views have used them, and the
// dependency graph comes last because it empties graph_dirty_, which the link map still needs.
void WorkspaceIndexes::rebuild_views() {
  std::unordered_set<FileId> changed;
  for (const auto& [file, old] : views_old_identities_) changed.insert(file);

  std::vector<LocatedWorkspaceSymbol> new_symbols;
  ModuleExportList new_exports;
  for (FileId file : changed) {
    if (auto found = file_symbols.find(file); found != file_symbols.end()) {
      new_symbols.insert(new_symbols.end(), found->second->begin(), found->second->end());
    }
    if (auto found = file_exports.find(file); found != file_exports.end()) {
      new_exports.insert(new_exports.end(), found->second->begin(), found->second->end());
    }
  }
  symbols = merge_view(symbols, changed, std::move(new_symbols),
                       [](const LocatedWorkspaceSymbol& s) { return s.file_id; }, workspace::symbol_order_less);
  exports = merge_view(exports, changed, std::move(new_exports),
                       [](const LocatedModuleExport& e) { return e.file_id; }, workspace::export_order_less);

  // One graph per file, ascending by file. A few changed files have their
  // entries replaced, inserted or erased where they sort; many (a load)
  // rebuild the list, which gives the same list without a shift per file.
  if (changed.size() > 64) {
    auto graphs = std::make_shared<std::vector<LocatedModuleGraph>>();
    graphs->reserve(file_module_graphs.size());
    for (const auto& [id, graph] : file_module_graphs) graphs->push_back(*graph);
    std::sort(graphs->begin(), graphs->end(),
              [](const LocatedModuleGraph& a, const LocatedModuleGraph& b) { return a.file_id < b.file_id; });
    module_graphs = std::move(graphs);
  } else {
    std::shared_ptr<std::vector<LocatedModuleGraph>> graphs = writable(module_graphs);
    for (FileId file : changed) {
      // Relies on the list being ascending by file. In 2, 5, 9 the search for a new file 7 stops
      // at 9, and inserting there keeps the order; a file already present is found at its own
      // place.
      auto at = std::lower_bound(graphs->begin(), graphs->end(), file,
                                 [](const LocatedModuleGraph& g, FileId id) { return g.file_id < id; });
      bool present = at != graphs->end() && at->file_id == file;
      auto found = file_module_graphs.find(file);
      if (found == file_module_graphs.end()) {
        if (present) graphs->erase(at);
      } else if (present) {
        *at = *found->second;
      } else {
        graphs->insert(at, *found->second);
      }
    }
    module_graphs = std::move(graphs);
  }

  // Identity groups and exported-name groups: only the groups the changed
  // files had or have are rebuilt.
  {
    std::shared_ptr<SymbolIdentityMap> map = writable(symbol_identities);
    std::unordered_map<SymbolIdentityKey, std::vector<LocatedSymbolIdentity>, SymbolIdentityKeyHash> touched;
    for (const auto& [file, old] : views_old_identities_) {
      if (old) {
        // An empty entry for each key the file had makes the loop below visit that group too. If a
        // symbol f becomes g, `touched` holds f with nothing and g with the new identity, so f
        // loses this file's entry and is erased if no other entry is left.
        for (const LocatedSymbolIdentity& identity : *old) touched.try_emplace(identity_key(identity));
      }
      if (auto found = file_symbol_identities.find(file); found != file_symbol_identities.end()) {
        for (const LocatedSymbolIdentity& identity : *found->second) touched[identity_key(identity)].push_back(identity);
      }
    }
    for (auto& [key, added] : touched) {
      std::vector<LocatedSymbolIdentity> group;
      if (auto found = map->find(key); found != map->end()) {
        for (const LocatedSymbolIdentity& identity : *found->second) {
          // Entries of changed files are stale; their present ones are in `added`.
          if (!changed.contains(identity.file_id)) group.push_back(identity);
        }
      }
      group.insert(group.end(), added.begin(), added.end());
      std::stable_sort(group.begin(), group.end(), identity_group_less);
      if (group.empty()) {
        map->erase(key);
      } else {
        (*map)[key] = std::make_shared<const std::vector<LocatedSymbolIdentity>>(std::move(group));
      }
    }
    symbol_identities = std::move(map);
  }
  {
    std::shared_ptr<ExportsByName> map = writable(exports_by_name);
    std::unordered_map<std::string, ModuleExportList> touched;
    for (const auto& [file, old] : views_old_exports_) {
      if (old) {
        for (const LocatedModuleExport& e : *old) {
          // Exports without a name are left out of this view, here and below.
          if (e.edge.exported_name) touched.try_emplace(*e.edge.exported_name);
        }
      }
      if (auto found = file_exports.find(file); found != file_exports.end()) {
        for (const LocatedModuleExport& e : *found->second) {
          if (e.edge.exported_name) touched[*e.edge.exported_name].push_back(e);
        }
      }
    }
    for (auto& [name, added] : touched) {
      ModuleExportList group;
      if (auto found = map->find(name); found != map->end()) {
        for (const LocatedModuleExport& e : *found->second) {
          if (!changed.contains(e.file_id)) group.push_back(e);
        }
      }
      group.insert(group.end(), added.begin(), added.end());
      // The order of the sorted exports, restricted to one name.
      std::stable_sort(group.begin(), group.end(), workspace::export_order_less);
      if (group.empty()) {
        map->erase(name);
      } else {
        (*map)[name] = std::make_shared<const ModuleExportList>(std::move(group));
      }
    }
    exports_by_name = std::move(map);
  }
  views_old_identities_.clear();
  views_old_exports_.clear();

  // Links change only for the files relinked since the graph was last
  // rebuilt (each of them is in `graph_dirty_`).
  {
    std::shared_ptr<LinkedImportMap> map = writable(linked_import_map);
    std::unordered_map<FileId, Shared<LinkedImportList>> old_links;
    for (FileId file : graph_dirty_) {
      // Makes an entry also when the file had no links, with a null list, so that
      // update_link_importers sees the targets it gains.
      auto& old = old_links[file];
      if (auto was = map->find(file); was != map->end()) old = was->second;
      auto found = file_linked_imports.find(file);
      if (found == file_linked_imports.end()) {
        map->erase(file);
      } else {
        (*map)[file] = found->second;
      }
    }
    linked_import_map = std::move(map);
    update_link_importers(old_links);
  }
  rebuild_dependency_graph();
}

namespace {

// The targets of a link list, ascending without repeats.
std::vector<FileId> link_targets(const LinkedImportList* links) {
  std::vector<FileId> out;
  if (links == nullptr) return out;
  for (const LinkedModuleImport& link : *links) out.push_back(link.target_file_id);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Keeps link_importers, the reverse of the link lists, in step by differences. If importer 1 had
// targets 2 and 5 and now has 5 and 7, target 2 loses 1, target 7 gains 1 and the list of 5 is not
// touched.
void WorkspaceIndexes::update_link_importers(const std::unordered_map<FileId, Shared<LinkedImportList>>& old_links) {
  // Per target, the importers it loses and gains. A relinked file whose
  // targets stayed (a target's new export list) touches no list.
  std::map<FileId, std::pair<std::vector<FileId>, std::vector<FileId>>> touched;
  for (const auto& [importer, old] : old_links) {
    std::vector<FileId> before = link_targets(old.get());
    std::vector<FileId> after = link_targets(links_of(importer));
    if (before == after) continue;
    std::vector<FileId> lost;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    std::vector<FileId> gained;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(gained));
    for (FileId target : lost) touched[target].first.push_back(importer);
    for (FileId target : gained) touched[target].second.push_back(importer);
  }
  // Leaving before writable saves copying a map that a snapshot shares.
  if (touched.empty()) return;
  std::shared_ptr<FileListMap> map = writable(link_importers);
  for (auto& [target, change] : touched) {
    auto& [lost, gained] = change;
    std::sort(lost.begin(), lost.end());
    std::sort(gained.begin(), gained.end());
    std::vector<FileId> kept;
    if (auto found = map->find(target); found != map->end()) {
      std::set_difference(found->second->begin(), found->second->end(), lost.begin(), lost.end(),
                          std::back_inserter(kept));
    }
    auto list = std::make_shared<FileIdList>();
    list->reserve(kept.size() + gained.size());
    std::set_union(kept.begin(), kept.end(), gained.begin(), gained.end(), std::back_inserter(*list));
    ++link_importer_lists_built_;
    if (list->empty()) {
      map->erase(target);
    } else {
      (*map)[target] = std::move(list);
    }
  }
  link_importers = std::move(map);
}

namespace {

// The importer comes first, so one file's edges stand together: the graph rebuild finds them with
// a binary search, and merge_view needs edges of different files never to tie.
bool edge_less(const WorkspaceDependencyEdge& a, const WorkspaceDependencyEdge& b) {
  if (a.file_id != b.file_id) return a.file_id < b.file_id;
  if (a.target_file_id != b.target_file_id) return a.target_file_id < b.target_file_id;
  if (a.module_path != b.module_path) return a.module_path < b.module_path;
  if (a.import_index != b.import_index) return a.import_index < b.import_index;
  return a.export_index < b.export_index;
}

}  // namespace

void WorkspaceIndexes::rebuild_dependency_graph() {
  // Only the importers whose links changed can contribute new edges; of
  // those, the ones whose edges equal the graph's (a target's new export
  // list with the same exports, as typing in it gives) change nothing. The
  // graph lists of the others and of the targets they do not touch are
  // kept.
  std::vector<FileId> dirty(graph_dirty_.begin(), graph_dirty_.end());
  graph_dirty_.clear();
  std::sort(dirty.begin(), dirty.end());
  const std::vector<WorkspaceDependencyEdge>& current = *dependency_graph.edges;
  std::vector<WorkspaceDependencyEdge> added;
  std::unordered_set<FileId> changed;
  std::vector<std::pair<FileId, std::vector<FileId>>> new_targets;
  for (FileId importer : dirty) {
    std::vector<WorkspaceDependencyEdge> mine;
    if (auto links = file_linked_imports.find(importer); links != file_linked_imports.end()) {
      for (const LinkedModuleImport& link : *links->second) {
        // One edge per export of the target, so a link to a file that exports nothing adds no
        // edge. Such a target lists the importer in link_importers but not in the graph's
        // dependents.
        for (const LocatedModuleExport& e : *link.target_exports) {
          mine.push_back(WorkspaceDependencyEdge{link.module_path, link.import_index, e.edge.order, importer, e.file_id});
        }
      }
    }
    std::stable_sort(mine.begin(), mine.end(), edge_less);
    // The importer's present edges are one run in the sorted list: the search finds its start, and
    // the scan stops at the first edge of another file.
    auto from = std::lower_bound(current.begin(), current.end(), importer,
                                 [](const WorkspaceDependencyEdge& e, FileId id) { return e.file_id < id; });
    auto to = std::find_if(from, current.end(), [&](const WorkspaceDependencyEdge& e) { return e.file_id != importer; });
    if (std::equal(from, to, mine.begin(), mine.end())) continue;
    changed.insert(importer);
    std::vector<FileId> targets;
    for (const WorkspaceDependencyEdge& e : mine) targets.push_back(e.target_file_id);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    new_targets.emplace_back(importer, std::move(targets));
    std::move(mine.begin(), mine.end(), std::back_inserter(added));
  }
  if (changed.empty()) return;

  std::shared_ptr<FileListMap> dependencies = writable(dependency_graph.dependencies);
  std::shared_ptr<FileListMap> dependents = writable(dependency_graph.dependents);
  std::map<FileId, std::set<FileId>> dependents_changes_remove;
  std::map<FileId, std::set<FileId>> dependents_changes_add;
  for (auto& [importer, targets] : new_targets) {
    if (auto old = graph_targets_.find(importer); old != graph_targets_.end()) {
      for (FileId target : old->second) dependents_changes_remove[target].insert(importer);
      graph_targets_.erase(old);
    }
    dependencies->erase(importer);
    if (targets.empty()) continue;
    for (FileId target : targets) dependents_changes_add[target].insert(importer);
    dependencies->emplace(importer, std::make_shared<const FileIdList>(targets.begin(), targets.end()));
    graph_targets_[importer] = std::move(targets);
  }
  std::set<FileId> targets_touched;
  for (const auto& [target, set] : dependents_changes_remove) targets_touched.insert(target);
  for (const auto& [target, set] : dependents_changes_add) targets_touched.insert(target);
  for (FileId target : targets_touched) {
    std::set<FileId> list;
    if (auto found = dependents->find(target); found != dependents->end()) list.insert(found->second->begin(), found->second->end());
    // Removals go before additions: a target the importer had and keeps is in both maps and must
    // end up in the list. With targets 2 and 5 becoming 5 and 7, the importer is taken out of 5
    // and put back, leaves 2 and joins 7.
    if (auto removed = dependents_changes_remove.find(target); removed != dependents_changes_remove.end()) {
      for (FileId importer : removed->second) list.erase(importer);
    }
    if (auto inserted = dependents_changes_add.find(target); inserted != dependents_changes_add.end()) {
      list.insert(inserted->second.begin(), inserted->second.end());
    }
    if (list.empty()) {
      dependents->erase(target);
    } else {
      (*dependents)[target] = std::make_shared<const FileIdList>(list.begin(), list.end());
    }
  }
  auto edges = merge_view(dependency_graph.edges, changed, std::move(added),
                          [](const WorkspaceDependencyEdge& e) { return e.file_id; }, edge_less);
  dependency_graph = WorkspaceDependencyGraph{std::move(edges), std::move(dependencies), std::move(dependents)};
}

}  // namespace zarn_db

namespace zarn_db::workspace {

// Gives the text between the quotes as written, as a view into `literal`, which must outlive it.
// "lib" gives lib, while a lone quote sign or two different quotes give none. Backtick text with
// ${ in it gives none as well, since its value is not fixed by the literal alone.
std::optional<std::string_view> linkable_import_path(std::string_view literal) {
  if (literal.size() < 2) return std::nullopt;
  char open = literal.front();
  if (open != '"' && open != '`') return std::nullopt;
  if (literal.back() != open) return std::nullopt;
  std::string_view inner = literal.substr(1, literal.size() - 2);
  if (open == '`' && inner.find("${") != std::string_view::npos) return std::nullopt;
  return inner;
}

namespace {

// The process's working directory; none when it cannot be read.
std::optional<std::string> working_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try. The size doubles from 4096; 1048576
    // does not exceed the limit, so the last attempt is made with 2097152 bytes.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// `text` with ".zarn" added when its final name has no extension; a path
// without a final name (empty, or ending in "..") is left unchanged.
std::string with_default_extension(std::string_view text) {
  std::string_view trimmed = text;
  // Trailing separators and "." components name no file of their own.
  while (true) {
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
    if (trimmed == ".") {
      trimmed = {};
      break;
    }
    // lib/. becomes lib here and lib.zarn at the end; going round again also takes further slashes
    // and dots, as in lib/.//.
    if (trimmed.size() >= 2 && trimmed.substr(trimmed.size() - 2) == "/.") {
      trimmed.remove_suffix(2);
      continue;
    }
    break;
  }
  std::size_t slash = trimmed.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "..") return std::string(text);
  std::size_t dot = name.rfind('.');
  // A dot at the front does not start an extension: .setup becomes .setup.zarn, while a.txt stays
  // as it is. Only the final name is searched, so v1.2/lib becomes v1.2/lib.zarn.
  if (dot != std::string_view::npos && dot > 0) return std::string(text);
  std::string out(trimmed);
  out += ".zarn";
  return out;
}

}  // namespace

// The order is the order of preference, as link_file_imports takes the first candidate that is a
// known file: relative to the importer, then the text itself, then under the working directory.
// Repeats are dropped, so the list has one to three paths.
std::vector<std::string> import_candidates(std::string_view importer_path, std::string_view import_path) {
  std::string c = with_default_extension(import_path);
  std::vector<std::string> out;
  out.push_back(vpath::normalize_path(vpath::join(vpath::parent(importer_path), c)));
  std::string second = vpath::normalize_path(c);
  if (second != out.front()) out.push_back(std::move(second));
  // Files named by absolute paths never match the relative text itself:
  // the file it names under the working directory is known by that
  // directory's absolute path.
  if (vpath::is_absolute(importer_path) && !vpath::is_absolute(c)) {
    if (std::optional<std::string> cwd = working_directory()) {
      std::string third = vpath::normalize_path(vpath::join(*cwd, c));
      if (std::find(out.begin(), out.end(), third) == out.end()) out.push_back(std::move(third));
    }
  }
  return out;
}

// Makes at most one link per import, in import order. Imports without a usable path or a known
// target give none, but they still count in import_index, which is the position among all the
// file's imports.
LinkedImportList link_file_imports(FileId file, const db::CachedFileAnalysis& analysis,
                                   const std::unordered_map<std::string, FileId>& path_to_file,
                                   const std::unordered_map<FileId, Shared<ModuleExportList>>& file_exports) {
  LinkedImportList out;
  const auto& imports = analysis.hir->imports;
  for (std::size_t i = 0; i < imports.size(); ++i) {
    if (!imports[zarn_hir::ImportId::from_index(i)].module_path) continue;
    std::optional<std::string_view> text = linkable_import_path(*imports[zarn_hir::ImportId::from_index(i)].module_path);
    if (!text) continue;
    for (const std::string& candidate : import_candidates(analysis.dependencies->path, *text)) {
      auto target = path_to_file.find(candidate);
      if (target == path_to_file.end()) continue;
      Shared<ModuleExportList> exports;
      if (auto found = file_exports.find(target->second); found != file_exports.end()) exports = found->second;
      if (!exports) exports = std::make_shared<const ModuleExportList>();
      out.push_back(LinkedModuleImport{std::string(*text), std::move(exports), i, file, target->second});
      break;
    }
  }
  return out;
}

// Makes the whole graph from the link map in one go, where the index updates it importer by
// importer. The edge rule and the sort order are the same as in rebuild_dependency_graph and
// edge_less, so a change to one needs the same change in the other for both graphs to compare
// equal.
WorkspaceDependencyGraph build_dependency_graph(const LinkedImportMap& links) {
  auto edges = std::make_shared<std::vector<WorkspaceDependencyEdge>>();
  std::map<FileId, std::set<FileId>> dependencies;
  std::map<FileId, std::set<FileId>> dependents;
  for (const auto& [file, list] : links) {
    for (const LinkedModuleImport& link : *list) {
      for (const LocatedModuleExport& e : *link.target_exports) {
        edges->push_back(WorkspaceDependencyEdge{link.module_path, link.import_index, e.edge.order, file, e.file_id});
        dependencies[file].insert(e.file_id);
        dependents[e.file_id].insert(file);
      }
    }
  }
  std::stable_sort(edges->begin(), edges->end(), [](const WorkspaceDependencyEdge& a, const WorkspaceDependencyEdge& b) {
    if (a.file_id != b.file_id) return a.file_id < b.file_id;
    if (a.target_file_id != b.target_file_id) return a.target_file_id < b.target_file_id;
    if (a.module_path != b.module_path) return a.module_path < b.module_path;
    if (a.import_index != b.import_index) return a.import_index < b.import_index;
    return a.export_index < b.export_index;
  });
  auto to_map = [](const std::map<FileId, std::set<FileId>>& sets) {
    auto out = std::make_shared<FileListMap>();
    out->reserve(sets.size());
    for (const auto& [id, set] : sets) {
      out->emplace(id, std::make_shared<const FileIdList>(set.begin(), set.end()));
    }
    return out;
  };
  return WorkspaceDependencyGraph{std::move(edges), to_map(dependencies), to_map(dependents)};
}

zarn_hir::FileBackedSymbolIdentity file_backed_identity_from_workspace_symbol(const zarn_hir::WorkspaceSymbol& s) {
  return zarn_hir::FileBackedSymbolIdentity{s.key, s.name, s.key.container_path, s.range, s.symbol, s.exported, s.kind};
}

// Sorts by name first. The file comes before the container path and the rest, so symbols of
// different files never tie, which merge_view counts on.
bool symbol_order_less(const LocatedWorkspaceSymbol& a, const LocatedWorkspaceSymbol& b) {
  if (int c = a.symbol.name.compare(b.symbol.name); c != 0) return c < 0;
  if (a.symbol.kind != b.symbol.kind) return a.symbol.kind < b.symbol.kind;
  if (a.file_id != b.file_id) return a.file_id < b.file_id;
  const auto& pa = a.symbol.key.container_path;
  const auto& pb = b.symbol.key.container_path;
  if (pa != pb) return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
  if (a.symbol.key.ordinal != b.symbol.key.ordinal) return a.symbol.key.ordinal < b.symbol.key.ordinal;
  return a.symbol.range.start < b.symbol.range.start;
}

// Groups exports by file, then by their order in it; of two with the same order the one without a
// name comes first. Because the file is compared, exports of different files never tie.
bool export_order_less(const LocatedModuleExport& a, const LocatedModuleExport& b) {
  if (a.file_id != b.file_id) return a.file_id < b.file_id;
  if (a.edge.order != b.edge.order) return a.edge.order < b.edge.order;
  if (a.edge.exported_name.has_value() != b.edge.exported_name.has_value()) return !a.edge.exported_name.has_value();
  if (!a.edge.exported_name) return false;
  return *a.edge.exported_name < *b.edge.exported_name;
}

}  // namespace zarn_db::workspace
