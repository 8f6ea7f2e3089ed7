// Conversion between byte offsets into UTF-8 text and protocol positions
// (zero-based line, column in UTF-16 code units). Only "\n" splits lines; a
// carriage return stays part of its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace zarn_lsp::state {
struct ServerState;
}  // namespace zarn_lsp::state

namespace zarn_lsp::protocol::text {

/// A protocol position: zero-based line and UTF-16 column.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

/// A protocol range between two positions.
struct Range {
  Position start;
  Position end;

  friend bool operator==(const Range&, const Range&) = default;
};

inline std::ostream& operator<<(std::ostream& os, Position p) {
  return os << p.line << ":" << p.character;
}

/// Byte offsets at which the lines of `text` start: always 0 first, then the
/// offset after every line feed. A text ending in "\n" has a last, empty line.
std::vector<std::size_t> line_start_offsets(std::string_view text);

/// The byte offset of (`line`, `character`), or none when the line does not
/// exist, the column lies past the line's extent (which includes its line
/// feed) or inside a surrogate pair. Walks only the one line.
std::optional<std::size_t> position_to_offset(std::string_view text,
                                              const std::vector<std::size_t>& line_starts,
                                              std::uint32_t line, std::uint32_t character);

/// As `position_to_offset`, building the line starts itself.
std::optional<std::size_t> position_to_offset_in_text(std::string_view text, std::uint32_t line,
                                                      std::uint32_t character);

/// The position of a byte offset, or none when the offset lies past the end
/// of the text or inside a multi-byte character. The end of the text is a
/// valid offset.
std::optional<Position> offset_to_position(std::string_view text,
                                           const std::vector<std::size_t>& line_starts,
                                           std::size_t offset);

/// As above, building the line starts itself.
std::optional<Position> offset_to_position(std::string_view text, std::size_t offset);

/// Converts any number of offsets of one text to positions, in any order,
/// each at a bounded cost: built once (one pass over the text), it keeps
/// the UTF-16 count at the first character start of every 64-byte block,
/// so a conversion walks at most one block instead of its whole line (a
/// long line is never walked once per offset).
class PositionIndex {
 public:
  /// `line_starts` must be `line_start_offsets(text)`; both must outlive
  /// the index.
  PositionIndex(std::string_view text, const std::vector<std::size_t>& line_starts);

  /// As `offset_to_position`.
  std::optional<Position> position(std::size_t offset) const;

  /// Where the last conversion through `position(offset, walk)` ended: a
  /// character start and the UTF-16 units before it.
  struct Walk {
    std::size_t at = 0;
    std::uint64_t units = 0;
    std::size_t line = 0;  // the line of `at`
  };

  /// As `position`, walking on from `walk` when `offset` lies at or after
  /// it (ascending offsets then cost one pass over the text in all), else
  /// from the index; `walk` moves to `offset` when that is a character
  /// start.
  std::optional<Position> position(std::size_t offset, Walk& walk) const;

 private:
  // UTF-16 units from the start of the text to `offset`, or none when the
  // offset lies inside a character.
  std::optional<std::uint64_t> units_to(std::size_t offset) const;

  struct Block {
    std::size_t boundary = 0;  // the first character start at or after the block start
    std::uint64_t units = 0;   // UTF-16 units before it
  };
  std::string_view text_;
  const std::vector<std::size_t>* line_starts_;
  std::vector<Block> blocks_;
  // UTF-16 units before each line start.
  std::vector<std::uint64_t> line_units_;
};

/// A shared copy of the open document's current text, or null when `uri`
/// is not open.
std::shared_ptr<const std::string> open_document_text_by_uri(const state::ServerState& state, std::string_view uri);

/// The analysis database's text of the file `uri` names, or null when the
/// URI names no local file or the database has no text for it.
std::shared_ptr<const std::string> file_text_by_uri(const state::ServerState& state, std::string_view uri);

}  // namespace zarn_lsp::protocol::text
