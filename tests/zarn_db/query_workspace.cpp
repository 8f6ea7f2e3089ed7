/*
 * Loads the files of a fixture into a database at version 1 and lets tests address them by path,
 * with every lookup going through id().
 */
#include "query_workspace.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarn_db::db::testing {

QueryWorkspace::QueryWorkspace(std::string_view source, std::optional<zarn_project::ProjectConfig> config)
    : fixture(zarn_test_support::parse_fixture(source)) {
  ChangeReport report;
  for (const auto& file : fixture.files) report.changes.push_back(FileChange{file.path, file.text, 1});
  if (config) report.project_config = std::move(*config);
  (void)db.apply_change_report(std::move(report));
}

FileId QueryWorkspace::id(std::string_view path) const {
  // An unknown path fails the test without stopping it; the caller carries on with id 0.
  std::optional<FileId> found = db.vfs().file_id(path);
  EXPECT_TRUE(found.has_value()) << path;
  return found.value_or(FileId(0));
}

// The fallback is evaluated even when a cursor path is set, so the fixture must hold at least one
// file.
FileId QueryWorkspace::cursor_file() const { return id(fixture.cursor_path.value_or(fixture.files.front().path)); }

std::string QueryWorkspace::text(std::string_view path, zarn_base::TextRange range) const {
  auto text = db.vfs().file_text(id(path));
  // Also keeps the length below from wrapping around.
  if (!text || range.end > text->size() || range.start > range.end) return "<bad range>";
  return text->substr(range.start, range.end - range.start);
}

void QueryWorkspace::warm(std::string_view path) {
  std::vector<FileId> files{id(path)};
  (void)db.warm_query_support(files);
}

}  // namespace zarn_db::db::testing
