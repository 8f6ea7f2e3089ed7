#include "zarn_fmt/formatter/trivia/comments.h"

#include "zarn_base/strings.h"
#include "zarn_syntax/ast/support.h"
#include "zarn_syntax/syntax/ext.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace zarn_fmt {

using zarn_syntax::CommentKind;
using zarn_syntax::GapOptions;

namespace {

void push_hard_lines(DocList& parts, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) parts.push_back(Doc::hard_line());
}

/// The gap's own-line comments: its leading list when not empty, else its
/// trailing list.
std::span<const AttachedComment> own_line_comments(const GapTrivia& gap) {
  if (!gap.leading_comments.empty()) return gap.leading_comments;
  return gap.trailing_comments;
}

/// For each same-line comment: one space, then its text.
void push_same_line_comments(std::string_view source, DocList& parts, const GapTrivia& gap) {
  for (const AttachedComment& c : gap.same_line_comments) {
    parts.push_back(Doc::literal(" "));
    parts.push_back(Doc::text(render_comment_text(c, source)));
  }
}

/// The parts as one document: nothing, the single part, or a concatenation.
Doc joined(DocList parts) {
  if (parts.empty()) return Doc::nil();
  if (parts.size() == 1) return std::move(parts.front());
  return Doc::concat(std::move(parts));
}

}  // namespace

bool comment_ends_line(CommentKind kind) {
  return kind == CommentKind::Line || kind == CommentKind::DocLine || kind == CommentKind::Shebang;
}

std::string_view trim_comment_white_space(std::string_view text) {
  // White space of more than one byte is made of bytes of 0x80 and up
  // only, and every other character is stepped over one byte at a time:
  // an ASCII byte at the end is a character of its own. So trailing ASCII
  // white space is dropped from the back, and an ASCII character that is
  // not white space before it ends the trimmed text.
  std::size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c >= 0x80) return zarn_base::trim_white_space(text);
    if (zarn_base::white_space_len(text, end - 1) == 0) break;
    --end;
  }
  if (end == 0) return text.substr(text.size());
  std::size_t start = 0;
  while (std::size_t n = zarn_base::white_space_len(text, start)) start += n;
  return text.substr(start, end - start);
}

std::string_view render_comment_text(const AttachedComment& comment, std::string_view source) {
  std::string_view text = comment.text(source);
  switch (comment.kind) {
    case CommentKind::Line:
    case CommentKind::DocLine:
    case CommentKind::Shebang:
      return trim_comment_white_space(text);
    case CommentKind::Block:
    case CommentKind::DocBlock:
      return text;
  }
  return text;
}

Doc render_line_comments_doc(std::string_view source, std::span<const AttachedComment> comments) {
  DocList parts;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    if (i > 0) push_hard_lines(parts, comments[i].blank_lines_before + 1);
    parts.push_back(Doc::text(render_comment_text(comments[i], source)));
  }
  return Doc::concat(std::move(parts));
}

Doc gap_separator_doc(std::string_view source, const GapTrivia& gap, std::size_t min_newlines, bool line_breaks,
                      bool newline_after) {
  if (!gap.has_comments()) {
    // Most gaps (one between every two statements): at most one line
    // break, which needs no part list.
    std::size_t breaks =
        !line_breaks ? 0 : newline_after ? std::max(gap.blank_lines_after + 1, min_newlines) : gap.blank_lines_after;
    if (breaks == 0) return Doc::nil();
    if (breaks == 1) return Doc::hard_line();
  }
  DocList parts;
  push_same_line_comments(source, parts, gap);
  auto own = own_line_comments(gap);
  if (!own.empty()) {
    std::size_t before = own.front().blank_lines_before;
    push_hard_lines(parts, line_breaks ? std::max(before + 1, min_newlines) : before);
    parts.push_back(render_line_comments_doc(source, own));
    push_hard_lines(parts, gap.blank_lines_after + (newline_after ? 1 : 0));
  } else if (line_breaks) {
    push_hard_lines(parts, newline_after ? std::max(gap.blank_lines_after + 1, min_newlines) : gap.blank_lines_after);
  }
  return joined(std::move(parts));
}

Doc tight_comment_gap_from_gap(std::string_view source, const GapTrivia& gap, bool space_if_inline) {
  if (!gap.has_comments()) return Doc::nil();
  DocList parts;
  push_same_line_comments(source, parts, gap);
  auto own = own_line_comments(gap);
  if (!own.empty()) {
    push_hard_lines(parts, own.front().blank_lines_before + 1);
    parts.push_back(render_line_comments_doc(source, own));
    push_hard_lines(parts, gap.blank_lines_after + 1);
  } else if (std::any_of(gap.same_line_comments.begin(), gap.same_line_comments.end(),
                         [](const AttachedComment& c) { return comment_ends_line(c.kind); }) ||
             gap.blank_lines_after != 0) {
    push_hard_lines(parts, gap.blank_lines_after + 1);
  } else if (space_if_inline) {
    parts.push_back(Doc::literal(" "));
  }
  return joined(std::move(parts));
}

Doc space_or_tight_gap_from_gap(std::string_view source, const GapTrivia& gap) {
  if (!gap.has_comments()) return Doc::literal(" ");
  return tight_comment_gap_from_gap(source, gap, true);
}

Doc head_body_separator_from_gap(std::string_view source, const GapTrivia& gap) {
  if (!gap.has_comments() && gap.blank_lines_after == 0) return Doc::literal(" ");
  DocList parts;
  push_same_line_comments(source, parts, gap);
  auto own = own_line_comments(gap);
  if (!own.empty()) {
    push_hard_lines(parts, own.front().blank_lines_before + 1);
    parts.push_back(render_line_comments_doc(source, own));
  }
  push_hard_lines(parts, gap.blank_lines_after + 1);
  return joined(std::move(parts));
}

namespace comment_span_detail {

bool no_comment_starts_in_slow(const zarn_syntax::TriviaStore& trivia, TextSize start, TextSize end) {
  auto comments = trivia.comments();
  const std::size_t first = trivia.first_comment_from(start);
  const TextSize next = first < comments.size() ? comments[first].range.start : std::numeric_limits<TextSize>::max();
  if (span.trivia == &trivia) {
    // No comment starts after the one before `first` and before `next`.
    span.start = first > 0 ? comments[first - 1].range.start + 1 : 0;
    span.end = next;
  }
  return end <= next;
}

}  // namespace comment_span_detail

namespace {

/// The line feeds of `source` from `start` to `end` (within it).
std::size_t line_feeds_within(std::string_view source, TextSize start, TextSize end) {
  std::size_t feeds = 0;
  const char* at = source.data() + start;
  const char* const stop = source.data() + end;
  while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(stop - at))) {
    ++feeds;
    at = static_cast<const char*>(found) + 1;
  }
  return feeds;
}

}  // namespace

GapTrivia comment_gap(const zarn_syntax::TriviaStore& trivia, std::string_view source, TextSize start, TextSize end,
                      GapOptions options) {
  if (start >= end || end > source.size()) return trivia.comment_gap(start, end, options);
  // The first comment starting in the gap decides: the store takes the
  // comments that lie wholly inside it, and when that one does not, none
  // after it can.
  if (has_comment_within(trivia, TextRange{start, end})) {
    return trivia.comment_gap(start, end, options);
  }
  // Lines end at line feeds only: the gap's lines are its line feeds.
  const std::size_t feeds = line_feeds_within(source, start, end);
  GapTrivia gap;
  gap.blank_lines_after = feeds > 1 ? feeds - 1 : 0;
  return gap;
}

Doc gap_separator_between(const zarn_syntax::TriviaStore& trivia, std::string_view source, TextSize start,
                          TextSize end, GapOptions options, std::size_t min_newlines, bool line_breaks,
                          bool newline_after) {
  if (start >= end || end > source.size() || has_comment_within(trivia, TextRange{start, end})) {
    return gap_separator_doc(source, comment_gap(trivia, source, start, end, options), min_newlines, line_breaks,
                             newline_after);
  }
  // No comment: only the line breaks, and none at all without them.
  if (!line_breaks) return Doc::nil();
  const std::size_t feeds = line_feeds_within(source, start, end);
  const std::size_t blank = feeds > 1 ? feeds - 1 : 0;
  const std::size_t breaks = newline_after ? std::max(blank + 1, min_newlines) : blank;
  if (breaks == 0) return Doc::nil();
  if (breaks == 1) return Doc::hard_line();
  DocList parts;
  push_hard_lines(parts, breaks);
  return Doc::concat(std::move(parts));
}

Doc sequence_trailing_between(const zarn_syntax::TriviaStore& trivia, std::string_view source, TextSize start,
                              TextSize end, GapOptions options) {
  if (start < end && end <= source.size() && !has_comment_within(trivia, TextRange{start, end})) return Doc::nil();
  return sequence_trailing_doc(source, comment_gap(trivia, source, start, end, options));
}

namespace {

/// Whether `side` is a child of `node` that is not empty.
bool nonempty_child_of(const SyntaxNode& node, const SyntaxElement& side) {
  if (const zarn_tree::RawSyntaxToken* t = side.raw().token_ptr()) {
    return !t->text_range().is_empty() && t->parent() == node.raw();
  }
  const zarn_tree::RawSyntaxNode* n = side.raw().node_ptr();
  if (n == nullptr || n->text_range().is_empty()) return false;
  std::optional<zarn_tree::RawSyntaxNode> parent = n->parent();
  return parent && *parent == node.raw();
}

}  // namespace

GapTrivia boundary_gap(const Formatter& f, const SyntaxNode& node, const TriviaBoundary& boundary) {
  // Two children that are not empty own themselves: the slot between them,
  // when they name one, is their gap, and when they name none the gap
  // asked instead is the same one.
  if (nonempty_child_of(node, boundary.left) && nonempty_child_of(node, boundary.right)) {
    return comment_gap(f.trivia(), f.source, boundary.left.text_range().end, boundary.right.text_range().start,
                       GapOptions{true, true});
  }
  if (auto gap = f.trivia().trivia_for_boundary(node, boundary)) return std::move(*gap);
  return f.trivia().comment_gap_for_boundary(boundary, GapOptions{true, true});
}

Doc head_body_separator_doc(const Formatter& f, TextSize start, TextSize end) {
  return head_body_separator_from_gap(f.source, comment_gap(f.trivia(), f.source, start, end, GapOptions{true, true}));
}

Doc head_body_separator_for_boundary(const Formatter& f, const SyntaxNode& node, const TriviaBoundary& boundary) {
  return head_body_separator_from_gap(f.source, boundary_gap(f, node, boundary));
}

namespace {

Doc inline_or_gap(std::string_view source, const GapTrivia& gap, const GapSeparatorOptions& o) {
  if (gap.has_comments() || gap.blank_lines_after != 0) {
    return gap_separator_doc(source, gap, o.min_newlines, o.line_breaks, o.newline_after);
  }
  return Doc::text(o.inline_text);
}

}  // namespace

Doc inline_or_gap_separator_doc(const Formatter& f, TextSize start, TextSize end, const GapSeparatorOptions& options) {
  const GapTrivia gap =
      comment_gap(f.trivia(), f.source, start, end, GapOptions{options.line_breaks, options.attach_to_next});
  return inline_or_gap(f.source, gap, options);
}

Doc inline_or_boundary_separator_doc(const Formatter& f, const SyntaxNode& node, const TriviaBoundary& boundary,
                                     const GapSeparatorOptions& options) {
  // The slot's gap has the options `boundary_gap` asks with.
  if (options.line_breaks && options.attach_to_next) {
    return inline_or_gap(f.source, boundary_gap(f, node, boundary), options);
  }
  if (auto gap = f.trivia().trivia_for_boundary(node, boundary)) return inline_or_gap(f.source, *gap, options);
  return inline_or_gap(
      f.source, f.trivia().comment_gap_for_boundary(boundary, GapOptions{options.line_breaks, options.attach_to_next}),
      options);
}

GapTrivia boundary_gap(const Formatter& f, const NodeRef& node, const ChildAt& left, const ChildAt& right) {
  if (left.element->text_len() != 0 && right.element->text_len() != 0) {
    return comment_gap(f.trivia(), f.source, left.end(), right.start, GapOptions{true, true});
  }
  return boundary_gap(f, node.red(), TriviaBoundary{element_at(node, left.index), element_at(node, right.index)});
}

Doc head_body_separator_for_children(const Formatter& f, const NodeRef& node, const ChildAt& left,
                                     const ChildAt& right) {
  return head_body_separator_from_gap(f.source, boundary_gap(f, node, left, right));
}

Doc inline_or_children_separator_doc(const Formatter& f, const NodeRef& node, const ChildAt& left,
                                     const ChildAt& right, const GapSeparatorOptions& options) {
  if (options.line_breaks && options.attach_to_next) {
    return inline_or_gap(f.source, boundary_gap(f, node, left, right), options);
  }
  return inline_or_boundary_separator_doc(
      f, node.red(), TriviaBoundary{element_at(node, left.index), element_at(node, right.index)}, options);
}

void append_sequence_trailing_doc(std::string_view source, DocList& parts, const GapTrivia& trailing,
                                  bool has_elements) {
  if (has_elements) {
    if (trailing.has_comments()) parts.push_back(sequence_trailing_doc(source, trailing));
    return;
  }
  auto own = own_line_comments(trailing);
  if (!own.empty()) parts.push_back(render_line_comments_doc(source, own));
}

Doc sequence_trailing_doc(std::string_view source, const GapTrivia& trailing) {
  if (!trailing.has_comments()) return Doc::nil();
  return gap_separator_doc(source, trailing, 1, true, false);
}

Doc format_empty_sequence_body_doc(std::string_view source, const GapTrivia& gap) {
  auto own = own_line_comments(gap);
  if (own.empty()) return gap_separator_doc(source, gap, 1, false, false);
  DocList parts;
  parts.push_back(render_line_comments_doc(source, own));
  push_hard_lines(parts, gap.blank_lines_after);
  return Doc::concat(std::move(parts));
}

std::optional<GapTrivia> boundary_trivia(const zarn_syntax::TriviaStore& trivia, const SyntaxNode& node,
                                         const TriviaBoundary& boundary) {
  return trivia.trivia_for_boundary(node, boundary);
}

std::optional<SyntaxToken> token(const SyntaxNode& node, TokenKind kind) {
  return zarn_syntax::ast::token_by_kind(node, kind);
}

std::optional<TextRange> token_range(const SyntaxNode& node, TokenKind kind) {
  const std::size_t i = zarn_syntax::ast::detail::next_token_index(node, 0, zarn_syntax::TokenSet{kind});
  const zarn_tree::GreenNode& green = node.green();
  if (i >= green.child_count()) return std::nullopt;
  const TextSize start = node.text_range().start + green.child_offset(i);
  return TextRange{start, start + green.children()[i].text_len()};
}

std::optional<std::string_view> token_text(const SyntaxNode& node, TokenKind kind) {
  const std::size_t i = zarn_syntax::ast::detail::next_token_index(node, 0, zarn_syntax::TokenSet{kind});
  const zarn_tree::GreenNode& green = node.green();
  if (i >= green.child_count()) return std::nullopt;
  return green.children()[i].as_token()->text();
}

TokenRangePair token_ranges(const SyntaxNode& node, TokenKind first, TokenKind second) {
  return token_ranges(node.green(), node.text_range().start, first, second);
}

TokenRangePair token_ranges(const zarn_tree::GreenNode& green, TextSize start, TokenKind first, TokenKind second) {
  // The raw kind a significant child token of `kind` has; a trivia kind,
  // which no significant token has, is looked for as a value no raw kind
  // equals. (Every token kind fits a token set, as the plain lookup asks.)
  static_assert(zarn_syntax::token_kind_count <= 128);
  constexpr std::uint32_t never = 0x10000;
  auto wanted = [](TokenKind kind) -> std::uint32_t {
    return zarn_syntax::is_trivia(kind) ? never : static_cast<std::uint32_t>(kind);
  };
  const std::uint32_t want_first = wanted(first);
  const std::uint32_t want_second = wanted(second);
  const TextSize len = green.text_len();
  TokenRangePair out;
  // The offsets are summed on the way, saturated at the node's length as
  // `GreenNode::child_offset` gives them.
  std::uint64_t offset = 0;
  for (const zarn_tree::GreenElement& c : green.children()) {
    const TextSize width = c.text_len();
    if (!c.is_node()) {
      const std::uint32_t kind = c.kind();
      const bool is_first = kind == want_first && !out.first;
      const bool is_second = kind == want_second && !out.second;
      if (is_first || is_second) {
        const TextSize at = start + (offset < len ? static_cast<TextSize>(offset) : len);
        const TextRange r{at, at + width};
        if (is_first) out.first = r;
        if (is_second) out.second = r;
        if (out.first && out.second) break;
      }
    }
    offset += width;
  }
  return out;
}

PoolList<SyntaxToken> tokens(const SyntaxNode& node, TokenKind kind) {
  // Reads the green children: the child nodes passed over make no cursors.
  PoolList<SyntaxToken> out;
  for (SyntaxToken t : zarn_syntax::ast::TokenChildren(node, zarn_syntax::TokenSet{kind})) out.push_back(std::move(t));
  return out;
}

namespace {
thread_local std::vector<TextRange> spare_slot_ranges;
}  // namespace

SlotRanges::SlotRanges() : list_(std::move(spare_slot_ranges)) { list_.clear(); }

SlotRanges::~SlotRanges() {
  if (list_.capacity() > kept_ranges) return;
  list_.clear();
  spare_slot_ranges = std::move(list_);
}

}  // namespace zarn_fmt
