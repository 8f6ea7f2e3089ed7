// Byte offsets and half-open byte ranges into a UTF-8 source text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace zarn_base {

/// A byte offset or length in a source text. Texts longer than the u32 range
/// never reach the analysis.
using TextSize = std::uint32_t;

/// Half-open byte range [start, end). Invariant: start <= end.
struct TextRange {
  TextSize start = 0;
  TextSize end = 0;

  static constexpr TextRange empty_at(TextSize offset) { return {offset, offset}; }

  constexpr TextSize len() const { return end - start; }
  constexpr bool is_empty() const { return start == end; }
  /// Half-open containment: an empty range contains no offset.
  constexpr bool contains(TextSize offset) const { return start <= offset && offset < end; }
  /// Like `contains`, but the end offset counts too.
  constexpr bool contains_inclusive(TextSize offset) const { return start <= offset && offset <= end; }
  constexpr bool contains_range(TextRange other) const { return start <= other.start && other.end <= end; }
  /// The smallest range covering both.
  constexpr TextRange cover(TextRange other) const {
    return {std::min(start, other.start), std::max(end, other.end)};
  }

  friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
  friend constexpr auto operator<=>(const TextRange&, const TextRange&) = default;
};

/// The slice of `text` covered by `range`, or empty when the range does not
/// lie inside the text.
inline std::string_view slice(std::string_view text, TextRange range) {
  if (range.start > range.end || range.end > text.size()) return {};
  return text.substr(range.start, range.end - range.start);
}

inline std::ostream& operator<<(std::ostream& os, TextRange r) {
  return os << r.start << ".." << r.end;
}

}  // namespace zarn_base
