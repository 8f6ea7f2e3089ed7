#include "zarn_syntax/trivia.h"

#include "zarn_base/strings.h"
#include "zarn_base/memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarn_syntax {

namespace {

std::size_t positive_or_zero(std::int64_t value) { return value < 0 ? 0 : static_cast<std::size_t>(value); }

/// Calls `f(index, range)` for every significant child of `node` (every
/// child node, and every child token of kind 6 or more) in order, without
/// building cursors. Stops early when `f` returns false.
template <class F>
void for_each_significant(const SyntaxNode& node, F&& f) {
  const zarn_tree::GreenNode& green = node.green();
  auto children = green.children();
  TextSize base = node.text_range().start;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const zarn_tree::GreenElement& child = children[i];
    if (is_trivia(child.kind())) continue;
    TextSize start = base + green.child_offset(i);
    if (!f(i, TextRange{start, start + child.text_len()})) return;
  }
}

std::vector<TextRange> significant_ranges(const SyntaxNode& node) {
  std::vector<TextRange> out;
  for_each_significant(node, [&](std::size_t, TextRange r) {
    out.push_back(r);
    return true;
  });
  return out;
}

/// The significant child `i` of `node` owns `side`.
bool child_owns(const SyntaxNode& node, std::size_t child_index, TextRange child_range,
                const SyntaxElement& side) {
  // Looked at through the element, so no cursor is copied.
  if (const zarn_tree::RawSyntaxToken* token = side.raw().token_ptr()) {
    if (node.green().children()[child_index].is_node()) return child_range.contains_range(token->text_range());
    return token->index_in_parent() == child_index && token->parent() == node.raw();
  }
  // A node side: only a node child can own it.
  if (!node.green().children()[child_index].is_node()) return false;
  return child_range.contains_range(side.text_range());
}

/// The raw index of `side` among the children of `node` when it is one of
/// them and not empty; none otherwise.
std::optional<std::size_t> nonempty_child_index(const SyntaxNode& node, const SyntaxElement& side) {
  if (const zarn_tree::RawSyntaxToken* token = side.raw().token_ptr()) {
    if (token->text_range().is_empty() || !(token->parent() == node.raw())) return std::nullopt;
    return token->index_in_parent();
  }
  const zarn_tree::RawSyntaxNode* child = side.raw().node_ptr();
  if (child == nullptr || child->text_range().is_empty()) return std::nullopt;
  std::optional<zarn_tree::RawSyntaxNode> parent = child->parent();
  if (!parent || !(*parent == node.raw())) return std::nullopt;
  return child->index_in_parent();
}

/// The raw child indexes (j, k) of the first pair of neighbouring
/// significant children of `node` (k the next significant child after j)
/// such that child j owns the boundary's left side and child k its right
/// side; none when no pair does.
///
/// Child ranges are ordered, so only the children whose range contains the
/// left side can own it: bisection finds the first child ending at or after
/// the side's end, and the walk stops at the first child starting after the
/// side's start. A boundary therefore costs O(log n) plus the few children
/// around it, not a walk over the whole node.
std::optional<std::pair<std::size_t, std::size_t>> find_boundary_children(const SyntaxNode& node,
                                                                          const TriviaBoundary& boundary) {
  const zarn_tree::GreenNode& green = node.green();
  auto children = green.children();
  const std::size_t count = children.size();
  // Most boundaries name two children of the node. A child that is not
  // empty is owned by itself alone (its siblings' ranges do not cover it),
  // so the pair is its own and the next significant child, if that is the
  // right side.
  if (auto j = nonempty_child_index(node, boundary.left)) {
    if (auto right = nonempty_child_index(node, boundary.right)) {
      if (is_trivia(children[*j].kind())) return std::nullopt;
      std::size_t k = *j + 1;
      while (k < count && is_trivia(children[k].kind())) ++k;
      if (k != *right) return std::nullopt;
      return std::pair{*j, k};
    }
  }
  const TextSize base = node.text_range().start;
  // A narrow node sums each child's offset when asked; the search asks for
  // them again and again, so they are summed once here, as the node would.
  constexpr std::size_t narrow = zarn_tree::detail::max_children_without_offsets;
  std::array<TextSize, narrow + 1> narrow_starts{};
  const bool summed = count <= narrow;
  if (summed) {
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      narrow_starts[i] = static_cast<TextSize>(std::min<std::uint64_t>(at, green.text_len()));
      at += children[i].text_len();
    }
    narrow_starts[count] = green.text_len();
  }
  auto start_of = [&](std::size_t i) { return base + (summed ? narrow_starts[i] : green.child_offset(i)); };
  auto range_of = [&](std::size_t i) { return TextRange{start_of(i), start_of(i) + children[i].text_len()}; };
  auto significant = [&](std::size_t i) {
    return !is_trivia(children[i].kind());
  };

  TextRange left = boundary.left.text_range();
  std::size_t lo = 0;
  std::size_t hi = count;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (range_of(mid).end < left.end) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (std::size_t j = lo; j < count && start_of(j) <= left.start; ++j) {
    if (!significant(j) || !child_owns(node, j, range_of(j), boundary.left)) continue;
    std::size_t k = j + 1;
    while (k < count && !significant(k)) ++k;
    if (k == count) return std::nullopt;  // no later child has a neighbour either
    if (child_owns(node, k, range_of(k), boundary.right)) return std::pair{j, k};
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

std::string_view AttachedComment::text(std::string_view source) const {
  if (range.start > range.end || range.end > source.size()) return {};
  if (!zarn_base::is_char_boundary(source, range.start) || !zarn_base::is_char_boundary(source, range.end)) return {};
  return source.substr(range.start, range.end - range.start);
}

bool OwnedTrivia::has_unowned_comments_outside_slots(std::span<const TriviaSlot> slots) const {
  auto listed = [&](TriviaSlot slot) { return std::find(slots.begin(), slots.end(), slot) != slots.end(); };
  if (leading.has_comments() && !listed(TriviaSlot::leading())) return true;
  for (std::size_t i = 0; i < between.size(); ++i) {
    if (between[i].has_comments() && !listed(TriviaSlot::between(i))) return true;
  }
  return trailing.has_comments() && !listed(TriviaSlot::trailing());
}

TextRange element_range(const SyntaxElement& element) { return element.text_range(); }

bool owner_element_matches_node(const SyntaxElement& element, const SyntaxNode& node) {
  return element.is_node() && element.text_range().contains_range(node.text_range());
}

bool owner_element_matches_token(const SyntaxElement& element, const SyntaxToken& token) {
  if (auto own = element.as_token()) return *own == token;
  return element.text_range().contains_range(token.text_range());
}

// ---------------------------------------------------------------------------
// Construction

TriviaStore::TriviaStore(std::string_view text, const SyntaxNode& root) {
  zarn_tree::for_each_green_token(root.green(), root.text_range().start,
                                  [&](const zarn_tree::GreenElement& token, TextSize start) {
    auto kind = ZarnKind::from_raw(token.kind());
    if (!kind) return;
    auto token_kind = kind->token_kind();
    if (!token_kind || !is_trivia(*token_kind)) return;
    TriviaToken record{TextRange{start, start + token.text_len()}, *token_kind};
    trivia_.push_back(record);
    if (*token_kind != TokenKind::Whitespace) comments_.push_back(record);
  });

  collect_line_starts(text, count_line_feeds(text));
  index_comments(text.size());
}

TriviaStore TriviaStore::from_tokens(std::string_view text, TokenSpan tokens) {
  TriviaStore store;
  store.line_starts_.clear();
  std::size_t trivia_count = 0;
  std::size_t comment_count = 0;
  for (const LexToken& t : tokens) {
    if (!is_trivia(t.kind)) continue;
    ++trivia_count;
    if (t.kind != TokenKind::Whitespace) ++comment_count;
  }
  store.trivia_.reserve(trivia_count);
  store.comments_.reserve(comment_count);
  for (const LexToken& t : tokens) {
    if (!is_trivia(t.kind)) continue;
    TriviaToken record{t.range(), t.kind};
    store.trivia_.push_back(record);
    if (t.kind != TokenKind::Whitespace) store.comments_.push_back(record);
  }
  store.collect_line_starts(text, count_line_feeds(text));
  store.index_comments(text.size());
  return store;
}

TriviaStore TriviaStore::from_collected(std::string_view text, std::vector<TriviaToken> trivia,
                                        std::vector<TriviaToken> comments) {
  return from_collected(text, TriviaList(trivia.begin(), trivia.end()), TriviaList(comments.begin(), comments.end()),
                        count_line_feeds(text));
}

TriviaStore TriviaStore::from_collected(std::string_view text, TriviaList trivia, TriviaList comments,
                                        std::size_t line_feeds) {
  TriviaStore store;
  store.line_starts_.clear();
  store.trivia_ = std::move(trivia);
  store.comments_ = std::move(comments);
  store.collect_line_starts(text, line_feeds);
  store.index_comments(text.size());
  return store;
}

TriviaStore TriviaStore::from_collected(std::string_view text, TriviaList trivia, TriviaList comments,
                                        LineStarts line_starts) {
  TriviaStore store;
  store.trivia_ = std::move(trivia);
  store.comments_ = std::move(comments);
  store.line_starts_ = std::move(line_starts);
  store.index_comments(text.size());
  return store;
}

namespace {

/// Calls `f(mask, base)` for each 16-byte block of `text` from `base`, where
/// bit i of `mask` is set when byte `base + i` is a line feed; the last
/// block may be shorter.
template <class F>
void for_each_line_feed_block(std::string_view text, F&& f) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  for (; n - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    f(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, line_feed))), i);
  }
#endif
  for (; i < n; i += 16) {
    std::uint32_t mask = 0;
    for (std::size_t j = 0; j < 16 && i + j < n; ++j) mask |= std::uint32_t{data[i + j] == '\n'} << j;
    f(mask, i);
  }
}

}  // namespace

std::size_t count_line_feeds(std::string_view text) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Each byte lane counts the line feeds it sees, up to 255 blocks, then
  // the lanes are summed.
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    __m128i lanes = zero;
    const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, line_feed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < n; ++i) count += data[i] == '\n';
  return count;
}

namespace {

/// Writes the offset after every line feed of `text`, plus `base`, from
/// `out` on; returns the end of what it wrote. Writes one slot past that
/// end, so there must be room for one more than the line feeds.
TextSize* write_line_starts(std::string_view text, std::size_t base, TextSize* out) {
  // Most blocks hold no line feed or one, in no pattern a branch could
  // predict: each block writes its first one (or, without any, a value the
  // next write replaces; the slot past the end takes the last of those)
  // and only a second one takes the loop.
  for_each_line_feed_block(text, [&out, base](std::uint32_t mask, std::size_t at) {
    *out = static_cast<TextSize>(base + at + static_cast<std::size_t>(std::countr_zero(mask | 0x10000u)) + 1);
    out += mask != 0;
    for (mask &= mask - 1; mask != 0; mask &= mask - 1) {
      *out++ = static_cast<TextSize>(base + at + static_cast<std::size_t>(std::countr_zero(mask)) + 1);
    }
  });
  return out;
}

}  // namespace

void append_line_starts(std::string_view text, std::size_t from, std::size_t to, LineStarts& starts) {
  const std::size_t used = starts.size();
  // Room for every byte to be a line feed, and the slot written past the
  // last; the elements are not cleared, and the list is cut back after.
  starts.resize(used + (to - from) + 1);
  TextSize* const first = starts.data() + used;
  const TextSize* const end = write_line_starts(text.substr(from, to - from), from, first);
  starts.resize(used + static_cast<std::size_t>(end - first));
}

void TriviaStore::collect_line_starts(std::string_view text, std::size_t line_feeds) {
  // The list stays with the parse as long as its tree, so it is sized
  // exactly: the line feeds are counted first, a pass far cheaper than
  // growing the list and copying it (a large file's list would be mapped
  // afresh at every step).
  const std::size_t lines = 1 + line_feeds;
  // Most blocks hold no line feed or one, in no pattern a branch could
  // predict: each block writes its first one (or, without any, a value the
  // next write replaces; one slot past the end takes the last of those)
  // and only a second one takes the loop.
  line_starts_.reserve(lines + 1);
  zarn_base::map_in_huge_room(line_starts_.data(), (lines + 1) * sizeof(TextSize));
  line_starts_.resize(lines + 1);
  TextSize* out = line_starts_.data();
  *out++ = 0;
  write_line_starts(text, 0, out);
  line_starts_.pop_back();
}

namespace {
constexpr std::size_t comment_block = 64;
}  // namespace

void TriviaStore::index_comments(std::size_t text_size) {
  comment_index_.clear();
  comment_index_.reserve(text_size / comment_block + 1);
  zarn_base::map_in_huge_room(comment_index_.data(), comment_index_.capacity() * sizeof(std::uint32_t));
  comment_index_.assign(text_size / comment_block + 1, 0);
  std::size_t i = 0;
  for (std::size_t b = 0; b < comment_index_.size(); ++b) {
    while (i < comments_.size() && comments_[i].range.start < b * comment_block) ++i;
    comment_index_[b] = static_cast<std::uint32_t>(i);
  }
}

std::size_t TriviaStore::first_comment_from(TextSize offset) const {
  std::size_t block = offset / comment_block;
  // Past the indexed text no comment starts.
  if (block >= comment_index_.size()) return comments_.size();
  // At most a block's worth of comments to step over.
  std::size_t i = comment_index_[block];
  while (i < comments_.size() && comments_[i].range.start < offset) ++i;
  return i;
}

// ---------------------------------------------------------------------------
// Lines and gaps

namespace {
// The line this thread's last lookup found. Lookups come in text order
// for the most part, a few lines apart, so a search that widens from there
// settles most of them in a few steps and stays clear of the far parts of
// a large file's list. Only a place to start: any value gives the same
// answer.
thread_local std::size_t last_line_found = 0;
}  // namespace

std::size_t TriviaStore::line_of(TextSize offset) const {
  const TextSize* starts = line_starts_.data();
  const std::size_t n = line_starts_.size();  // never empty; the first is 0
  const std::size_t at = std::min(last_line_found, n - 1);
  // Widen [lo, hi) around `at` until starts[lo] <= offset and hi is past
  // the end or starts[hi] > offset; the line is the last start in it at or
  // before the offset.
  std::size_t lo = at;
  std::size_t hi = at + 1;
  std::size_t step = 1;
  if (starts[at] <= offset) {
    while (hi < n && starts[hi] <= offset) {
      lo = hi;
      step *= 2;
      hi = std::min(n, lo + step);
    }
  } else {
    hi = at;
    lo = at > step ? at - step : 0;
    while (starts[lo] > offset) {  // stops at 0 at the latest
      hi = lo;
      step *= 2;
      lo = hi > step ? hi - step : 0;
    }
  }
  const TextSize* it = std::upper_bound(starts + lo + 1, starts + hi, offset);
  const auto line = static_cast<std::size_t>(it - starts) - 1;
  last_line_found = line;
  return line;
}

std::size_t TriviaStore::line_of_from(std::size_t line, TextSize offset) const {
  // Gaps are short: a few steps forward usually reach the line, else the
  // rest is searched.
  constexpr std::size_t max_steps = 8;
  for (std::size_t step = 0; step < max_steps; ++step) {
    if (line + 1 >= line_starts_.size() || line_starts_[line + 1] > offset) return line;
    ++line;
  }
  auto it = std::upper_bound(line_starts_.begin() + static_cast<std::ptrdiff_t>(line), line_starts_.end(), offset);
  return static_cast<std::size_t>(it - line_starts_.begin()) - 1;
}

GapTrivia TriviaStore::comment_gap(TextSize start, TextSize end, GapOptions options) const {
  GapTrivia gap;
  if (start >= end) return gap;
  std::size_t first_line = line_of(start);
  std::size_t previous_line = first_line;
  bool placed_later = false;
  // Comments are sorted and disjoint: the first one starting at or after
  // `start` opens the candidates, and none starting past `end` can fit.
  auto it = comments_.begin() + static_cast<std::ptrdiff_t>(first_comment_from(start));
  for (; it != comments_.end() && it->range.start <= end; ++it) {
    if (it->range.end > end) continue;  // crosses the end of the gap
    std::size_t comment_line = line_of_from(previous_line, it->range.start);
    auto kind = static_cast<CommentKind>(static_cast<std::uint8_t>(it->kind) - 1);
    if (options.allow_same_line && comment_line == first_line && !placed_later) {
      gap.same_line_comments.push_back({it->range, 0, kind});
    } else {
      std::size_t blank = positive_or_zero(static_cast<std::int64_t>(comment_line) -
                                           static_cast<std::int64_t>(previous_line) - 1);
      (options.attach_to_next ? gap.leading_comments : gap.trailing_comments).push_back({it->range, blank, kind});
      placed_later = true;
    }
    previous_line = line_of_from(comment_line, it->range.end - 1);
  }
  const std::size_t end_line = line_of_from(previous_line, end);
  gap.blank_lines_after = positive_or_zero(static_cast<std::int64_t>(end_line) -
                                           static_cast<std::int64_t>(previous_line) - 1);
  // The next question most likely starts where this gap ends.
  last_line_found = end_line;
  return gap;
}

// ---------------------------------------------------------------------------
// Slots

namespace {

/// The slot trivia of a container [start, end) with `count` elements, the
/// range of element i being `range_of(i)`.
template <class RangeOf>
OwnedTrivia owned_trivia_over(const TriviaStore& store, TextSize start, TextSize end, std::size_t count,
                              RangeOf range_of) {
  OwnedTrivia owned;
  if (count == 0) {
    owned.leading = store.comment_gap(start, end, {.allow_same_line = false, .attach_to_next = false});
    return owned;
  }
  TextRange previous = range_of(0);
  owned.leading = store.comment_gap(start, previous.start, {.allow_same_line = false, .attach_to_next = true});
  if (count > 1) owned.between.reserve(count - 1);
  for (std::size_t i = 1; i < count; ++i) {
    TextRange next = range_of(i);
    owned.between.push_back(
        store.comment_gap(previous.end, next.start, {.allow_same_line = true, .attach_to_next = true}));
    previous = next;
  }
  owned.trailing = store.comment_gap(previous.end, end, {.allow_same_line = true, .attach_to_next = false});
  return owned;
}

}  // namespace

OwnedTrivia TriviaStore::owned_trivia_for_ranges(TextSize start, TextSize end,
                                                 std::span<const TextRange> ranges) const {
  return owned_trivia_over(*this, start, end, ranges.size(), [ranges](std::size_t i) { return ranges[i]; });
}

OwnedTrivia TriviaStore::owned_trivia_for_sequence(TextSize start, TextSize end,
                                                   std::span<const SyntaxElement> elements) const {
  // Each range is read once, so no list of them is made.
  return owned_trivia_over(*this, start, end, elements.size(),
                           [elements](std::size_t i) { return element_range(elements[i]); });
}

OwnedTrivia TriviaStore::owned_trivia(const SyntaxNode& node) const {
  std::vector<TextRange> ranges = significant_ranges(node);
  if (ranges.empty()) return OwnedTrivia{};
  TextRange r = node.text_range();
  return owned_trivia_for_ranges(r.start, r.end, ranges);
}

std::optional<GapTrivia> TriviaStore::trivia_for_slot(const SyntaxNode& node, TriviaSlot slot) const {
  TextRange node_range = node.text_range();
  switch (slot.kind()) {
    case TriviaSlot::Kind::Leading: {
      std::optional<TextRange> first;
      for_each_significant(node, [&](std::size_t, TextRange r) {
        first = r;
        return false;
      });
      if (!first) return std::nullopt;
      return comment_gap(node_range.start, first->start, {.allow_same_line = false, .attach_to_next = true});
    }
    case TriviaSlot::Kind::Between: {
      std::optional<TextRange> left;
      std::optional<TextRange> right;
      std::size_t n = 0;
      for_each_significant(node, [&](std::size_t, TextRange r) {
        if (n == slot.index()) left = r;
        if (n == slot.index() + 1) {
          right = r;
          return false;
        }
        ++n;
        return true;
      });
      if (!left || !right) return std::nullopt;
      return comment_gap(left->end, right->start, {.allow_same_line = true, .attach_to_next = true});
    }
    case TriviaSlot::Kind::Trailing: {
      std::optional<TextRange> last;
      for_each_significant(node, [&](std::size_t, TextRange r) {
        last = r;
        return true;
      });
      if (!last) return std::nullopt;
      return comment_gap(last->end, node_range.end, {.allow_same_line = true, .attach_to_next = false});
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Boundaries

std::optional<TriviaSlot> TriviaStore::slot_for_boundary(const SyntaxNode& node,
                                                         const TriviaBoundary& boundary) const {
  auto pair = find_boundary_children(node, boundary);
  if (!pair) return std::nullopt;
  // The slot's index is the number of significant children before the left
  // one.
  std::size_t index = 0;
  for_each_significant(node, [&](std::size_t child_index, TextRange) {
    if (child_index >= pair->first) return false;
    ++index;
    return true;
  });
  return TriviaSlot::between(index);
}

std::optional<GapTrivia> TriviaStore::trivia_for_boundary(const SyntaxNode& node,
                                                          const TriviaBoundary& boundary) const {
  // The gap of the slot is the one between the two owning children; it is
  // found without counting the slot's index.
  auto pair = find_boundary_children(node, boundary);
  if (!pair) return std::nullopt;
  const zarn_tree::GreenNode& green = node.green();
  TextSize base = node.text_range().start;
  TextSize gap_start = base + green.child_offset(pair->first) + green.children()[pair->first].text_len();
  TextSize gap_end = base + green.child_offset(pair->second);
  return comment_gap(gap_start, gap_end, {.allow_same_line = true, .attach_to_next = true});
}

std::pair<TextSize, TextSize> TriviaStore::boundary_range(const TriviaBoundary& boundary) {
  return {boundary.left.text_range().end, boundary.right.text_range().start};
}

GapTrivia TriviaStore::comment_gap_for_boundary(const TriviaBoundary& boundary, GapOptions options) const {
  auto [start, end] = boundary_range(boundary);
  return comment_gap(start, end, options);
}

bool TriviaStore::boundary_has_comments(const TriviaBoundary& boundary) const {
  auto [start, end] = boundary_range(boundary);
  return has_comment_within(start, end);
}

bool TriviaStore::boundary_has_blank_line(const TriviaBoundary& boundary) const {
  auto [start, end] = boundary_range(boundary);
  if (start >= end) return false;
  return line_of(end) - line_of(start) > 1;
}

bool TriviaStore::boundary_is_whitespace_only(const TriviaBoundary& boundary) const {
  // Every trivia record that is not whitespace is a comment or a shebang.
  return !boundary_has_comments(boundary);
}

bool TriviaStore::node_has_unowned_comments(const SyntaxNode& node) const {
  // Every comment lying wholly inside a slot's gap lands in one of that
  // gap's lists, so it is enough to look for one per gap.
  bool found = false;
  for_each_slot_gap(node, [&](TriviaSlot, TextSize start, TextSize end) {
    found = start < end && has_comment_within(start, end);
    return !found;
  });
  return found;
}

bool TriviaStore::node_has_unowned_comments_outside_boundaries(const SyntaxNode& node,
                                                               std::span<const TriviaBoundary> boundaries) const {
  // A between slot is named here by the raw child index of the element
  // before it, so each boundary costs a bisection and the slots are walked
  // once: a list of n elements with a boundary between every pair stays
  // O(n log n).
  // Most callers name a few boundaries: their indexes stay on the stack.
  constexpr std::size_t few = 8;
  std::array<std::size_t, few> few_lefts;
  std::vector<std::size_t> many_lefts;
  std::size_t* lefts = few_lefts.data();
  if (boundaries.size() > few) {
    many_lefts.resize(boundaries.size());
    lefts = many_lefts.data();
  }
  std::size_t named_count = 0;
  for (const TriviaBoundary& b : boundaries) {
    auto pair = find_boundary_children(node, b);
    if (!pair) return true;
    lefts[named_count++] = pair->first;
  }
  std::sort(lefts, lefts + named_count);
  auto named = [&](std::size_t left_index) { return std::binary_search(lefts, lefts + named_count, left_index); };

  TextRange node_range = node.text_range();
  std::optional<std::pair<std::size_t, TextRange>> previous;
  bool found = false;
  for_each_significant(node, [&](std::size_t child_index, TextRange r) {
    // Boundaries never name the leading slot.
    TextSize gap_start = previous ? previous->second.end : node_range.start;
    if (!(previous && named(previous->first))) found = gap_start < r.start && has_comment_within(gap_start, r.start);
    previous = {child_index, r};
    return !found;
  });
  if (!found && previous) {
    found = previous->second.end < node_range.end && has_comment_within(previous->second.end, node_range.end);
  }
  return found;
}

template <class F>
void TriviaStore::for_each_slot_gap(const SyntaxNode& node, F&& f) const {
  TextRange node_range = node.text_range();
  std::optional<TextRange> previous;
  std::size_t n = 0;
  bool go_on = true;
  for_each_significant(node, [&](std::size_t, TextRange r) {
    go_on = previous ? f(TriviaSlot::between(n - 1), previous->end, r.start)
                     : f(TriviaSlot::leading(), node_range.start, r.start);
    previous = r;
    ++n;
    return go_on;
  });
  if (go_on && previous) f(TriviaSlot::trailing(), previous->end, node_range.end);
}

// ---------------------------------------------------------------------------
// Printing

std::ostream& operator<<(std::ostream& os, const TriviaToken& token) {
  return os << token.kind << "@" << token.range;
}

std::ostream& operator<<(std::ostream& os, CommentKind kind) {
  switch (kind) {
    case CommentKind::Line: return os << "Line";
    case CommentKind::DocLine: return os << "DocLine";
    case CommentKind::Block: return os << "Block";
    case CommentKind::DocBlock: return os << "DocBlock";
    case CommentKind::Shebang: return os << "Shebang";
  }
  return os << "CommentKind(" << static_cast<int>(kind) << ")";
}

std::ostream& operator<<(std::ostream& os, const AttachedComment& comment) {
  return os << comment.kind << "@" << comment.range << " blank_before=" << comment.blank_lines_before;
}

std::ostream& operator<<(std::ostream& os, const GapTrivia& gap) {
  auto list = [&](const char* name, const std::vector<AttachedComment>& comments) {
    os << name << "[";
    for (std::size_t i = 0; i < comments.size(); ++i) os << (i ? ", " : "") << comments[i];
    os << "] ";
  };
  list("same_line", gap.same_line_comments);
  list("leading", gap.leading_comments);
  list("trailing", gap.trailing_comments);
  return os << "blank_after=" << gap.blank_lines_after;
}

std::ostream& operator<<(std::ostream& os, const TriviaSlot& slot) {
  switch (slot.kind()) {
    case TriviaSlot::Kind::Leading: return os << "Leading";
    case TriviaSlot::Kind::Between: return os << "Between(" << slot.index() << ")";
    case TriviaSlot::Kind::Trailing: return os << "Trailing";
  }
  return os << "TriviaSlot(?)";
}

std::ostream& operator<<(std::ostream& os, const OwnedTrivia& owned) {
  os << "leading{" << owned.leading << "}";
  for (std::size_t i = 0; i < owned.between.size(); ++i) os << " between" << i << "{" << owned.between[i] << "}";
  return os << " trailing{" << owned.trailing << "}";
}

}  // namespace zarn_syntax
