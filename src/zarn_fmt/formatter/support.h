// Small routines the formatting rules and the entry points share: the
// verbatim text of a node, rendering a part on its own, the smallest edit
// between two texts, and the merge of the two gaps around a comma.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_syntax/trivia.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt {

/// One element of a bracketed list prepared for layout: the element (a
/// child node, or a token such as a parameter name), its document and its
/// range.
struct DelimitedItemDoc {
  SyntaxElement element;
  Doc doc;
  TextRange range;
};
/// The items of one list. Lists are made and dropped in large numbers:
/// they take the document pool's blocks rather than the heap's.
using DelimitedItems = std::vector<DelimitedItemDoc, DocAllocator<DelimitedItemDoc>>;

/// The node's source text with Unicode white space trimmed at both ends.
std::string raw(std::string_view source, const SyntaxNode& node);

/// `doc` rendered on its own: a fresh state with base indentation 0,
/// level 0, column 0, nothing owed, break mode.
std::string render_alone(const Doc& doc, const FormatOptions& options);

/// Renders `doc` on its own with base indentation `depth` and tells
/// whether the output holds no line feed. Groups inside decide against
/// `max_line_length` from column 0, so the answer does not depend on where
/// the document will stand, and the depth never changes it.
bool doc_renders_single_line(const FormatOptions& options, const Doc& doc, std::size_t depth);

namespace support_detail {
/// `doc_renders_single_line` past the answers its root's measurement gives.
bool renders_single_line_walk(const FormatOptions& options, const Doc& doc);
}  // namespace support_detail

// Asked of most statements and list items: the usual answers are read off
// the root's measurement without a call. A text is one line without a line
// feed, and a group standing alone fits from column 0 when it holds no
// forced break or tab and is narrow enough (its measurement is that of its
// parts together).
inline bool doc_renders_single_line(const FormatOptions& options, const Doc& doc, std::size_t /*depth*/) {
  if (doc.root() == 0) return true;
  const DocElem& root = doc.view()[doc.root()];
  std::size_t width = 0;
  if (root.kind() == Doc::Kind::Text && cached_plain_width(root, width)) return true;
  if (root.kind() == Doc::Kind::Group && cached_plain_width(root, width) && width <= options.max_line_length) {
    return true;
  }
  return support_detail::renders_single_line_walk(options, doc);
}

/// The smallest edit that turns `old_text` into `new_text`: the byte range
/// [start, end) of the old text and the slice of the new text replacing it.
struct ChangedRegion {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view replacement;

  friend bool operator==(const ChangedRegion&, const ChangedRegion&) = default;
};
/// None when the texts are equal. The common prefix is taken first, then
/// the common suffix of what is left, both compared character by
/// character, so offsets never fall inside a character.
std::optional<ChangedRegion> minimal_changed_region(std::string_view old_text, std::string_view new_text);

/// One gap made of the gap before a separator token and the gap after it:
/// each comment list of the first followed by the same list of the second,
/// and the larger count of blank lines after.
zarn_syntax::GapTrivia merge_boundary_gaps(zarn_syntax::GapTrivia before, zarn_syntax::GapTrivia after);

}  // namespace zarn_fmt
