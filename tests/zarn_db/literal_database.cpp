/*
 * Applies file changes to a workspace by recomputing its merged lists, import links and dependency
 * graph in full, with plain scans in place of indexes. A change report first updates the stored
 * texts; then each touched file is analysed and its exports and symbols are swapped in, which
 * relinks the whole workspace. Once the links have settled, inference runs again for every
 * analysed file. The analyses map is the shared state that linking and inference both read, so it
 * has to be updated before the lists are replaced.
 */
#include "literal_database.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "zarn_db/db/database.h"
#include "zarn_db/db/imports.h"
#include "zarn_vfs/path.h"

namespace zarn_db::testing {

LiteralDatabase::LiteralDatabase()
    : semantics(std::make_shared<const ProjectSemantics>(project::build_project_semantics({}))),
      graph(WorkspaceDependencyGraph::empty()) {}

// Links are drawn from `analyses`, not from the argument, so the caller must already have stored
// or erased this file's entry there. A null `analysis` drops the file's lists.
void LiteralDatabase::replace_file(FileId file, const db::Shared<db::CachedFileAnalysis>& analysis) {
  if (analysis) {
    auto list = std::make_shared<ModuleExportList>();
    for (const auto& edge : analysis->module_graph->exports) list->push_back(LocatedModuleExport{edge, file});
    file_exports[file] = list;
    std::vector<LocatedWorkspaceSymbol> syms;
    for (const auto& s : *analysis->workspace_symbols) syms.push_back(LocatedWorkspaceSymbol{s, file});
    file_symbols[file] = std::move(syms);
  } else {
    file_exports.erase(file);
    file_symbols.erase(file);
  }
  symbols.clear();
  for (const auto& [id, list] : file_symbols) symbols.insert(symbols.end(), list.begin(), list.end());
  // The stable sort leaves symbols that compare equal in the order they were concatenated.
  std::stable_sort(symbols.begin(), symbols.end(), workspace::symbol_order_less);
  exports.clear();
  for (const auto& [id, list] : file_exports) exports.insert(exports.end(), list->begin(), list->end());
  std::stable_sort(exports.begin(), exports.end(), workspace::export_order_less);
  // Relink every import of every analysed file, scanning for each candidate.
  linked_import_map.clear();
  for (const auto& [id, a] : analyses) {
    LinkedImportList links;
    // The position `i` goes into the link, so skipped imports still count: if import 0 has no
    // path, the link of import 1 keeps index 1.
    for (std::size_t i = 0; i < a->hir->imports.size(); ++i) {
      const auto& import = a->hir->imports[zarn_hir::ImportId::from_index(i)];
      if (!import.module_path) continue;
      auto text = workspace::linkable_import_path(*import.module_path);
      if (!text) continue;
      bool done = false;
      // Candidates are tried in order and the first one matching an analysed file's path wins, so
      // an import yields at most one link.
      for (const std::string& candidate : workspace::import_candidates(a->dependencies->path, *text)) {
        for (const auto& [target, other] : analyses) {
          if (other->dependencies->path != candidate) continue;
          auto found = file_exports.find(target);
          db::Shared<ModuleExportList> target_exports =
              found != file_exports.end() ? found->second : std::make_shared<const ModuleExportList>();
          links.push_back(LinkedModuleImport{std::string(*text), target_exports, i, id, target});
          done = true;
          break;
        }
        if (done) break;
      }
    }
    // A file without links gets no entry, so lookups treat a missing entry as an empty list.
    if (!links.empty()) linked_import_map[id] = std::make_shared<const LinkedImportList>(std::move(links));
  }
  graph = workspace::build_dependency_graph(linked_import_map);
}

// Inference here uses the links from before this file is relinked, so its result is provisional
// until `reinfer_all` replaces it.
void LiteralDatabase::rebuild_file(FileId file) {
  const zarn_vfs::DocumentData* doc = vfs.file(file);
  if (doc == nullptr) {
    analyses.erase(file);
    return;
  }
  auto analysis = std::make_shared<db::CachedFileAnalysis>(db::build_file_products(doc->path, doc->text));
  auto found = linked_import_map.find(file);
  db::InferenceInputs inputs;
  inputs.hir = analysis->hir;
  inputs.semantics = semantics;
  inputs.directives = analysis->comment_directives;
  inputs.methods = db::imported_method_signatures(found == linked_import_map.end() ? nullptr : found->second.get(),
                                                  db::lookup_in(analyses));
  inputs.members = db::imported_module_members(file, db::lookup_in(analyses), linked_import_map);
  analysis->type_inference = db::run_inference(inputs);
  analyses[file] = analysis;
}

void LiteralDatabase::reinfer_all() {
  std::vector<FileId> ids;
  // Ascending ids fix the order, which matters because each result is stored before the next
  // file's inputs are gathered.
  for (const auto& [id, a] : analyses) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (FileId id : ids) {
    auto found = linked_import_map.find(id);
    db::InferenceInputs inputs;
    inputs.hir = analyses[id]->hir;
    inputs.semantics = semantics;
    inputs.directives = analyses[id]->comment_directives;
    inputs.methods = db::imported_method_signatures(found == linked_import_map.end() ? nullptr : found->second.get(),
                                                    db::lookup_in(analyses));
    inputs.members = db::imported_module_members(id, db::lookup_in(analyses), linked_import_map);
    // The new result goes into a copy, so holders of the earlier analysis keep it unchanged.
    auto next = std::make_shared<db::CachedFileAnalysis>(*analyses[id]);
    next->type_inference = db::run_inference(inputs);
    analyses[id] = next;
  }
}

namespace {

// The targets and statements of a file's links, without their export lists.
std::vector<std::tuple<FileId, std::size_t, std::string>> link_shape(const LinkedImportMap& map, FileId file) {
  // Each `replace_file` makes new link lists, so links are compared by these values and not by
  // pointer.
  std::vector<std::tuple<FileId, std::size_t, std::string>> out;
  auto found = map.find(file);
  if (found == map.end()) return out;
  for (const LinkedModuleImport& link : *found->second) out.emplace_back(link.target_file_id, link.import_index, link.module_path);
  return out;
}

}  // namespace

ChangeImpact LiteralDatabase::apply(ChangeReport report) {
  ChangeImpact impact;
  // Both copies must be taken before `replace_file` overwrites the members; the impact compares
  // old with new.
  WorkspaceDependencyGraph old_graph = graph;
  const LinkedImportMap old_links = linked_import_map;
  std::vector<FileId> removed;
  for (const std::string& path : report.removed_paths) {
    auto id = vfs.remove_file(path);
    if (!id) continue;
    analyses.erase(*id);
    impact.removed_files.push_back(RemovedFileImpact{zarn_vfs::path::normalize_path(path), *id});
    removed.push_back(*id);
  }
  std::vector<FileId> stored;
  for (FileChange& change : db::coalesce_file_changes(std::move(report.changes))) {
    if (auto id = vfs.file_id(change.path)) {
      const auto* doc = vfs.file(*id);
      // With version 5 stored, version 4 is dropped and so is 5 with the same text, while 5 with
      // another text or any version 6 is stored.
      if (doc->version > change.version || (doc->version == change.version && *doc->text == change.content())) continue;
    }
    stored.push_back(*vfs.set_file(change.path, std::string(change.content()), change.version));
  }
  // A report that stores and removes nothing leaves the revision as it was.
  if (!removed.empty() || !stored.empty()) ++revision;
  for (FileId id : removed) replace_file(id, nullptr);
  // Files enter `analyses` one by one: if new file A imports new file B and A comes first, the
  // link appears only when B is replaced.
  for (FileId id : stored) {
    rebuild_file(id);
    auto found = analyses.find(id);
    replace_file(id, found == analyses.end() ? nullptr : found->second);
  }
  if (!stored.empty() || !removed.empty()) reinfer_all();
  std::set<FileId> affected;
  auto add = [&affected](const FileListMap& map, FileId id) {
    auto found = map.find(id);
    if (found != map.end()) affected.insert(found->second->begin(), found->second->end());
  };
  // Both graphs are consulted, so neighbours gained and neighbours lost by the edit count alike.
  for (FileId id : stored) {
    add(*old_graph.dependents, id);
    add(*old_graph.dependencies, id);
    add(*graph.dependents, id);
    add(*graph.dependencies, id);
  }
  for (FileId id : removed) {
    add(*old_graph.dependents, id);
    add(*old_graph.dependencies, id);
  }
  // Files whose links changed, whatever their targets export.
  for (const auto& [id, analysis] : analyses) {
    if (link_shape(old_links, id) != link_shape(linked_import_map, id)) affected.insert(id);
  }
  // Files named by the report are listed as changed or removed, so they are not also listed as
  // affected.
  for (FileId id : stored) affected.erase(id);
  for (FileId id : removed) affected.erase(id);
  impact.changed_files = db::sorted_file_ids(stored);
  impact.rebuilt_files = impact.changed_files;
  impact.affected_files.assign(affected.begin(), affected.end());
  impact.revision = revision;
  return impact;
}

}  // namespace zarn_db::testing
