// The trivia store of a parsed file: every whitespace and comment token of
// the tree with its range, plus the line starts of the text. It tells a
// formatter which comments lie in the gap between two pieces of syntax,
// whether they sit on the line before the gap, and how many blank lines
// surround them.
#pragma once

#include "zarn_base/memory.h"
#include "zarn_base/text_range.h"
#include "zarn_syntax/lexer.h"
#include "zarn_syntax/syntax/kinds.h"
#include "zarn_syntax/syntax/language.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_syntax {

using zarn_base::TextRange;
using zarn_base::TextSize;

/// One trivia token of the tree (kinds 0 to 5).
struct TriviaToken {
  TextRange range;
  TokenKind kind = TokenKind::Whitespace;

  friend bool operator==(const TriviaToken&, const TriviaToken&) = default;
};

/// A list of trivia tokens as the store keeps it (a long one starts on a
/// huge page and takes whole ones).
using TriviaList = std::vector<TriviaToken, zarn_base::HugePageAllocator<TriviaToken>>;

/// `HugePageAllocator`, but an element made without a value is left as it
/// is: a list sized first and then written in full is written once.
template <class T>
struct UnclearedHugePageAllocator : zarn_base::HugePageAllocator<T> {
  using value_type = T;

  UnclearedHugePageAllocator() = default;
  template <class U>
  UnclearedHugePageAllocator(const UnclearedHugePageAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

/// The offsets where the lines of a text start: 0, then the offset after
/// every line feed, ascending. Offsets are u32, as every offset of a text.
using LineStarts = std::vector<TextSize, UnclearedHugePageAllocator<TextSize>>;

/// Appends to `starts` the offset after every line feed of `text` in
/// [from, to), ascending.
void append_line_starts(std::string_view text, std::size_t from, std::size_t to, LineStarts& starts);

/// The kind of a comment: its token kind's tag minus one.
enum class CommentKind : std::uint8_t { Line, DocLine, Block, DocBlock, Shebang };

/// One comment found in a gap.
struct AttachedComment {
  TextRange range;
  /// Empty lines between the previous comment of the gap (or the gap's
  /// first line) and this comment.
  std::size_t blank_lines_before = 0;
  CommentKind kind = CommentKind::Line;

  /// The comment's text cut from `source`; empty when the range does not
  /// lie within `source` on UTF-8 character boundaries.
  std::string_view text(std::string_view source) const;

  friend bool operator==(const AttachedComment&, const AttachedComment&) = default;
};

/// The comments of one gap, each list in text order.
struct GapTrivia {
  /// Comments that begin on the gap's first line (only when same-line
  /// comments are allowed).
  std::vector<AttachedComment> same_line_comments;
  /// Later comments that lead the next element.
  std::vector<AttachedComment> leading_comments;
  /// Later comments that trail the previous element or the container.
  std::vector<AttachedComment> trailing_comments;
  /// Empty lines between the last comment (or the gap's first line) and
  /// the line where the gap ends.
  std::size_t blank_lines_after = 0;

  bool has_comments() const {
    return !same_line_comments.empty() || !leading_comments.empty() || !trailing_comments.empty();
  }

  friend bool operator==(const GapTrivia&, const GapTrivia&) = default;
};

/// A gap of a node with significant elements e0..e(n-1): before e0
/// (`Leading`), between e(i) and e(i+1) (`Between` i), or after e(n-1)
/// (`Trailing`). The index only means something for `Between`.
class TriviaSlot {
 public:
  enum class Kind : std::uint8_t { Leading, Between, Trailing };

  static constexpr TriviaSlot leading() { return TriviaSlot(Kind::Leading, 0); }
  static constexpr TriviaSlot between(std::size_t index) { return TriviaSlot(Kind::Between, index); }
  static constexpr TriviaSlot trailing() { return TriviaSlot(Kind::Trailing, 0); }

  constexpr Kind kind() const { return kind_; }
  constexpr std::size_t index() const { return index_; }

  friend constexpr bool operator==(const TriviaSlot&, const TriviaSlot&) = default;

 private:
  constexpr TriviaSlot(Kind kind, std::size_t index) : kind_(kind), index_(index) {}
  Kind kind_;
  std::size_t index_;  // always 0 unless Between, so the default == holds
};

/// The slot trivia of one node or sequence of elements.
struct OwnedTrivia {
  GapTrivia leading;
  /// Entry i belongs to `TriviaSlot::between(i)`.
  std::vector<GapTrivia> between;
  GapTrivia trailing;

  /// True when a slot not in `slots` holds at least one comment. Blank
  /// lines never count.
  bool has_unowned_comments_outside_slots(std::span<const TriviaSlot> slots) const;

  friend bool operator==(const OwnedTrivia&, const OwnedTrivia&) = default;
};

/// Two elements a caller prints next to each other. Its range runs from
/// the end of `left` to the start of `right`.
struct TriviaBoundary {
  SyntaxElement left;
  SyntaxElement right;
};

/// How `TriviaStore::comment_gap` sorts the comments it finds.
struct GapOptions {
  /// Comments that begin on the gap's first line become same-line comments.
  bool allow_same_line = false;
  /// The other comments lead the next element (else they trail).
  bool attach_to_next = false;
};

/// The number of line feeds in `text`.
std::size_t count_line_feeds(std::string_view text);

/// The trivia of one tree. Built once, immutable afterwards; holds no
/// handle on the tree, so queries that need the tree take the node.
class TriviaStore {
 public:
  /// An empty store (no trivia; one line).
  TriviaStore() : line_starts_{0} {}
  /// Collects the trivia tokens under `root` and the line starts of `text`.
  TriviaStore(std::string_view text, const SyntaxNode& root);
  /// The same store built from the lexer's tokens of `text`, without a walk
  /// over the tree. Only for tokens whose tree is lossless (every trivia
  /// token lies in the tree, in order, with the same range and kind), as
  /// `parse_text` guarantees; then the store equals the one from the root.
  static TriviaStore from_tokens(std::string_view text, TokenSpan tokens);
  /// The store of `text` from its trivia tokens in text order and the
  /// comments among them (every one that is not whitespace), as the parser
  /// collects them while it places them in the tree.
  static TriviaStore from_collected(std::string_view text, std::vector<TriviaToken> trivia,
                                    std::vector<TriviaToken> comments);
  /// The same, given the number of line feeds in `text`
  /// (`count_line_feeds(text)`), counted while the text was read before.
  static TriviaStore from_collected(std::string_view text, TriviaList trivia, TriviaList comments,
                                    std::size_t line_feeds);
  /// The same, given the line starts of `text`, collected while the text
  /// was read before (0, then `append_line_starts` over the whole text).
  static TriviaStore from_collected(std::string_view text, TriviaList trivia, TriviaList comments,
                                    LineStarts line_starts);

  /// Every whitespace, comment and shebang token, in text order.
  std::span<const TriviaToken> trivia() const { return trivia_; }
  /// The comments and the shebang only, in text order.
  std::span<const TriviaToken> comments() const { return comments_; }
  /// The index in `comments()` of the first comment starting at or after
  /// `offset` (the size of `comments()` when there is none). Constant time.
  std::size_t first_comment_from(TextSize offset) const;
  /// 0, then the offset after every line feed, ascending.
  std::span<const TextSize> line_starts() const { return line_starts_; }
  /// The 0-based line of `offset` (only a line feed ends a line).
  std::size_t line_of(TextSize offset) const;

  /// Some comment lies wholly inside [start, end). Asked of most nodes by
  /// the formatter, so it is inline: comments are disjoint, so the first one
  /// starting inside ends first.
  bool has_comment_within(TextSize start, TextSize end) const {
    const std::size_t i = first_comment_from(start);
    return i < comments_.size() && comments_[i].range.end <= end;
  }

  /// The comments lying wholly inside [start, end), sorted by `options`.
  /// Empty when start is not below end.
  GapTrivia comment_gap(TextSize start, TextSize end, GapOptions options) const;

  /// Slot trivia for a container [start, end) whose elements the caller
  /// chooses; the ranges are in order. With no range every comment lands
  /// in `leading.trailing_comments`.
  OwnedTrivia owned_trivia_for_ranges(TextSize start, TextSize end, std::span<const TextRange> ranges) const;
  OwnedTrivia owned_trivia_for_sequence(TextSize start, TextSize end,
                                        std::span<const SyntaxElement> elements) const;
  /// The trivia of every slot of `node`; a missing slot gives an empty gap.
  OwnedTrivia owned_trivia(const SyntaxNode& node) const;
  /// The trivia of one slot of `node`; none when the node has no such slot.
  std::optional<GapTrivia> trivia_for_slot(const SyntaxNode& node, TriviaSlot slot) const;

  /// The `Between` slot of `node` whose two elements own the boundary's
  /// sides (the first such); none when there is none.
  std::optional<TriviaSlot> slot_for_boundary(const SyntaxNode& node, const TriviaBoundary& boundary) const;
  std::optional<GapTrivia> trivia_for_boundary(const SyntaxNode& node, const TriviaBoundary& boundary) const;
  /// (end of left, start of right), not reordered when they cross.
  static std::pair<TextSize, TextSize> boundary_range(const TriviaBoundary& boundary);
  GapTrivia comment_gap_for_boundary(const TriviaBoundary& boundary, GapOptions options) const;
  /// Some comment lies wholly inside the boundary's range.
  bool boundary_has_comments(const TriviaBoundary& boundary) const;
  /// The boundary's range spans more than one line break.
  bool boundary_has_blank_line(const TriviaBoundary& boundary) const;
  /// Nothing but whitespace lies wholly inside the boundary's range.
  bool boundary_is_whitespace_only(const TriviaBoundary& boundary) const;

  /// Some slot of `node` holds a comment.
  bool node_has_unowned_comments(const SyntaxNode& node) const;
  /// Some comment of `node` lies outside the slots the boundaries name;
  /// true as soon as one boundary names no slot.
  bool node_has_unowned_comments_outside_boundaries(const SyntaxNode& node,
                                                    std::span<const TriviaBoundary> boundaries) const;

  friend bool operator==(const TriviaStore&, const TriviaStore&) = default;

 private:
  void collect_line_starts(std::string_view text, std::size_t line_feeds);
  void index_comments(std::size_t text_size);
  /// `line_of(offset)` for an offset on `line` or after it.
  std::size_t line_of_from(std::size_t line, TextSize offset) const;
  /// Calls `f(slot, start, end)` for each slot of `node` in order, without
  /// allocating; stops when `f` returns false.
  template <class F>
  void for_each_slot_gap(const SyntaxNode& node, F&& f) const;

  TriviaList trivia_;
  TriviaList comments_;
  LineStarts line_starts_;
  // Entry b: the first comment starting at or after offset b * 64.
  std::vector<std::uint32_t, zarn_base::HugePageAllocator<std::uint32_t>> comment_index_;
};

/// The range of a node or token.
TextRange element_range(const SyntaxElement& element);
/// `element` is a node whose range contains `node`'s range (the node
/// itself included); false for a token element.
bool owner_element_matches_node(const SyntaxElement& element, const SyntaxNode& node);
/// For a token element, true only for the very same token (same place in
/// the same tree); for a node element, when its range contains the token's.
bool owner_element_matches_token(const SyntaxElement& element, const SyntaxToken& token);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const TriviaToken& token);
std::ostream& operator<<(std::ostream& os, CommentKind kind);
std::ostream& operator<<(std::ostream& os, const AttachedComment& comment);
std::ostream& operator<<(std::ostream& os, const GapTrivia& gap);
std::ostream& operator<<(std::ostream& os, const TriviaSlot& slot);
std::ostream& operator<<(std::ostream& os, const OwnedTrivia& owned);

}  // namespace zarn_syntax
