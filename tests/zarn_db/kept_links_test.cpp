// The links the workspace indexes keep across edits: the links, the
// per-target importer lists and the dependency graph after any sequence of
// edits, removals and moves equal those of a database loaded afresh with
// the same files; and an edit that leaves every import where it was
// resolves no import again and rebuilds no importer list, however large the
// workspace.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

std::string path_of(const DatabaseSnapshot& snap, FileId file) { return snap.normalized_path(file).value_or("?"); }

/// The links of every file by paths (ids differ between databases): per
/// importer, each link's statement, module text, target and target exports.
std::map<std::string, std::vector<std::string>> links_by_path(const DatabaseSnapshot& snap) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [importer, links] : snap.linked_import_map()) {
    auto& list = out[path_of(snap, importer)];
    for (const LinkedModuleImport& link : *links) {
      std::string text = std::to_string(link.import_index) + " " + link.module_path + " -> " +
                         path_of(snap, link.target_file_id) + " [";
      for (const LocatedModuleExport& e : *link.target_exports) {
        text += path_of(snap, e.file_id) + "#" + std::to_string(e.edge.order) + ":" +
                e.edge.exported_name.value_or("-") + "@" +
                (e.edge.target ? std::to_string(e.edge.target->range.start) : "-") + " ";
      }
      list.push_back(text + "]");
    }
  }
  return out;
}

/// Per target path, its importers' paths, from the kept lists.
std::map<std::string, std::set<std::string>> kept_importers(const DatabaseSnapshot& snap) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [target, list] : snap.link_importers()) {
    EXPECT_FALSE(list->empty());
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end()));
    EXPECT_EQ(std::adjacent_find(list->begin(), list->end()), list->end());
    for (FileId importer : *list) out[path_of(snap, target)].insert(path_of(snap, importer));
  }
  return out;
}

/// The same straight from the links.
std::map<std::string, std::set<std::string>> literal_importers(const DatabaseSnapshot& snap) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [importer, links] : snap.linked_import_map()) {
    for (const LinkedModuleImport& link : *links) {
      out[path_of(snap, link.target_file_id)].insert(path_of(snap, importer));
    }
  }
  return out;
}

/// The dependency graph's edges by paths.
std::multiset<std::string> edges_by_path(const DatabaseSnapshot& snap) {
  std::multiset<std::string> out;
  for (const WorkspaceDependencyEdge& e : *snap.dependency_graph().edges) {
    out.insert(path_of(snap, e.file_id) + " " + e.module_path + " " + std::to_string(e.import_index) + " " +
               std::to_string(e.export_index) + " -> " + path_of(snap, e.target_file_id));
  }
  return out;
}

TEST(KeptLinks, EqualThoseOfAFreshLoadThroughRandomEditsRemovalsAndMoves) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 24;
  shape.bytes_per_file = 900;
  shape.hub_importers = 8;
  shape.imports_per_file = 3;
  std::vector<zarn_bench::WorkspaceFile> generated = zarn_bench::generate_workspace(shape);
  std::map<std::string, std::string> files;
  for (const auto& file : generated) files[file.path] = file.text;
  std::vector<std::string> paths;
  for (const auto& [path, text] : files) paths.push_back(path);

  AnalyzerDatabase db;
  ChangeReport load;
  for (const auto& [path, text] : files) load.changes.push_back(FileChange{path, text, 1});
  (void)db.apply_change_report(std::move(load));

  std::mt19937 rng(7);
  std::int32_t version = 2;
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    ChangeReport report;
    const std::string path = paths[rng() % paths.size()];
    const bool present = files.contains(path);
    switch (present ? rng() % 5 : 5) {
      case 0: {
        // A keystroke in a comment ahead of everything: every export moves.
        files[path] = "// typed " + std::to_string(step) + "\n" + files[path];
        break;
      }
      case 1: {
        // The imports dropped.
        std::string& text = files[path];
        std::string kept;
        for (std::size_t at = 0; at < text.size();) {
          std::size_t end = text.find('\n', at);
          end = end == std::string::npos ? text.size() : end + 1;
          if (text.compare(at, 7, "import ") != 0) kept.append(text, at, end - at);
          at = end;
        }
        text = kept;
        break;
      }
      case 2: {
        // An import of another file, by its path from the root.
        const std::string& target = paths[rng() % paths.size()];
        files[path] = "import \"" + target + "\" as extra" + std::to_string(step) + ";\n" + files[path];
        break;
      }
      case 3:
        report.removed_paths.push_back(path);
        files.erase(path);
        break;
      case 4: {
        // Moved to a path nobody imports, or back.
        const std::string moved = path.substr(0, path.size() - 5) + "_moved.zarn";
        report.removed_paths.push_back(path);
        files[moved] = files[path];
        files.erase(path);
        if (std::find(paths.begin(), paths.end(), moved) == paths.end()) paths.push_back(moved);
        report.changes.push_back(FileChange{moved, files[moved], version++});
        break;
      }
      default:
        // A removed path comes back.
        files[path] = "fn back() { 1 }\n";
        break;
    }
    if (files.contains(path) && report.removed_paths.empty()) {
      report.changes.push_back(FileChange{path, files[path], version++});
    }
    (void)db.apply_change_report(std::move(report));

    AnalyzerDatabase fresh;
    ChangeReport all;
    for (const auto& [p, text] : files) all.changes.push_back(FileChange{p, text, 1});
    (void)fresh.apply_change_report(std::move(all));
    const DatabaseSnapshot kept = db.snapshot();
    const DatabaseSnapshot anew = fresh.snapshot();
    EXPECT_EQ(links_by_path(kept), links_by_path(anew));
    EXPECT_EQ(kept_importers(kept), literal_importers(kept));
    EXPECT_EQ(kept_importers(kept), kept_importers(anew));
    EXPECT_EQ(edges_by_path(kept), edges_by_path(anew));
  }
}

TEST(KeptLinks, AKeystrokeResolvesNoImportAgainHoweverLargeTheWorkspace) {
  struct Work {
    std::size_t relinks = 0;
    std::size_t given_exports = 0;
    std::size_t lists_built = 0;
    bool operator==(const Work&) const = default;
  };
  auto keystroke_work = [](std::size_t file_count, const std::string& typed) {
    zarn_bench::WorkspaceShape shape;
    shape.files = file_count;
    shape.bytes_per_file = 700;
    shape.hub_importers = 10;
    shape.imports_per_file = 2;
    std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace(shape);
    AnalyzerDatabase db;
    ChangeReport load;
    for (const auto& file : files) load.changes.push_back(FileChange{file.path, file.text, 1});
    (void)db.apply_change_report(std::move(load));
    const WorkspaceIndexes& indexes = db.workspace();
    const Work before{indexes.relinks(), indexes.importers_given_exports(), indexes.link_importer_lists_built()};
    (void)db.apply_change_report({{{files[0].path, typed + files[0].text, 2}}, {}, {}});
    return Work{indexes.relinks() - before.relinks, indexes.importers_given_exports() - before.given_exports,
                indexes.link_importer_lists_built() - before.lists_built};
  };
  // In the hub: its own imports are resolved again, its importers only
  // take its new export list.
  const Work small = keystroke_work(40, "// typed\n");
  EXPECT_EQ(small.relinks, 1u);
  EXPECT_EQ(small.given_exports, 10u);
  EXPECT_EQ(small.lists_built, 0u);
  EXPECT_EQ(keystroke_work(160, "// typed\n"), small);
  // A new import rebuilds its target's list alone.
  const Work imported = keystroke_work(40, "import \"/w/src/pkg0/mod1.zarn\" as more;\n");
  EXPECT_EQ(imported.lists_built, 1u);
  EXPECT_EQ(keystroke_work(160, "import \"/w/src/pkg0/mod1.zarn\" as more;\n"), imported);
}

}  // namespace
}  // namespace zarn_db::db
