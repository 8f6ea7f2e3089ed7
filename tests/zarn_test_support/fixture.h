// Test fixtures written as Zarn source with inline markers:
//   $0          the cursor
//   $[ ... $]   an expected range (unnamed)
//   $name[ ... $]  a named range
//   //- /path   at the start of a line, opens a further file
// Any other `$` followed by a marker-like character is an error, as is a
// range left open; `${` (back-tick interpolation) is ordinary text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_test_support {

struct FixtureRange {
  std::string name;  // empty for $[ ... $]
  std::string path;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct FixtureFile {
  std::string path;
  std::string text;
};

struct Fixture {
  std::vector<FixtureFile> files;
  /// The file and offset of `$0`, when present.
  std::optional<std::string> cursor_path;
  std::uint32_t cursor = 0;
  std::vector<FixtureRange> ranges;

  /// The single file's text (the first file).
  const std::string& text() const { return files.front().text; }
  /// The ranges of that name (empty name: the unnamed ones), in order.
  std::vector<FixtureRange> ranges_named(std::string_view name) const;
};

/// Parses a fixture; a malformed marker fails the current test (and the
/// returned fixture holds what was read up to it). Without `//- ` headers
/// the whole text is one file named "/main.zarn".
Fixture parse_fixture(std::string_view source);

}  // namespace zarn_test_support
