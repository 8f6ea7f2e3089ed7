// The import-literal rewrite and the range assists compared with plain
// versions written straight from their definitions, on a generated
// workspace: the rewrite visits only files with links instead of every
// file, and the range assists filter diagnostics through a sorted table of
// import statements instead of asking the cleanup of each one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_ide/assists.h"
#include "zarn_ide/imports.h"
#include "zarn_ide/navigation/rename.h"
#include "zarn_vfs/path.h"

namespace zarn_ide {
namespace {

using zarn_db::db::DatabaseSnapshot;
using zarn_vfs::FileId;

// Looks at the last path component only, so a dot in a directory name does not count. A leading
// dot starts no extension: ".cfg" has none, while "x.zarn" gives "zarn". The name ".." needs its
// own check because its last dot is at index 1. The result is a view into the argument.
std::optional<std::string_view> extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

// Every workspace file, every link to the target.
std::vector<navigation::rename::StaticImportOccurrence> literal_occurrences(const DatabaseSnapshot& snapshot,
                                                                           FileId target, std::string_view path) {
  using navigation::rename::StaticImportOccurrence;
  std::vector<StaticImportOccurrence> out;
  // Read without a check, so the target must be a file that has a normalized path.
  std::string old_path = *snapshot.normalized_path(target);
  for (FileId importer : snapshot.vfs().sorted_ids()) {
    auto hir = snapshot.hir(importer);
    auto importer_path = snapshot.normalized_path(importer);
    if (!hir || !importer_path) continue;
    for (const auto& link : snapshot.linked_imports(importer)) {
      if (link.target_file_id != target) continue;
      const auto& import = hir->imports[zarn_hir::ImportId::from_index(link.import_index)];
      // The rewrite replaces the path literal in place; an import lacking the literal or its range
      // offers nothing to replace.
      if (!import.module_range || !import.module_path) continue;
      std::string text;
      // When this holds, the new path is written as given; otherwise it is expressed relative to
      // the importer's directory, and the link is skipped if that cannot be done.
      if (navigation::rename::module_resolution_mode(*importer_path, old_path, link.module_path)) {
        text = std::string(path);
      } else {
        auto relative = navigation::rename::relative_module_path(zarn_vfs::path::parent(*importer_path), path);
        if (!relative) continue;
        text = *relative;
      }
      // A link written without an extension keeps that style, but only if the move leaves the
      // extension unchanged. For a target moved from a.zarn to b/x.zarn, the four letters and the
      // dot are cut, giving b/x; a move to x.txt keeps ".txt". The last condition excludes two
      // paths without an extension, which would compare equal and leave nothing to cut.
      if (!extension(link.module_path) && extension(path) == extension(old_path) && extension(path)) {
        text.resize(text.size() - extension(path)->size() - 1);
      }
      if (text.empty()) continue;
      const std::string& literal = *import.module_path;
      // The stored literal includes its delimiters. Both ends must be the same character, which is
      // then put around the new text, so a backtick literal stays one.
      if (literal.size() < 2 || literal.front() != literal.back()) continue;
      out.push_back({literal.front() + text + literal.back(), *import.module_range, importer});
    }
  }
  // Brings the result into a fixed order by file and position, and puts equal occurrences of one
  // import side by side, as std::unique needs to drop them.
  std::stable_sort(out.begin(), out.end(), [](const StaticImportOccurrence& a, const StaticImportOccurrence& b) {
    return std::pair(a.file_id.value, a.range.start) < std::pair(b.file_id.value, b.range.start);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Auto-imports, the cleanup of every touching diagnostic, the block assists.
std::vector<assists::Assist> literal_assists(const DatabaseSnapshot& snapshot, FileId file, std::uint32_t start,
                                             std::uint32_t end) {
  // A caret touches a range at both of its ends, while a selection must really overlap it. For the
  // range 10..14, a caret at 14 touches and the selection 14..20 does not.
  auto touches = [&](zarn_base::TextRange r) {
    return start == end ? (r.start <= start && start <= r.end) : (r.start < end && start < r.end);
  };
  std::vector<assists::Assist> out = assists::auto_import_assists(snapshot, file, start, end);
  for (const auto& diagnostic : snapshot.project_diagnostics(file)) {
    // The related range counts too, so a cleanup can be offered away from the place where the
    // diagnostic itself is shown.
    if (!touches(diagnostic.range) && !(diagnostic.related_range && touches(*diagnostic.related_range))) continue;
    for (auto& assist : assists::import_cleanup_assists_for_diagnostic(
             snapshot, file, diagnostic.kind, diagnostic.range.start, diagnostic.range.end, diagnostic.related_range)) {
      out.push_back(std::move(assist));
    }
  }
  auto hir = snapshot.hir(file);
  auto text = snapshot.file_text(file);
  if (hir && text) {
    // The block assists need an import block that the selection touches, and each is added only if
    // it would change something.
    if (auto block = imports::import_block(hir->imports, *text); block && touches(block->range)) {
      if (auto change = imports::remove_unused_imports(snapshot, file)) {
        out.push_back({"Remove unused imports", *change, "Import", "import.remove_unused", block->range,
                       assists::AssistKind::Source});
      }
      if (auto change = imports::organize_imports(snapshot, file)) {
        out.push_back(
            {"Organize imports", *change, "Import", "import.organize", block->range, assists::AssistKind::Source});
      }
    }
  }
  // Several touching diagnostics can lead to the same cleanup; sorting and removing duplicates
  // also makes the order of collection above irrelevant to the comparison.
  assists::sort_and_dedupe_assists(out);
  return out;
}

TEST(EditFeaturesDifferential, AgreeWithTheirDefinitions) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 60;
  shape.bytes_per_file = 1200;
  shape.hub_importers = 8;
  auto files = zarn_bench::generate_workspace(shape);
  // Some broken imports and names so that cleanups and auto-imports occur.
  // Some files keep only their import header (the generated bodies hold
  // imports of their own, so no other file has an import block).
  for (std::size_t i = 2; i < files.size(); i += 5) {
    // Keeps the text up to the first blank line. If there is none, npos + 1 wraps to 0 and only
    // the call remains.
    files[i].text = files[i].text.substr(0, files[i].text.find("\n\n") + 1) + "dep0::f();\n";
  }
  // And some without any import, with diagnostics of other kinds.
  for (std::size_t i = 4; i < files.size(); i += 11) {
    files[i].text = "let q = missing_name;\nfn h() { 1 }\nfn h() { 2 }\nexport nope;\n";
  }
  // Runs last because it wraps what the earlier loops left: index 7, for example, was already cut
  // to its header and now gets the two bad imports in front. In another order that text would be
  // overwritten.
  for (std::size_t i = 0; i < files.size(); i += 7) {
    files[i].text = "import \"missing" + std::to_string(i) + "\" as gone;\nimport 42 as num;\n" + files[i].text +
                    "\nlet probe = helper_" + std::to_string(i) + "(gone);\n";
  }
  zarn_db::db::AnalyzerDatabase db;
  zarn_db::ChangeReport report;
  for (const auto& f : files) report.changes.push_back(zarn_db::FileChange{f.path, f.text, 1});
  (void)db.apply_change_report(std::move(report));
  // Taken after the changes are applied, so that it sees the whole workspace.
  const DatabaseSnapshot snapshot = db.snapshot();

  std::size_t compared_occurrences = 0;
  for (FileId target : snapshot.vfs().sorted_ids()) {
    std::string path = *snapshot.normalized_path(target);
    // The new paths are the old one itself, a .zarn file elsewhere, a file with another extension,
    // and a relative path without any, to reach the different branches for resolution and
    // extensions.
    for (std::string moved : {path, std::string("/w/src/elsewhere/x.zarn"), std::string("/w/other.txt"),
                              std::string("rel/y")}) {
      auto fast = navigation::rename::collect_static_import_module_occurrences(snapshot, target, moved);
      EXPECT_EQ(fast, literal_occurrences(snapshot, target, moved)) << path << " -> " << moved;
      compared_occurrences += fast.size();
    }
  }
  // Two empty lists also agree, so the test demands that something was compared at all.
  EXPECT_GT(compared_occurrences, 0u);

  std::size_t compared_assists = 0;
  std::set<std::string> seen_ids;
  // Project diagnostics are computed per call: a sample of the files, the
  // broken ones among them.
  for (FileId file : snapshot.vfs().sorted_ids()) {
    // The remainders repeat the strides of the loops that broke the files, so a change there must
    // be made here too. Files without imports are always kept.
    if (file.value % 7 != 0 && file.value % 5 != 2 && !snapshot.hir(file)->imports.empty()) continue;
    const std::size_t size = snapshot.file_text(file)->size();
    for (std::uint32_t at = 0; at < size; at += 113) {
      // Length 0 tests the caret rule and 40 the overlap rule. Near the end of a file, at + 40 may
      // lie beyond the text.
      for (std::uint32_t len : {0u, 40u}) {
        auto fast = assists::assists_for_range(snapshot, file, at, at + len);
        EXPECT_EQ(fast, literal_assists(snapshot, file, at, at + len)) << file.value << " at " << at;
        compared_assists += fast.size();
        for (const auto& assist : fast) seen_ids.insert(std::string(assist.id));
      }
    }
  }
  EXPECT_GT(compared_assists, 0u);
  EXPECT_TRUE(seen_ids.count("import.remove_broken")) << "no cleanup compared";
  EXPECT_TRUE(seen_ids.count("import.organize") || seen_ids.count("import.remove_unused")) << "no block assist";
}

}  // namespace
}  // namespace zarn_ide
