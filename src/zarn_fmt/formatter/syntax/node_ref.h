// The formatter's place in the syntax tree: a green node with its absolute
// offset, read directly (kind, children, widths) with no cursor made. A rule
// that still needs a cursor of the syntax layer (a typed view, or a trivia
// question about the node's slots) asks for one with `red()`: it is made
// from the nearest enclosing place that holds one, once, and kept.
//
// A place made for a child keeps a pointer to its parent's place, which
// must outlive it: rules make the places of their children on their own
// frames (or in lists that never move) while they format them.
#pragma once

#include "zarn_base/strings.h"
#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_syntax/ast/support.h"
#include "zarn_syntax/trivia.h"
#include "zarn_syntax/syntax/kinds.h"
#include "zarn_tree/green.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_fmt {

using zarn_syntax::SyntaxKind;

class NodeRef {
 public:
  /// The place of a cursor's node (the cursor is kept).
  explicit NodeRef(const SyntaxNode& red)
      : green_(&red.green()), parent_(nullptr), offset_(red.text_range().start), index_(0), red_(red) {}
  /// The place of child `index` of `parent`, a node starting at `offset`.
  NodeRef(const NodeRef& parent, std::size_t index, TextSize offset)
      : green_(parent.green_->children()[index].as_node()),
        parent_(&parent),
        offset_(offset),
        index_(static_cast<std::uint32_t>(index)) {}

  const zarn_tree::GreenNode& green() const { return *green_; }
  TextSize start() const { return offset_; }
  TextSize end() const { return offset_ + green_->text_len(); }
  TextRange range() const { return TextRange{offset_, end()}; }
  /// The node's kind; none for a raw kind no node kind has.
  std::optional<SyntaxKind> kind() const {
    auto k = zarn_syntax::ZarnKind::from_raw(green_->kind());
    return k ? k->syntax_kind() : std::nullopt;
  }
  bool is(SyntaxKind kind) const { return green_->kind() == zarn_syntax::to_raw(kind); }

  /// A cursor on this node: made (with those of the enclosing places that
  /// hold none) on the first call, kept for the next.
  const SyntaxNode& red() const;

  /// The place of child `index`, which must be a node.
  NodeRef child(std::size_t index) const { return NodeRef(*this, index, offset_ + green_->child_offset(index)); }

 private:
  const zarn_tree::GreenNode* green_;
  const NodeRef* parent_;
  TextSize offset_;
  std::uint32_t index_;
  mutable std::optional<SyntaxNode> red_;
};

/// Places at addresses that never move, for walks that keep a run of them
/// (each the parent of the next): carved from blocks taken as the list
/// grows, none before the first place. `clear` keeps the blocks.
class PlaceList {
 public:
  PlaceList() = default;
  PlaceList(const PlaceList&) = delete;
  PlaceList& operator=(const PlaceList&) = delete;
  PlaceList(PlaceList&& other) noexcept : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
  PlaceList& operator=(PlaceList&& other) noexcept {
    clear();
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~PlaceList() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const NodeRef& operator[](std::size_t i) const { return *slot(i); }
  const NodeRef& back() const { return *slot(size_ - 1); }
  /// The place of child `index` of `parent`, starting at `offset`.
  const NodeRef& emplace_back(const NodeRef& parent, std::size_t index, TextSize offset) {
    if (size_ == blocks_.size() * block_places) blocks_.push_back(std::make_unique<Block>());
    NodeRef* place = new (slot(size_)) NodeRef(parent, index, offset);
    ++size_;
    return *place;
  }
  void clear() {
    for (std::size_t i = size_; i > 0; --i) slot(i - 1)->~NodeRef();
    size_ = 0;
  }

 private:
  static constexpr std::size_t block_places = 32;
  struct Block {
    alignas(NodeRef) unsigned char bytes[block_places * sizeof(NodeRef)];
  };
  NodeRef* slot(std::size_t i) const {
    return std::launder(reinterpret_cast<NodeRef*>(blocks_[i / block_places]->bytes) + i % block_places);
  }
  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t size_ = 0;
};

/// A direct child of a place in the walk over its green children: the
/// green element, its index and its absolute range.
struct ChildAt {
  const zarn_tree::GreenElement* element = nullptr;
  std::size_t index = 0;
  TextSize start = 0;

  TextSize end() const { return start + element->text_len(); }
  TextRange range() const { return TextRange{start, end()}; }
  explicit operator bool() const { return element != nullptr; }
};

/// The children of `node` in order, with their offsets summed as the walk
/// goes (no offset is looked up).
class ChildWalk {
 public:
  explicit ChildWalk(const NodeRef& node)
      : children_(node.green().children()), at_{children_.empty() ? nullptr : children_.data(), 0, node.start()} {}
  /// The current child (false past the last).
  const ChildAt& current() const { return at_; }
  void advance() {
    at_.start += at_.element->text_len();
    ++at_.index;
    at_.element = at_.index < children_.size() ? &children_[at_.index] : nullptr;
  }

 private:
  std::span<const zarn_tree::GreenElement> children_;
  ChildAt at_;
};

/// The first child from `from` on that is a node whose kind `T` accepts
/// (a typed view of the syntax layer: `ast::Expr`, `ast::BlockExpr`, ...);
/// empty when there is none.
template <class T>
ChildAt find_node(const NodeRef& node, std::size_t from = 0) {
  auto children = node.green().children();
  for (std::size_t i = from; i < children.size(); ++i) {
    auto kind = zarn_syntax::ast::detail::green_node_kind(children[i]);
    if (kind && T::can_cast(*kind)) return ChildAt{&children[i], i, node.start() + node.green().child_offset(i)};
  }
  return ChildAt{};
}

/// The child node at place `n` (from 0) among those `T` accepts; empty when
/// there are fewer.
template <class T>
ChildAt nth_node(const NodeRef& node, std::size_t n) {
  auto children = node.green().children();
  TextSize at = node.start();
  for (std::size_t i = 0; i < children.size(); at += children[i].text_len(), ++i) {
    auto kind = zarn_syntax::ast::detail::green_node_kind(children[i]);
    if (!kind || !T::can_cast(*kind)) continue;
    if (n == 0) return ChildAt{&children[i], i, at};
    --n;
  }
  return ChildAt{};
}

/// The first significant direct child token whose kind is in `kinds`;
/// empty when there is none.
inline ChildAt find_token(const NodeRef& node, zarn_syntax::TokenSet kinds) {
  for (ChildWalk w(node); w.current(); w.advance()) {
    if (zarn_syntax::ast::detail::is_token_in(*w.current().element, kinds)) return w.current();
  }
  return ChildAt{};
}
inline ChildAt find_token(const NodeRef& node, TokenKind kind) {
  return find_token(node, zarn_syntax::TokenSet{kind});
}

/// The text of a child (a token's, most often) as a view of the text being
/// formatted.
inline std::string_view source_text(const Formatter& f, const ChildAt& child) {
  return zarn_base::slice(f.source, child.range());
}

/// One element of a bracketed or comma-separated list: its document, its
/// range, and its index among the list node's children (a node or a token).
struct ListItemDoc {
  Doc doc;
  TextRange range;
  std::size_t index = 0;
};
/// The items of one list. Lists are made and dropped in large numbers:
/// they take the document pool's blocks rather than the heap's.
using ListItems = PoolList<ListItemDoc>;

/// A cursor on child `index` of `node` (node or token), for the trivia
/// store's questions about slots.
inline SyntaxElement element_at(const NodeRef& node, std::size_t index) {
  const SyntaxNode& red = node.red();
  if (node.green().children()[index].is_node()) return SyntaxElement(red.child_node_at(index));
  return SyntaxElement(red.child_token_at(index));
}

/// The verbatim tests of the trivia store over the slots of a place, for
/// boundaries named by two children of the place (`TriviaStore::
/// node_has_unowned_comments` and `..._outside_boundaries`).
struct PlaceSlots {
  const Formatter& f;
  const NodeRef& node;

  /// Calls `visit(index, range)` for each significant child; stops when it
  /// gives false.
  template <class Visit>
  void each_significant(Visit&& visit) const {
    for (ChildWalk w(node); w.current(); w.advance()) {
      const ChildAt& c = w.current();
      if (zarn_syntax::is_trivia(c.element->kind())) continue;
      if (!visit(c.index, c.range())) return;
    }
  }
  bool gap_has_comment(TextSize start, TextSize end) const {
    return start < end && f.trivia().has_comment_within(start, end);
  }
  /// Some slot of the node holds a comment.
  bool any() const {
    std::optional<TextRange> previous;
    bool found = false;
    each_significant([&](std::size_t, TextRange r) {
      found = gap_has_comment(previous ? previous->end : node.start(), r.start);
      previous = r;
      return !found;
    });
    if (!found && previous) found = gap_has_comment(previous->end, node.end());
    return found;
  }
  /// Some slot not named by a pair of neighbouring children holds a
  /// comment; true when a pair names no slot. A pair with an empty side is
  /// asked of the store through cursors.
  bool outside(std::initializer_list<std::pair<ChildAt, ChildAt>> pairs) const {
    return outside(std::span<const std::pair<ChildAt, ChildAt>>(pairs.begin(), pairs.size()));
  }
  bool outside(std::span<const std::pair<ChildAt, ChildAt>> pairs) const {
    constexpr std::size_t few = 8;
    std::size_t lefts[few];
    std::size_t named_count = 0;
    auto children = node.green().children();
    for (const auto& [left, right] : pairs) {
      if (left.element->text_len() == 0 || right.element->text_len() == 0 || named_count == few) {
        PoolList<zarn_syntax::TriviaBoundary> boundaries;
        for (const auto& [l, r] : pairs) boundaries.push_back({element_at(node, l.index), element_at(node, r.index)});
        return f.trivia().node_has_unowned_comments_outside_boundaries(node.red(), boundaries);
      }
      if (zarn_syntax::is_trivia(left.element->kind())) return true;
      std::size_t k = left.index + 1;
      while (k < children.size() && zarn_syntax::is_trivia(children[k].kind())) ++k;
      if (k != right.index) return true;
      lefts[named_count++] = left.index;
    }
    auto named = [&](std::size_t index) { return std::find(lefts, lefts + named_count, index) != lefts + named_count; };
    std::optional<std::pair<std::size_t, TextRange>> previous;
    bool found = false;
    each_significant([&](std::size_t index, TextRange r) {
      if (!(previous && named(previous->first))) {
        found = gap_has_comment(previous ? previous->second.end : node.start(), r.start);
      }
      previous = {index, r};
      return !found;
    });
    if (!found && previous) found = gap_has_comment(previous->second.end, node.end());
    return found;
  }
  /// The gap of the slot between the neighbouring children `left` and
  /// `right` (`TriviaStore::trivia_for_boundary`); none when they name no
  /// slot.
  std::optional<zarn_syntax::GapTrivia> gap(const ChildAt& left, const ChildAt& right) const {
    if (left.element->text_len() == 0 || right.element->text_len() == 0) {
      return f.trivia().trivia_for_boundary(
          node.red(), zarn_syntax::TriviaBoundary{element_at(node, left.index), element_at(node, right.index)});
    }
    auto children = node.green().children();
    if (zarn_syntax::is_trivia(left.element->kind())) return std::nullopt;
    std::size_t k = left.index + 1;
    while (k < children.size() && zarn_syntax::is_trivia(children[k].kind())) ++k;
    if (k != right.index) return std::nullopt;
    return f.trivia().comment_gap(left.end(), right.start, {.allow_same_line = true, .attach_to_next = true});
  }
  /// Parts that must all exist (else any comment counts), then the slots
  /// between neighbours.
  bool pieces(std::initializer_list<ChildAt> parts) const {
    for (const ChildAt& p : parts) {
      if (!p) return any();
    }
    const ChildAt* at = parts.begin();
    if (parts.size() == 2) return outside({{at[0], at[1]}});
    if (parts.size() == 3) return outside({{at[0], at[1]}, {at[1], at[2]}});
    return outside({{at[0], at[1]}, {at[1], at[2]}, {at[2], at[3]}});
  }
};

/// The node's text as written, white space trimmed at both ends (what
/// `raw` copies), as a view of the text being formatted.
inline std::string_view raw_view(const Formatter& f, const NodeRef& node) {
  return zarn_base::trim_white_space(zarn_base::slice(f.source, node.range()));
}
inline Doc verbatim_doc(const Formatter& f, const NodeRef& node) { return Doc::text(raw_view(f, node)); }

}  // namespace zarn_fmt
