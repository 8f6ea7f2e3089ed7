/*
 * Gives a green tree, whose nodes carry no parent or absolute position, a navigable view made of
 * red nodes that are created on demand. A red node holds its parent, its index there and its
 * absolute offset, and keeps a count on the parent, so one live handle keeps the whole chain up to
 * the root alive. Child steps go through RawAccess, which counts the parent and allocates the
 * child; the walks and token searches are built from those steps. When the last count on a node
 * goes, red_free unwinds the chain upwards, and freed blocks wait in a per-thread pool for the
 * next step.
 */
#include "zarn_tree/red.h"

#include <algorithm>

namespace zarn_tree {

namespace detail {

namespace {
/// A root owns its green tree; every other red node borrows from it.
struct RedRoot : RedNode {
  // Destroyed only when the node is deleted as a RedRoot, since RedNode has no virtual destructor.
  GreenNode owned;
};
}  // namespace

namespace {

// Overlays a released block: the link is stored in the memory of the dead node itself, so keeping
// blocks needs no extra allocation.
struct FreeNode {
  FreeNode* next;
};

// Trivially destructible, so it stays usable while the thread (or the
// program) ends and nodes are still being released.
struct NodePool {
  FreeNode* head;
  // Length of the list at `head`; it has to change together with the list, as the limit is tested
  // against it alone.
  std::size_t count;
  bool armed;   // the releaser below is registered
  bool closed;  // the thread is ending: use the heap only
};
// At most 65536 blocks are kept per thread; a release beyond that goes straight to the heap.
constexpr std::size_t max_kept_nodes = 1 << 16;
thread_local NodePool node_pool{};

// Returns the kept nodes to the heap when the thread ends.
struct NodePoolReleaser {
  // Written only to use the thread-local object: the first use in a thread constructs it and so
  // registers its destructor.
  bool touched = false;
  NodePoolReleaser() = default;
  NodePoolReleaser(const NodePoolReleaser&) = delete;
  NodePoolReleaser& operator=(const NodePoolReleaser&) = delete;
  ~NodePoolReleaser() {
    // Set before the list is drained: a node released later in the thread's end must bypass the
    // pool, or its block would join a list nobody empties again.
    node_pool.closed = true;
    while (node_pool.head != nullptr) {
      // The link lives inside the block, so it is read before the block is freed.
      FreeNode* next = node_pool.head->next;
      ::operator delete(node_pool.head);
      node_pool.head = next;
    }
    node_pool.count = 0;
  }
};
thread_local NodePoolReleaser node_pool_releaser;

}  // namespace

// Reuses the most recently released block if there is one. The size test matters because RedRoot
// inherits this operator, and a kept block is only as large as a RedNode.
void* RedNode::operator new(std::size_t size) {
  if (size == sizeof(RedNode) && node_pool.head != nullptr) {
    FreeNode* block = node_pool.head;
    node_pool.head = block->next;
    --node_pool.count;
    return block;
  }
  return ::operator new(size);
}

// Puts the block on the list of the thread that releases it, whichever thread allocated it. Blocks
// of another size, blocks over the limit and blocks released after the pool closed go to the heap.
void RedNode::operator delete(void* block, std::size_t size) noexcept {
  if (size == sizeof(RedNode) && !node_pool.closed && node_pool.count < max_kept_nodes) {
    // Registers the releaser at the first kept block, so a thread that keeps nothing never sets it
    // up.
    if (!node_pool.armed) {
      node_pool.armed = true;
      node_pool_releaser.touched = true;
    }
    auto* free_node = static_cast<FreeNode*>(block);
    free_node->next = node_pool.head;
    node_pool.head = free_node;
    ++node_pool.count;
    return;
  }
  ::operator delete(block);
}

// Deletes `n`, whose last count is gone, then gives back the count it held on its parent, and goes
// on upwards while that was the last one too. Looping rather than recursing keeps the stack flat:
// dropping the only handle to a node 10,000 levels deep frees the whole chain in one call.
void red_free(RedNode* n) noexcept {
  while (true) {
    // Read first, because `n` is gone by the time its parent's count is lowered.
    RedNode* parent = n->parent;
    if (parent == nullptr) {
      // A node without a parent is taken to be a RedRoot, so only roots may have a null parent.
      // The cast makes the delete run the destructor of `owned` and pass the right size to
      // operator delete.
      delete static_cast<RedRoot*>(n);
      return;
    }
    delete n;
    if (--parent->ref_count != 0) return;
    n = parent;
  }
}

}  // namespace detail

struct RawAccess {
  static const detail::RedNode* data(const RawSyntaxNode& n) { return n.data_; }

  /// The element at child index `i` of `parent`; `i` must be in range.
  static RawSyntaxElement child(const RawSyntaxNode& parent, std::size_t i) {
    if (parent.data_->green->children()[i].is_node()) return parent.child_node_at(i);
    return parent.child_token_at(i);
  }

  static RawSyntaxNode child_node(const RawSyntaxNode& parent, std::size_t i) { return parent.child_node_at(i); }

  /// The node child `i` of the red node `parent`, without a cursor on the
  /// parent in between.
  static RawSyntaxNode child_node(detail::RedNode* parent, std::size_t i) {
    const GreenNode& g = *parent->green;
    // This count belongs to the child's parent pointer and is given back by red_free. The 1 in the
    // new node is the count the returned handle takes over. Offsets add up: a parent at 10 with
    // this child at relative offset 3 gives a node at 13.
    detail::red_retain(parent);
    return RawSyntaxNode(new detail::RedNode{1, static_cast<std::uint32_t>(i), parent->offset + g.child_offset(i),
                                             parent, g.children()[i].as_node()});
  }

  // Compares red nodes by address, not with ==. That works because climbing follows parent
  // pointers and so comes back to the very node the walk began at. A token never matches, nor does
  // anything match a null bound.
  static bool is_bound(const RawSyntaxElement& e, const detail::RedNode* bound) {
    const RawSyntaxNode* n = e.node_ptr();
    return n != nullptr && n->data_ == bound;
  }

  /// The element after `e` in pre-order (children before siblings),
  /// without leaving the subtree of `bound` (null: the whole tree).
  static std::optional<RawSyntaxElement> preorder_next(const RawSyntaxElement& e,
                                                       const detail::RedNode* bound) {
    if (const RawSyntaxNode* n = e.node_ptr()) {
      if (n->green().child_count() != 0) return child(*n, 0);
    }
    return climb_next(e, bound);
  }

  /// The next element after the subtree of `e`, within `bound`.
  static std::optional<RawSyntaxElement> climb_next(RawSyntaxElement cur, const detail::RedNode* bound) {
    while (true) {
      // Tested before looking for a sibling; otherwise a walk over a subtree would run on into the
      // siblings of its top node.
      if (is_bound(cur, bound)) return std::nullopt;
      if (auto s = cur.next_sibling_or_token()) return s;
      auto p = cur.parent();
      if (!p) return std::nullopt;
      cur = std::move(*p);
    }
  }

  /// Mirror of `preorder_next`: last child first, then previous siblings.
  /// Yields tokens in reverse text order.
  static std::optional<RawSyntaxElement> reverse_next(const RawSyntaxElement& e, const detail::RedNode* bound) {
    // A node comes before its children here as well, so this is pre-order with the children
    // mirrored, not the exact reverse of `preorder_next`.
    if (const RawSyntaxNode* n = e.node_ptr()) {
      std::size_t count = n->green().child_count();
      if (count != 0) return child(*n, count - 1);
    }
    RawSyntaxElement cur = e;
    while (true) {
      if (is_bound(cur, bound)) return std::nullopt;
      if (auto s = cur.prev_sibling_or_token()) return s;
      auto p = cur.parent();
      if (!p) return std::nullopt;
      cur = std::move(*p);
    }
  }

  // Returns `e` itself if it is a token, else walks on to the first one. Nodes without tokens are
  // passed over, and an empty `e` or the end of the walk gives nullopt.
  static std::optional<RawSyntaxToken> first_token_from(std::optional<RawSyntaxElement> e,
                                                        const detail::RedNode* bound, bool reverse) {
    while (e) {
      if (const RawSyntaxToken* t = e->token_ptr()) return *t;
      e = reverse ? reverse_next(*e, bound) : preorder_next(*e, bound);
    }
    return std::nullopt;
  }

  // Which side to take where `offset` falls between two children; None asks for both.
  enum class Bias : std::uint8_t { None, Left, Right };

  /// Descends from `node` to the token(s) at `offset` (which lies inside
  /// the node, end included). With a bias, a boundary picks one side and
  /// the descent goes on, so this never recurses more than one level.
  static TokenAtOffset<RawSyntaxToken> token_at(RawSyntaxNode node, TextSize offset, Bias bias) {
    while (true) {
      const GreenNode& g = node.green();
      std::size_t count = g.child_count();
      // Offsets in the green tree are relative to the node, so the position is rebased at each
      // level. The subtraction relies on `offset` not lying before the node.
      TextSize rel = offset - node.data_->offset;
      // First child whose end reaches `rel`.
      std::size_t lo = 0;
      std::size_t hi = count;
      // Child offsets never decrease, so the search can halve the range; `child_offset(mid + 1)`
      // is the end of child `mid`.
      while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (g.child_offset(mid + 1) < rel) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      // Non-empty children touching `rel`: at most two (one ending there,
      // one starting there).
      std::size_t found[2] = {0, 0};
      std::size_t n_found = 0;
      // With child lengths 3, 0, 2 and `rel` 3, the search stops at child 0; children 0 and 2 are
      // found and the empty one between them is skipped. With `rel` 4 only child 2 is found.
      for (std::size_t i = lo; i < count && g.child_offset(i) <= rel && n_found < 2; ++i) {
        if (g.children()[i].text_len() == 0) continue;
        found[n_found++] = i;
      }
      if (n_found == 0) return TokenAtOffset<RawSyntaxToken>::none();
      std::size_t pick = found[0];
      if (n_found == 2) {
        // Each side is resolved with a fixed bias, so neither descent can split again. If only one
        // side yields a token, that one is returned as a single.
        if (bias == Bias::None) {
          auto left = side(node, found[0], offset, Bias::Right);
          auto right = side(node, found[1], offset, Bias::Left);
          if (left && right) return TokenAtOffset<RawSyntaxToken>::between(std::move(*left), std::move(*right));
          if (left) return TokenAtOffset<RawSyntaxToken>::single(std::move(*left));
          if (right) return TokenAtOffset<RawSyntaxToken>::single(std::move(*right));
          return TokenAtOffset<RawSyntaxToken>::none();
        }
        // Left needs no case of its own, as `pick` already holds the left child.
        if (bias == Bias::Right) pick = found[1];
      }
      RawSyntaxElement e = child(node, pick);
      if (const RawSyntaxToken* t = e.token_ptr()) return TokenAtOffset<RawSyntaxToken>::single(*t);
      node = *e.node_ptr();
    }
  }

  // Resolves one side of a boundary. A biased descent yields one token or none, so `left_biased`
  // loses nothing here.
  static std::optional<RawSyntaxToken> side(const RawSyntaxNode& parent, std::size_t i, TextSize offset,
                                            Bias bias) {
    RawSyntaxElement e = child(parent, i);
    if (const RawSyntaxToken* t = e.token_ptr()) return *t;
    return token_at(*e.node_ptr(), offset, bias).left_biased();
  }
};

// ---------------------------------------------------------------------------
// RawSyntaxNode

RawSyntaxNode RawSyntaxNode::new_root(GreenNode green) {
  auto* root = new detail::RedRoot{};
  root->owned = std::move(green);
  // Points at the root's own member, so the green tree lives as long as the red root, and the root
  // must stay at its address.
  root->green = &root->owned;
  return RawSyntaxNode(root);
}

std::string RawSyntaxNode::text() const {
  std::string out;
  out.reserve(green().text_len());
  // Each entry is a node and the index of its next child; the explicit stack keeps deep trees off
  // the call stack.
  std::vector<std::pair<const GreenNode*, std::size_t>> stack;
  stack.emplace_back(data_->green, 0);
  while (!stack.empty()) {
    auto [node, i] = stack.back();
    if (i == node->child_count()) {
      stack.pop_back();
      continue;
    }
    // Advanced before a child is pushed, since the push may reallocate the stack. `node` and `i`
    // are copies and remain valid.
    stack.back().second = i + 1;
    const GreenElement& child = node->children()[i];
    if (const GreenToken* t = child.as_token()) {
      out += t->text();
    } else {
      stack.emplace_back(child.as_node(), 0);
    }
  }
  return out;
}

std::optional<RawSyntaxNode> RawSyntaxNode::parent() const {
  if (data_->parent == nullptr) return std::nullopt;
  // The handle constructor takes over a count instead of adding one, so one is added first;
  // without it the handle would release a count it never had.
  detail::red_retain(data_->parent);
  return RawSyntaxNode(data_->parent);
}

RawSyntaxNode RawSyntaxNode::root() const {
  // Climbs on plain pointers: this handle keeps the chain alive, so only the root that is returned
  // needs a count.
  detail::RedNode* n = data_;
  while (n->parent != nullptr) n = n->parent;
  detail::red_retain(n);
  return RawSyntaxNode(n);
}

CursorRange<walk::Ancestors, RawSyntaxNode> RawSyntaxNode::ancestors() const {
  // The walk begins with this node itself, not with its parent.
  return CursorRange<walk::Ancestors, RawSyntaxNode>(walk::Ancestors{*this});
}
CursorRange<walk::Children, RawSyntaxNode> RawSyntaxNode::children() const {
  return CursorRange<walk::Children, RawSyntaxNode>(walk::Children{*this, 0});
}
CursorRange<walk::ChildrenWithTokens, RawSyntaxElement> RawSyntaxNode::children_with_tokens() const {
  return CursorRange<walk::ChildrenWithTokens, RawSyntaxElement>(walk::ChildrenWithTokens{*this, 0});
}
CursorRange<walk::Descendants, RawSyntaxNode> RawSyntaxNode::descendants() const {
  // The first copy marks where the walk must stop, the second is the first node it yields. Both
  // refer to the same red node, which the address test in the walk depends on.
  return CursorRange<walk::Descendants, RawSyntaxNode>(walk::Descendants{*this, *this});
}
CursorRange<walk::DescendantsWithTokens, RawSyntaxElement> RawSyntaxNode::descendants_with_tokens() const {
  return CursorRange<walk::DescendantsWithTokens, RawSyntaxElement>(walk::DescendantsWithTokens{*this, RawSyntaxElement(*this)});
}
CursorRange<walk::DescendantTokens, RawSyntaxToken> RawSyntaxNode::descendant_tokens() const {
  return CursorRange<walk::DescendantTokens, RawSyntaxToken>(
      walk::DescendantTokens{walk::DescendantsWithTokens{*this, RawSyntaxElement(*this)}});
}

std::optional<RawSyntaxNode> RawSyntaxNode::first_child() const {
  auto kids = green().children();
  // Works on the green children and creates a red node only for the match, so skipped tokens cost
  // no allocation.
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (kids[i].is_node()) return RawAccess::child_node(*this, i);
  }
  return std::nullopt;
}

std::optional<RawSyntaxNode> RawSyntaxNode::last_child() const {
  auto kids = green().children();
  // Tests before decrementing, so the unsigned index reaches 0 without wrapping and an empty list
  // never enters the loop.
  for (std::size_t i = kids.size(); i-- > 0;) {
    if (kids[i].is_node()) return RawAccess::child_node(*this, i);
  }
  return std::nullopt;
}

std::optional<RawSyntaxElement> RawSyntaxNode::first_child_or_token() const { return child_or_token_at(0); }

std::optional<RawSyntaxElement> RawSyntaxNode::last_child_or_token() const {
  std::size_t count = green().child_count();
  if (count == 0) return std::nullopt;
  return RawAccess::child(*this, count - 1);
}

// Holds the range check that RawAccess::child leaves to its callers; an index past the end gives
// nullopt, which is how the sibling steps notice the last child.
std::optional<RawSyntaxElement> RawSyntaxNode::child_or_token_at(std::size_t index) const {
  if (index >= green().child_count()) return std::nullopt;
  return RawAccess::child(*this, index);
}

std::optional<RawSyntaxToken> RawSyntaxNode::first_token() const {
  // Bounded by this node, so a node without tokens gives nullopt rather than a token that follows
  // it.
  return RawAccess::first_token_from(RawSyntaxElement(*this), data_, false);
}

std::optional<RawSyntaxToken> RawSyntaxNode::last_token() const {
  return RawAccess::first_token_from(RawSyntaxElement(*this), data_, true);
}

std::optional<RawSyntaxNode> RawSyntaxNode::next_sibling() const {
  if (data_->parent == nullptr) return std::nullopt;
  auto kids = data_->parent->green->children();
  // Starts from the stored index, so earlier siblings are not scanned; the new node hangs off the
  // same red parent as this one.
  for (std::size_t i = data_->index + 1; i < kids.size(); ++i) {
    if (kids[i].is_node()) return RawAccess::child_node(data_->parent, i);
  }
  return std::nullopt;
}

std::optional<RawSyntaxNode> RawSyntaxNode::prev_sibling() const {
  if (data_->parent == nullptr) return std::nullopt;
  auto kids = data_->parent->green->children();
  for (std::size_t i = data_->index; i-- > 0;) {
    if (kids[i].is_node()) return RawAccess::child_node(data_->parent, i);
  }
  return std::nullopt;
}

std::optional<RawSyntaxElement> RawSyntaxNode::next_sibling_or_token() const {
  if (data_->parent == nullptr) return std::nullopt;
  // Pays for the temporary handle below, which gives the count back at the end of the statement;
  // the sibling holds its own count on the parent.
  detail::red_retain(data_->parent);
  return RawSyntaxNode(data_->parent).child_or_token_at(std::size_t{data_->index} + 1);
}

std::optional<RawSyntaxElement> RawSyntaxNode::prev_sibling_or_token() const {
  // Index 0 is ruled out here because `index - 1` would wrap around.
  if (data_->parent == nullptr || data_->index == 0) return std::nullopt;
  detail::red_retain(data_->parent);
  return RawSyntaxNode(data_->parent).child_or_token_at(data_->index - 1);
}

TokenAtOffset<RawSyntaxToken> RawSyntaxNode::token_at_offset(TextSize offset) const {
  // Establishes what `token_at` requires. The end is included, so an offset just behind the last
  // token still finds it.
  if (!text_range().contains_inclusive(offset)) return TokenAtOffset<RawSyntaxToken>::none();
  return RawAccess::token_at(*this, offset, RawAccess::Bias::None);
}

// Descends as long as a single child contains the whole range, and returns the last element
// reached. An inverted range, or one reaching outside this node, gives the node itself.
RawSyntaxElement RawSyntaxNode::covering_element(TextRange range) const {
  if (range.start > range.end || !text_range().contains_range(range)) return *this;
  RawSyntaxNode node = *this;
  while (true) {
    const GreenNode& g = node.green();
    std::size_t count = g.child_count();
    TextSize rel_start = range.start - node.data_->offset;
    TextSize rel_end = range.end - node.data_->offset;
    // First child whose end reaches the range's start.
    std::size_t lo = 0;
    std::size_t hi = count;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (g.child_offset(mid + 1) < rel_start) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // The first non-empty child that contains the range; at a boundary
    // between two children that is the left one.
    std::optional<std::size_t> pick;
    // With child lengths 3 and 4, the range 3..3 picks child 0, 3..5 fails there (5 > 3) and picks
    // child 1, and 2..5 fits neither, so the node itself is the answer.
    for (std::size_t i = lo; i < count && g.child_offset(i) <= rel_start; ++i) {
      if (g.children()[i].text_len() == 0) continue;
      if (g.child_offset(i) <= rel_start && rel_end <= g.child_offset(i + 1)) {
        pick = i;
        break;
      }
    }
    if (!pick) return node;
    RawSyntaxElement e = RawAccess::child(node, *pick);
    if (e.is_token()) return e;
    node = *e.node_ptr();
  }
}

// Handles reached by separate steps have separate red nodes even at the same place, so addresses
// alone can't decide. Index, offset and green identity are compared level by level, until the
// chains meet in a shared red node, differ, or reach a root.
bool operator==(const RawSyntaxNode& a, const RawSyntaxNode& b) {
  const detail::RedNode* x = a.data_;
  const detail::RedNode* y = b.data_;
  while (true) {
    if (x == y) return true;
    if (x == nullptr || y == nullptr) return false;
    if (x->index != y->index || x->offset != y->offset ||
        x->green->identity() != y->green->identity()) {
      return false;
    }
    // Two roots over one green tree are the same tree.
    if (x->parent == nullptr || y->parent == nullptr) return x->parent == y->parent;
    x = x->parent;
    y = y->parent;
  }
}

// ---------------------------------------------------------------------------
// RawSyntaxToken

std::optional<RawSyntaxElement> RawSyntaxToken::next_sibling_or_token() const {
  // Past the last child this gives nullopt through the range check in `child_or_token_at`.
  return parent_.child_or_token_at(std::size_t{index_} + 1);
}

std::optional<RawSyntaxElement> RawSyntaxToken::prev_sibling_or_token() const {
  if (index_ == 0) return std::nullopt;
  return parent_.child_or_token_at(index_ - 1);
}

std::optional<RawSyntaxToken> RawSyntaxToken::next_token() const {
  // A token has no children, so the search begins with what follows it. The null bound lets it
  // climb out of the parent, up to the end of the whole tree.
  return RawAccess::first_token_from(RawAccess::climb_next(*this, nullptr), nullptr, false);
}

std::optional<RawSyntaxToken> RawSyntaxToken::prev_token() const {
  // For a token `reverse_next` goes straight to the previous sibling or climbs, so the search
  // never returns this token.
  return RawAccess::first_token_from(RawAccess::reverse_next(*this, nullptr), nullptr, true);
}

CursorRange<walk::TokenAncestors, RawSyntaxNode> RawSyntaxToken::ancestors() const {
  // A token has no red node of its own, so the walk begins at the node that holds it.
  return CursorRange<walk::TokenAncestors, RawSyntaxNode>(walk::TokenAncestors{parent_});
}

// ---------------------------------------------------------------------------
// RawSyntaxElement

std::optional<RawSyntaxNode> RawSyntaxElement::as_node() const {
  if (const RawSyntaxNode* n = node_ptr()) return *n;
  return std::nullopt;
}

std::optional<RawSyntaxToken> RawSyntaxElement::as_token() const {
  if (const RawSyntaxToken* t = token_ptr()) return *t;
  return std::nullopt;
}

RawKind RawSyntaxElement::raw_kind() const {
  if (const RawSyntaxNode* n = node_ptr()) return n->raw_kind();
  // An element is either a node or a token, so a null `node_ptr` means that `token_ptr` can be
  // dereferenced. The methods below rely on the same rule.
  return token_ptr()->raw_kind();
}

TextRange RawSyntaxElement::text_range() const {
  if (const RawSyntaxNode* n = node_ptr()) return n->text_range();
  return token_ptr()->text_range();
}

std::optional<RawSyntaxNode> RawSyntaxElement::parent() const {
  if (const RawSyntaxNode* n = node_ptr()) return n->parent();
  return token_ptr()->parent();
}

std::uint32_t RawSyntaxElement::index_in_parent() const {
  if (const RawSyntaxNode* n = node_ptr()) return n->index_in_parent();
  return token_ptr()->index_in_parent();
}

std::optional<RawSyntaxElement> RawSyntaxElement::next_sibling_or_token() const {
  if (const RawSyntaxNode* n = node_ptr()) return n->next_sibling_or_token();
  return token_ptr()->next_sibling_or_token();
}

std::optional<RawSyntaxElement> RawSyntaxElement::prev_sibling_or_token() const {
  if (const RawSyntaxNode* n = node_ptr()) return n->prev_sibling_or_token();
  return token_ptr()->prev_sibling_or_token();
}

// ---------------------------------------------------------------------------
// Walks

namespace walk {

std::optional<RawSyntaxNode> Ancestors::next() {
  if (!next_) return std::nullopt;
  RawSyntaxNode out = std::move(*next_);
  // Must be assigned even at the root: moving out of `next_` leaves it engaged, and only the
  // nullopt from `parent` ends the walk.
  next_ = out.parent();
  return out;
}

std::optional<RawSyntaxNode> TokenAncestors::next() {
  if (!next_) return std::nullopt;
  RawSyntaxNode out = std::move(*next_);
  next_ = out.parent();
  return out;
}

std::optional<RawSyntaxElement> ChildrenWithTokens::next() {
  if (index_ >= parent_.green().child_count()) return std::nullopt;
  // The index moves only when an element is returned, so further calls after the end keep giving
  // nullopt.
  return RawAccess::child(parent_, index_++);
}

std::optional<RawSyntaxNode> Children::next() {
  auto kids = parent_.green().children();
  while (index_ < kids.size()) {
    // Advanced past tokens as well, so the next call resumes behind the match and the whole walk
    // passes over the children once.
    std::size_t i = index_++;
    if (kids[i].is_node()) return RawAccess::child_node(parent_, i);
  }
  return std::nullopt;
}

std::optional<RawSyntaxElement> DescendantsWithTokens::next() {
  if (!next_) return std::nullopt;
  RawSyntaxElement out = std::move(*next_);
  // Computed before `out` is handed over, so the walk is always one element ahead of its caller.
  next_ = RawAccess::preorder_next(out, root_.data_);
  return out;
}

std::optional<RawSyntaxNode> Descendants::next() {
  if (!next_) return std::nullopt;
  RawSyntaxNode out = std::move(*next_);
  // Pre-order over nodes only: first child, else the next sibling of the nearest ancestor that has
  // one. For a root with children A and C, where A holds B, the order is root, A, B, C; after B
  // the loop climbs to A and finds C.
  next_ = out.first_child();
  if (!next_) {
    RawSyntaxNode cur = out;
    // Stops at the start node before asking for its siblings, which lie outside the subtree;
    // `next_` then stays empty and ends the walk.
    while (cur.data_ != root_.data_) {
      if ((next_ = cur.next_sibling())) break;
      auto p = cur.parent();
      if (!p) break;
      cur = std::move(*p);
    }
  }
  return out;
}

std::optional<RawSyntaxToken> DescendantTokens::next() {
  // Runs the full element walk and drops the nodes, so one call may take several inner steps.
  while (auto e = inner_.next()) {
    if (const RawSyntaxToken* t = e->token_ptr()) return *t;
  }
  return std::nullopt;
}

}  // namespace walk

}  // namespace zarn_tree
