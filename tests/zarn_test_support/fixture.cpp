/*
 * Turns one marked-up string into files, a cursor and ranges in two passes. The first pass cuts
 * the source into path and text chunks at header lines; the second copies each chunk character by
 * character, dropping markers and recording where they stood. Malformed markers are reported as
 * gtest failures and end parsing at once, before the file being read is added to the result.
 */
#include "zarn_test_support/fixture.h"

#include <gtest/gtest.h>

#include <cctype>

namespace zarn_test_support {

std::vector<FixtureRange> Fixture::ranges_named(std::string_view name) const {
  std::vector<FixtureRange> out;
  for (const auto& r : ranges)
    if (r.name == name) out.push_back(r);
  return out;
}

Fixture parse_fixture(std::string_view source) {
  Fixture fx;
  // Split into files at "//- " header lines.
  std::vector<std::pair<std::string, std::string_view>> chunks;
  size_t pos = 0;
  std::string current_path = "/main.zarn";
  size_t chunk_start = 0;
  bool any_header = false;
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    size_t line_end = nl == std::string_view::npos ? source.size() : nl;
    std::string_view line = source.substr(pos, line_end - pos);
    if (line.substr(0, 4) == "//- ") {
      // Text before the first header becomes a chunk only when there is some, while a file opened
      // by a header is kept even when empty.
      if (any_header || pos > chunk_start) {
        if (any_header || !source.substr(chunk_start, pos - chunk_start).empty())
          chunks.emplace_back(current_path, source.substr(chunk_start, pos - chunk_start));
      }
      any_header = true;
      current_path = std::string(line.substr(4));
      while (!current_path.empty() && std::isspace(static_cast<unsigned char>(current_path.back())))
        current_path.pop_back();
      // A header on the last line may have no newline; stopping at its end keeps the later substr
      // within the source.
      chunk_start = line_end == source.size() ? line_end : line_end + 1;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  chunks.emplace_back(current_path, source.substr(chunk_start));
  if (any_header && !chunks.empty() && chunks.front().second.empty() &&
      chunks.front().first == "/main.zarn" && chunks.size() > 1)
    chunks.erase(chunks.begin());

  for (const auto& [path, raw] : chunks) {
    FixtureFile file{path, {}};
    // Open ranges form a stack, so a closing marker ends the innermost one.
    std::vector<FixtureRange> open;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      // A `$` as the last character of a file has nothing to mark and stays as text.
      if (c != '$' || i + 1 >= raw.size()) {
        file.text.push_back(c);
        continue;
      }
      char n = raw[i + 1];
      // Offsets count bytes of the text without markers: in `a$0b` the cursor is at 1.
      auto offset = static_cast<std::uint32_t>(file.text.size());
      if (n == '0') {
        if (fx.cursor_path) ADD_FAILURE() << "fixture has two cursors";
        fx.cursor_path = path;
        fx.cursor = offset;
        ++i;
      } else if (n == '[') {
        open.push_back(FixtureRange{"", path, offset, offset});
        ++i;
      } else if (n == ']') {
        if (open.empty()) {
          ADD_FAILURE() << "fixture closes a range that is not open";
          return fx;
        }
        FixtureRange r = open.back();
        open.pop_back();
        r.end = offset;
        // Ranges are stored in the order they close: `$a[x$[y$]z$]` gives the unnamed range 1 to 2
        // first, then `a` from 0 to 3.
        fx.ranges.push_back(r);
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(n)) || n == '_') {
        size_t j = i + 1;
        while (j < raw.size() && (std::isalnum(static_cast<unsigned char>(raw[j])) || raw[j] == '_')) ++j;
        if (j < raw.size() && raw[j] == '[') {
          open.push_back(FixtureRange{std::string(raw.substr(i + 1, j - i - 1)), path, offset, offset});
          // This leaves i on the `[`, and the loop's own increment steps past it.
          i = j;
        } else {
          ADD_FAILURE() << "fixture marker `$" << raw.substr(i + 1, j - i - 1) << "` is not a marker";
          return fx;
        }
      } else if (n == '{') {
        // Only the `$` is copied here; the next round copies the `{` as ordinary text.
        file.text.push_back(c);
      } else {
        ADD_FAILURE() << "fixture has a stray `$" << n << "`";
        return fx;
      }
    }
    if (!open.empty()) {
      ADD_FAILURE() << "fixture leaves a range open";
      return fx;
    }
    fx.files.push_back(std::move(file));
  }
  return fx;
}

}  // namespace zarn_test_support
