// A small workspace built from a multi-file fixture (`//- /path` sections,
// `$0` cursor), analysed in one change report, for the snapshot query tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::db::testing {

struct QueryWorkspace {
  AnalyzerDatabase db;
  zarn_test_support::Fixture fixture;

  /// Stores every file of the fixture (and the configuration, when given).
  explicit QueryWorkspace(std::string_view source, std::optional<zarn_project::ProjectConfig> config = std::nullopt);

  DatabaseSnapshot snapshot() const { return db.snapshot(); }
  FileId id(std::string_view path) const;
  /// The file holding the cursor.
  FileId cursor_file() const;
  std::uint32_t cursor() const { return fixture.cursor; }
  /// The text of `path` between the offsets.
  std::string text(std::string_view path, zarn_base::TextRange range) const;
  /// Builds query support for the file.
  void warm(std::string_view path);
};

}  // namespace zarn_db::db::testing
