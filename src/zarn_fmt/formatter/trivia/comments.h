// Separators built from the comments and blank lines of one gap between two
// syntax elements: where comments go (on the previous element's line or on
// lines of their own), how many line breaks surround them, which blank
// lines of the source survive, and what an empty gap becomes. Also the
// small token lookups the rules share.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/syntax/node_ref.h"
#include "zarn_fmt/formatter/trivia/comment_span.h"
#include "zarn_syntax/trivia.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt {

using zarn_syntax::AttachedComment;
using zarn_syntax::GapTrivia;
using zarn_syntax::TriviaBoundary;

/// The request of the inline-or-gap separators.
struct GapSeparatorOptions {
  /// What the gap becomes when it holds no comment and no blank line.
  std::string_view inline_text;
  /// The least number of line breaks when the gap breaks.
  std::size_t min_newlines = 1;
  /// A comment on the gap's first line may stay there (trivia store), and
  /// line breaks may be emitted without comments (`gap_separator_doc`).
  bool line_breaks = false;
  /// Own-line comments belong to the element after the gap.
  bool attach_to_next = false;
  /// The separator ends with the line break that puts the next element on
  /// a new line.
  bool newline_after = false;
};

/// A comment's text: line comments, doc line comments and shebangs trimmed
/// of white space at both ends; block comments exactly as written. A view
/// of `source`.
std::string_view render_comment_text(const AttachedComment& comment, std::string_view source);

/// `zarn_base::trim_white_space(text)`, answered from the last bytes when
/// they are ASCII (a comment's text nearly always ends so) without
/// decoding the text from its start.
std::string_view trim_comment_white_space(std::string_view text);

/// The first comment, then for each further one `blank_lines_before` + 1
/// hard lines and its text. `comments` must not be empty.
Doc render_line_comments_doc(std::string_view source, std::span<const AttachedComment> comments);

/// The general separator of a gap.
Doc gap_separator_doc(std::string_view source, const GapTrivia& gap, std::size_t min_newlines, bool line_breaks,
                      bool newline_after);

/// The separator of a gap normally printed without line breaks; `Nil` when
/// the gap holds no comment.
Doc tight_comment_gap_from_gap(std::string_view source, const GapTrivia& gap, bool space_if_inline);

/// One space when the gap holds no comment, else the tight separator with
/// a space after an inline comment.
Doc space_or_tight_gap_from_gap(std::string_view source, const GapTrivia& gap);

/// Between a construct's head and its body block: one space, or, with a
/// comment or a blank line, the comments and line breaks that put the body
/// on a line of its own.
Doc head_body_separator_from_gap(std::string_view source, const GapTrivia& gap);
/// Over the store's gap [start, end), same-line comments allowed and
/// own-line comments attached to the next element.
Doc head_body_separator_doc(const Formatter& f, TextSize start, TextSize end);
/// Over the node's slot for the boundary, else the store's gap between the
/// boundary's elements (same-line allowed, attached to the next).
Doc head_body_separator_for_boundary(const Formatter& f, const SyntaxNode& node, const TriviaBoundary& boundary);

/// `inline_text` when the store's gap [start, end) holds no comment and no
/// blank line, else `gap_separator_doc` with the request's values.
Doc inline_or_gap_separator_doc(const Formatter& f, TextSize start, TextSize end, const GapSeparatorOptions& options);
/// The same over the node's slot for the boundary (else the store's gap
/// between its elements, asked with the request's flags).
Doc inline_or_boundary_separator_doc(const Formatter& f, const SyntaxNode& node, const TriviaBoundary& boundary,
                                     const GapSeparatorOptions& options);

/// Appends the comments after the last element of a sequence.
void append_sequence_trailing_doc(std::string_view source, DocList& parts, const GapTrivia& trailing,
                                  bool has_elements);
/// The part `append_sequence_trailing_doc` appends after a sequence with
/// elements (`Nil` when the gap holds no comment).
Doc sequence_trailing_doc(std::string_view source, const GapTrivia& trailing);

/// The body of an empty block or list from its single gap.
Doc format_empty_sequence_body_doc(std::string_view source, const GapTrivia& gap);

/// The store's gap [start, end) (`TriviaStore::comment_gap` over the
/// text `source` of its parse). A gap without a comment (most of them) is
/// only its line breaks, counted in the text rather than looked up.
GapTrivia comment_gap(const zarn_syntax::TriviaStore& trivia, std::string_view source, TextSize start, TextSize end,
                      zarn_syntax::GapOptions options);

/// `gap_separator_doc(source, comment_gap(trivia, source, start, end,
/// options), min_newlines, line_breaks, newline_after)`; a gap without a
/// comment gives its line breaks straight from the text, with no gap made.
Doc gap_separator_between(const zarn_syntax::TriviaStore& trivia, std::string_view source, TextSize start,
                          TextSize end, zarn_syntax::GapOptions options, std::size_t min_newlines, bool line_breaks,
                          bool newline_after);

/// `sequence_trailing_doc(source, comment_gap(trivia, source, start, end,
/// options))`; `Nil` for a gap without a comment, with no gap made.
Doc sequence_trailing_between(const zarn_syntax::TriviaStore& trivia, std::string_view source, TextSize start,
                              TextSize end, zarn_syntax::GapOptions options);

/// The gap `TriviaStore::trivia_for_boundary`, else
/// `TriviaStore::comment_gap_for_boundary`, gives for the boundary with
/// same-line comments allowed and comments attached to the next element.
/// When both sides are children of `node` that are not empty, that is the
/// gap between them, asked without finding the slot.
GapTrivia boundary_gap(const Formatter& f, const SyntaxNode& node, const TriviaBoundary& boundary);

/// `boundary_gap` for two children of the place `node`, `left` before
/// `right`: the gap between them when neither is empty, read without a
/// cursor.
GapTrivia boundary_gap(const Formatter& f, const NodeRef& node, const ChildAt& left, const ChildAt& right);
/// `head_body_separator_for_boundary` and `inline_or_boundary_separator_doc`
/// for two children of the place `node`.
Doc head_body_separator_for_children(const Formatter& f, const NodeRef& node, const ChildAt& left,
                                     const ChildAt& right);
Doc inline_or_children_separator_doc(const Formatter& f, const NodeRef& node, const ChildAt& left,
                                     const ChildAt& right, const GapSeparatorOptions& options);

/// The node's slot trivia for the boundary; none when it names no slot.
std::optional<GapTrivia> boundary_trivia(const zarn_syntax::TriviaStore& trivia, const SyntaxNode& node,
                                         const TriviaBoundary& boundary);

/// Some comment (or shebang) starts inside [start, end): the quick answer
/// for nodes without any (inline: asked of most statements).
inline bool range_has_comment(const zarn_syntax::TriviaStore& trivia, TextRange range) {
  return !no_comment_starts_in(trivia, range.start, range.end);
}

/// The first direct child token of `node` that is significant and of
/// `kind` (child nodes are not entered).
std::optional<SyntaxToken> token(const SyntaxNode& node, TokenKind kind);
/// The range of `token(node, kind)`, read from the node's children without
/// making a cursor.
std::optional<TextRange> token_range(const SyntaxNode& node, TokenKind kind);
/// The text of `token(node, kind)`, read from the green children with no
/// cursor made; none when there is no such token.
std::optional<std::string_view> token_text(const SyntaxNode& node, TokenKind kind);
/// `token_range(node, first)` and `token_range(node, second)` (an opening
/// and a closing bracket), found in one walk over the children.
struct TokenRangePair {
  std::optional<TextRange> first;
  std::optional<TextRange> second;
};
TokenRangePair token_ranges(const SyntaxNode& node, TokenKind first, TokenKind second);
/// The same for the green node `green` starting at `start`.
TokenRangePair token_ranges(const zarn_tree::GreenNode& green, TextSize start, TokenKind first, TokenKind second);
/// All such tokens, in order.
PoolList<SyntaxToken> tokens(const SyntaxNode& node, TokenKind kind);

/// The comment runs to the end of its line (line and doc line comments,
/// the shebang): whatever follows it must start a new line.
bool comment_ends_line(zarn_syntax::CommentKind kind);

/// The ranges of one sequence's elements, gathered for the trivia store's
/// slot query: the thread's list is lent while this lives (a nested one
/// gets a list of its own) and given back emptied. A list grown past
/// `kept_ranges` is let go rather than kept for the thread's life.
class SlotRanges {
 public:
  static constexpr std::size_t kept_ranges = std::size_t{1} << 14;
  SlotRanges();
  ~SlotRanges();
  SlotRanges(const SlotRanges&) = delete;
  SlotRanges& operator=(const SlotRanges&) = delete;
  std::vector<TextRange>& list() { return list_; }

 private:
  std::vector<TextRange> list_;
};

}  // namespace zarn_fmt
