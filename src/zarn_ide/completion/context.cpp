/*
 * Reads a completion context out of raw text by scanning backwards from the cursor, with no parser
 * or model behind it. The cursor is settled first, then the identifier prefix that ends there is
 * cut off, and the one or two bytes before it decide between a dotted receiver and a `::` path.
 * The documentation tag is worked out separately from the cursor's line, so it can be set beside a
 * prefix. A cursor right before a `.` takes an early exit that skips the path and tag checks.
 * Nothing is kept between calls, and ranges are byte offsets into the given text.
 */
#include "zarn_ide/completion/context.h"

#include "zarn_base/strings.h"

#include <algorithm>
#include <cstddef>

namespace zarn_ide::completion {

namespace {

using zarn_base::TextRange;

// ASCII only, so a byte of a multi-byte character ends an identifier run. Digits count in first
// place too, so `12` is a prefix like any other.
bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// The start of the run of identifier characters that ends at `end`.
std::size_t ident_start_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && is_ident_char(text[start - 1])) --start;
  return start;
}

std::string_view trim_leading_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = zarn_base::white_space_len(text, pos);
    if (len == 0) break;
    pos += len;
  }
  return text.substr(pos);
}

// Tries the last one, two and three bytes; a length counts only if one white space character fills
// it exactly. Empty text gives false.
bool ends_with_white_space(std::string_view text) {
  // White space characters are at most three bytes long.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    if (zarn_base::white_space_len(text, text.size() - len) == len) return true;
  }
  return false;
}

bool contains_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (zarn_base::white_space_len(text, pos) != 0) return true;
  }
  return false;
}

// The words are views into `text`, so they live no longer than it does. Runs of white space give
// no empty words: " a  b" yields `a` and `b`.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < text.size()) {
    const std::size_t len = zarn_base::white_space_len(text, pos);
    if (len == 0) {
      ++pos;
      continue;
    }
    if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
    pos += len;
    word_start = pos;
  }
  // The last word has no white space after it, so the loop has not pushed it.
  if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
  return words;
}

/// The range that ends at `cursor` and is `len` bytes long (not before 0).
TextRange range_ending_at(std::uint32_t cursor, std::size_t len) {
  // Clamped because the subtraction is unsigned: cursor 10 and length 3 give 7..10, while length
  // 12 gives 0..10 instead of wrapping.
  const std::uint32_t start = len >= cursor ? 0 : cursor - static_cast<std::uint32_t>(len);
  return {start, cursor};
}

// Looks only at the part of the line before the cursor, which must not lie beyond the end of the
// text. The comment marker has to open the line, so a comment after code gives no context.
DocCompletionContext doc_context(std::string_view text, std::uint32_t cursor) {
  DocCompletionContext none;
  none.range = TextRange::empty_at(cursor);
  const std::size_t line_feed = text.substr(0, cursor).rfind('\n');
  const std::size_t line_start = line_feed == std::string_view::npos ? 0 : line_feed + 1;
  std::string_view line = trim_leading_white_space(text.substr(line_start, cursor - line_start));
  if (!line.starts_with("///") && !line.starts_with("//!")) return none;
  const std::string_view rest = trim_leading_white_space(line.substr(3));
  if (!rest.starts_with('@')) return none;

  // `rest` runs up to the cursor, so its length gives its start. With the cursor at 20 and `@par`
  // typed, it starts at 16 and the range is 17..20, which keeps the `@`.
  const std::uint32_t rest_start = cursor - static_cast<std::uint32_t>(rest.size());
  if (!contains_white_space(rest.substr(1))) {
    return {DocCompletionKind::Tag, TextRange{rest_start + 1, cursor}};
  }
  // `rest` contains white space and starts with `@`, so there is a first word; if it does not also
  // end in white space, there is a second one too.
  const std::vector<std::string_view> words = split_words(rest);
  const bool trailing = ends_with_white_space(rest);
  const DocCompletionContext type_at_cursor{DocCompletionKind::Type, TextRange::empty_at(cursor)};
  const std::string_view tag = words.front();
  if (tag == "@type" || tag == "@return") {
    if (trailing) return type_at_cursor;
    // The second word is taken as the type being typed.
    return {DocCompletionKind::Type, range_ending_at(cursor, words[1].size())};
  }
  if (tag == "@param" || tag == "@field") {
    // After `@param x ` the type comes next, but after `@param ` the name is still missing, so
    // nothing is offered.
    if (trailing) return words.size() >= 2 ? type_at_cursor : none;
    // `@param x in` has three words and replaces the last two bytes; with `@param x` the name is
    // still being typed.
    if (words.size() >= 3) {
      return {DocCompletionKind::Type, range_ending_at(cursor, words.back().size())};
    }
    return none;
  }
  return none;
}

/// The segments of `a::b::` before the `::` that starts at `end`, in
/// reading order; none when a segment is empty.
std::optional<std::vector<std::string>> module_path_before(std::string_view text,
                                                           std::size_t end) {
  std::vector<std::string> segments;
  while (true) {
    const std::size_t start = ident_start_before(text, end);
    // One empty segment voids the whole path: in `::b::c` the segment `b` is read, then nothing
    // stands before the leading `::`.
    if (start == end) return std::nullopt;
    segments.emplace_back(text.substr(start, end - start));
    // Fewer than two bytes are left, so no `::` fits, and `start - 2` below would wrap.
    if (start <= 1) break;
    if (text[start - 2] != ':' || text[start - 1] != ':') break;
    // Steps over the `::`. For `a::b::c` the caller passes 4, `b` is read at 3..4, `end` becomes 1
    // and `a` is read at 0..1.
    end = start - 2;
  }
  std::reverse(segments.begin(), segments.end());
  return segments;
}

}  // namespace

std::optional<std::uint32_t> member_chain_receiver_start(std::string_view text, std::uint32_t dot) {
  if (dot > text.size()) return std::nullopt;
  std::size_t start = ident_start_before(text, dot);
  if (start == dot) return std::nullopt;
  while (start > 0 && text[start - 1] == '.') {
    const std::size_t before = ident_start_before(text, start - 1);
    // No identifier before this dot, so the chain starts after it: in `f().b.` the receiver is
    // just `b`.
    if (before == start - 1) break;
    start = before;
  }
  return static_cast<std::uint32_t>(start);
}

CompletionContext completion_context(std::string_view text, std::uint32_t offset) {
  CompletionContext context;
  // The cap one below the maximum leaves room for `cursor + 1` in the branch below.
  std::uint32_t cursor = static_cast<std::uint32_t>(
      std::min<std::size_t>({offset, text.size(), std::size_t{UINT32_MAX} - 1}));
  while (cursor > 0 && !zarn_base::is_char_boundary(text, cursor)) --cursor;

  // For `a.b` with the cursor at 1, the offset becomes 2, the receiver is `a` and the prefix is
  // empty; the `b` after the cursor is not part of it.
  if (cursor < text.size() && text[cursor] == '.') {
    const std::uint32_t after = cursor + 1;
    context.offset = after;
    context.prefix_range = TextRange::empty_at(after);
    context.is_member_access = true;
    context.doc.range = TextRange::empty_at(after);
    context.followed_by_paren = after < text.size() && text[after] == '(';
    if (cursor != 0) {
      if (std::optional<std::uint32_t> start = member_chain_receiver_start(text, cursor)) {
        context.receiver = std::string(text.substr(*start, cursor - *start));
        context.receiver_range = {*start, after};
      }
    }
    return context;
  }

  const auto start = static_cast<std::uint32_t>(ident_start_before(text, cursor));
  context.prefix = std::string(text.substr(start, cursor - start));
  context.prefix_range = {start, cursor};
  context.offset = cursor;
  context.followed_by_paren = cursor < text.size() && text[cursor] == '(';
  if (start != 0) {
    const char c1 = text[start - 1];
    context.is_member_access = c1 == '.';
    if (start >= 2 && text[start - 2] == ':' && c1 == ':') {
      context.module_path = module_path_before(text, start - 2);
    }
    if (c1 == '.') {
      if (std::optional<std::uint32_t> r = member_chain_receiver_start(text, start - 1)) {
        // The text stops before the dot while the range runs on to the cursor: `ab.cd` with the
        // cursor at 5 gives `ab` and 0..5.
        context.receiver = std::string(text.substr(*r, start - 1 - *r));
        context.receiver_range = {*r, cursor};
      }
    }
    // In `a::x` the byte before the last colon is another colon, so a path does not set this flag.
    context.after_single_colon = c1 == ':' && start >= 2 && is_ident_char(text[start - 2]);
  }
  context.doc = doc_context(text, cursor);
  return context;
}

std::ostream& operator<<(std::ostream& os, const CompletionContext& context) {
  os << "prefix=\"" << context.prefix << "\" " << context.prefix_range << " offset="
     << context.offset;
  if (context.module_path) {
    os << " module_path=[";
    for (std::size_t i = 0; i < context.module_path->size(); ++i) {
      os << (i == 0 ? "" : ", ") << (*context.module_path)[i];
    }
    os << "]";
  }
  if (context.receiver) os << " receiver=\"" << *context.receiver << "\" " << context.receiver_range;
  if (context.is_member_access) os << " member";
  if (context.after_single_colon) os << " after_colon";
  if (context.followed_by_paren) os << " paren";
  switch (context.doc.kind) {
    case DocCompletionKind::Tag: os << " doc=tag " << context.doc.range; break;
    case DocCompletionKind::Type: os << " doc=type " << context.doc.range; break;
    case DocCompletionKind::None: break;
  }
  return os;
}

}  // namespace zarn_ide::completion
