// The green layer of the lossless syntax tree: immutable, position-free
// tokens and nodes with raw 16-bit kinds, shared by intrusive reference
// count. A node stores its children (and their relative offsets) in the same
// allocation as its header; a token stores its text inline. Knows nothing of
// any particular language.
#pragma once

#include "zarn_base/text_range.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_tree {

/// The kind of a tree element, as the language binding stores it.
using RawKind = std::uint16_t;
using zarn_base::TextRange;
using zarn_base::TextSize;

class GreenElement;

namespace detail {

/// Where a green element's memory comes from, which also says what its
/// reference count counts.
enum class GreenStorage : std::uint8_t {
  /// An allocation of its own, counted by the element.
  Heap,
  /// A block of a chunk shared with other loose elements, counted by the
  /// element.
  Pooled,
  /// A block of an arena (one per parse): counted by the arena as a whole,
  /// and freed with it.
  Arena,
};

/// Common head of every green allocation. A token is followed by its text,
/// a node by its child count, its children and their relative offsets.
struct GreenHeader {
  /// For a `Heap` or `Pooled` element, its reference count. For an `Arena`
  /// element, the distance back to the head of the arena block that holds
  /// it, in 8-byte units; fixed once the element is made.
  std::atomic<std::uint32_t> ref_count{1};
  RawKind kind = 0;
  bool is_token = false;
  GreenStorage storage = GreenStorage::Heap;
  TextSize text_len = 0;
};
// Budget: refcount, kind, two flags and length fit in 12 bytes, so a
// token's inline text starts right after them and a node's child array
// (8-byte aligned) right after the 4-byte child count.
static_assert(sizeof(GreenHeader) == 12, "green header must stay 12 bytes");

struct GreenNodeHead {
  GreenHeader header;
  std::uint32_t child_count = 0;
};
static_assert(sizeof(GreenNodeHead) == 16, "green node head must stay 16 bytes");

inline constexpr std::size_t token_text_offset = sizeof(GreenHeader);
inline constexpr std::size_t node_children_offset = sizeof(GreenNodeHead);

/// A node of at most this many children keeps no offsets: a child's offset
/// is the sum of the lengths before it, a few additions at most. Nearly
/// all nodes are this small, and the offsets would be a third of their
/// children's bytes. A wider node keeps one per child, after its children.
inline constexpr std::size_t max_children_without_offsets = 8;

/// The bytes of a node of `n` children, before rounding to its block.
constexpr std::size_t node_size(std::size_t n) noexcept {
  return node_children_offset + n * sizeof(void*) +
         (n > max_children_without_offsets ? n * sizeof(TextSize) : 0);
}

/// Where a node at `node` of `n` children keeps their offsets (after its
/// children); null when it keeps none.
inline TextSize* node_offsets(void* node, std::size_t n) noexcept {
  if (n <= max_children_without_offsets) return nullptr;
  return reinterpret_cast<TextSize*>(static_cast<char*>(node) + node_children_offset + n * sizeof(void*));
}

/// The tree's own memory management, a friend of the handles.
struct GreenAccess;

/// Adds `n` references to an element of an arena (to its arena).
void arena_retain(GreenHeader* h, std::uint32_t n) noexcept;

inline void green_retain_n(GreenHeader* h, std::uint32_t n) noexcept {
  if (h == nullptr) return;
  if (h->storage != GreenStorage::Arena) {
    h->ref_count.fetch_add(n, std::memory_order_relaxed);
  } else {
    arena_retain(h, n);
  }
}
inline void green_retain(GreenHeader* h) noexcept { green_retain_n(h, 1); }
/// Drops `n` references; frees the element (or its whole arena) and,
/// iteratively, everything only it held. Never recurses.
void green_release_n(GreenHeader* h, std::uint32_t n) noexcept;
inline void green_release(GreenHeader* h) noexcept { green_release_n(h, 1); }

}  // namespace detail

/// While a scope lives, every green element made on its thread goes into
/// one arena: blocks carved in order from a few large chunks, counted
/// together and freed together when the last handle to any element of the
/// arena goes, with no walk over the elements. A handle to any element
/// keeps the whole arena, so a subtree may outlive the root it came from.
/// Elements from elsewhere that an arena's nodes take as children (a loose
/// token, a subtree of an earlier parse) are held by the arena, once each,
/// until it is freed.
///
/// A parse opens one around building its tree. A scope opened while
/// another is open on the thread joins that one's arena. While a scope is
/// open, its elements must not be taken into a node made on another thread
/// (within its own scope or not) before the scope closes.
class GreenArenaScope {
 public:
  /// `expected_bytes`, the bytes the tree is expected to take, sizes the
  /// arena's chunks (0: standard ones only).
  explicit GreenArenaScope(std::size_t expected_bytes = 0);
  GreenArenaScope(const GreenArenaScope&) = delete;
  GreenArenaScope& operator=(const GreenArenaScope&) = delete;
  ~GreenArenaScope();

 private:
  void* arena_ = nullptr;  // null when this scope joined an outer one
};

/// An immutable leaf: raw kind plus text. Copies share one allocation.
/// A default-constructed token is empty (kind 0, no text) and only good for
/// assignment; `make` always gives a real one.
class GreenToken {
 public:
  static GreenToken make(RawKind kind, std::string_view text);

  GreenToken() = default;
  GreenToken(const GreenToken& other) noexcept : ptr_(other.ptr_) { detail::green_retain(ptr_); }
  GreenToken(GreenToken&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  GreenToken& operator=(const GreenToken& other) noexcept {
    GreenToken tmp(other);
    std::swap(ptr_, tmp.ptr_);
    return *this;
  }
  GreenToken& operator=(GreenToken&& other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GreenToken() { detail::green_release(ptr_); }

  RawKind kind() const { return ptr_ ? ptr_->kind : RawKind{0}; }
  TextSize text_len() const { return ptr_ ? ptr_->text_len : 0; }
  std::string_view text() const {
    if (ptr_ == nullptr) return {};
    return {reinterpret_cast<const char*>(ptr_) + detail::token_text_offset, ptr_->text_len};
  }
  /// The address of the shared allocation; equal for copies of one token.
  const void* identity() const { return ptr_; }

 private:
  friend class GreenElement;
  friend class GreenNode;
  friend class GreenTokenBatch;
  friend struct detail::GreenAccess;
  explicit GreenToken(detail::GreenHeader* adopt) : ptr_(adopt) {}
  detail::GreenHeader* ptr_ = nullptr;
};

/// A token one owner hands out many times (a cache slot of the parser). It
/// takes references in batches, so most copies it gives cost no atomic
/// operation; the unused rest of a batch is given back when the token is
/// replaced or the batch is destroyed. Its own reference keeps the count
/// above zero meanwhile, so the copies handed out are ordinary tokens. The
/// batch itself is for one thread.
class GreenTokenBatch {
 public:
  GreenTokenBatch() = default;
  GreenTokenBatch(const GreenTokenBatch&) = delete;
  GreenTokenBatch& operator=(const GreenTokenBatch&) = delete;
  GreenTokenBatch(GreenTokenBatch&& other) noexcept
      : token_(std::move(other.token_)), spare_(std::exchange(other.spare_, 0)) {}
  GreenTokenBatch& operator=(GreenTokenBatch&& other) noexcept {
    settle();
    token_ = std::move(other.token_);
    spare_ = std::exchange(other.spare_, 0);
    return *this;
  }
  ~GreenTokenBatch() { settle(); }

  /// The token handed out; empty until `reset`.
  const GreenToken& token() const { return token_; }
  void reset(GreenToken token) noexcept {
    settle();
    token_ = std::move(token);
  }
  /// A new reference to the token (an empty token when there is none).
  GreenToken take() noexcept {
    if (token_.ptr_ == nullptr) return {};
    if (spare_ == 0) {
      detail::green_retain_n(token_.ptr_, batch_size);
      spare_ = batch_size;
    }
    --spare_;
    return GreenToken(token_.ptr_);
  }

 private:
  static constexpr std::uint32_t batch_size = 1024;
  void settle() noexcept {
    // Never the last reference: `token_` still holds its own.
    if (spare_ != 0) detail::green_release_n(token_.ptr_, spare_);
    spare_ = 0;
  }
  GreenToken token_;
  std::uint32_t spare_ = 0;
};

/// An immutable inner node: raw kind plus ordered children. Its text length
/// is the sum of its children's. Copies share one allocation.
class GreenNode {
 public:
  static GreenNode make(RawKind kind, std::vector<GreenElement> children);
  static GreenNode make(RawKind kind, std::span<const GreenElement> children);
  static GreenNode make(RawKind kind, std::initializer_list<GreenElement> children);
  /// Moves the children out of `children` (left as empty elements) into the
  /// new node; no reference count changes and no temporary list is made.
  static GreenNode make_from(RawKind kind, std::span<GreenElement> children);

  GreenNode() = default;
  GreenNode(const GreenNode& other) noexcept : ptr_(other.ptr_) { detail::green_retain(ptr_); }
  GreenNode(GreenNode&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  GreenNode& operator=(const GreenNode& other) noexcept {
    GreenNode tmp(other);
    std::swap(ptr_, tmp.ptr_);
    return *this;
  }
  GreenNode& operator=(GreenNode&& other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GreenNode() { detail::green_release(ptr_); }

  RawKind kind() const { return ptr_ ? ptr_->kind : RawKind{0}; }
  TextSize text_len() const { return ptr_ ? ptr_->text_len : 0; }
  std::size_t child_count() const { return ptr_ ? head()->child_count : 0; }
  std::span<const GreenElement> children() const;
  /// Offset of child `i` from the start of this node; `i == child_count()`
  /// gives the node's length. Larger `i` is a caller bug.
  TextSize child_offset(std::size_t i) const;
  /// The address of the shared allocation; equal for copies of one node.
  const void* identity() const { return ptr_; }

 private:
  friend class GreenElement;
  friend struct detail::GreenAccess;
  explicit GreenNode(detail::GreenHeader* adopt) : ptr_(adopt) {}
  const detail::GreenNodeHead* head() const {
    return reinterpret_cast<const detail::GreenNodeHead*>(ptr_);
  }
  const TextSize* offsets() const;
  detail::GreenHeader* ptr_ = nullptr;
};

/// A child of a green node: either a node or a token. A default-constructed
/// element is an empty token.
class GreenElement {
 public:
  GreenElement() : token_() {}
  GreenElement(GreenNode node) : node_(std::move(node)) {}     // NOLINT(implicit)
  GreenElement(GreenToken token) : token_(std::move(token)) {}  // NOLINT(implicit)
  GreenElement(const GreenElement& other) noexcept {
    detail::green_retain(other.raw());
    adopt(other.raw());
  }
  GreenElement(GreenElement&& other) noexcept { adopt(other.take()); }
  GreenElement& operator=(const GreenElement& other) noexcept {
    GreenElement tmp(other);
    swap(tmp);
    return *this;
  }
  GreenElement& operator=(GreenElement&& other) noexcept {
    swap(other);
    return *this;
  }
  // The reference is dropped here; the member handle then holds nothing
  // that needs its own destructor.
  ~GreenElement() { detail::green_release(raw()); }

  bool is_node() const { return raw() != nullptr && !raw()->is_token; }
  bool is_token() const { return !is_node(); }
  /// The node, or null when this is a token. Valid while this element lives.
  const GreenNode* as_node() const { return is_node() ? &node_ : nullptr; }
  /// The token, or null when this is a node. Valid while this element lives.
  const GreenToken* as_token() const { return is_node() ? nullptr : &token_; }
  RawKind kind() const { return raw() ? raw()->kind : RawKind{0}; }
  TextSize text_len() const { return raw() ? raw()->text_len : 0; }
  const void* identity() const { return raw(); }

 private:
  friend struct detail::GreenAccess;
  friend class GreenNode;
  // GreenNode and GreenToken are standard-layout with the same single
  // member, so the pointer may be read through either, whichever is active.
  detail::GreenHeader* raw() const noexcept { return token_.ptr_; }
  // Makes the member that matches `ptr` active, adopting its reference.
  // Whatever the storage held before must already be given up.
  void adopt(detail::GreenHeader* ptr) noexcept {
    if (ptr != nullptr && !ptr->is_token) {
      new (&node_) GreenNode(ptr);
    } else {
      new (&token_) GreenToken(ptr);
    }
  }
  /// Gives up the reference without releasing it; this becomes empty.
  detail::GreenHeader* take() noexcept {
    detail::GreenHeader* ptr = raw();
    adopt(nullptr);
    return ptr;
  }
  void swap(GreenElement& other) noexcept {
    detail::GreenHeader* mine = take();
    adopt(other.take());
    other.adopt(mine);
  }
  union {
    GreenNode node_;
    GreenToken token_;
  };
};
// Budget: one pointer per child; a wide node's relative offsets live in a
// parallel u32 array of the same allocation, so a child costs 8 bytes, or
// 12 in a wide node.
static_assert(sizeof(GreenElement) == sizeof(void*), "a green child is one pointer");
static_assert(sizeof(GreenNode) == sizeof(void*) && sizeof(GreenToken) == sizeof(void*));

inline std::span<const GreenElement> GreenNode::children() const {
  if (ptr_ == nullptr) return {};
  return {reinterpret_cast<const GreenElement*>(reinterpret_cast<const char*>(ptr_) +
                                                detail::node_children_offset),
          head()->child_count};
}

inline GreenNode GreenNode::make(RawKind kind, std::initializer_list<GreenElement> children) {
  return make(kind, std::span<const GreenElement>(children.begin(), children.size()));
}

inline const TextSize* GreenNode::offsets() const { return detail::node_offsets(ptr_, head()->child_count); }

inline TextSize GreenNode::child_offset(std::size_t i) const {
  const std::size_t count = child_count();
  if (i >= count) return text_len();
  if (count > detail::max_children_without_offsets) return offsets()[i];
  // The node's length is saturated, never wrapped, so a sum below it is
  // exact and one at or past it saturates as the stored offsets do.
  const GreenElement* elems = children().data();
  std::uint64_t sum = 0;
  for (std::size_t j = 0; j < i; ++j) sum += elems[j].text_len();
  return sum < text_len() ? static_cast<TextSize>(sum) : text_len();
}

/// Calls `f(const GreenElement& token, TextSize start)` for every token
/// below `root` in text order, where `start` is the token's absolute offset
/// and `root` starts at `root_start`. Walks with an explicit stack, so any
/// depth is fine, and makes no cursors. With `load_ahead`, entering a node
/// asks for all its children's headers to be loaded at once: a large tree's
/// tokens lie apart in memory, and a walk that reads every token waits on one
/// load after another otherwise.
template <bool load_ahead = false, typename F>
void for_each_green_token(const GreenNode& root, TextSize root_start, F&& f) {
  struct Frame {
    const GreenNode* node;
    std::size_t index;
    TextSize offset;  // of the next child
  };
  auto enter = [](const GreenNode& node) {
    if constexpr (load_ahead) {
      for (const GreenElement& child : node.children()) __builtin_prefetch(child.identity());
    } else {
      (void)node;
    }
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0, root_start});
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.index == top.node->child_count()) {
      stack.pop_back();
      continue;
    }
    std::size_t i = top.index++;
    const GreenElement& child = top.node->children()[i];
    // The next child starts where this one ends.
    const TextSize start = top.offset;
    top.offset += child.text_len();
    if (const GreenNode* inner = child.as_node()) {
      enter(*inner);
      stack.push_back({inner, 0, start});
      continue;
    }
    f(child, start);
  }
}

}  // namespace zarn_tree
