// The red layer of the lossless syntax tree: cursors over a green tree with
// absolute positions, parents and siblings. The core (`RawSyntaxNode`,
// `RawSyntaxToken`, `RawSyntaxElement`) is untyped; `SyntaxNode<L>` and
// friends are thin wrappers that read kinds through a language binding `L`.
// Every step is O(1) and every walk is iterative, so trees of any depth are
// safe.
#pragma once

#include "zarn_tree/green.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarn_tree {

namespace detail {

/// One red node: a position in a tree. The parent pointer is a strong
/// reference, so a cursor keeps its ancestors, and through the root the
/// whole green tree, alive. The count is not atomic: cursors stay on the
/// thread that made them (green trees may be shared freely).
struct RedNode {
  std::uint32_t ref_count = 1;
  std::uint32_t index = 0;    // index among the parent's green children
  TextSize offset = 0;        // absolute start
  RedNode* parent = nullptr;  // strong; null for a root
  const GreenNode* green = nullptr;  // lives in the parent's green children, or in the root

  // Walks make and drop red nodes by the million: freed nodes are kept on a
  // bounded per-thread list for reuse (other sizes, e.g. roots, use the heap).
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
};
// Budget: count, index and offset (12 bytes, padded to 16) plus two
// pointers. One is allocated per node a walk visits, none per token.
static_assert(sizeof(RedNode) == 32, "red node must stay 32 bytes");

inline void red_retain(RedNode* n) noexcept {
  if (n != nullptr) ++n->ref_count;
}
/// Frees `n`, whose count has just reached zero, and, iteratively, every
/// ancestor whose count reaches zero with it.
void red_free(RedNode* n) noexcept;
/// Drops one reference. Most drops leave the node alive, so only freeing
/// leaves the inline path.
inline void red_release(RedNode* n) noexcept {
  if (n != nullptr && --n->ref_count == 0) red_free(n);
}

}  // namespace detail

class RawSyntaxNode;
class RawSyntaxToken;
class RawSyntaxElement;
struct RawAccess;  // the implementation's private helpers

/// The token(s) at an offset: none (offset outside the node, or no token
/// there), a single token, or the two tokens that meet at the offset.
template <class T>
struct TokenAtOffset {
  enum class Kind : std::uint8_t { None, Single, Between };
  Kind kind = Kind::None;
  std::optional<T> left;   // the single token, or the left one of two
  std::optional<T> right;  // only for Between

  static TokenAtOffset none() { return {}; }
  static TokenAtOffset single(T t) { return {Kind::Single, std::move(t), std::nullopt}; }
  static TokenAtOffset between(T l, T r) { return {Kind::Between, std::move(l), std::move(r)}; }

  bool is_none() const { return kind == Kind::None; }
  /// The single token, or the left of two.
  std::optional<T> left_biased() const { return left; }
  /// The single token, or the right of two.
  std::optional<T> right_biased() const { return kind == Kind::Between ? right : left; }

  template <class U, class F>
  TokenAtOffset<U> map(F&& f) const {
    TokenAtOffset<U> out;
    out.kind = static_cast<typename TokenAtOffset<U>::Kind>(kind);
    if (left) out.left = f(*left);
    if (right) out.right = f(*right);
    return out;
  }
};

/// A single-pass range over a generator `Source` (with `Item` and
/// `std::optional<Item> next()`), yielding `Out` values built from items.
template <class Source, class Out>
class CursorRange {
 public:
  explicit CursorRange(Source source) : source_(std::move(source)) {}

  class iterator {
   public:
    using value_type = Out;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(CursorRange* range) : range_(range) { advance(); }
    const Out& operator*() const { return *current_; }
    const Out* operator->() const { return &*current_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return !it.current_; }

   private:
    void advance() {
      auto next = range_->source_.next();
      if (next) {
        current_.emplace(std::move(*next));
      } else {
        current_.reset();
      }
    }
    CursorRange* range_ = nullptr;
    std::optional<Out> current_;
  };

  iterator begin() { return iterator(this); }
  std::default_sentinel_t end() { return {}; }

  /// Drains the rest of the range into a vector.
  std::vector<Out> to_vector() {
    std::vector<Out> out;
    for (auto next = source_.next(); next; next = source_.next()) out.emplace_back(std::move(*next));
    return out;
  }

 private:
  Source source_;
};

namespace walk {
struct Ancestors;
struct Children;
struct ChildrenWithTokens;
struct Descendants;
struct DescendantsWithTokens;
struct DescendantTokens;
struct TokenAncestors;
}  // namespace walk

/// Untyped cursor on an inner node. Cheap to copy (one counted pointer).
/// Equality is identity: same tree and same position, never just the same
/// green node.
class RawSyntaxNode {
 public:
  /// A root cursor at offset 0 that owns a reference to `green`.
  static RawSyntaxNode new_root(GreenNode green);

  RawSyntaxNode(const RawSyntaxNode& other) noexcept : data_(other.data_) { detail::red_retain(data_); }
  RawSyntaxNode(RawSyntaxNode&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  RawSyntaxNode& operator=(const RawSyntaxNode& other) noexcept {
    RawSyntaxNode tmp(other);
    std::swap(data_, tmp.data_);
    return *this;
  }
  RawSyntaxNode& operator=(RawSyntaxNode&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~RawSyntaxNode() { detail::red_release(data_); }

  RawKind raw_kind() const { return data_->green->kind(); }
  TextRange text_range() const { return {data_->offset, data_->offset + data_->green->text_len()}; }
  /// The concatenated texts of every token below this node.
  std::string text() const;
  const GreenNode& green() const { return *data_->green; }
  std::optional<RawSyntaxNode> parent() const;
  /// Index among the parent's children (tokens counted); 0 for a root.
  std::uint32_t index_in_parent() const { return data_->index; }
  RawSyntaxNode root() const;

  /// Self first, then each enclosing node up to the root.
  CursorRange<walk::Ancestors, RawSyntaxNode> ancestors() const;
  /// Direct child nodes, in order.
  CursorRange<walk::Children, RawSyntaxNode> children() const;
  /// Direct child nodes and tokens, in order.
  CursorRange<walk::ChildrenWithTokens, RawSyntaxElement> children_with_tokens() const;
  /// Pre-order, self first; nodes only.
  CursorRange<walk::Descendants, RawSyntaxNode> descendants() const;
  /// Pre-order, self first; nodes and tokens.
  CursorRange<walk::DescendantsWithTokens, RawSyntaxElement> descendants_with_tokens() const;
  /// Every token below this node, in text order.
  CursorRange<walk::DescendantTokens, RawSyntaxToken> descendant_tokens() const;

  std::optional<RawSyntaxNode> first_child() const;
  std::optional<RawSyntaxNode> last_child() const;
  std::optional<RawSyntaxElement> first_child_or_token() const;
  std::optional<RawSyntaxElement> last_child_or_token() const;
  /// The first / last token below this node; none when it holds no token.
  std::optional<RawSyntaxToken> first_token() const;
  std::optional<RawSyntaxToken> last_token() const;
  /// The neighbouring sibling node (tokens are skipped).
  std::optional<RawSyntaxNode> next_sibling() const;
  std::optional<RawSyntaxNode> prev_sibling() const;
  std::optional<RawSyntaxElement> next_sibling_or_token() const;
  std::optional<RawSyntaxElement> prev_sibling_or_token() const;
  /// The child element at `index`, or none past the end.
  std::optional<RawSyntaxElement> child_or_token_at(std::size_t index) const;
  /// The child at `index`, which must be in range and hold a node / a
  /// token: the cursor is made directly, with no element in between.
  RawSyntaxNode child_node_at(std::size_t index) const;
  RawSyntaxToken child_token_at(std::size_t index) const;

  /// The token(s) at `offset`; none when the offset lies outside this node.
  /// At the boundary of two non-empty tokens, both.
  TokenAtOffset<RawSyntaxToken> token_at_offset(TextSize offset) const;
  /// The deepest element whose range contains `range`; this node itself
  /// when no child does or when `range` lies outside this node.
  RawSyntaxElement covering_element(TextRange range) const;

  friend bool operator==(const RawSyntaxNode& a, const RawSyntaxNode& b);

 private:
  friend class RawSyntaxToken;
  friend class RawSyntaxElement;
  friend struct walk::Descendants;
  friend struct walk::DescendantsWithTokens;
  friend struct RawAccess;
  explicit RawSyntaxNode(detail::RedNode* adopt) : data_(adopt) {}
  detail::RedNode* data_;
};

// GCC 12 with the sanitizers sees the moves of a `RawSyntaxElement` variant
// that holds a node as reading this class's uninitialised members (a false
// positive); its implicit copy and move operations are defined under this.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
/// Untyped cursor on a leaf token: its parent node plus its index there.
class RawSyntaxToken {
 public:
  RawKind raw_kind() const { return green().kind(); }
  TextRange text_range() const { return {offset_, offset_ + green().text_len()}; }
  /// Valid while any cursor of the tree lives.
  std::string_view text() const { return green().text(); }
  const GreenToken& green() const { return *parent_.green().children()[index_].as_token(); }
  /// A token always has a parent.
  const RawSyntaxNode& parent() const { return parent_; }
  std::uint32_t index_in_parent() const { return index_; }
  std::optional<RawSyntaxElement> next_sibling_or_token() const;
  std::optional<RawSyntaxElement> prev_sibling_or_token() const;
  /// The next / previous token of the whole tree in text order, passing
  /// through node boundaries and over nodes without tokens.
  std::optional<RawSyntaxToken> next_token() const;
  std::optional<RawSyntaxToken> prev_token() const;
  /// The parent first, then each enclosing node up to the root.
  CursorRange<walk::TokenAncestors, RawSyntaxNode> ancestors() const;

  friend bool operator==(const RawSyntaxToken& a, const RawSyntaxToken& b) {
    return a.index_ == b.index_ && a.parent_ == b.parent_;
  }

 private:
  friend class RawSyntaxNode;
  friend class RawSyntaxElement;
  friend struct RawAccess;
  RawSyntaxToken(RawSyntaxNode parent, std::uint32_t index, TextSize offset)
      : parent_(std::move(parent)), index_(index), offset_(offset) {}
  RawSyntaxNode parent_;
  std::uint32_t index_ = 0;
  TextSize offset_ = 0;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
// Budget: a token cursor is a counted parent pointer plus index and offset.
static_assert(sizeof(RawSyntaxToken) == 16, "token cursor must stay 16 bytes");

inline RawSyntaxNode RawSyntaxNode::child_node_at(std::size_t index) const {
  const GreenNode& g = *data_->green;
  detail::red_retain(data_);
  return RawSyntaxNode(new detail::RedNode{1, static_cast<std::uint32_t>(index), data_->offset + g.child_offset(index),
                                           data_, g.children()[index].as_node()});
}

inline RawSyntaxToken RawSyntaxNode::child_token_at(std::size_t index) const {
  return RawSyntaxToken(*this, static_cast<std::uint32_t>(index), data_->offset + data_->green->child_offset(index));
}

/// Untyped cursor on a node or a token.
class RawSyntaxElement {
 public:
  RawSyntaxElement(RawSyntaxNode node) : v_(std::move(node)) {}    // NOLINT(implicit)
  RawSyntaxElement(RawSyntaxToken token) : v_(std::move(token)) {}  // NOLINT(implicit)

  bool is_node() const { return v_.index() == 0; }
  bool is_token() const { return v_.index() == 1; }
  std::optional<RawSyntaxNode> as_node() const;
  std::optional<RawSyntaxToken> as_token() const;
  /// Borrowing forms of `as_node` / `as_token`; null for the other case.
  const RawSyntaxNode* node_ptr() const { return std::get_if<RawSyntaxNode>(&v_); }
  const RawSyntaxToken* token_ptr() const { return std::get_if<RawSyntaxToken>(&v_); }
  RawKind raw_kind() const;
  TextRange text_range() const;
  /// None only for a root node.
  std::optional<RawSyntaxNode> parent() const;
  std::uint32_t index_in_parent() const;
  std::optional<RawSyntaxElement> next_sibling_or_token() const;
  std::optional<RawSyntaxElement> prev_sibling_or_token() const;

  friend bool operator==(const RawSyntaxElement& a, const RawSyntaxElement& b) = default;

 private:
  std::variant<RawSyntaxNode, RawSyntaxToken> v_;
};

namespace walk {

struct Ancestors {
  using Item = RawSyntaxNode;
  std::optional<RawSyntaxNode> next_;
  std::optional<Item> next();
};

struct TokenAncestors {
  using Item = RawSyntaxNode;
  std::optional<RawSyntaxNode> next_;
  std::optional<Item> next();
};

struct ChildrenWithTokens {
  using Item = RawSyntaxElement;
  RawSyntaxNode parent_;
  std::size_t index_ = 0;
  std::optional<Item> next();
};

struct Children {
  using Item = RawSyntaxNode;
  RawSyntaxNode parent_;
  std::size_t index_ = 0;
  std::optional<Item> next();
};

/// Pre-order over the subtree of `root_`, nodes and tokens.
struct DescendantsWithTokens {
  using Item = RawSyntaxElement;
  RawSyntaxNode root_;
  std::optional<RawSyntaxElement> next_;
  std::optional<Item> next();
};

/// Pre-order over the subtree of `root_`, nodes only.
struct Descendants {
  using Item = RawSyntaxNode;
  RawSyntaxNode root_;
  std::optional<RawSyntaxNode> next_;
  std::optional<Item> next();
};

struct DescendantTokens {
  using Item = RawSyntaxToken;
  DescendantsWithTokens inner_;
  std::optional<Item> next();
};

}  // namespace walk

// ---------------------------------------------------------------------------
// Typed wrappers. `L` provides `using Kind = ...;`,
// `static Kind kind_from_raw(RawKind)` and `static RawKind kind_to_raw(Kind)`.

template <class L>
class SyntaxNode;
template <class L>
class SyntaxToken;
template <class L>
class SyntaxElement;

namespace detail {
template <class Out, class In>
std::optional<Out> wrap(std::optional<In> in) {
  if (!in) return std::nullopt;
  return Out(std::move(*in));
}
}  // namespace detail

template <class L>
class SyntaxNode {
 public:
  using Kind = typename L::Kind;
  using Token = SyntaxToken<L>;
  using Element = SyntaxElement<L>;

  explicit SyntaxNode(RawSyntaxNode raw) : raw_(std::move(raw)) {}
  static SyntaxNode new_root(GreenNode green) { return SyntaxNode(RawSyntaxNode::new_root(std::move(green))); }

  const RawSyntaxNode& raw() const { return raw_; }
  Kind kind() const { return L::kind_from_raw(raw_.raw_kind()); }
  RawKind raw_kind() const { return raw_.raw_kind(); }
  TextRange text_range() const { return raw_.text_range(); }
  std::string text() const { return raw_.text(); }
  const GreenNode& green() const { return raw_.green(); }
  std::optional<SyntaxNode> parent() const { return detail::wrap<SyntaxNode>(raw_.parent()); }
  std::uint32_t index_in_parent() const { return raw_.index_in_parent(); }
  SyntaxNode root() const { return SyntaxNode(raw_.root()); }

  CursorRange<walk::Ancestors, SyntaxNode> ancestors() const {
    return CursorRange<walk::Ancestors, SyntaxNode>(walk::Ancestors{raw_});
  }
  CursorRange<walk::Children, SyntaxNode> children() const {
    return CursorRange<walk::Children, SyntaxNode>(walk::Children{raw_, 0});
  }
  CursorRange<walk::ChildrenWithTokens, Element> children_with_tokens() const {
    return CursorRange<walk::ChildrenWithTokens, Element>(walk::ChildrenWithTokens{raw_, 0});
  }
  CursorRange<walk::Descendants, SyntaxNode> descendants() const {
    return CursorRange<walk::Descendants, SyntaxNode>(walk::Descendants{raw_, raw_});
  }
  CursorRange<walk::DescendantsWithTokens, Element> descendants_with_tokens() const {
    return CursorRange<walk::DescendantsWithTokens, Element>(
        walk::DescendantsWithTokens{raw_, RawSyntaxElement(raw_)});
  }
  CursorRange<walk::DescendantTokens, Token> descendant_tokens() const {
    return CursorRange<walk::DescendantTokens, Token>(
        walk::DescendantTokens{walk::DescendantsWithTokens{raw_, RawSyntaxElement(raw_)}});
  }

  std::optional<SyntaxNode> first_child() const { return detail::wrap<SyntaxNode>(raw_.first_child()); }
  std::optional<SyntaxNode> last_child() const { return detail::wrap<SyntaxNode>(raw_.last_child()); }
  std::optional<Element> first_child_or_token() const {
    return detail::wrap<Element>(raw_.first_child_or_token());
  }
  std::optional<Element> last_child_or_token() const {
    return detail::wrap<Element>(raw_.last_child_or_token());
  }
  std::optional<Token> first_token() const { return detail::wrap<Token>(raw_.first_token()); }
  std::optional<Token> last_token() const { return detail::wrap<Token>(raw_.last_token()); }
  std::optional<SyntaxNode> next_sibling() const { return detail::wrap<SyntaxNode>(raw_.next_sibling()); }
  std::optional<SyntaxNode> prev_sibling() const { return detail::wrap<SyntaxNode>(raw_.prev_sibling()); }
  std::optional<Element> next_sibling_or_token() const {
    return detail::wrap<Element>(raw_.next_sibling_or_token());
  }
  std::optional<Element> prev_sibling_or_token() const {
    return detail::wrap<Element>(raw_.prev_sibling_or_token());
  }
  std::optional<Element> child_or_token_at(std::size_t index) const {
    return detail::wrap<Element>(raw_.child_or_token_at(index));
  }
  /// The child at `index`, which must be in range and hold a node / a token.
  SyntaxNode child_node_at(std::size_t index) const { return SyntaxNode(raw_.child_node_at(index)); }
  Token child_token_at(std::size_t index) const { return Token(raw_.child_token_at(index)); }
  TokenAtOffset<Token> token_at_offset(TextSize offset) const {
    return raw_.token_at_offset(offset).template map<Token>([](const RawSyntaxToken& t) { return Token(t); });
  }
  Element covering_element(TextRange range) const { return Element(raw_.covering_element(range)); }

  friend bool operator==(const SyntaxNode& a, const SyntaxNode& b) { return a.raw_ == b.raw_; }

 private:
  RawSyntaxNode raw_;
};

template <class L>
class SyntaxToken {
 public:
  using Kind = typename L::Kind;
  using Node = SyntaxNode<L>;
  using Element = SyntaxElement<L>;

  explicit SyntaxToken(RawSyntaxToken raw) : raw_(std::move(raw)) {}

  const RawSyntaxToken& raw() const { return raw_; }
  Kind kind() const { return L::kind_from_raw(raw_.raw_kind()); }
  RawKind raw_kind() const { return raw_.raw_kind(); }
  TextRange text_range() const { return raw_.text_range(); }
  std::string_view text() const { return raw_.text(); }
  const GreenToken& green() const { return raw_.green(); }
  Node parent() const { return Node(raw_.parent()); }
  std::uint32_t index_in_parent() const { return raw_.index_in_parent(); }
  std::optional<Element> next_sibling_or_token() const {
    return detail::wrap<Element>(raw_.next_sibling_or_token());
  }
  std::optional<Element> prev_sibling_or_token() const {
    return detail::wrap<Element>(raw_.prev_sibling_or_token());
  }
  std::optional<SyntaxToken> next_token() const { return detail::wrap<SyntaxToken>(raw_.next_token()); }
  std::optional<SyntaxToken> prev_token() const { return detail::wrap<SyntaxToken>(raw_.prev_token()); }
  CursorRange<walk::TokenAncestors, Node> ancestors() const {
    return CursorRange<walk::TokenAncestors, Node>(walk::TokenAncestors{raw_.parent()});
  }

  friend bool operator==(const SyntaxToken& a, const SyntaxToken& b) { return a.raw_ == b.raw_; }

 private:
  RawSyntaxToken raw_;
};

template <class L>
class SyntaxElement {
 public:
  using Kind = typename L::Kind;
  using Node = SyntaxNode<L>;
  using Token = SyntaxToken<L>;

  explicit SyntaxElement(RawSyntaxElement raw) : raw_(std::move(raw)) {}
  SyntaxElement(Node node) : raw_(node.raw()) {}     // NOLINT(implicit)
  SyntaxElement(Token token) : raw_(token.raw()) {}  // NOLINT(implicit)

  const RawSyntaxElement& raw() const { return raw_; }
  bool is_node() const { return raw_.is_node(); }
  bool is_token() const { return raw_.is_token(); }
  std::optional<Node> as_node() const { return detail::wrap<Node>(raw_.as_node()); }
  std::optional<Token> as_token() const { return detail::wrap<Token>(raw_.as_token()); }
  Kind kind() const { return L::kind_from_raw(raw_.raw_kind()); }
  RawKind raw_kind() const { return raw_.raw_kind(); }
  TextRange text_range() const { return raw_.text_range(); }
  std::optional<Node> parent() const { return detail::wrap<Node>(raw_.parent()); }
  std::uint32_t index_in_parent() const { return raw_.index_in_parent(); }
  std::optional<SyntaxElement> next_sibling_or_token() const {
    return detail::wrap<SyntaxElement>(raw_.next_sibling_or_token());
  }
  std::optional<SyntaxElement> prev_sibling_or_token() const {
    return detail::wrap<SyntaxElement>(raw_.prev_sibling_or_token());
  }

  friend bool operator==(const SyntaxElement& a, const SyntaxElement& b) { return a.raw_ == b.raw_; }

 private:
  RawSyntaxElement raw_;
};

}  // namespace zarn_tree
