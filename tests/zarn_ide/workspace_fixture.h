// A database loaded from a `$0` fixture (one or more files), with the
// snapshot and the cursor file's id, for the features that read a snapshot.
#pragma once

#include <string>
#include <string_view>

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_test_support/fixture.h"

namespace zarn_ide::testing {

struct WorkspaceFixture {
  zarn_test_support::Fixture fixture;
  zarn_db::db::AnalyzerDatabase db;
  zarn_db::db::DatabaseSnapshot snapshot;
  /// The file holding `$0`, else the first file.
  zarn_vfs::FileId file;

  explicit WorkspaceFixture(std::string_view source) : fixture(zarn_test_support::parse_fixture(source)) {
    zarn_db::ChangeReport report;
    for (const auto& f : fixture.files) report.changes.push_back(zarn_db::FileChange{f.path, f.text, 1});
    (void)db.apply_change_report(std::move(report));
    snapshot = db.snapshot();
    file = id(fixture.cursor_path ? *fixture.cursor_path : fixture.files.front().path);
  }

  zarn_vfs::FileId id(std::string_view path) const { return *snapshot.file_id(path); }
  std::uint32_t cursor() const { return fixture.cursor; }
  const std::string& text_of(std::string_view path) const {
    for (const auto& f : fixture.files) {
      if (f.path == path) return f.text;
    }
    return fixture.files.front().text;
  }
};

/// `text` with the edits (sorted, not overlapping) applied.
std::string apply_edits(std::string text, const auto& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    text.replace(it->range.start, it->range.end - it->range.start, it->new_text);
  }
  return text;
}

}  // namespace zarn_ide::testing
