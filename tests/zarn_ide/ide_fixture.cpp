/*
 * Loads all files of a parsed fixture into the analysis host as one change report and turns
 * fixture paths into file ids.
 */
#include "ide_fixture.h"

#include <gtest/gtest.h>

namespace zarn_ide::testing {

IdeWorkspace::IdeWorkspace(std::string_view source) : fixture(zarn_test_support::parse_fixture(source)) {
  zarn_db::ChangeReport report;
  for (const auto& file : fixture.files) report.changes.push_back({file.path, file.text, 0});
  host.apply_change_report(std::move(report));
}

IdeWorkspace::IdeWorkspace(std::string_view source, zarn_project::ProjectConfig config)
    : fixture(zarn_test_support::parse_fixture(source)) {
  zarn_db::ChangeReport report;
  for (const auto& file : fixture.files) report.changes.push_back({file.path, file.text, 0});
  report.project_config = std::move(config);
  host.apply_change_report(std::move(report));
}

FileId IdeWorkspace::file(std::string_view path) const {
  std::string wanted(path.empty() ? std::string_view(fixture.files.front().path) : path);
  // The lookup takes a fresh host snapshot on each call. A missing path is recorded as a failure,
  // but the test runs on with a default FileId.
  auto id = host.snapshot().file_id_for_path(wanted);
  EXPECT_TRUE(id.has_value()) << "no file " << wanted;
  return id.value_or(FileId{});
}

FileId IdeWorkspace::cursor_file() const {
  EXPECT_TRUE(fixture.cursor_path.has_value()) << "fixture has no $0";
  // With no cursor path the fallback is an empty path, which file() takes as the first file.
  return file(fixture.cursor_path.value_or(""));
}

}  // namespace zarn_ide::testing
