// A small analysed workspace for the hover, signature help, inlay hint and
// semantic token tests: the files of a `$0` fixture loaded into a database
// in one change report, with an optional project configuration.
// FIXME(ide2): use the shared IDE fixture once it is on main.
#pragma once

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_test_support/fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarn_ide::testing {

class Ide2Workspace {
 public:
  explicit Ide2Workspace(std::string_view fixture_text,
                         std::optional<zarn_project::ProjectConfig> config = std::nullopt)
      : fixture_(zarn_test_support::parse_fixture(fixture_text)) {
    zarn_db::ChangeReport report;
    for (const auto& file : fixture_.files) report.changes.push_back({file.path, file.text, 1});
    report.project_config = std::move(config);
    db_.apply_change_report(std::move(report));
    snapshot_ = db_.snapshot();
  }

  const zarn_db::db::DatabaseSnapshot& snapshot() const { return snapshot_; }
  zarn_vfs::FileId file(std::string_view path) const {
    const auto id = snapshot_.file_id(path);
    EXPECT_TRUE(id.has_value()) << path;
    return id.value_or(zarn_vfs::FileId{0});
  }
  zarn_vfs::FileId cursor_file() const { return file(fixture_.cursor_path.value_or(fixture_.files.front().path)); }
  std::uint32_t cursor() const { return fixture_.cursor; }
  const zarn_test_support::Fixture& fixture() const { return fixture_; }
  const std::string& text(std::string_view path) const {
    for (const auto& file : fixture_.files) {
      if (file.path == path) return file.text;
    }
    return fixture_.files.front().text;
  }

 private:
  zarn_test_support::Fixture fixture_;
  zarn_db::db::AnalyzerDatabase db_;
  zarn_db::db::DatabaseSnapshot snapshot_;
};

}  // namespace zarn_ide::testing
