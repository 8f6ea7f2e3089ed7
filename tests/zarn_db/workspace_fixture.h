// A small workspace written inline as a fixture (`//- /path` sections, `$0`
// cursor, `$[ ... $]` ranges), loaded into an analysis database in one
// change report. Queries run on `snapshot()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::testing {

class WorkspaceFixture {
 public:
  /// Loads every file of the fixture (version 1). A fixture without
  /// `//- ` headers is the one file "/main.zarn".
  explicit WorkspaceFixture(std::string_view source, std::optional<zarn_project::ProjectConfig> config = {});

  db::AnalyzerDatabase& database() { return db_; }
  db::DatabaseSnapshot snapshot() const { return db_.snapshot(); }
  const zarn_test_support::Fixture& fixture() const { return fixture_; }

  /// The id of a stored path; fails the test when it is not stored.
  FileId file(std::string_view path) const;
  /// The file holding `$0`, and the cursor offset.
  FileId cursor_file() const;
  std::uint32_t cursor() const { return fixture_.cursor; }
  /// The ranges of that name (empty: the unnamed ones), in order.
  std::vector<zarn_test_support::FixtureRange> ranges(std::string_view name = "") const {
    return fixture_.ranges_named(name);
  }
  /// Replaces one file's text (next version) in a change report.
  ChangeImpact edit(std::string_view path, std::string text);

 private:
  zarn_test_support::Fixture fixture_;
  db::AnalyzerDatabase db_;
  std::int32_t version_ = 1;
};

/// The offset of the first occurrence of `needle` in the stored file's text
/// plus `delta`; fails the test when absent.
std::uint32_t offset_of(const db::DatabaseSnapshot& snapshot, FileId file, std::string_view needle,
                        std::uint32_t delta = 0);

}  // namespace zarn_db::testing
