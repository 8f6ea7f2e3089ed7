/*
 * Parses one inline fixture text and loads it into an analysis database, so a test can query
 * snapshots of it. The constructor sends all files and the optional project config in a single
 * change report, and later edits go in as further reports. A lookup that misses records a test
 * failure yet still returns a fallback value, so the calling test runs on.
 */
#include "workspace_fixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace zarn_db::testing {

WorkspaceFixture::WorkspaceFixture(std::string_view source, std::optional<zarn_project::ProjectConfig> config)
    : fixture_(zarn_test_support::parse_fixture(source)) {
  ChangeReport report;
  for (const auto& file : fixture_.files) report.changes.push_back(FileChange{file.path, file.text, 1});
  report.project_config = std::move(config);
  (void)db_.apply_change_report(std::move(report));
}

FileId WorkspaceFixture::file(std::string_view path) const {
  std::optional<FileId> id = db_.vfs().file_id(path);
  EXPECT_TRUE(id.has_value()) << "not stored: " << path;
  return id.value_or(FileId(0));
}

FileId WorkspaceFixture::cursor_file() const {
  EXPECT_TRUE(fixture_.cursor_path.has_value()) << "fixture has no $0";
  return file(fixture_.cursor_path.value_or(""));
}

ChangeImpact WorkspaceFixture::edit(std::string_view path, std::string text) {
  ChangeReport report;
  // One counter serves all paths. It starts at 1, the version used at load, so the first edit is
  // version 2 and the next is 3, even for another file.
  report.changes.push_back(FileChange{std::string(path), std::move(text), ++version_});
  return db_.apply_change_report(std::move(report));
}

std::uint32_t offset_of(const db::DatabaseSnapshot& snapshot, FileId file, std::string_view needle,
                        std::uint32_t delta) {
  auto text = snapshot.file_text(file);
  EXPECT_NE(text, nullptr);
  // EXPECT_NE does not stop the function, so this check keeps the next line from dereferencing
  // null.
  if (text == nullptr) return 0;
  std::size_t at = text->find(needle);
  EXPECT_NE(at, std::string::npos) << "no " << needle;
  if (at == std::string::npos) return 0;
  return static_cast<std::uint32_t>(at) + delta;
}

}  // namespace zarn_db::testing
