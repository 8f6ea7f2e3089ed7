#include "zarn_tree/green.h"
#include "zarn_tree/green_alloc.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZARN_TREE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_TREE_ASAN 1
#endif
#endif
#ifdef ZARN_TREE_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace zarn_tree {

namespace {

constexpr std::uint64_t max_len = std::numeric_limits<TextSize>::max();

TextSize saturating_len(std::uint64_t len) { return static_cast<TextSize>(std::min(len, max_len)); }

// Children first, then the parallel array of relative offsets.
std::size_t node_alloc_size(std::size_t n) {
  return detail::node_children_offset + n * sizeof(GreenElement) + n * sizeof(TextSize);
}

// Green elements are small and made by the hundred thousand, so they come
// from 64 KiB chunks by bumping a per-thread pointer instead of one heap
// allocation each. A chunk counts its live blocks and goes back to the heap
// when the last one is freed, on whatever thread that happens. While a chunk
// is still being filled its count carries a large bias instead of a count
// per allocation; the bias is traded for the number of blocks handed out
// when the thread moves to a new chunk, so the count can only reach zero
// once the chunk is retired and every block of it is freed.
constexpr std::size_t chunk_size = std::size_t{64} << 10;
constexpr std::size_t chunk_align = chunk_size;
constexpr std::size_t block_align = alignof(GreenElement);
// Larger elements (long tokens, wide nodes) get their own allocation, so a
// chunk never wastes more than this at its end.
constexpr std::size_t max_pooled_block = 2048;
constexpr std::uint32_t chunk_bias = std::uint32_t{1} << 31;
static_assert(chunk_size / block_align < chunk_bias, "a chunk's blocks must fit below the bias");

struct alignas(block_align) ChunkHead {
  std::atomic<std::uint32_t> live{chunk_bias};
};
constexpr std::size_t chunk_first_block = sizeof(ChunkHead);

ChunkHead* chunk_of(void* block) {
  return reinterpret_cast<ChunkHead*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunk_align - 1));
}

std::atomic<std::uint64_t> chunks_from_heap{0};

// Emptied chunks are kept for the next allocations on the thread that
// emptied them, up to a few, instead of going back to the heap: a chunk is
// too large for the allocator to recycle, so each one would be mapped afresh
// and every page of it fault again, on every parse of a file.
constexpr std::size_t max_spare_chunks = 32;

struct SpareChunks {
  void* chunks[max_spare_chunks] = {};
  std::size_t count = 0;
  ~SpareChunks();
};
thread_local SpareChunks spare_chunks;
// Trivially destructible, so it stays readable while the thread's other
// objects are destroyed.
enum class SpareState : std::uint8_t { NotMade, Alive, Gone };
thread_local SpareState spare_state = SpareState::NotMade;

SpareChunks::~SpareChunks() {
  spare_state = SpareState::Gone;
  for (std::size_t i = 0; i < count; ++i) ::operator delete(chunks[i], std::align_val_t{chunk_align});
  count = 0;
}

void* new_chunk_memory() {
  if (spare_state == SpareState::Alive && spare_chunks.count != 0) {
    return spare_chunks.chunks[--spare_chunks.count];
  }
  chunks_from_heap.fetch_add(1, std::memory_order_relaxed);
  void* mem = ::operator new(chunk_size, std::align_val_t{chunk_align});
  if (spare_state == SpareState::NotMade) {
    (void)spare_chunks.count;  // makes this thread's spare list
    spare_state = SpareState::Alive;
  }
  return mem;
}

void drop_chunk(ChunkHead* chunk) noexcept {
  chunk->~ChunkHead();
  if (spare_state == SpareState::Alive && spare_chunks.count < max_spare_chunks) {
    ASAN_POISON_MEMORY_REGION(static_cast<void*>(chunk), chunk_size);
    spare_chunks.chunks[spare_chunks.count++] = chunk;
    return;
  }
  ::operator delete(static_cast<void*>(chunk), std::align_val_t{chunk_align});
}

/// The chunk this thread is filling.
struct ChunkCursor {
  ChunkHead* chunk = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  std::uint32_t handed_out = 0;

  ChunkCursor() = default;
  ChunkCursor(const ChunkCursor&) = delete;
  ChunkCursor& operator=(const ChunkCursor&) = delete;
  ~ChunkCursor() { retire(); }

  /// Trades the bias for the real count; the chunk goes when nothing of it
  /// is left.
  void retire() noexcept {
    if (chunk == nullptr) return;
    ChunkHead* old = chunk;
    chunk = nullptr;
    next = end = nullptr;
    std::uint32_t drop = chunk_bias - handed_out;
    handed_out = 0;
    if (old->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) drop_chunk(old);
  }

  void* allocate(std::size_t size) {
    if (chunk == nullptr || static_cast<std::size_t>(end - next) < size) {
      retire();
      void* mem = new_chunk_memory();
      ASAN_UNPOISON_MEMORY_REGION(mem, chunk_first_block);
      chunk = new (mem) ChunkHead{};
      next = static_cast<char*>(mem) + chunk_first_block;
      end = static_cast<char*>(mem) + chunk_size;
      ASAN_POISON_MEMORY_REGION(next, static_cast<std::size_t>(end - next));
    }
    void* block = next;
    next += size;
    ++handed_out;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
  }
};

thread_local ChunkCursor chunk_cursor;

/// Memory for one green element; `pooled` tells how to give it back.
void* allocate_block(std::size_t size, bool& pooled) {
  size = (size + block_align - 1) & ~(block_align - 1);
  pooled = size <= max_pooled_block;
  if (!pooled) return ::operator new(size);
  return chunk_cursor.allocate(size);
}

void free_block(detail::GreenHeader* h) noexcept {
  bool pooled = h->pooled;
  h->~GreenHeader();
  if (!pooled) {
    ::operator delete(static_cast<void*>(h));
    return;
  }
  ChunkHead* chunk = chunk_of(h);
  // The block's size is not kept; poisoning its header is enough to catch
  // a use after free in instrumented builds.
  ASAN_POISON_MEMORY_REGION(h, sizeof(detail::GreenHeader));
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) drop_chunk(chunk);
}

}  // namespace

GreenToken GreenToken::make(RawKind kind, std::string_view text) {
  TextSize len = saturating_len(text.size());
  bool pooled = false;
  void* mem = allocate_block(detail::token_text_offset + len, pooled);
  auto* h = new (mem) detail::GreenHeader{};
  h->pooled = pooled;
  h->kind = kind;
  h->is_token = true;
  h->text_len = len;
  if (len != 0) std::memcpy(static_cast<char*>(mem) + detail::token_text_offset, text.data(), len);
  return GreenToken(h);
}

namespace {

// Lays out a node of `n` children and fills each slot with `place(i, slot)`,
// which constructs the element and returns its length.
template <class Place>
detail::GreenHeader* make_node(RawKind kind, std::size_t n, Place&& place) {
  bool pooled = false;
  void* mem = allocate_block(node_alloc_size(n), pooled);
  auto* head = new (mem) detail::GreenNodeHead{};
  head->header.pooled = pooled;
  head->header.kind = kind;
  head->header.is_token = false;
  head->child_count = static_cast<std::uint32_t>(n);
  auto* elems = reinterpret_cast<GreenElement*>(static_cast<char*>(mem) + detail::node_children_offset);
  auto* offs = reinterpret_cast<TextSize*>(static_cast<char*>(mem) + detail::node_children_offset +
                                           n * sizeof(GreenElement));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    offs[i] = saturating_len(total);
    total += place(i, &elems[i]);
  }
  // Lengths past the u32 range cannot come from a real text; saturate
  // rather than wrap so ranges stay ordered.
  head->header.text_len = saturating_len(total);
  return &head->header;
}

}  // namespace

GreenNode GreenNode::make_from(RawKind kind, std::span<GreenElement> children) {
  return GreenNode(make_node(kind, children.size(),
            [&](std::size_t i, GreenElement* slot) {
              new (slot) GreenElement(std::move(children[i]));
              return slot->text_len();
            }));
}

GreenNode GreenNode::make(RawKind kind, std::vector<GreenElement> children) {
  return make_from(kind, std::span<GreenElement>(children));
}

GreenNode GreenNode::make(RawKind kind, std::span<const GreenElement> children) {
  return GreenNode(make_node(kind, children.size(),
            [&](std::size_t i, GreenElement* slot) {
              new (slot) GreenElement(children[i]);
              return slot->text_len();
            }));
}

namespace detail {

std::uint64_t green_chunks_from_heap() noexcept { return chunks_from_heap.load(std::memory_order_relaxed); }

void green_release(GreenHeader* h) noexcept {
  if (h == nullptr) return;
  if (h->ref_count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Free iteratively: a node whose last reference goes pushes each child
  // node whose count reaches zero, so depth never touches the call stack.
  std::vector<GreenHeader*> pending;
  GreenHeader* cur = h;
  while (cur != nullptr) {
    if (!cur->is_token) {
      auto* head = reinterpret_cast<GreenNodeHead*>(cur);
      auto* elems = reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(cur) + node_children_offset);
      for (std::uint32_t i = 0; i < head->child_count; ++i) {
        GreenHeader* child = elems[i].take();
        elems[i].~GreenElement();
        if (child == nullptr) continue;
        if (child->ref_count.fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
        if (child->is_token) {
          free_block(child);
        } else {
          pending.push_back(child);
        }
      }
    }
    free_block(cur);
    if (pending.empty()) break;
    cur = pending.back();
    pending.pop_back();
  }
}

}  // namespace detail

}  // namespace zarn_tree
