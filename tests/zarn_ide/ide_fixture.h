// A workspace for IDE tests: loads a `$0` fixture into an analysis host.
#pragma once

#include "zarn_ide/analysis.h"
#include "zarn_project/config.h"
#include "zarn_test_support/fixture.h"

#include <string>
#include <string_view>

namespace zarn_ide::testing {

struct IdeWorkspace {
  zarn_test_support::Fixture fixture;
  AnalysisHost host;

  explicit IdeWorkspace(std::string_view source);
  /// With a project configuration (host modules and types).
  IdeWorkspace(std::string_view source, zarn_project::ProjectConfig config);

  /// The file of the path (the first file for an empty path).
  FileId file(std::string_view path = {}) const;
  /// The file holding `$0`.
  FileId cursor_file() const;
  Analysis analysis() const { return host.snapshot(); }
};

}  // namespace zarn_ide::testing
