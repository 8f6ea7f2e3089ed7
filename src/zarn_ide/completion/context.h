// What is being typed at a completion cursor, read from the raw text
// backwards: the identifier prefix, a `.` receiver or a `::` module path, a
// tag line of a documentation comment. Works on text alone, so it answers
// the same in broken code.
#pragma once

#include "zarn_base/text_range.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {

/// Where in a documentation-comment tag line the cursor stands.
enum class DocCompletionKind : std::uint8_t {
  Tag = 0,   ///< the word after `@` is being typed
  Type = 1,  ///< the type of a `@type`, `@return`, `@param` or `@field` tag
  None = 2,  ///< not in a tag line
};

struct DocCompletionContext {
  DocCompletionKind kind = DocCompletionKind::None;
  /// The text a documentation item replaces.
  zarn_base::TextRange range;

  friend bool operator==(const DocCompletionContext&, const DocCompletionContext&) = default;
};

struct CompletionContext {
  /// Identifier characters (ASCII letters, digits, `_`) typed before the
  /// cursor; possibly empty.
  std::string prefix;
  /// The segments before `::prefix` in reading order; none without `::` or
  /// when a segment is empty (`::x`).
  std::optional<std::vector<std::string>> module_path;
  /// The dotted identifier chain before `.prefix`; none without `.` or when
  /// no identifier stands right before it (`f().x`, `a?.x`).
  std::optional<std::string> receiver;
  /// From the receiver's start to the cursor; meaningful only with a
  /// receiver.
  zarn_base::TextRange receiver_range;
  DocCompletionContext doc;
  /// The prefix; ends at the cursor.
  zarn_base::TextRange prefix_range;
  /// The cursor after the adjustments (clamped to the text, moved back to a
  /// character start, moved past a `.` it stands right before). Every
  /// candidate query runs at this offset.
  std::uint32_t offset = 0;
  /// A `.` stands right before the prefix.
  bool is_member_access = false;
  /// A single `:` right after an identifier character stands before the
  /// prefix (`key:x`).
  bool after_single_colon = false;
  /// The character at the cursor is `(`.
  bool followed_by_paren = false;

  friend bool operator==(const CompletionContext&, const CompletionContext&) = default;
};

/// The start of the identifier chain (`a.b.c`) that ends at the `.` at
/// `dot`; none when no identifier character stands right before it.
std::optional<std::uint32_t> member_chain_receiver_start(std::string_view text, std::uint32_t dot);

/// The completion context at `offset` of `text` (the file's whole text). A
/// cursor right before a `.` is taken as standing right after it, so the
/// member list opens on the dot being typed over.
CompletionContext completion_context(std::string_view text, std::uint32_t offset);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const CompletionContext& context);

}  // namespace zarn_ide::completion
