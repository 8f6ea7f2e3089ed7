// Building a whole tree into one arena without reference counting: the
// builder hands out plain references to the elements it makes, and a node
// takes them as children with no count changed. Only the finished root
// becomes a counted handle. For a parser, which makes and moves elements by
// the million and shares none of them until it is done.
#pragma once

#include "zarn_tree/green.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define ZARN_TREE_BUILDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_TREE_BUILDER_ASAN 1
#endif
#endif

namespace zarn_tree {

namespace detail {

/// Where the next element of an arena goes: the free end of the block
/// being filled, whose head is at `block`.
struct ArenaCursor {
  char* next = nullptr;
  char* end = nullptr;
  char* block = nullptr;
};

#ifdef ZARN_TREE_BUILDER_ASAN
// Instrumented builds go through the arena's own code, which unpoisons
// what it hands out.
inline constexpr bool builder_fast_path = false;
#else
inline constexpr bool builder_fast_path = true;
#endif

/// The tree's own memory management, a friend of the handles.
struct GreenAccess {
  static GreenHeader* raw(const GreenElement& e) noexcept { return e.raw(); }
  static GreenNode adopt_node(GreenHeader* h) noexcept { return GreenNode(h); }
  static GreenToken adopt_token(GreenHeader* h) noexcept { return GreenToken(h); }
  /// Makes `slot` (raw storage) an element for `h` without counting it.
  /// Both members of the element hold the one pointer and it is always read
  /// through the token's, so `h` goes there whatever it is: placing a child
  /// then reads nothing of it, which for a child made long before would be
  /// a load from far back in the arena.
  static void place(GreenElement* slot, GreenHeader* h) noexcept {
    ::new (static_cast<void*>(slot)) GreenElement();
    slot->token_.ptr_ = h;
  }
};

}  // namespace detail

class GreenArenaBuilder;

/// A plain reference to an element a `GreenArenaBuilder` made: it counts
/// nothing, so it is valid only while that builder lives (its arena cannot
/// go before), and only for the builder's own nodes and `share`.
class GreenRef {
 public:
  GreenRef() = default;
  explicit operator bool() const { return ptr_ != nullptr; }
  bool is_node() const { return ptr_ != nullptr && !ptr_->is_token; }
  RawKind kind() const { return ptr_ ? ptr_->kind : RawKind{0}; }
  TextSize text_len() const { return ptr_ ? ptr_->text_len : 0; }
  /// A token's text; empty for a node.
  std::string_view text() const {
    if (ptr_ == nullptr || !ptr_->is_token) return {};
    return {reinterpret_cast<const char*>(ptr_) + detail::token_text_offset, ptr_->text_len};
  }
  /// The address of the element; equal for references to one element.
  const void* identity() const { return ptr_; }

  friend bool operator==(const GreenRef&, const GreenRef&) = default;

 private:
  friend class GreenArenaBuilder;
  explicit GreenRef(detail::GreenHeader* ptr) : ptr_(ptr) {}
  detail::GreenHeader* ptr_ = nullptr;
};
static_assert(sizeof(GreenRef) == sizeof(void*));

/// Makes green elements into one arena (its own, or that of the scope
/// already open on the thread, as `GreenArenaScope` does) and hands out
/// plain references to them. The elements are counted by the arena as a
/// whole: nothing of it is freed before the builder goes, and afterwards
/// the handles made by `share` keep it, like any handle to an arena
/// element. For one thread, like the scope it opens.
class GreenArenaBuilder {
 public:
  /// `expected_bytes`, the bytes the tree is expected to take, sizes the
  /// arena's chunks (0: standard ones only).
  explicit GreenArenaBuilder(std::size_t expected_bytes = 0);
  GreenArenaBuilder(const GreenArenaBuilder&) = delete;
  GreenArenaBuilder& operator=(const GreenArenaBuilder&) = delete;

  GreenRef token(RawKind kind, std::string_view text) {
    const std::size_t size = round_up(detail::token_text_offset + text.size());
    if (!detail::builder_fast_path || text.size() > max_inline_text ||
        size > static_cast<std::size_t>(cursor_->end - cursor_->next)) {
      return token_slow(kind, text);
    }
    detail::GreenHeader* h = place_header(size, kind, true, static_cast<TextSize>(text.size()));
    std::memcpy(reinterpret_cast<char*>(h) + detail::token_text_offset, text.data(), text.size());
    return GreenRef(h);
  }

  /// A token of at most `max_draft_text` bytes written at the arena's free
  /// end without taking its room, for a caller that decides only after
  /// writing whether it keeps the token (a cache of shared tokens: a hit
  /// drops the draft, a miss keeps it). Writing every time and choosing
  /// after costs less than a branch that goes either way at random.
  class TokenDraft {
   public:
    /// The token as written; it stays valid only if taken.
    GreenRef ref() const { return GreenRef(header_); }
    /// The bytes the token takes when it is kept.
    std::size_t size() const { return size_; }

   private:
    friend class GreenArenaBuilder;
    detail::GreenHeader* header_ = nullptr;
    std::size_t size_ = 0;
  };
  static constexpr std::size_t max_draft_text = 16;
  /// Whether `draft_token` can write now; when not, use `token`.
  bool can_draft() const {
    return detail::builder_fast_path && static_cast<std::size_t>(cursor_->end - cursor_->next) >= draft_room;
  }
  /// Writes a token of `kind` whose `len` bytes of text (1 to
  /// `max_draft_text`) are `head` (the first eight, zero past the text) and
  /// `tail` (for a text past eight bytes, its last eight; else 0), where
  /// the next element would go. Requires `can_draft()`; the next element
  /// made overwrites it unless `keep_draft` keeps it first.
  TokenDraft draft_token(RawKind kind, std::uint32_t len, std::uint64_t head, std::uint64_t tail) noexcept {
    char* mem = cursor_->next;
    detail::GreenHeader* h = make_header(mem, kind, true, len);
    char* text = mem + detail::token_text_offset;
    std::memcpy(text, &head, 8);
    // Past eight bytes the tail word ends the text; else it is all zero and
    // lands after the head, in room the draft may scribble on.
    std::memcpy(text + (len > 8 ? len - 8 : 8), &tail, 8);
    TokenDraft draft;
    draft.header_ = h;
    draft.size_ = round_up(detail::token_text_offset + len);
    return draft;
  }
  /// Takes the room of `draft`, the last token drafted, when `keep`; the
  /// choice is made without a branch.
  void keep_draft(const TokenDraft& draft, bool keep) noexcept {
    cursor_->next += draft.size_ & (std::size_t{0} - static_cast<std::size_t>(keep));
  }

  /// A node filled in place: `begin_node` lays out its `n` children, which
  /// are then given in order with `push`, exactly `n` of them, and
  /// `finish` completes it. Other elements may be made in between.
  class NodeWriter {
   public:
    void push(GreenRef child) noexcept { push(child, child.ptr_->text_len); }
    /// The same for a child whose length `len` the caller knows already
    /// (it must be the child's own): the child is then not read, only
    /// referred to, which saves a load from far back in the arena for a
    /// child made long before.
    void push(GreenRef child, TextSize len) noexcept {
      if (offset_ != nullptr) {
        *offset_++ = total_ > max_len ? static_cast<TextSize>(max_len) : static_cast<TextSize>(total_);
      }
      total_ += len;
      detail::GreenAccess::place(slot_++, child.ptr_);
    }
    /// The node; every child must have been pushed.
    GreenRef finish() noexcept {
      // Lengths past the u32 range cannot come from a real text; saturate
      // rather than wrap so ranges stay ordered.
      node_->text_len = total_ > max_len ? static_cast<TextSize>(max_len) : static_cast<TextSize>(total_);
      return GreenRef(node_);
    }

   private:
    friend class GreenArenaBuilder;
    static constexpr std::uint64_t max_len = std::numeric_limits<TextSize>::max();
    detail::GreenHeader* node_ = nullptr;
    GreenElement* slot_ = nullptr;  // the next child's
    TextSize* offset_ = nullptr;    // the next child's; null when the node keeps none
    std::uint64_t total_ = 0;
  };
  /// A `NodeWriter` for a node of at most `max_children_without_offsets`
  /// children, which keeps no offsets: its pushes have none to write.
  class SmallNodeWriter {
   public:
    void push(GreenRef child, TextSize len) noexcept {
      total_ += len;
      detail::GreenAccess::place(slot_++, child.ptr_);
    }
    GreenRef finish() noexcept {
      node_->text_len = total_ > max_len ? static_cast<TextSize>(max_len) : static_cast<TextSize>(total_);
      return GreenRef(node_);
    }

   private:
    friend class GreenArenaBuilder;
    static constexpr std::uint64_t max_len = std::numeric_limits<TextSize>::max();
    detail::GreenHeader* node_ = nullptr;
    GreenElement* slot_ = nullptr;
    std::uint64_t total_ = 0;
  };
  /// A `SmallNodeWriter` for a node whose length the caller knows before
  /// it gives the children: the length is written with the head, and the
  /// children's lengths are neither read nor added up.
  class SizedNodeWriter {
   public:
    /// `len` is ignored: the node's length was given when it was begun.
    void push(GreenRef child, TextSize /*len*/) noexcept { detail::GreenAccess::place(slot_++, child.ptr_); }
    GreenRef finish() noexcept { return GreenRef(node_); }

   private:
    friend class GreenArenaBuilder;
    detail::GreenHeader* node_ = nullptr;
    GreenElement* slot_ = nullptr;
  };
  /// `begin_small_node` for a node of length `len`, which must be the sum
  /// of its children's.
  SizedNodeWriter begin_sized_node(RawKind kind, std::size_t n, TextSize len) {
    SizedNodeWriter writer;
    const std::size_t size = round_up(detail::node_size(n));
    detail::GreenHeader* h = nullptr;
    if (!detail::builder_fast_path || size > static_cast<std::size_t>(cursor_->end - cursor_->next)) {
      h = begin_node_slow(kind, n).node_;
      h->text_len = len;
    } else {
      h = place_header(size, kind, false, len);
      reinterpret_cast<detail::GreenNodeHead*>(h)->child_count = static_cast<std::uint32_t>(n);
    }
    writer.node_ = h;
    writer.slot_ = reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(h) + detail::node_children_offset);
    return writer;
  }
  /// `begin_node` for `n` up to `max_children_without_offsets`.
  SmallNodeWriter begin_small_node(RawKind kind, std::size_t n) {
    SmallNodeWriter writer;
    const std::size_t size = round_up(detail::node_size(n));
    detail::GreenHeader* h = nullptr;
    if (!detail::builder_fast_path || size > static_cast<std::size_t>(cursor_->end - cursor_->next)) {
      h = begin_node_slow(kind, n).node_;
    } else {
      h = place_header(size, kind, false, 0);
      reinterpret_cast<detail::GreenNodeHead*>(h)->child_count = static_cast<std::uint32_t>(n);
    }
    writer.node_ = h;
    writer.slot_ = reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(h) + detail::node_children_offset);
    return writer;
  }
  NodeWriter begin_node(RawKind kind, std::size_t n) {
    const std::size_t size = detail::node_size(n);
    if (!detail::builder_fast_path || n > max_inline_children ||
        round_up(size) > static_cast<std::size_t>(cursor_->end - cursor_->next)) {
      return begin_node_slow(kind, n);
    }
    detail::GreenHeader* h = place_header(round_up(size), kind, false, 0);
    reinterpret_cast<detail::GreenNodeHead*>(h)->child_count = static_cast<std::uint32_t>(n);
    NodeWriter writer;
    writer.node_ = h;
    writer.slot_ = reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(h) + detail::node_children_offset);
    writer.offset_ = detail::node_offsets(h, n);
    return writer;
  }
  /// A node of the one child `child`, whose length `len` the caller knows
  /// (it must be the child's own): `begin_node` for one child, then `push`
  /// and `finish`, in one step with no count to branch on.
  GreenRef node_of_one(RawKind kind, GreenRef child, TextSize len) {
    const std::size_t size = round_up(detail::node_size(1));
    if (!detail::builder_fast_path || size > static_cast<std::size_t>(cursor_->end - cursor_->next)) {
      return node_of_one_slow(kind, child, len);
    }
    detail::GreenHeader* h = place_header(size, kind, false, len);
    reinterpret_cast<detail::GreenNodeHead*>(h)->child_count = 1;
    detail::GreenAccess::place(
        reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(h) + detail::node_children_offset), child.ptr_);
    return GreenRef(h);
  }
  /// A node of `children`, each made by this builder.
  GreenRef node(RawKind kind, std::span<const GreenRef> children);

  /// A counted handle to `node`, made by this builder; it keeps the arena
  /// as any handle to its elements does.
  GreenNode share(GreenRef node) const;

 private:
  // Small elements are carved here from the arena's current chunk; the
  // rest, and a chunk that runs out, go through the arena's own code.
  static constexpr std::size_t max_inline_text = 1024;
  static constexpr std::size_t max_inline_children = 64;
  static constexpr std::size_t round_up(std::size_t size) { return (size + 7) & ~std::size_t{7}; }
  /// How far ahead of the free end the arena's lines are asked for.
  static constexpr std::size_t prefetch_ahead = 512;
  /// What a draft may write: its header, then up to 16 bytes of text.
  static constexpr std::size_t draft_room = (detail::token_text_offset + max_draft_text + 7) & ~std::size_t{7};
  /// A header at `mem`, in the current block, made whole at once (its
  /// fields set one by one are stored one by one): it records its distance
  /// from the head of its block, in 8-byte units, as every arena element.
  detail::GreenHeader* make_header(char* mem, RawKind kind, bool is_token, TextSize text_len) noexcept {
    const auto distance = static_cast<std::uint32_t>(static_cast<std::size_t>(mem - cursor_->block) / 8);
    return ::new (static_cast<void*>(mem))
        detail::GreenHeader{distance, kind, is_token, detail::GreenStorage::Arena, text_len};
  }
  /// The same at the cursor, `size` bytes taken.
  detail::GreenHeader* place_header(std::size_t size, RawKind kind, bool is_token, TextSize text_len) noexcept {
    char* mem = cursor_->next;
    cursor_->next = mem + size;
    // The arena is written in order and not read while the tree is built:
    // asking for the lines a little ahead for writing keeps the stores of a
    // large tree, whose every line is a miss, from waiting on them.
    __builtin_prefetch(mem + prefetch_ahead, 1, 3);
    return make_header(mem, kind, is_token, text_len);
  }
  [[gnu::cold]] GreenRef token_slow(RawKind kind, std::string_view text);
  [[gnu::cold]] NodeWriter begin_node_slow(RawKind kind, std::size_t n);
  [[gnu::cold]] GreenRef node_of_one_slow(RawKind kind, GreenRef child, TextSize len);

  GreenArenaScope scope_;
  void* arena_ = nullptr;
  detail::ArenaCursor* cursor_ = nullptr;
};

}  // namespace zarn_tree
