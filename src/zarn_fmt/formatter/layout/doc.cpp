#include "zarn_fmt/formatter/layout/doc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace zarn_fmt {

// Texts of a few bytes are kept as words in the elements, the first byte
// lowest.
static_assert(std::endian::native == std::endian::little, "elements hold short texts as little-endian words");

namespace {

constexpr std::uint8_t hard_flag = DocElem::hard_flag;
constexpr std::uint8_t tab_flag = DocElem::tab_flag;
constexpr std::uint32_t max_width = DocElem::max_width;
constexpr std::uint64_t max_index = std::numeric_limits<std::uint32_t>::max();

bool is_utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::uint32_t add_widths(std::uint32_t a, std::uint32_t b) { return a > max_width - b ? max_width : a + b; }

constexpr std::uint8_t text_flags(DocElem::TextPlace place, std::uint8_t measure) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(place) << DocElem::place_shift) | measure);
}

constexpr bool is_composite(DocKind kind) { return kind >= DocKind::Concat; }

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

// The arena of one thread's documents: one array of elements, carved in
// order and grown by doubling. The thread that owns it counts its handles
// without atomics (`local`); handles dropped on other threads are counted
// in `foreign` (negative). While the owner lives, it rewinds the arena
// whenever the two add up to zero (no document of the arena is left
// anywhere: only the owner makes new ones). When the owner ends, or starts
// formatting another source while documents spanning the last one live,
// its count moves into `foreign` and the arena is freed by whoever drops
// the last handle.
struct DocArena : DocArenaShared {
  std::int64_t local = 0;
  std::atomic<std::int64_t> foreign{0};
  std::atomic<bool> retired{false};

  // The element array, as the owner carves it.
  DocElem* base = nullptr;
  // `published` holds the same for readers on other threads. An array
  // that was outgrown is kept until the arena is rewound: such a reader
  // may still be reading it, and its elements of documents that are not
  // built on any more stay as they were.
  std::vector<DocElem*> outgrown;
  std::uint32_t count = 0;  // elements carved; element 0 stands for none
  std::uint32_t capacity = 0;
  std::size_t peak = 0;  // the most elements at once since the mark was last taken
  // `source` and its size: the text that the spans of this arena's texts
  // index; changed only while no document of the arena spans it (other
  // threads may read it meanwhile).
  std::atomic<std::size_t> source_size{0};
  bool holds_spans = false;  // since the last rewind

  DocArena() = default;
  DocArena(const DocArena&) = delete;
  DocArena& operator=(const DocArena&) = delete;
  ~DocArena() {
    for (DocElem* array : outgrown) ::operator delete(array);
    ::operator delete(base);
  }

  static constexpr std::uint32_t first_capacity = (std::uint32_t{64} << 10) / sizeof(DocElem);
  // A larger array is not kept when the arena is rewound.
  static constexpr std::uint32_t max_retained = (std::uint32_t{4} << 20) / sizeof(DocElem);

  /// The index of `n` new elements in a row (not filled).
  [[gnu::always_inline]] std::uint32_t carve(std::uint32_t n) {
    if (capacity - count < n) grow(n);
    const std::uint32_t at = count;
    count += n;
    return at;
  }

  // Out of line: the carving fast path stays small in every builder.
  [[gnu::noinline]] void grow(std::uint32_t n) {
    if (count == 0) count = 1;
    const std::uint64_t need = std::uint64_t{count} + n;
    if (need > max_index) throw std::length_error("document too large");
    std::uint64_t room = std::max<std::uint64_t>({need, first_capacity, std::uint64_t{capacity} * 2});
    room = std::min(room, max_index);
    auto* fresh = static_cast<DocElem*>(::operator new(room * sizeof(DocElem)));
    if (base != nullptr) {
      std::memcpy(fresh, base, std::size_t{count} * sizeof(DocElem));
      try {
        outgrown.push_back(base);
      } catch (...) {
        ::operator delete(fresh);
        throw;
      }
    } else {
      fresh[0] = DocElem{0, 0, 0, 0, 0, DocKind::Nil};
    }
    base = fresh;
    capacity = static_cast<std::uint32_t>(room);
    published.store(fresh, std::memory_order_release);
  }

  void rewind() {
    peak = std::max<std::size_t>(peak, count);
    for (DocElem* array : outgrown) ::operator delete(array);
    outgrown.clear();
    if (capacity > max_retained) {
      ::operator delete(base);
      base = nullptr;
      published.store(nullptr, std::memory_order_relaxed);
      capacity = 0;
    }
    count = base == nullptr ? 0 : 1;
    holds_spans = false;
  }
  bool spans(const char* text, std::size_t size) const {
    return source.load(std::memory_order_relaxed) == text && source_size.load(std::memory_order_relaxed) == size;
  }

  bool idle() const { return local + foreign.load(std::memory_order_acquire) == 0; }
};

namespace {

// The arena of this thread's new documents and the source its texts may
// span. Trivially destructible, so it stays readable while the thread (or
// the program) ends; `closed` then sends new documents to arenas of their
// own.
struct ThreadArena {
  DocArena* arena;
  const char* source;  // of the innermost `DocSourceScope`; null: none
  std::size_t source_size;
  bool armed;
  bool closed;
};
thread_local ThreadArena thread_arena{};

/// Hands the arena to the handles left: it goes with the last one.
void retire(DocArena* a) {
  a->retired.store(true);
  std::int64_t moved = a->local;
  a->local = 0;
  if (a->foreign.fetch_add(moved) + moved == 0) delete a;
}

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
    if (a != nullptr) retire(a);
  }
};
thread_local ArenaRetirer retirer;

[[gnu::noinline, gnu::cold]] DocArena* first_arena() {
  ThreadArena& t = thread_arena;
  auto* a = new DocArena();
  a->source.store(t.source, std::memory_order_relaxed);
  a->source_size.store(t.source_size, std::memory_order_relaxed);
  if (t.closed) {
    // The thread is ending: an arena counted by atomics alone.
    a->retired.store(true);
    return a;
  }
  if (!t.armed) {
    t.armed = true;
    retirer.touched = true;
  }
  t.arena = a;
  return a;
}

// Every element built asks for it: the common case stays inline.
inline DocArena* current_arena() {
  DocArena* a = thread_arena.arena;
  return a != nullptr ? a : first_arena();
}

bool owns(const DocArenaShared* a) { return a == thread_arena.arena; }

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

/// Makes the texts of this thread's new documents span `source` (none when
/// empty, or too long for the offsets an element holds). An arena whose
/// documents span another source and are still alive is retired: each
/// arena spans one source.
void use_source(std::string_view source) {
  ThreadArena& t = thread_arena;
  const bool none = source.empty() || source.size() > max_index;
  t.source = none ? nullptr : source.data();
  t.source_size = none ? 0 : source.size();
  DocArena* a = t.arena;
  if (a == nullptr || t.source == nullptr || a->spans(t.source, t.source_size)) return;
  if (!a->holds_spans || a->idle()) {
    a->source.store(t.source, std::memory_order_relaxed);
    a->source_size.store(t.source_size, std::memory_order_relaxed);
    return;
  }
  t.arena = nullptr;
  retire(a);
}

/// A new element of `kind` (no parts, no text).
[[gnu::always_inline]] inline std::uint32_t new_elem(DocArena* a, DocKind kind) {
  const std::uint32_t i = a->carve(1);
  const std::uint8_t flags = kind == DocKind::HardLine ? hard_flag : 0;
  a->base[i] = DocElem{kind == DocKind::Line ? 1u : 0u, 0, 0, 0, flags, kind};
  return i;
}

/// A root and the last of its parts.
struct Taken {
  std::uint32_t node;
  std::uint32_t last;
};

/// Links `child` after the parts of `parent`, whose last part is `last`.
/// `child` is a new element or the root of a document taken over, so
/// nothing links it yet: its `next` is 0 already.
[[gnu::always_inline]] inline void link_child(DocElem* e, std::uint32_t parent, std::uint32_t& last,
                                              std::uint32_t child) {
  if (last == 0) {
    e[parent].a = child;
  } else {
    e[last].next = child;
  }
  last = child;
}

/// Links `child` and adds its measurement to the parent's.
[[gnu::always_inline]] inline void append_child(DocElem* e, std::uint32_t parent, std::uint32_t& last,
                                                std::uint32_t child) {
  link_child(e, parent, last, child);
  e[parent].flags |= e[child].flags & DocElem::measure_flags;
  e[parent].width = add_widths(e[parent].width, e[child].width);
}

/// Adds `part` to the parts of the composite `parent`. A part that is
/// itself a concatenation gives its parts instead (linked in place, the
/// part's own element is left unused): a concatenation prints its parts in
/// order in the mode around it, so the text is the same, and the renderer
/// and the measures walk one element less.
[[gnu::always_inline]] inline void append_part(DocElem* e, std::uint32_t parent, std::uint32_t& last, Taken part) {
  if (e[part.node].kind() != DocKind::Concat) {
    append_child(e, parent, last, part.node);
    return;
  }
  const std::uint32_t first = e[part.node].a;
  if (first == 0) return;
  if (last == 0) {
    e[parent].a = first;
  } else {
    e[last].next = first;
  }
  last = part.last;
  e[parent].flags |= e[part.node].flags & DocElem::measure_flags;
  e[parent].width = add_widths(e[parent].width, e[part.node].width);
}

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


/// A text's measurement: its width and its forced break and tab flags.
struct Measured {
  std::uint32_t width;
  std::uint8_t flags;
};

/// The measurement of a text, eight bytes at a time.
[[gnu::always_inline]] inline Measured measure_bytes(const char* p, std::size_t size) {
  bool line_feed = false;
  bool tab = false;
  std::size_t continuation = 0;
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t w = 0;
    if (size - i >= 8) {
      std::memcpy(&w, p + i, 8);
    } else {
      w = load_up_to_8(p + i, size - i);
    }
    // Most words are printable ASCII: then none of the three can change.
    if (!has_control_or_high_byte(w, size - i)) continue;
    line_feed |= has_byte(w, '\n');
    tab |= has_byte(w, '\t');
    continuation += continuation_bytes(w);
  }
  const std::size_t width = std::min<std::size_t>(size - continuation, max_width);
  return Measured{static_cast<std::uint32_t>(width),
                  static_cast<std::uint8_t>((line_feed ? hard_flag : 0) | (tab ? tab_flag : 0))};
}

/// The measurement of a text of 1 to 8 bytes at `p`, reading the 8 bytes
/// from `p` (all readable).
[[gnu::always_inline]] inline Measured measure_word(const char* p, std::size_t size) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  if (size < 8) w &= (std::uint64_t{1} << (8 * size)) - 1;
  // Most words are printable ASCII: then none of the three can change.
  if (!has_control_or_high_byte(w, size)) return Measured{static_cast<std::uint32_t>(size), 0};
  const std::uint8_t line_feed = has_byte(w, '\n') ? hard_flag : 0;
  const auto flags = static_cast<std::uint8_t>(line_feed | (has_byte(w, '\t') ? tab_flag : 0));
  return Measured{static_cast<std::uint32_t>(size - continuation_bytes(w)), flags};
}

// Most texts are a token's: up to this long they are copied a word at a
// time.
constexpr std::size_t short_text = 32;

/// Copies a short text to `dst` a whole word at a time (the copy's room is
/// whole elements, so whole words stay inside it); whether some word holds
/// a byte that is not printable ASCII.
[[gnu::always_inline]] inline bool copy_words(char* dst, std::string_view text) {
  const std::size_t size = text.size();
  bool special = false;
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t w = 0;
    if (size - at >= 8) {
      std::memcpy(&w, text.data() + at, 8);
    } else {
      w = load_up_to_8(text.data() + at, size - at);
    }
    std::memcpy(dst + at, &w, 8);
    special |= has_control_or_high_byte(w, size - at);
  }
  return special;
}

/// A new `Text` holding a copy of `text` (in the element when it is short
/// enough, else in the elements after it), measured as `m`.
std::uint32_t copy_text(DocArena* a, std::string_view text, Measured m) {
  const std::size_t size = text.size();
  if (size <= DocElem::in_element_bytes) {
    const std::uint32_t i = a->carve(1);
    const auto bytes = size == 0 ? 0 : static_cast<std::uint32_t>(load_up_to_8(text.data(), size));
    a->base[i] = DocElem{m.width, 0, bytes, static_cast<std::uint16_t>(size), text_flags(DocElem::in_element, m.flags),
                         DocKind::Text};
    return i;
  }
  const std::uint64_t slots = 1 + (std::uint64_t{size} + sizeof(DocElem) - 1) / sizeof(DocElem);
  if (size > max_index || slots > max_index) throw std::length_error("text too large");
  const std::uint32_t i = a->carve(static_cast<std::uint32_t>(slots));
  DocElem* e = a->base + i;
  *e = size <= DocElem::max_len ? DocElem{m.width, 0, 0, static_cast<std::uint16_t>(size),
                                          text_flags(DocElem::after_element, m.flags), DocKind::Text}
                                : DocElem{m.width, 0, static_cast<std::uint32_t>(size), 0,
                                          text_flags(DocElem::long_after_element, m.flags), DocKind::Text};
  auto* dst = reinterpret_cast<char*>(e + 1);
  if (size > short_text) {
    std::memcpy(dst, text.data(), size);
    return i;
  }
  (void)copy_words(dst, text);
  return i;
}

/// `copy_text` of a text measured here. A short one (most are a token's)
/// is copied eight bytes at a time (the copy's room is whole elements, so
/// writing whole words stays inside it) while looking out for bytes that
/// are not printable ASCII; only a text holding some is measured again,
/// byte by byte as `measure_bytes` goes. Printable ASCII is as wide as it
/// is long and holds no line feed or tab.
[[gnu::always_inline]] inline std::uint32_t copy_measured_text(DocArena* a, std::string_view text) {
  const std::size_t size = text.size();
  if (size > short_text) return copy_text(a, text, measure_bytes(text.data(), size));
  const auto ascii = [size] { return Measured{static_cast<std::uint32_t>(size), 0}; };
  if (size <= DocElem::in_element_bytes) {
    // Read as one word, and kept as one.
    const std::uint64_t w = size == 0 ? 0 : load_up_to_8(text.data(), size);
    const Measured m = has_control_or_high_byte(w, size) ? measure_bytes(text.data(), size) : ascii();
    const std::uint32_t i = a->carve(1);
    a->base[i] = DocElem{m.width, 0, static_cast<std::uint32_t>(w), static_cast<std::uint16_t>(size),
                         text_flags(DocElem::in_element, m.flags), DocKind::Text};
    return i;
  }
  const auto slots = static_cast<std::uint32_t>(1 + (size + sizeof(DocElem) - 1) / sizeof(DocElem));
  const std::uint32_t i = a->carve(slots);
  DocElem* e = a->base + i;
  auto* dst = reinterpret_cast<char*>(e + 1);
  const bool special = copy_words(dst, text);
  const Measured m = special ? measure_bytes(text.data(), size) : ascii();
  *e = DocElem{m.width, 0, 0, static_cast<std::uint16_t>(size), text_flags(DocElem::after_element, m.flags),
               DocKind::Text};
  return i;
}

/// A copy of the tree under `root` of `src` in `a` (iterative). Spans of
/// the source stay spans when both arenas span the same one, else they
/// become copies.
Taken copy_tree(DocArena* a, const DocArena* src, std::uint32_t root) {
  const DocView from{src->published.load(std::memory_order_acquire), src->source.load(std::memory_order_relaxed)};
  const bool keep_spans =
      src == a || (from.source != nullptr && a->spans(from.source, src->source_size.load(std::memory_order_relaxed)));
  if (keep_spans) a->holds_spans = true;
  // Arrays outgrown while copying stay until the arena is rewound, so
  // `from` stays readable when `src` is `a`.
  auto copy_one = [&](std::uint32_t s) {
    const DocElem& e = from[s];
    if (e.kind() == DocKind::Text) {
      const DocElem::TextPlace place = e.place();
      const bool span = place == DocElem::in_source || place == DocElem::long_in_source;
      if (!span || !keep_spans) {
        const Measured m{e.width, static_cast<std::uint8_t>(e.flags & DocElem::measure_flags)};
        return copy_text(a, from.text(s), m);
      }
      if (place == DocElem::long_in_source) {
        const std::uint32_t i = a->carve(2);
        a->base[i] = DocElem{e.width, 0, e.a, e.len, e.flags, e.type};
        a->base[i + 1] = DocElem{0, 0, from[s + 1].a, 0, 0, DocKind::Nil};
        return i;
      }
    }
    const std::uint32_t i = a->carve(1);
    a->base[i] = DocElem{e.width, 0, is_composite(e.kind()) ? 0 : e.a, e.len, e.flags, e.type};
    return i;
  };
  Taken out{copy_one(root), 0};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{root, out.node}};
  while (!stack.empty()) {
    auto [s, t] = stack.back();
    stack.pop_back();
    if (!is_composite(from.kind(s))) continue;
    std::uint32_t last = 0;
    for (std::uint32_t c = from.first(s); c != 0; c = from.next(c)) {
      const std::uint32_t k = copy_one(c);
      link_child(a->base, t, last, k);
      stack.emplace_back(c, k);
    }
    if (t == out.node) out.last = last;
  }
  return out;
}

}  // namespace

DocSourceScope::DocSourceScope(std::string_view source) : previous_(doc_source()) { use_source(source); }

DocSourceScope::~DocSourceScope() { use_source(previous_); }

std::string_view doc_source() {
  const ThreadArena& t = thread_arena;
  return t.source == nullptr ? std::string_view() : std::string_view(t.source, t.source_size);
}

std::size_t take_doc_arena_peak_bytes() {
  DocArena* a = thread_arena.arena;
  if (a == nullptr) return 0;
  std::size_t peak = std::max<std::size_t>(a->peak, a->count);
  a->peak = 0;
  return peak * sizeof(DocElem);
}

/// The arena of a handle.
inline DocArena* arena_of(DocArenaShared* shared) { return static_cast<DocArena*>(shared); }

/// What the building operations share: a new handle in the current arena,
/// and the elements of a part taken over (copied first when it lives in
/// another arena).
struct DocBuild {
  static Doc handle(DocArena* a, Taken t) {
    Doc d;
    d.arena_ = a;
    d.node_ = t.node;
    d.last_ = t.last;
    count_new(a);
    return d;
  }
  static Doc make(Doc::Kind kind) {
    DocArena* a = current_arena();
    return handle(a, Taken{new_elem(a, kind), 0});
  }
  /// The elements of `part` for a parent in `a`; `part` is left `Nil`.
  /// The parent's own handle is counted already, so the arena is not
  /// rewound.
  static Taken take(Doc& part, DocArena* a) {
    if (part.node_ == 0) return Taken{0, 0};
    Taken t{part.node_, part.last_};
    if (part.arena_ != a) {
      t = copy_tree(a, arena_of(part.arena_), part.node_);
      part.release();
      return t;
    }
    if (owns(a)) {
      // The parent's handle keeps the count above zero.
      --a->local;
    } else {
      count_drop(a);
    }
    part.arena_ = nullptr;
    part.node_ = 0;
    part.last_ = 0;
    return t;
  }
  static void append(Doc& d, Taken part) { append_part(arena_of(d.arena_)->base, d.node_, d.last_, part); }
  static bool empty_concat(const DocArena* a, std::uint32_t node) {
    return a->base[node].kind() == DocKind::Concat && a->base[node].a == 0;
  }
  /// A new composite of `kind` whose parts are `child`'s: a concatenation
  /// gives its parts (the renderer walks them as the composite's own), any
  /// other document is the one part, and a composite always has a part (a
  /// `Nil` for nothing).
  static Doc wrapping(Doc::Kind kind, Doc child) {
    Doc d = make(kind);
    Taken n = take(child, arena_of(d.arena_));
    DocArena* a = arena_of(d.arena_);
    if (n.node == 0 || empty_concat(a, n.node)) n = Taken{new_elem(a, DocKind::Nil), 0};
    append(d, n);
    return d;
  }
  /// A new composite of `kind` over `count` parts taken from `parts`, as
  /// `Doc::concat_parts` takes them; a `Nil` part when they add nothing.
  [[gnu::always_inline]] static Doc over_parts(Doc::Kind kind, Doc* parts, std::size_t count) {
    Doc d = make(kind);
    Doc::link_parts(d, parts, count);
    DocArena* a = arena_of(d.arena_);
    if (d.last_ == 0) {
      const std::uint32_t nil = new_elem(a, DocKind::Nil);
      append_child(a->base, d.node_, d.last_, nil);
    }
    return d;
  }
  /// Moves `d` into the current arena if it lives elsewhere.
  static void rehome(Doc& d) {
    if (d.node_ == 0) return;
    DocArena* a = current_arena();
    if (d.arena_ == a) return;
    Doc copy = handle(a, copy_tree(a, arena_of(d.arena_), d.node_));
    d = std::move(copy);
  }
  static void set_levels(Doc& d, std::size_t levels) {
    arena_of(d.arena_)->base[d.node_].len = static_cast<std::uint16_t>(levels);
  }
};

void Doc::release() noexcept {
  count_drop(arena_of(arena_));
  arena_ = nullptr;
  node_ = 0;
  last_ = 0;
}

Doc Doc::leaf(Kind kind) { return DocBuild::make(kind); }

Doc Doc::empty_concat() { return DocBuild::make(Kind::Concat); }

Doc Doc::text(std::string_view text) {
  DocArena* a = current_arena();
  const ThreadArena& t = thread_arena;
  const std::size_t size = text.size();
  // Inside the source: a span of it. (Without a source, `t.source_size` is
  // 0 and nothing is inside.)
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(t.source);
  if (offset < t.source_size && size <= t.source_size - offset && size > 0) {
    // Most spans are a token's, at most a word long and followed by more
    // of the source: read as one whole word, the bytes past the text
    // masked off.
    const Measured m = size <= 8 && t.source_size - offset >= 8 ? measure_word(text.data(), size)
                                                                 : measure_bytes(text.data(), size);
    std::uint32_t i = 0;
    if (size <= DocElem::max_len) {
      i = a->carve(1);
      a->base[i] = DocElem{m.width, 0, static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(size),
                           text_flags(DocElem::in_source, m.flags), DocKind::Text};
    } else {
      i = a->carve(2);
      a->base[i] = DocElem{m.width, 0, static_cast<std::uint32_t>(offset), 0,
                           text_flags(DocElem::long_in_source, m.flags), DocKind::Text};
      a->base[i + 1] = DocElem{0, 0, static_cast<std::uint32_t>(size), 0, 0, DocKind::Nil};
    }
    a->holds_spans = true;
    return DocBuild::handle(a, Taken{i, 0});
  }
  return DocBuild::handle(a, Taken{copy_measured_text(a, text), 0});
}

Doc Doc::literal(DocLiteral text) {
  DocArena* a = current_arena();
  const Measured m{text.width(),
                   static_cast<std::uint8_t>((text.has_line_feed() ? hard_flag : 0) | (text.has_tab() ? tab_flag : 0))};
  const std::size_t size = text.text().size();
  if (size > DocElem::in_element_bytes) return DocBuild::handle(a, Taken{copy_text(a, text.text(), m), 0});
  // Most literals are a few characters: packed when the program was built.
  const std::uint32_t i = a->carve(1);
  a->base[i] = DocElem{m.width, 0, text.packed(), static_cast<std::uint16_t>(size),
                       text_flags(DocElem::in_element, m.flags), DocKind::Text};
  return DocBuild::handle(a, Taken{i, 0});
}

Doc Doc::concat(DocList parts) { return concat_parts(parts.data(), parts.size()); }

[[gnu::always_inline]] inline void Doc::link_parts(Doc& d, Doc* parts, std::size_t count) {
  DocArena* a = arena_of(d.arena_);
  if (!owns(a)) {
    for (std::size_t i = 0; i < count; ++i) {
      Taken n = DocBuild::take(parts[i], a);
      if (n.node != 0) DocBuild::append(d, n);
    }
    return;
  }
  // The usual case: the parts were made on this thread too. Their handles
  // are dropped together at the end (the new one keeps the count above
  // zero meanwhile).
  std::int64_t taken = 0;
  DocElem* e = a->base;
  std::uint32_t last = d.last_;
  for (std::size_t i = 0; i < count; ++i) {
    Doc& part = parts[i];
    if (part.node_ == 0) continue;
    Taken n{part.node_, part.last_};
    if (part.arena_ == a) {
      part.arena_ = nullptr;
      part.node_ = 0;
      part.last_ = 0;
      ++taken;
    } else {
      n = DocBuild::take(part, a);  // a copy: the array may have moved
      e = a->base;
    }
    append_part(e, d.node_, last, n);
  }
  d.last_ = last;
  a->local -= taken;
}

Doc Doc::concat_parts(Doc* parts, std::size_t count) {
  // A first part that is a concatenation of this thread takes the others
  // itself (as `push` would): the new concatenation would hold its parts
  // and then the others, in the same order.
  std::size_t first = 0;
  while (first < count && parts[first].node_ == 0) ++first;
  if (first < count && owns(parts[first].arena_) &&
      arena_of(parts[first].arena_)->base[parts[first].node_].kind() == Kind::Concat) {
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
  DocBuild::set_levels(d, levels);
  return d;
}

Doc Doc::indent_break_parts(std::size_t levels, Kind line_kind, Doc* parts, std::size_t count) {
  if (levels > std::numeric_limits<std::uint16_t>::max()) {
    Doc rest = concat_parts(parts, count);
    return indent_of(levels, leaf(line_kind), std::move(rest));
  }
  Doc d = DocBuild::make(Kind::Indent);
  DocBuild::set_levels(d, levels);
  const std::uint32_t line = new_elem(arena_of(d.arena_), line_kind);
  append_child(arena_of(d.arena_)->base, d.node_, d.last_, line);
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
  DocBuild::set_levels(d, levels);
  return d;
}

Doc Doc::flat(Doc child) { return DocBuild::wrapping(Kind::Flat, std::move(child)); }

Doc Doc::flat_list(DocList parts) { return DocBuild::over_parts(Kind::Flat, parts.data(), parts.size()); }

Doc Doc::group(Doc child) { return DocBuild::wrapping(Kind::Group, std::move(child)); }

Doc Doc::group_list(DocList parts) { return group_parts(parts.data(), parts.size()); }

Doc Doc::group_parts(Doc* parts, std::size_t count) { return DocBuild::over_parts(Kind::Group, parts, count); }

std::size_t Doc::child_count() const {
  std::size_t n = 0;
  if (node_ != 0) {
    const DocView v = view();
    if (is_composite(v.kind(node_))) {
      for (std::uint32_t c = v.first(node_); c != 0; c = v.next(c)) ++n;
    }
  }
  return n;
}

void Doc::push(Doc part) {
  // The usual case: a concatenation taking a part, both made on this thread.
  if (DocArena* a = thread_arena.arena; a != nullptr && arena_ == a && a->base[node_].kind() == Kind::Concat) {
    if (part.node_ == 0) return;
    if (part.arena_ == a) {
      const Taken n{part.node_, part.last_};
      part.arena_ = nullptr;
      part.node_ = 0;
      part.last_ = 0;
      --a->local;  // this document's handle keeps the count above zero
      append_part(a->base, node_, last_, n);
      return;
    }
  }
  DocBuild::rehome(*this);
  if (kind() != Kind::Concat) {
    // Any other document becomes the first part of a concatenation.
    Doc first(std::move(*this));
    *this = DocBuild::make(Kind::Concat);
    Taken n = DocBuild::take(first, arena_of(arena_));
    if (n.node != 0) append_child(arena_of(arena_)->base, node_, last_, n.node);
  }
  Taken n = DocBuild::take(part, arena_of(arena_));
  if (n.node != 0) DocBuild::append(*this, n);
}

[[gnu::always_inline]] inline void Doc::add_to_own_parts(Kind own, Doc part) {
  // The usual case: both made on this thread.
  if (DocArena* a = thread_arena.arena; a != nullptr && arena_ == a && (part.arena_ == a || part.node_ == 0)) {
    DocElem* e = a->base;
    if (e[node_].kind() == own) {
      if (part.node_ == 0) return;
      const Taken n{part.node_, part.last_};
      part.arena_ = nullptr;
      part.node_ = 0;
      part.last_ = 0;
      --a->local;  // this document's handle keeps the count above zero
      if (DocBuild::empty_concat(a, n.node)) return;
      if (e[node_].a == last_ && e[last_].kind() == Kind::Nil) {
        e[node_].a = 0;
        last_ = 0;
      }
      append_part(e, node_, last_, n);
      return;
    }
  }
  if (kind() != own) {
    push(std::move(part));
    return;
  }
  DocBuild::rehome(*this);
  Taken n = DocBuild::take(part, arena_of(arena_));
  if (n.node == 0 || DocBuild::empty_concat(arena_of(arena_), n.node)) return;
  // A composite made without parts holds one `Nil`, which the first real
  // part replaces (a `Nil` adds nothing to the measurement).
  DocElem* e = arena_of(arena_)->base;
  if (e[node_].a == last_ && e[last_].kind() == Kind::Nil) {
    e[node_].a = 0;
    last_ = 0;
  }
  DocBuild::append(*this, n);
}

void Doc::add_to_group(Doc part) { add_to_own_parts(Kind::Group, std::move(part)); }

void Doc::add_to_indent(Doc part) { add_to_own_parts(Kind::Indent, std::move(part)); }

void Doc::add_to_flat(Doc part) { add_to_own_parts(Kind::Flat, std::move(part)); }

Doc::Doc(const Doc& other) {
  if (other.node_ == 0) return;
  DocArena* a = current_arena();
  Taken t = copy_tree(a, arena_of(other.arena_), other.node_);
  arena_ = a;
  node_ = t.node;
  last_ = t.last;
  count_new(a);
}

Doc& Doc::operator=(const Doc& other) {
  if (this != &other) {
    Doc copy(other);
    *this = std::move(copy);
  }
  return *this;
}

namespace {

// The measurement every element carries from its building.
bool fits_measured(const DocView v, std::uint32_t node, std::size_t column, std::size_t remaining,
                   std::size_t tab_width) {
  const std::uint8_t flags = v[node].flags;
  if (flags & hard_flag) return false;
  if (!(flags & tab_flag)) return v[node].width <= remaining;
  // Tabs: walk the parts that hold one, take the cached width of the
  // others, stop as soon as the line is full.
  std::size_t col = column;
  std::size_t limit = column + remaining;
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t d = stack.back();
    stack.pop_back();
    if (!(v[d].flags & tab_flag)) {
      col += v[d].width;
    } else if (v.kind(d) == DocKind::Text) {
      for (char c : v.text(d)) {
        if (c == '\t') {
          col = next_tab_stop(col, tab_width);
        } else if (is_utf8_lead(c)) {
          ++col;
        }
      }
    } else {
      std::size_t mark = stack.size();
      for (std::uint32_t c = v.first(d); c != 0; c = v.next(c)) stack.push_back(c);
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    if (col > limit) return false;
  }
  return true;
}

/// Pushes the parts of `d` so that the first is on top.
template <class Stack, class Make>
void push_children(Stack& stack, const DocView& v, std::uint32_t d, Make make) {
  std::size_t mark = stack.size();
  for (std::uint32_t c = v.first(d); c != 0; c = v.next(c)) stack.push_back(make(c));
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

}  // namespace

bool operator==(const Doc& a, const Doc& b) {
  if ((a.node_ == 0) != (b.node_ == 0)) return false;
  if (a.node_ == 0) return true;
  const DocView va = a.view();
  const DocView vb = b.view();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{a.node_, b.node_}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    const DocKind kind = va.kind(x);
    if (kind != vb.kind(y)) return false;
    if (kind == DocKind::Indent && va.levels(x) != vb.levels(y)) return false;
    if (kind == DocKind::Text && va.text(x) != vb.text(y)) return false;
    if (!is_composite(kind)) continue;
    std::uint32_t cx = va.first(x);
    std::uint32_t cy = vb.first(y);
    for (; cx != 0 && cy != 0; cx = va.next(cx), cy = vb.next(cy)) stack.emplace_back(cx, cy);
    if (cx != 0 || cy != 0) return false;
  }
  return true;
}

std::pair<bool, std::size_t> flat_width(const Doc& doc, std::size_t column, std::size_t remaining,
                                        std::size_t tab_width) {
  if (tab_width == 0) tab_width = 1;
  // Walks the parts in order; the total of the parts before each one is
  // its offset from `column`, and the first part that does not fit ends
  // the measurement.
  std::size_t total = 0;
  const DocView v = doc.view();
  std::vector<std::uint32_t> stack;
  if (doc.root() != 0) stack.push_back(doc.root());
  while (!stack.empty()) {
    const std::uint32_t d = stack.back();
    stack.pop_back();
    std::size_t left = total <= remaining ? remaining - total : 0;
    switch (v.kind(d)) {
      case Doc::Kind::Nil:
      case Doc::Kind::SoftLine:
        break;
      case Doc::Kind::HardLine:
        return {false, total};
      case Doc::Kind::Line:
        total += 1;
        break;
      case Doc::Kind::Text: {
        std::string_view t = v.text(d);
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
        push_children(stack, v, d, [](std::uint32_t c) { return c; });
        break;
    }
  }
  return {true, total};
}

FlatInfo flat_info(const DocView view, std::uint32_t node) {
  if (node == 0) return FlatInfo{};
  const DocElem& e = view[node];
  return FlatInfo{(e.flags & hard_flag) != 0, (e.flags & tab_flag) != 0, e.width};
}

FlatInfo flat_info(const Doc& doc) { return flat_info(doc.view(), doc.root()); }

bool fits_flat(const DocView view, std::uint32_t node, std::size_t column, std::size_t remaining,
               std::size_t tab_width) {
  if (node == 0) return true;
  return fits_measured(view, node, column, remaining, tab_width == 0 ? 1 : tab_width);
}

bool fits_flat(const Doc& doc, std::size_t column, std::size_t remaining, std::size_t tab_width) {
  return fits_flat(doc.view(), doc.root(), column, remaining, tab_width);
}

std::string debug_doc(const Doc& doc) {
  std::string out;
  if (doc.root() == 0) return "Nil\n";
  const DocView v = doc.view();
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{doc.root(), 0}};
  while (!stack.empty()) {
    auto [d, depth] = stack.back();
    stack.pop_back();
    out.append(depth * 2, ' ');
    switch (v.kind(d)) {
      case Doc::Kind::Nil: out += "Nil"; break;
      case Doc::Kind::Text:
        out += "Text \"";
        for (char c : v.text(d)) {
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
      case Doc::Kind::Indent: out += "Indent " + std::to_string(v.levels(d)); break;
      case Doc::Kind::Group: out += "Group"; break;
      case Doc::Kind::Flat: out += "Flat"; break;
    }
    out += '\n';
    if (!is_composite(v.kind(d))) continue;
    std::size_t child_depth = depth + 1;
    push_children(stack, v, d, [child_depth](std::uint32_t c) { return std::make_pair(c, child_depth); });
  }
  return out;
}

}  // namespace zarn_fmt
