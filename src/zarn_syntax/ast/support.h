// Child searches shared by the typed syntax views: token kind sets, lazy
// sequences over a node's direct child tokens and typed child nodes, and the
// first-match lookups the accessors are built from. Everything here looks at
// direct children only and skips trivia tokens.
//
// Namespace `zarn_syntax::ast`.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "zarn_syntax/syntax/kinds.h"
#include "zarn_syntax/syntax/language.h"
#include "zarn_syntax/syntax/token_set.h"

namespace zarn_syntax::ast {

/// A typed view over one syntax node: a value holding only the node handle.
/// `cast` takes a node and gives the view when its kind is accepted (the
/// handle is dropped otherwise); `syntax` gives the wrapped node.
template <class T>
concept AstNode = std::copyable<T> && requires(SyntaxNode node, const T& view, SyntaxKind kind) {
  { T::can_cast(kind) } -> std::same_as<bool>;
  { T::cast(std::move(node)) } -> std::same_as<std::optional<T>>;
  { view.syntax() } -> std::same_as<const SyntaxNode&>;
};

/// Every significant token kind (tags 6 and above).
inline constexpr TokenSet significant_tokens = TokenSet::range(TokenKind::Ident, TokenKind::Error);

namespace detail {

inline constexpr std::uint16_t no_stop_kind = 0xFFFF;

/// The node kind of a green child; none for a token (or a raw kind that no
/// node kind has, which no tree of ours holds).
inline std::optional<SyntaxKind> green_node_kind(const zarn_tree::GreenElement& element) {
  if (!element.is_node()) return std::nullopt;
  auto kind = ZarnKind::from_raw(element.kind());
  return kind ? kind->syntax_kind() : std::nullopt;
}

/// Whether a green child is a significant token whose kind is in `kinds`.
inline bool is_token_in(const zarn_tree::GreenElement& element, TokenSet kinds) {
  if (element.is_node()) return false;
  std::uint16_t raw = element.kind();
  return !is_trivia(raw) && kinds.contains_raw(raw);
}

/// The index of the first significant child token at or after `from` whose
/// kind is in `kinds`; the walk ends at a child node of raw kind `stop_raw`.
/// Gives the child count when there is none. Reads the green children only,
/// so nothing is allocated.
inline std::size_t next_token_index(const SyntaxNode& parent, std::size_t from, TokenSet kinds,
                                    std::uint16_t stop_raw = no_stop_kind) {
  auto children = parent.green().children();
  for (std::size_t i = from; i < children.size(); ++i) {
    const auto& c = children[i];
    if (c.is_node() && c.kind() == stop_raw) return children.size();
    if (is_token_in(c, kinds)) return i;
  }
  return children.size();
}

/// The index of the first child node at or after `from` that `T` accepts, or
/// the child count.
template <class T>
std::size_t next_node_index(const SyntaxNode& parent, std::size_t from) {
  auto children = parent.green().children();
  for (std::size_t i = from; i < children.size(); ++i) {
    auto kind = green_node_kind(children[i]);
    if (kind && T::can_cast(*kind)) return i;
  }
  return children.size();
}

/// The child at `index`, known to be a token / a node.
inline SyntaxToken token_at(const SyntaxNode& parent, std::size_t index) { return parent.child_token_at(index); }
inline SyntaxNode node_at(const SyntaxNode& parent, std::size_t index) { return parent.child_node_at(index); }

}  // namespace detail

/// A lazy sequence over the significant direct child tokens of one node whose
/// kinds lie in a set, in order. Child nodes are stepped over, not entered.
/// It holds its own handle on the parent; it can be walked more than once.
class TokenChildren {
 public:
  class iterator {
   public:
    using value_type = SyntaxToken;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    SyntaxToken operator*() const { return detail::token_at(*parent_, index_); }
    iterator& operator++() {
      index_ = detail::next_token_index(*parent_, index_ + 1, kinds_, stop_raw_);
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return !it.parent_ || it.index_ >= it.parent_->green().child_count();
    }

   private:
    friend class TokenChildren;
    iterator(const SyntaxNode& parent, TokenSet kinds, std::uint16_t stop_raw)
        : parent_(parent),
          index_(detail::next_token_index(parent, 0, kinds, stop_raw)),
          kinds_(kinds),
          stop_raw_(stop_raw) {}

    std::optional<SyntaxNode> parent_;
    std::size_t index_ = 0;
    TokenSet kinds_;
    std::uint16_t stop_raw_ = detail::no_stop_kind;
  };

  /// The tokens of `parent` in `kinds`; with `stop_before`, the walk ends at
  /// the first child node of that kind.
  explicit TokenChildren(SyntaxNode parent, TokenSet kinds = significant_tokens,
                         std::optional<SyntaxKind> stop_before = std::nullopt)
      : parent_(std::move(parent)),
        kinds_(kinds),
        stop_raw_(stop_before ? to_raw(*stop_before) : detail::no_stop_kind) {}

  iterator begin() const { return iterator(parent_, kinds_, stop_raw_); }
  std::default_sentinel_t end() const { return {}; }
  bool empty() const { return begin() == end(); }

 private:
  SyntaxNode parent_;
  TokenSet kinds_;
  std::uint16_t stop_raw_;
};

/// A lazy sequence over the direct child nodes of one node that cast to `T`,
/// in order; other children are skipped and tokens never visited. It holds
/// its own handle on the parent; it can be walked more than once.
template <AstNode T>
class AstChildren {
 public:
  class iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    T operator*() const { return *T::cast(detail::node_at(*parent_, index_)); }
    iterator& operator++() {
      index_ = detail::next_node_index<T>(*parent_, index_ + 1);
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return !it.parent_ || it.index_ >= it.parent_->green().child_count();
    }

   private:
    friend class AstChildren;
    explicit iterator(const SyntaxNode& parent)
        : parent_(parent), index_(detail::next_node_index<T>(parent, 0)) {}

    std::optional<SyntaxNode> parent_;
    std::size_t index_ = 0;
  };

  explicit AstChildren(SyntaxNode parent) : parent_(std::move(parent)) {}

  iterator begin() const { return iterator(parent_); }
  std::default_sentinel_t end() const { return {}; }
  bool empty() const { return begin() == end(); }

 private:
  SyntaxNode parent_;
};

/// The first direct child node of `node` that casts to `T`, else none.
template <AstNode T>
std::optional<T> child(const SyntaxNode& node) {
  std::size_t i = detail::next_node_index<T>(node, 0);
  if (i >= node.green().child_count()) return std::nullopt;
  return T::cast(detail::node_at(node, i));
}

/// The first significant direct child token of `node` whose kind is in
/// `kinds`, else none.
inline std::optional<SyntaxToken> first_token(const SyntaxNode& node, TokenSet kinds) {
  std::size_t i = detail::next_token_index(node, 0, kinds);
  if (i >= node.green().child_count()) return std::nullopt;
  return detail::token_at(node, i);
}

/// The first significant direct child token of that kind, else none; a
/// trivia kind therefore never matches.
inline std::optional<SyntaxToken> token_by_kind(const SyntaxNode& node, TokenKind kind) {
  return first_token(node, TokenSet{kind});
}

/// Whether `node` has a significant direct child token of that kind.
inline bool has_token(const SyntaxNode& node, TokenKind kind) {
  return detail::next_token_index(node, 0, TokenSet{kind}) < node.green().child_count();
}

/// The first significant direct child token of a name-like kind
/// (`name_like_tokens`), else none.
inline std::optional<SyntaxToken> find_token(const SyntaxNode& node) {
  return first_token(node, name_like_tokens);
}

/// The significant direct child tokens of `node`, lazily, in order; narrowed
/// to `kinds` when given.
inline TokenChildren token_children(SyntaxNode node, TokenSet kinds = significant_tokens) {
  return TokenChildren(std::move(node), kinds);
}

}  // namespace zarn_syntax::ast
