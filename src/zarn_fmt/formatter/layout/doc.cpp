#include "zarn_fmt/formatter/layout/doc.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace zarn_fmt {

namespace {

constexpr std::uint32_t width_cap = std::numeric_limits<std::uint32_t>::max();

bool is_utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// What each element records of itself printed flat, filled as it is built
// (a composite adds up its parts as they are linked in): whether it holds a
// forced line break (a hard line or a text with a line feed), whether it
// holds a tab (then its width depends on the column), and its width in
// characters with tabs and line feeds counted as one.
constexpr std::uint8_t measured = 1;
constexpr std::uint8_t holds_hard = 2;
constexpr std::uint8_t holds_tab = 4;
static_assert(DocNode::measured_plain == measured, "a plain element carries the \"measured\" flag alone");

std::uint32_t add_widths(std::uint32_t a, std::uint32_t b) { return a > width_cap - b ? width_cap : a + b; }

std::size_t next_tab_stop(std::size_t column, std::size_t tab_width) {
  return column + (tab_width - column % tab_width);
}

}  // namespace

namespace doc_pool {

namespace {

// Blocks are sized in granules; a block of `c` granules is kept in list `c`.
constexpr std::size_t granule = 16;
constexpr std::size_t class_count = 96;
constexpr std::size_t max_retained_bytes = std::size_t{4} << 20;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so it stays usable while the thread (or the
// program) ends and documents are still being freed.
struct Pool {
  FreeBlock* heads[class_count];
  std::size_t retained;
  bool armed;   // the releaser below is registered
  bool closed;  // the thread is ending: use the heap only
};
thread_local Pool pool{};

// Returns the kept blocks to the heap when the thread ends.
struct PoolReleaser {
  bool touched = false;
  PoolReleaser() = default;
  PoolReleaser(const PoolReleaser&) = delete;
  PoolReleaser& operator=(const PoolReleaser&) = delete;
  ~PoolReleaser() {
    pool.closed = true;
    for (FreeBlock*& head : pool.heads) {
      while (head != nullptr) {
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
      }
    }
    pool.retained = 0;
  }
};
thread_local PoolReleaser releaser;

std::size_t class_of(std::size_t bytes) { return (bytes + granule - 1) / granule; }

}  // namespace

void* allocate(std::size_t bytes) {
  std::size_t c = class_of(bytes);
  if (c >= class_count) return ::operator new(bytes);
  if (FreeBlock* block = pool.heads[c]) {
    pool.heads[c] = block->next;
    pool.retained -= c * granule;
    return block;
  }
  return ::operator new(c * granule);
}

void deallocate(void* block, std::size_t bytes) noexcept {
  std::size_t c = class_of(bytes);
  if (c < class_count && !pool.closed && pool.retained + c * granule <= max_retained_bytes) {
    if (!pool.armed) {
      pool.armed = true;
      releaser.touched = true;
    }
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = pool.heads[c];
    pool.heads[c] = free_block;
    pool.retained += c * granule;
    return;
  }
  ::operator delete(block);
}

}  // namespace doc_pool

// The arena of one thread's documents. The thread that owns it counts its
// handles without atomics (`local`); handles dropped on other threads are
// counted in `foreign` (negative). While the owner lives, it rewinds the
// arena whenever the two add up to zero (no document of the arena is left
// anywhere: only the owner makes new ones). When the owner ends, its count
// moves into `foreign` and the arena is freed by whoever drops the last
// handle.
struct DocArena {
  std::int64_t local = 0;
  std::atomic<std::int64_t> foreign{0};
  std::atomic<bool> retired{false};

  struct Block {
    char* data;
    std::size_t size;
  };
  std::vector<Block> blocks;
  std::size_t reserved = 0;  // bytes of the blocks
  std::size_t peak = 0;      // the most bytes carved at once since the mark was last taken
  std::size_t carved_before = 0;  // bytes of the blocks before the one being carved
  std::size_t block = 0;  // the block being carved
  char* cursor = nullptr;
  char* limit = nullptr;

  DocArena() = default;
  DocArena(const DocArena&) = delete;
  DocArena& operator=(const DocArena&) = delete;
  ~DocArena() {
    for (Block& b : blocks) ::operator delete(b.data);
  }

  static constexpr std::size_t first_block = std::size_t{64} << 10;
  static constexpr std::size_t max_block = std::size_t{4} << 20;
  // Blocks kept for reuse when the arena is rewound.
  static constexpr std::size_t max_retained = std::size_t{4} << 20;

  [[gnu::always_inline]] void* carve(std::size_t bytes, std::size_t align) {
    auto p = reinterpret_cast<std::uintptr_t>(cursor);
    std::uintptr_t aligned = (p + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    if (cursor != nullptr && aligned + bytes <= reinterpret_cast<std::uintptr_t>(limit)) {
      cursor = reinterpret_cast<char*>(aligned + bytes);
      return reinterpret_cast<void*>(aligned);
    }
    return carve_slow(bytes, align);
  }

  // Out of line: the carving fast path stays small in every builder.
  [[gnu::noinline]] void* carve_slow(std::size_t bytes, std::size_t align) {
    // The next kept block that is large enough, else a new one.
    std::size_t next = cursor == nullptr ? 0 : block + 1;
    while (next < blocks.size() && blocks[next].size < bytes + align) ++next;
    if (next >= blocks.size()) {
      std::size_t size = blocks.empty() ? first_block : std::min(max_block, blocks.back().size * 2);
      size = std::max(size, bytes + align);
      blocks.push_back(Block{static_cast<char*>(::operator new(size)), size});
      reserved += size;
      next = blocks.size() - 1;
    }
    if (cursor != nullptr) carved_before += static_cast<std::size_t>(cursor - blocks[block].data);
    peak = std::max(peak, carved_before + bytes);
    block = next;
    cursor = blocks[next].data;
    limit = cursor + blocks[next].size;
    return carve(bytes, align);
  }

  std::size_t used_in_block() const {
    return cursor == nullptr ? 0 : static_cast<std::size_t>(cursor - blocks[block].data);
  }

  void rewind() {
    // Blocks beyond the bound go back to the heap.
    std::size_t kept = 0;
    std::size_t n = 0;
    while (n < blocks.size() && kept + blocks[n].size <= max_retained) kept += blocks[n++].size;
    for (std::size_t i = n; i < blocks.size(); ++i) ::operator delete(blocks[i].data);
    blocks.resize(n);
    reserved = kept;
    peak = std::max(peak, carved_before + used_in_block());
    carved_before = 0;
    block = 0;
    cursor = nullptr;
    limit = nullptr;
  }
};

namespace {

// The arena of this thread's new documents. Trivially destructible, so it
// stays readable while the thread (or the program) ends; `closed` then
// sends new documents to arenas of their own.
struct ThreadArena {
  DocArena* arena;
  bool armed;
  bool closed;
};
thread_local ThreadArena thread_arena{};

// Retires this thread's arena when the thread ends.
struct ArenaRetirer {
  bool touched = false;
  ArenaRetirer() = default;
  ArenaRetirer(const ArenaRetirer&) = delete;
  ArenaRetirer& operator=(const ArenaRetirer&) = delete;
  ~ArenaRetirer() {
    thread_arena.closed = true;
    DocArena* a = thread_arena.arena;
    thread_arena.arena = nullptr;
    if (a == nullptr) return;
    a->retired.store(true);
    std::int64_t moved = a->local;
    a->local = 0;
    if (a->foreign.fetch_add(moved) + moved == 0) delete a;
  }
};
thread_local ArenaRetirer retirer;

[[gnu::noinline, gnu::cold]] DocArena* first_arena() {
  ThreadArena& t = thread_arena;
  if (t.closed) {
    // The thread is ending: an arena counted by atomics alone.
    auto* a = new DocArena();
    a->retired.store(true);
    return a;
  }
  if (!t.armed) {
    t.armed = true;
    retirer.touched = true;
  }
  t.arena = new DocArena();
  return t.arena;
}

// Every element built asks for it: the common case stays inline.
inline DocArena* current_arena() {
  DocArena* a = thread_arena.arena;
  return a != nullptr ? a : first_arena();
}

bool owns(const DocArena* a) { return a == thread_arena.arena; }

void count_new(DocArena* a) {
  if (owns(a)) {
    ++a->local;
  } else {
    a->foreign.fetch_add(1);
  }
}

/// Drops one handle of `a`.
void count_drop(DocArena* a) noexcept {
  if (owns(a)) {
    if (--a->local + a->foreign.load(std::memory_order_acquire) == 0) a->rewind();
    return;
  }
  // Before its owner retires it, an arena's `foreign` count is never
  // positive (only the owner makes documents in it), so it reaches zero
  // from above only once the owner has moved its own count in: the last
  // handle is dropped here and the arena goes.
  if (a->foreign.fetch_sub(1, std::memory_order_acq_rel) == 1) delete a;
}

DocNode* new_node(DocArena* a, Doc::Kind kind) {
  void* p = a->carve(sizeof(DocNode), alignof(DocNode));
  auto* n = new (p) DocNode();
  n->kind = static_cast<std::uint8_t>(kind);
  n->measure_flags = kind == Doc::Kind::HardLine ? measured | holds_hard : measured;
  n->flat_width = kind == Doc::Kind::Line ? 1 : 0;
  return n;
}

/// Copies `text` into the arena (measuring it, unless `measure` is false).
void set_text(DocArena* a, DocNode* n, std::string_view text, bool measure = true) {
  if (text.empty()) return;
  auto* dst = static_cast<char*>(a->carve(text.size(), 1));
  std::memcpy(dst, text.data(), text.size());
  n->text = dst;
  n->text_len = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max()));
  if (!measure) return;
  const TextMeasure m = measure_text(n->text_value());
  n->measure_flags = static_cast<std::uint8_t>(measured | (m.has_line_feed ? holds_hard : 0) |
                                               (m.has_tab ? holds_tab : 0));
  n->flat_width = static_cast<std::uint32_t>(std::min<std::uint64_t>(m.width, width_cap));
}

/// Links `child` after the parts of `parent`, nothing else.
[[gnu::always_inline]] inline void link_child(DocNode* parent, DocNode* child) {
  child->next = nullptr;
  if (parent->last == nullptr) {
    parent->first = child;
  } else {
    parent->last->next = child;
  }
  parent->last = child;
}

/// Links `child` and adds its measurement to the parent's.
[[gnu::always_inline]] inline void append_child(DocNode* parent, DocNode* child) {
  link_child(parent, child);
  parent->measure_flags |= child->measure_flags & (holds_hard | holds_tab);
  parent->flat_width = add_widths(parent->flat_width, child->flat_width);
}

/// Adds `part` to the parts of the concatenation `parent`. A part that is
/// itself a concatenation gives its parts instead (linked in place, the
/// part's own element is left unused): a concatenation prints its parts in
/// order in the mode around it, so the text is the same, and the renderer
/// and the measures walk one element less.
[[gnu::always_inline]] inline void append_part(DocNode* parent, DocNode* part) {
  if (static_cast<Doc::Kind>(part->kind) != Doc::Kind::Concat) {
    append_child(parent, part);
    return;
  }
  if (part->first == nullptr) return;
  if (parent->last == nullptr) {
    parent->first = part->first;
  } else {
    parent->last->next = part->first;
  }
  parent->last = part->last;
  parent->measure_flags |= part->measure_flags & (holds_hard | holds_tab);
  parent->flat_width = add_widths(parent->flat_width, part->flat_width);
}

/// A copy of the tree under `src` in `a` (iterative).
DocNode* copy_tree(DocArena* a, const DocNode* src) {
  DocNode* root = new_node(a, static_cast<Doc::Kind>(src->kind));
  std::vector<std::pair<const DocNode*, DocNode*>> stack{{src, root}};
  while (!stack.empty()) {
    auto [s, t] = stack.back();
    stack.pop_back();
    t->kind = s->kind;
    t->measure_flags = s->measure_flags;
    t->flat_width = s->flat_width;
    t->levels = s->levels;
    set_text(a, t, s->text_value(), false);
    for (const DocNode* c = s->first; c != nullptr; c = c->next) {
      DocNode* k = new_node(a, static_cast<Doc::Kind>(c->kind));
      link_child(t, k);
      stack.emplace_back(c, k);
    }
  }
  return root;
}

}  // namespace

std::size_t take_doc_arena_peak_bytes() {
  DocArena* a = thread_arena.arena;
  if (a == nullptr) return 0;
  std::size_t peak = std::max(a->peak, a->carved_before + a->used_in_block());
  a->peak = 0;
  return peak;
}

/// What the building operations share: a new handle in the current arena,
/// and the node of a part taken over (copied first when it lives in
/// another arena).
struct DocBuild {
  static Doc make(Doc::Kind kind) {
    DocArena* a = current_arena();
    Doc d;
    d.node_ = new_node(a, kind);
    d.arena_ = a;
    count_new(a);
    return d;
  }
  /// The node of `part` for a parent in `a`; `part` is left `Nil`. The
  /// parent's own handle is counted already, so the arena is not rewound.
  static DocNode* take(Doc& part, DocArena* a) {
    DocNode* n = part.node_;
    if (n == nullptr) return nullptr;
    if (part.arena_ != a) {
      n = copy_tree(a, n);
      part.release();
    } else if (owns(a)) {
      // The parent's handle keeps the count above zero.
      --a->local;
    } else {
      count_drop(a);
    }
    part.node_ = nullptr;
    part.arena_ = nullptr;
    return n;
  }
  /// A new composite of `kind` whose parts are `child`'s: a concatenation
  /// gives its parts (the renderer walks them as the composite's own), any
  /// other document is the one part, and a composite always has a part (a
  /// `Nil` for nothing).
  static Doc wrapping(Doc::Kind kind, Doc child) {
    Doc d = make(kind);
    DocNode* n = take(child, d.arena_);
    if (n == nullptr || (static_cast<Doc::Kind>(n->kind) == Doc::Kind::Concat && n->first == nullptr)) {
      n = new_node(d.arena_, Doc::Kind::Nil);
    }
    append_part(d.node_, n);
    return d;
  }
  /// A new composite of `kind` over `count` parts taken from `parts`, as
  /// `Doc::concat_parts` takes them; a `Nil` part when they add nothing.
  static Doc over_parts(Doc::Kind kind, Doc* parts, std::size_t count) {
    Doc d = make(kind);
    Doc::link_parts(d, parts, count);
    if (d.node_->first == nullptr) append_child(d.node_, new_node(d.arena_, Doc::Kind::Nil));
    return d;
  }
  /// Moves `d` into the current arena if it lives elsewhere.
  static void rehome(Doc& d) {
    if (d.node_ == nullptr) return;
    DocArena* a = current_arena();
    if (d.arena_ == a) return;
    Doc copy;
    copy.node_ = copy_tree(a, d.node_);
    copy.arena_ = a;
    count_new(a);
    d = std::move(copy);
  }
};

void Doc::release() noexcept {
  count_drop(arena_);
  node_ = nullptr;
  arena_ = nullptr;
}

Doc Doc::leaf(Kind kind) { return DocBuild::make(kind); }

Doc Doc::empty_concat() { return DocBuild::make(Kind::Concat); }

namespace {

constexpr std::uint64_t byte_lanes = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

/// Bytes 0 to n - 1 of `p` (1 <= n <= 8) in the low bytes of a word, the
/// rest zero; reads no byte past `p + n`.
[[gnu::always_inline]] inline std::uint64_t load_up_to_8(const char* p, std::size_t n) {
  if (n >= 4) {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | (std::uint64_t{hi} << (8 * (n - 4)));
  }
  const auto at = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return at(0) | (at(n / 2) << (8 * (n / 2))) | (at(n - 1) << (8 * (n - 1)));
}

/// Whether some byte of `w` equals `c` (exact, no false positives).
[[gnu::always_inline]] inline bool has_byte(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (byte_lanes * c);
  const std::uint64_t low7 = ~high_bits;
  // A byte's high bit ends up clear exactly when the byte is zero.
  return (~(((x & low7) + low7) | x) & high_bits) != 0;
}

/// Whether one of the first `n` bytes of `w` (all eight when `n` >= 8) is
/// below 0x20 or at least 0x80. A byte that is not may still be reported
/// when a lower byte is (the subtraction borrows upwards), never
/// otherwise, so a word without such bytes answers false.
[[gnu::always_inline]] inline bool has_control_or_high_byte(std::uint64_t w, std::size_t n) {
  const std::uint64_t below_space = (w - byte_lanes * 0x20) & ~w;
  const std::uint64_t lanes = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  return ((below_space | w) & high_bits & lanes) != 0;
}

/// The UTF-8 continuation bytes (10xxxxxx) of `w`.
[[gnu::always_inline]] inline std::size_t continuation_bytes(std::uint64_t w) {
  // One bit per such byte, moved to the byte's lowest bit; the product
  // sums the bytes into the top one (no popcount instruction needed).
  const std::uint64_t marks = (w & ~(w << 1) & high_bits) >> 7;
  return static_cast<std::size_t>((marks * byte_lanes) >> 56);
}

}  // namespace

Doc Doc::text(std::string_view text) {
  constexpr std::size_t short_text = 32;
  if (text.empty() || text.size() > short_text) {
    Doc d = DocBuild::make(Kind::Text);
    set_text(d.arena_, d.node_, text);
    return d;
  }
  // A short text (most are a token's): the element and its copy in one
  // carve, copied and measured eight bytes at a time (the copy's room is
  // rounded up to whole words, which the next element's alignment would
  // skip anyway).
  const std::size_t size = text.size();
  const std::size_t room = (size + 7) & ~std::size_t{7};
  DocArena* a = current_arena();
  void* p = a->carve(sizeof(DocNode) + room, alignof(DocNode));
  auto* n = new (p) DocNode();
  auto* dst = reinterpret_cast<char*>(n + 1);
  bool line_feed = false;
  bool tab = false;
  std::size_t continuation = 0;
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t w = 0;
    if (size - i >= 8) {
      std::memcpy(&w, text.data() + i, 8);
    } else {
      w = load_up_to_8(text.data() + i, size - i);
    }
    std::memcpy(dst + i, &w, 8);
    // Most words are printable ASCII: then none of the three can change.
    if (!has_control_or_high_byte(w, size - i)) continue;
    line_feed |= has_byte(w, '\n');
    tab |= has_byte(w, '\t');
    continuation += continuation_bytes(w);
  }
  n->kind = static_cast<std::uint8_t>(Kind::Text);
  n->measure_flags = static_cast<std::uint8_t>(measured | (line_feed ? holds_hard : 0) | (tab ? holds_tab : 0));
  n->flat_width = static_cast<std::uint32_t>(size - continuation);
  n->text = dst;
  n->text_len = static_cast<std::uint32_t>(size);
  Doc d;
  d.node_ = n;
  d.arena_ = a;
  count_new(a);
  return d;
}

Doc Doc::literal(DocLiteral text) {
  Doc d = DocBuild::make(Kind::Text);
  if (text.text().empty()) return d;
  DocNode* n = d.node_;
  n->text = text.text().data();
  n->text_len = static_cast<std::uint32_t>(text.text().size());
  n->measure_flags = static_cast<std::uint8_t>(measured | (text.has_line_feed() ? holds_hard : 0) |
                                               (text.has_tab() ? holds_tab : 0));
  n->flat_width = text.width();
  return d;
}

Doc Doc::concat(DocList parts) { return concat_parts(parts.data(), parts.size()); }

[[gnu::always_inline]] inline void Doc::link_parts(Doc& d, Doc* parts, std::size_t count) {
  DocArena* a = d.arena_;
  if (!owns(a)) {
    for (std::size_t i = 0; i < count; ++i) {
      if (DocNode* n = DocBuild::take(parts[i], a)) append_part(d.node_, n);
    }
    return;
  }
  // The usual case: the parts were made on this thread too. Their handles
  // are dropped together at the end (the new one keeps the count above
  // zero meanwhile).
  std::int64_t taken = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Doc& part = parts[i];
    DocNode* n = part.node_;
    if (n == nullptr) continue;
    if (part.arena_ == a) {
      part.node_ = nullptr;
      part.arena_ = nullptr;
      ++taken;
    } else {
      n = DocBuild::take(part, a);
    }
    append_part(d.node_, n);
  }
  a->local -= taken;
}

Doc Doc::concat_parts(Doc* parts, std::size_t count) {
  // A first part that is a concatenation of this thread takes the others
  // itself (as `push` would): the new concatenation would hold its parts
  // and then the others, in the same order.
  std::size_t first = 0;
  while (first < count && parts[first].node_ == nullptr) ++first;
  if (first < count && static_cast<Kind>(parts[first].node_->kind) == Kind::Concat && owns(parts[first].arena_)) {
    Doc d = std::move(parts[first]);
    link_parts(d, parts + first + 1, count - first - 1);
    return d;
  }
  Doc d = DocBuild::make(Kind::Concat);
  link_parts(d, parts + first, count - first);
  return d;
}

Doc Doc::indent_list(std::size_t levels, DocList parts) { return indent_parts(levels, parts.data(), parts.size()); }

Doc Doc::indent_parts(std::size_t levels, Doc* parts, std::size_t count) {
  if (levels > std::numeric_limits<std::uint16_t>::max()) return indent(levels, concat_parts(parts, count));
  Doc d = DocBuild::over_parts(Kind::Indent, parts, count);
  d.node_->levels = static_cast<std::uint16_t>(levels);
  return d;
}

Doc Doc::indent_break_parts(std::size_t levels, Kind line_kind, Doc* parts, std::size_t count) {
  if (levels > std::numeric_limits<std::uint16_t>::max()) {
    Doc rest = concat_parts(parts, count);
    return indent_of(levels, leaf(line_kind), std::move(rest));
  }
  Doc d = DocBuild::make(Kind::Indent);
  d.node_->levels = static_cast<std::uint16_t>(levels);
  append_child(d.node_, new_node(d.arena_, line_kind));
  link_parts(d, parts, count);
  return d;
}

Doc Doc::indent(std::size_t levels, Doc child) {
  constexpr std::size_t max_levels = std::numeric_limits<std::uint16_t>::max();
  while (levels > max_levels) {
    child = indent(max_levels, std::move(child));
    levels -= max_levels;
  }
  Doc d = DocBuild::wrapping(Kind::Indent, std::move(child));
  d.node_->levels = static_cast<std::uint16_t>(levels);
  return d;
}

Doc Doc::flat(Doc child) { return DocBuild::wrapping(Kind::Flat, std::move(child)); }

Doc Doc::flat_list(DocList parts) { return DocBuild::over_parts(Kind::Flat, parts.data(), parts.size()); }

Doc Doc::group(Doc child) { return DocBuild::wrapping(Kind::Group, std::move(child)); }

Doc Doc::group_list(DocList parts) { return group_parts(parts.data(), parts.size()); }

Doc Doc::group_parts(Doc* parts, std::size_t count) { return DocBuild::over_parts(Kind::Group, parts, count); }

std::size_t Doc::child_count() const {
  std::size_t n = 0;
  if (node_ != nullptr) {
    for (const DocNode* c = node_->first; c != nullptr; c = c->next) ++n;
  }
  return n;
}

void Doc::push(Doc part) {
  DocBuild::rehome(*this);
  if (kind() != Kind::Concat) {
    // Any other document becomes the first part of a concatenation.
    Doc first(std::move(*this));
    *this = DocBuild::make(Kind::Concat);
    if (DocNode* n = DocBuild::take(first, arena_)) append_child(node_, n);
  }
  if (DocNode* n = DocBuild::take(part, arena_)) append_part(node_, n);
}

void Doc::add_to_group(Doc part) { add_to_own_parts(Kind::Group, std::move(part)); }

void Doc::add_to_indent(Doc part) { add_to_own_parts(Kind::Indent, std::move(part)); }

void Doc::add_to_flat(Doc part) { add_to_own_parts(Kind::Flat, std::move(part)); }

void Doc::add_to_own_parts(Kind own, Doc part) {
  if (kind() != own) {
    push(std::move(part));
    return;
  }
  DocBuild::rehome(*this);
  DocNode* n = DocBuild::take(part, arena_);
  if (n == nullptr || (static_cast<Kind>(n->kind) == Kind::Concat && n->first == nullptr)) return;
  // A composite made without parts holds one `Nil`, which the first real
  // part replaces (a `Nil` adds nothing to the measurement).
  DocNode* g = node_;
  if (g->first == g->last && static_cast<Kind>(g->first->kind) == Kind::Nil) {
    g->first = nullptr;
    g->last = nullptr;
  }
  append_part(g, n);
}

Doc::Doc(const Doc& other) {
  if (other.node_ == nullptr) return;
  DocArena* a = current_arena();
  node_ = copy_tree(a, other.node_);
  arena_ = a;
  count_new(a);
}

Doc& Doc::operator=(const Doc& other) {
  if (this != &other) {
    Doc copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Doc& Doc::operator=(Doc&& other) noexcept {
  if (this != &other) {
    DocNode* n = other.node_;
    DocArena* a = other.arena_;
    other.node_ = nullptr;
    other.arena_ = nullptr;
    if (node_ != nullptr) release();
    node_ = n;
    arena_ = a;
  }
  return *this;
}

// The measurement every element carries from its building.
struct DocMeasure {
  static constexpr std::uint8_t computed = measured;
  static constexpr std::uint8_t has_hard = holds_hard;
  static constexpr std::uint8_t has_tab = holds_tab;

  static bool fits(const DocNode& doc, std::size_t column, std::size_t remaining, std::size_t tab_width) {
    if (doc.measure_flags & has_hard) return false;
    if (!(doc.measure_flags & has_tab)) return doc.flat_width <= remaining;
    // Tabs: walk the parts that hold one, take the cached width of the
    // others, stop as soon as the line is full.
    std::size_t col = column;
    std::size_t limit = column + remaining;
    std::vector<const DocNode*> stack{&doc};
    while (!stack.empty()) {
      const DocNode* d = stack.back();
      stack.pop_back();
      if (!(d->measure_flags & has_tab)) {
        col += d->flat_width;
      } else if (static_cast<Doc::Kind>(d->kind) == Doc::Kind::Text) {
        for (char c : d->text_value()) {
          if (c == '\t') {
            col = next_tab_stop(col, tab_width);
          } else if (is_utf8_lead(c)) {
            ++col;
          }
        }
      } else {
        std::size_t mark = stack.size();
        for (const DocNode* c = d->first; c != nullptr; c = c->next) stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
      }
      if (col > limit) return false;
    }
    return true;
  }
};


bool operator==(const Doc& a, const Doc& b) {
  if ((a.node_ == nullptr) != (b.node_ == nullptr)) return false;
  if (a.node_ == nullptr) return true;
  std::vector<std::pair<const DocNode*, const DocNode*>> stack{{a.node_, b.node_}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->kind != y->kind || x->levels != y->levels || x->text_value() != y->text_value()) return false;
    const DocNode* cx = x->first;
    const DocNode* cy = y->first;
    for (; cx != nullptr && cy != nullptr; cx = cx->next, cy = cy->next) stack.emplace_back(cx, cy);
    if (cx != nullptr || cy != nullptr) return false;
  }
  return true;
}

namespace {

/// Pushes the children of `d` so that the first is on top.
template <class Stack, class Make>
void push_children(Stack& stack, const DocNode* d, Make make) {
  std::size_t mark = stack.size();
  for (const DocNode* c = d->first; c != nullptr; c = c->next) stack.push_back(make(c));
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

}  // namespace

std::pair<bool, std::size_t> flat_width(const Doc& doc, std::size_t column, std::size_t remaining,
                                        std::size_t tab_width) {
  if (tab_width == 0) tab_width = 1;
  // Walks the parts in order; the total of the parts before each one is
  // its offset from `column`, and the first part that does not fit ends
  // the measurement.
  std::size_t total = 0;
  std::vector<const DocNode*> stack;
  if (doc.node() != nullptr) stack.push_back(doc.node());
  while (!stack.empty()) {
    const DocNode* d = stack.back();
    stack.pop_back();
    std::size_t left = total <= remaining ? remaining - total : 0;
    switch (static_cast<Doc::Kind>(d->kind)) {
      case Doc::Kind::Nil:
      case Doc::Kind::SoftLine:
        break;
      case Doc::Kind::HardLine:
        return {false, total};
      case Doc::Kind::Line:
        total += 1;
        break;
      case Doc::Kind::Text: {
        std::string_view t = d->text_value();
        if (t.find('\n') != std::string_view::npos) return {false, total};
        std::size_t start = column + total;
        std::size_t col = start;
        for (char c : t) {
          if (c == '\t') {
            col = next_tab_stop(col, tab_width);
          } else if (is_utf8_lead(c)) {
            ++col;
          }
        }
        std::size_t w = col - start;
        if (w > left) return {false, total};
        total += w;
        break;
      }
      case Doc::Kind::Concat:
      case Doc::Kind::Indent:
      case Doc::Kind::Group:
      case Doc::Kind::Flat:
        push_children(stack, d, [](const DocNode* c) { return c; });
        break;
    }
  }
  return {true, total};
}

FlatInfo flat_info(const DocNode* node) {
  if (node == nullptr) return FlatInfo{};
  return FlatInfo{(node->measure_flags & DocMeasure::has_hard) != 0, (node->measure_flags & DocMeasure::has_tab) != 0,
                  node->flat_width};
}

FlatInfo flat_info(const Doc& doc) { return flat_info(doc.node()); }

bool fits_flat(const DocNode* node, std::size_t column, std::size_t remaining, std::size_t tab_width) {
  if (node == nullptr) return true;
  return DocMeasure::fits(*node, column, remaining, tab_width == 0 ? 1 : tab_width);
}

bool fits_flat(const Doc& doc, std::size_t column, std::size_t remaining, std::size_t tab_width) {
  return fits_flat(doc.node(), column, remaining, tab_width);
}

std::string debug_doc(const Doc& doc) {
  std::string out;
  if (doc.node() == nullptr) return "Nil\n";
  std::vector<std::pair<const DocNode*, std::size_t>> stack{{doc.node(), 0}};
  while (!stack.empty()) {
    auto [d, depth] = stack.back();
    stack.pop_back();
    out.append(depth * 2, ' ');
    switch (static_cast<Doc::Kind>(d->kind)) {
      case Doc::Kind::Nil: out += "Nil"; break;
      case Doc::Kind::Text:
        out += "Text \"";
        for (char c : d->text_value()) {
          if (c == '\n') {
            out += "\\n";
          } else if (c == '\t') {
            out += "\\t";
          } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
          } else {
            out += c;
          }
        }
        out += '"';
        break;
      case Doc::Kind::SoftLine: out += "SoftLine"; break;
      case Doc::Kind::HardLine: out += "HardLine"; break;
      case Doc::Kind::Line: out += "Line"; break;
      case Doc::Kind::Concat: out += "Concat"; break;
      case Doc::Kind::Indent: out += "Indent " + std::to_string(d->levels); break;
      case Doc::Kind::Group: out += "Group"; break;
      case Doc::Kind::Flat: out += "Flat"; break;
    }
    out += '\n';
    std::size_t child_depth = depth + 1;
    push_children(stack, d, [child_depth](const DocNode* c) { return std::make_pair(c, child_depth); });
  }
  return out;
}

}  // namespace zarn_fmt
