// A plain implementation of the change application, written straight from
// its definition: every index update relinks every import by scanning the
// analysed files, rebuilds every view, and the workspace re-inference
// re-runs every file. Every rebuilt file's importers and imports are
// affected, whatever changed, as are the files whose links changed. The database's indexes, caches, skipped work and parallel phases
// must give the same results (the affected files those of the database
// that does not skip unread changes).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zarn_db/change.h"
#include "zarn_db/db/analysis.h"
#include "zarn_db/workspace.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::testing {

class LiteralDatabase {
 public:
  LiteralDatabase();

  ChangeImpact apply(ChangeReport report);

  zarn_vfs::VirtualFileSystem vfs;
  db::Shared<ProjectSemantics> semantics;
  db::AnalysisMap analyses;
  std::map<FileId, db::Shared<ModuleExportList>> file_exports;
  std::map<FileId, std::vector<LocatedWorkspaceSymbol>> file_symbols;
  LinkedImportMap linked_import_map;
  WorkspaceDependencyGraph graph;
  std::vector<LocatedWorkspaceSymbol> symbols;
  ModuleExportList exports;
  std::uint64_t revision = 0;

 private:
  void replace_file(FileId file, const db::Shared<db::CachedFileAnalysis>& analysis);
  void rebuild_file(FileId file);
  void reinfer_all();
};

}  // namespace zarn_db::testing
