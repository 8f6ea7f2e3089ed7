// Golden files: compare an actual text with a checked-in file, or rewrite
// the file when ZARN_UPDATE_GOLDEN=1 is set (then review the diff).
#pragma once

#include <string>
#include <string_view>

namespace zarn_test_support {

/// Compares `actual` with the file at `path`; on a mismatch adds a test
/// failure with a unified-style diff. With ZARN_UPDATE_GOLDEN=1 it rewrites
/// the file instead. A missing golden is a failure unless updating.
void expect_golden(const std::string& path, std::string_view actual);

/// Reads a whole file; adds a test failure and returns empty when it cannot.
std::string read_file(const std::string& path);

/// True when goldens are being regenerated.
bool updating_goldens();

}  // namespace zarn_test_support
