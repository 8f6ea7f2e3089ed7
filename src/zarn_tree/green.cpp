#include "zarn_tree/green.h"
#include "zarn_tree/green_alloc.h"
#include "zarn_tree/green_builder.h"
#include "zarn_base/memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

using detail::GreenAccess;
using detail::GreenHeader;
using detail::GreenStorage;

constexpr std::uint64_t max_len = std::numeric_limits<TextSize>::max();

TextSize saturating_len(std::uint64_t len) { return static_cast<TextSize>(std::min(len, max_len)); }

// Children first, then (in a wide node) the parallel array of relative
// offsets.
std::size_t node_alloc_size(std::size_t n) { return detail::node_size(n); }

std::atomic<std::uint64_t> chunks_from_heap{0};
std::atomic<std::uint64_t> large_blocks_mapped{0};
std::atomic<std::uint64_t> freed_singly{0};
std::atomic<std::int64_t> live_arenas{0};
std::atomic<std::int64_t> arena_bytes{0};

// Green elements are small and made by the hundred thousand, so they come
// from 64 KiB chunks by bumping a pointer instead of one heap allocation
// each. Elements larger than `max_pooled_block` (long tokens, wide nodes)
// get an allocation of their own, so a chunk never wastes more than that at
// its end.
constexpr std::size_t chunk_size = std::size_t{64} << 10;
constexpr std::size_t chunk_align = chunk_size;
constexpr std::size_t block_align = alignof(GreenElement);
constexpr std::size_t max_pooled_block = 2048;

constexpr std::size_t round_block(std::size_t size) { return (size + block_align - 1) & ~(block_align - 1); }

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

/// A `chunk_size` block aligned to its size, poisoned in instrumented builds.
/// With `map_in`, one fresh from the heap has its pages mapped in one call
/// (a kept one has them already).
void* new_chunk_memory(bool map_in = false) {
  if (spare_state == SpareState::Alive && spare_chunks.count != 0) {
    return spare_chunks.chunks[--spare_chunks.count];
  }
  chunks_from_heap.fetch_add(1, std::memory_order_relaxed);
  void* mem = ::operator new(chunk_size, std::align_val_t{chunk_align});
  if (map_in) zarn_base::map_in_fresh(mem, chunk_size);
  if (spare_state == SpareState::NotMade) {
    (void)spare_chunks.count;  // makes this thread's spare list
    spare_state = SpareState::Alive;
  }
  ASAN_POISON_MEMORY_REGION(mem, chunk_size);
  return mem;
}

/// A large block of `bytes` (whole huge pages), a mapping of its own, mapped
/// in. Null when the system maps none.
void* map_large_memory(std::size_t bytes) noexcept {
  std::size_t mapped = 0;
  void* mem = zarn_base::map_table(bytes, mapped);
  if (mem != nullptr && mapped != bytes) {
    zarn_base::unmap_table(mem, mapped);
    return nullptr;
  }
  return mem;
}

// The large blocks of a tree that is gone are kept on the thread that freed
// it, up to `max_spare_large_bytes`, for the next large tree: mapping them
// afresh costs the system a clearing of every page, a tenth of the parse of
// a large file. A kept block's pages are marked free for the system to take
// back should it run short; until it does, reusing them costs no fault.
// The bound holds the large blocks of the tree of a 16 MiB text (some
// 75 MiB) with room to spare; a larger tree reuses what there is.
constexpr std::size_t max_spare_large_bytes = std::size_t{96} << 20;
constexpr std::size_t max_spare_large_blocks = 32;

struct SpareLarge {
  void* blocks[max_spare_large_blocks] = {};
  std::size_t sizes[max_spare_large_blocks] = {};
  std::size_t count = 0;
  std::size_t bytes = 0;
  ~SpareLarge();
};
thread_local SpareLarge spare_large;

/// Lets the system take back the pages of `bytes` at `mem` when it needs
/// them, and leaves them mapped meanwhile: their contents are then either
/// kept or zero.
void release_pages_lazily(void* mem, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_FREE)
  (void)::madvise(mem, bytes, MADV_FREE);
#else
  (void)mem;
  (void)bytes;
#endif
}

thread_local SpareState spare_large_state = SpareState::NotMade;

SpareLarge::~SpareLarge() {
  spare_large_state = SpareState::Gone;
  for (std::size_t i = 0; i < count; ++i) zarn_base::unmap_table(blocks[i], sizes[i]);
  count = 0;
  bytes = 0;
}

/// A large block of at most `most` bytes (whole huge pages, at least one),
/// mapped in: a kept one, the largest that fits, else a fresh one of `most`.
/// Null when the system maps none; `bytes` is the block's size.
void* take_large_memory(std::size_t most, std::size_t& bytes) noexcept {
  if (spare_large_state == SpareState::Alive) {
    const std::size_t none = spare_large.count;
    std::size_t best = none;
    for (std::size_t i = 0; i < spare_large.count; ++i) {
      const std::size_t size = spare_large.sizes[i];
      if (size <= most && (best == none || size > spare_large.sizes[best])) best = i;
    }
    if (best != none) {
      void* mem = spare_large.blocks[best];
      bytes = spare_large.sizes[best];
      --spare_large.count;
      spare_large.blocks[best] = spare_large.blocks[spare_large.count];
      spare_large.sizes[best] = spare_large.sizes[spare_large.count];
      spare_large.bytes -= bytes;
      return mem;
    }
  }
  bytes = most;
  void* mem = map_large_memory(most);
  if (mem != nullptr) large_blocks_mapped.fetch_add(1, std::memory_order_relaxed);
  return mem;
}

/// Gives back a large block of `take_large_memory`, whose objects are gone.
void recycle_large_memory(void* mem, std::size_t bytes) noexcept {
  if (spare_large_state == SpareState::NotMade) {
    (void)spare_large.count;  // makes this thread's spare list
    spare_large_state = SpareState::Alive;
  }
  if (spare_large_state != SpareState::Alive || spare_large.count == max_spare_large_blocks ||
      spare_large.bytes + bytes > max_spare_large_bytes) {
    zarn_base::unmap_table(mem, bytes);
    return;
  }
  release_pages_lazily(mem, bytes);
  spare_large.blocks[spare_large.count] = mem;
  spare_large.sizes[spare_large.count] = bytes;
  ++spare_large.count;
  spare_large.bytes += bytes;
}

/// Gives back memory from `new_chunk_memory`, whose objects are gone.
void recycle_chunk_memory(void* mem) noexcept {
  if (spare_state == SpareState::Alive && spare_chunks.count < max_spare_chunks) {
    ASAN_POISON_MEMORY_REGION(mem, chunk_size);
    spare_chunks.chunks[spare_chunks.count++] = mem;
    return;
  }
  ::operator delete(mem, std::align_val_t{chunk_align});
}

// ---------------------------------------------------------------------------
// Loose elements: made outside any arena, each counted on its own.
//
// They share per-thread chunks. A chunk counts its live blocks and goes back
// when the last one is freed, on whatever thread that happens. While a chunk
// is still being filled its count carries a large bias instead of a count
// per allocation; the bias is traded for the number of blocks handed out
// when the thread moves to a new chunk, so the count can only reach zero
// once the chunk is retired and every block of it is freed.

constexpr std::uint32_t chunk_bias = std::uint32_t{1} << 31;
static_assert(chunk_size / block_align < chunk_bias, "a chunk's blocks must fit below the bias");

struct alignas(block_align) ChunkHead {
  std::atomic<std::uint32_t> live{chunk_bias};
};
constexpr std::size_t chunk_first_block = sizeof(ChunkHead);

ChunkHead* chunk_of(void* block) {
  return reinterpret_cast<ChunkHead*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunk_align - 1));
}

void drop_chunk(ChunkHead* chunk) noexcept {
  chunk->~ChunkHead();
  recycle_chunk_memory(chunk);
}

/// The loose chunk this thread is filling.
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
    }
    void* block = next;
    next += size;
    ++handed_out;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
  }
};

thread_local ChunkCursor chunk_cursor;

void* allocate_loose(std::size_t size, GreenStorage& storage) {
  if (size > max_pooled_block) {
    storage = GreenStorage::Heap;
    return ::operator new(size);
  }
  storage = GreenStorage::Pooled;
  return chunk_cursor.allocate(size);
}

void free_loose(GreenHeader* h) noexcept {
  freed_singly.fetch_add(1, std::memory_order_relaxed);
  const bool pooled = h->storage == GreenStorage::Pooled;
  h->~GreenHeader();
  if (!pooled) {
    ::operator delete(static_cast<void*>(h));
    return;
  }
  ChunkHead* chunk = chunk_of(h);
  // The block's size is not kept; poisoning its header is enough to catch
  // a use after free in instrumented builds.
  ASAN_POISON_MEMORY_REGION(h, sizeof(GreenHeader));
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) drop_chunk(chunk);
}

// ---------------------------------------------------------------------------
// Arenas: the elements of one parse, counted and freed as one.
//
// An arena's memory is a list of blocks, each starting with an
// `ArenaBlock` head that names the arena; an element finds its block by the
// distance kept in its header. Most blocks are standard chunks filled in
// order; a large tree's first blocks are large ones of whole huge pages,
// the first may be smaller (sized to the text), and an element too large
// for a chunk gets a block of its own.
//
// The arena's count is the number of handles to its elements anywhere (an
// element's own children hold none of it). While the scope that builds it
// is open, the count carries a large bias, and the building thread keeps
// its own changes in a plain `pending` sum instead of touching the shared
// count: a parse makes and moves handles by the million. Closing the scope
// trades the bias for that sum, so the count can only reach zero after
// that. Handles copied or dropped meanwhile on other threads change the
// shared count directly, which the bias keeps from reaching zero.

struct Arena;

/// Where an arena block's memory comes from.
enum class BlockMemory : std::uint8_t {
  /// `new_chunk_memory`.
  Chunk,
  /// `operator new`.
  Heap,
  /// `take_large_memory` (a large block).
  Mapping,
};

struct ArenaBlock {
  Arena* arena;
  ArenaBlock* next;
  std::size_t bytes;  // the whole block, head included
  BlockMemory memory;
};
constexpr std::size_t arena_block_head = round_block(sizeof(ArenaBlock));
/// The least an arena past its plan grows by: small, as a small tree's
/// estimate is a little off either way, and a step of a tenth of its size
/// would hold as much again.
constexpr std::size_t min_planned_chunk = 1024;
static_assert(arena_block_head % 8 == 0 && arena_block_head / 8 < std::numeric_limits<std::uint32_t>::max());

constexpr std::uint64_t arena_bias = std::uint64_t{1} << 62;

// A large tree takes most of its plan in large blocks of whole huge pages,
// filled in huge pages where the system has them: filling fresh memory
// 4 KiB at a time costs a page fault each, which for the tree of a large
// file takes longer than building it. Each is a mapping of its own, mapped
// in at once, and kept on the thread for the next large tree once its tree is
// gone (`recycle_large_memory`).
// Only a share of the plan goes into them, so an estimate a little high
// leaves none of them partly empty; the rest of the plan goes into chunks
// as for any tree.
constexpr std::size_t max_large_block = std::size_t{16} << 20;
/// The part of a plan of `planned` bytes that large blocks take.
constexpr std::size_t large_share(std::size_t planned) { return planned / 16 * 15; }

struct Arena {
  std::atomic<std::uint64_t> count{arena_bias};
  /// The building thread's changes to `count`, folded in when its scope
  /// closes.
  std::int64_t pending = 0;
  /// The free end of the chunk being filled; `block` is that chunk's head.
  detail::ArenaCursor cursor;
  ArenaBlock* blocks = nullptr;   // every block, newest first
  /// The bytes of chunk the tree is expected to take, block heads
  /// included; 0: standard chunks only.
  std::size_t planned_bytes = 0;
  std::size_t reserved = 0;  // bytes of every chunk so far
  /// Large blocks taken up front and not yet filled, the next one last.
  std::vector<ArenaBlock*> ready;
  /// Set when large blocks were taken or the tree is planned to fill two
  /// chunks or more: each chunk past the large blocks has its pages mapped
  /// in one call as it is taken, rather than faulting them in one at a
  /// time as it fills.
  bool map_in_chunks = false;
  /// Elements of other arenas, or loose ones, that this arena's nodes hold
  /// as children: one reference each, given back when the arena goes.
  std::vector<GreenHeader*> external;
};

/// The arena of the scope open on this thread, if any.
thread_local Arena* building_arena = nullptr;

Arena* arena_of(const GreenHeader* h) noexcept {
  const std::size_t distance = std::size_t{h->ref_count.load(std::memory_order_relaxed)} * 8;
  return reinterpret_cast<const ArenaBlock*>(reinterpret_cast<const char*>(h) - distance)->arena;
}

ArenaBlock* link_block(Arena* a, void* mem, std::size_t bytes, BlockMemory memory) {
  ASAN_UNPOISON_MEMORY_REGION(mem, arena_block_head);
  auto* block = new (mem) ArenaBlock{a, a->blocks, bytes, memory};
  a->blocks = block;
  arena_bytes.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
  return block;
}

/// Makes `block` the one being filled and carves an element of `size`
/// bytes at its start.
std::pair<void*, ArenaBlock*> start_block(Arena* a, ArenaBlock* block, std::size_t size) {
  char* const mem = reinterpret_cast<char*>(block);
  a->cursor.block = mem;
  a->cursor.next = mem + arena_block_head;
  a->cursor.end = mem + block->bytes;
  void* out = a->cursor.next;
  a->cursor.next += size;
  ASAN_UNPOISON_MEMORY_REGION(out, size);
  return {out, block};
}

/// Takes the large blocks of `a`'s plan, all of them at once.
void take_large_blocks(Arena* a) noexcept {
  const std::size_t share = large_share(a->planned_bytes);
  // Without memory for them the tree goes into chunks as any other: a
  // block not taken, or taken but not listed, only goes unused.
  try {
    while (share - a->reserved >= zarn_base::huge_page_bytes) {
      const std::size_t most =
          std::min(share - a->reserved, max_large_block) & ~(zarn_base::huge_page_bytes - 1);
      // A mapping of its own, of whole huge pages: from the heap, the
      // allocator's head in front of a block would push its first huge page
      // 2 MiB in, and leave 2 MiB of small pages at the start of every
      // block, each faulting in on its own.
      std::size_t bytes = 0;
      void* mem = take_large_memory(most, bytes);
      if (mem == nullptr) break;
      ASAN_POISON_MEMORY_REGION(mem, bytes);
      a->reserved += bytes;
      a->ready.push_back(link_block(a, mem, bytes, BlockMemory::Mapping));
    }
  } catch (const std::bad_alloc&) {
  }
  // Filled in the order taken.
  std::reverse(a->ready.begin(), a->ready.end());
  // A tree planned to fill two chunks or more fills every chunk it takes
  // but the last: mapping a fresh one's pages in one call costs about half
  // of faulting them in one by one.
  a->map_in_chunks = !a->ready.empty() || a->planned_bytes >= 2 * chunk_size;
}

/// Memory for an element of `size` bytes (a multiple of the block
/// alignment) and the head of the block that holds it.
std::pair<void*, ArenaBlock*> arena_allocate_slow(Arena* a, std::size_t size) {
  if (size > max_pooled_block) {
    void* mem = ::operator new(arena_block_head + size);
    // Written whole at once (a wide node: the root of a large file holds
    // every top-level item): a large one is mapped in one call.
    zarn_base::map_in_fresh_table(mem, arena_block_head + size);
    ArenaBlock* block = link_block(a, mem, arena_block_head + size, BlockMemory::Heap);
    return {static_cast<char*>(mem) + arena_block_head, block};
  }
  if (!a->ready.empty()) {
    // The next large block taken up front (any pooled element fits one).
    ArenaBlock* current = a->ready.back();
    a->ready.pop_back();
    return start_block(a, current, size);
  }
  void* mem = nullptr;
  std::size_t bytes = chunk_size;
  bool standard = true;
  // An arena of a known expected size, past its large blocks, takes
  // standard chunks while at least one more fits the plan, then one chunk
  // sized to the rest of it, so a tree never holds a mostly empty chunk at
  // its end. Past the plan it grows by a sixteenth of what it has: an
  // estimate a little short costs little.
  if (a->planned_bytes != 0) {
    const std::size_t left = a->planned_bytes > a->reserved ? a->planned_bytes - a->reserved : 0;
    bytes = a->reserved == 0 || left >= min_planned_chunk
                ? left
                : std::max({a->reserved / 16, min_planned_chunk, left});
    bytes = std::max(bytes, arena_block_head + size);
  }
  if (bytes < chunk_size) {
    standard = false;
    mem = ::operator new(bytes);
    ASAN_POISON_MEMORY_REGION(mem, bytes);
  } else {
    bytes = chunk_size;
    mem = new_chunk_memory(a->map_in_chunks);
  }
  if (a->map_in_chunks && !standard) zarn_base::map_in_fresh(mem, bytes);
  a->reserved += bytes;
  return start_block(a, link_block(a, mem, bytes, standard ? BlockMemory::Chunk : BlockMemory::Heap), size);
}

inline std::pair<void*, ArenaBlock*> arena_allocate(Arena* a, std::size_t size) {
  if (size <= static_cast<std::size_t>(a->cursor.end - a->cursor.next)) {
    void* out = a->cursor.next;
    a->cursor.next += size;
    ASAN_UNPOISON_MEMORY_REGION(out, size);
    return {out, reinterpret_cast<ArenaBlock*>(a->cursor.block)};
  }
  return arena_allocate_slow(a, size);
}

/// Frees the arena's memory once nothing refers to it; the elements it held
/// from elsewhere whose last reference this was go onto `work`.
void destroy_arena(Arena* a, std::vector<GreenHeader*>& work) noexcept;

/// Drops `n` references from `h`; true when its memory (the element, or
/// its whole arena) is to be freed.
bool drop_refs(GreenHeader* h, std::uint32_t n) noexcept {
  if (h->storage != GreenStorage::Arena) return h->ref_count.fetch_sub(n, std::memory_order_acq_rel) == n;
  Arena* a = arena_of(h);
  if (a == building_arena) {
    a->pending -= n;
    return false;
  }
  return a->count.fetch_sub(n, std::memory_order_acq_rel) == n;
}

/// Frees `h`'s memory (its count has reached zero), then, without
/// recursing, everything whose last reference that held.
void dispose(GreenHeader* h) noexcept {
  std::vector<GreenHeader*> work;
  while (h != nullptr) {
    if (h->storage == GreenStorage::Arena) {
      destroy_arena(arena_of(h), work);
    } else {
      if (!h->is_token) {
        auto* head = reinterpret_cast<detail::GreenNodeHead*>(h);
        auto* elems = reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(h) + detail::node_children_offset);
        for (std::uint32_t i = 0; i < head->child_count; ++i) {
          GreenHeader* child = GreenAccess::raw(elems[i]);
          if (child == nullptr || !drop_refs(child, 1)) continue;
          if (child->is_token && child->storage != GreenStorage::Arena) {
            free_loose(child);
          } else {
            work.push_back(child);
          }
        }
      }
      free_loose(h);
    }
    if (work.empty()) break;
    h = work.back();
    work.pop_back();
  }
}

void destroy_arena(Arena* a, std::vector<GreenHeader*>& work) noexcept {
  for (GreenHeader* e : a->external) {
    if (drop_refs(e, 1)) work.push_back(e);
  }
  ArenaBlock* block = a->blocks;
  while (block != nullptr) {
    ArenaBlock* next = block->next;
    const BlockMemory memory = block->memory;
    const std::size_t bytes = block->bytes;
    block->~ArenaBlock();
    arena_bytes.fetch_sub(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
    if (memory == BlockMemory::Chunk) {
      recycle_chunk_memory(block);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(static_cast<void*>(block), bytes);
      if (memory == BlockMemory::Mapping) {
        recycle_large_memory(block, bytes);
      } else {
        ::operator delete(static_cast<void*>(block));
      }
    }
    block = next;
  }
  delete a;
  live_arenas.fetch_sub(1, std::memory_order_relaxed);
}

/// Memory in `a` for a new element of `size` bytes, with its header's
/// storage and count word filled in; nothing counted.
inline void* arena_element(std::size_t size, Arena* a, GreenHeader*& header) {
  auto [mem, block] = arena_allocate(a, round_block(size));
  header = new (mem) GreenHeader{};
  header->storage = GreenStorage::Arena;
  header->ref_count.store(static_cast<std::uint32_t>((static_cast<char*>(mem) - reinterpret_cast<char*>(block)) / 8),
                          std::memory_order_relaxed);
  return mem;
}

/// Memory for a new element, with its header's storage and count word
/// filled in. In an arena, the handle the caller makes of it is counted.
void* allocate_element(std::size_t size, Arena* a, GreenHeader*& header) {
  if (a != nullptr) {
    void* mem = arena_element(size, a, header);
    ++a->pending;
    return mem;
  }
  size = round_block(size);
  GreenStorage storage = GreenStorage::Heap;
  void* mem = allocate_loose(size, storage);
  header = new (mem) GreenHeader{};
  header->storage = storage;
  return mem;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scopes

GreenArenaScope::GreenArenaScope(std::size_t expected_bytes) {
  if (building_arena != nullptr) return;  // joins the open one
  auto* a = new Arena{};
  // Chunks sized to the expected tree keep a file from holding a mostly
  // empty one for as long as its tree lives. Every standard chunk also
  // loses a little at its end, where the next element did not fit.
  if (expected_bytes != 0) {
    const std::size_t bytes = round_block(expected_bytes);
    a->planned_bytes = std::max<std::size_t>(arena_block_head + bytes + bytes / chunk_size * 256, 1024);
    take_large_blocks(a);
  }
  live_arenas.fetch_add(1, std::memory_order_relaxed);
  building_arena = a;
  arena_ = a;
}

GreenArenaScope::~GreenArenaScope() {
  if (arena_ == nullptr) return;
  auto* a = static_cast<Arena*>(arena_);
  building_arena = nullptr;
  const std::uint64_t delta = static_cast<std::uint64_t>(a->pending) - arena_bias;
  a->pending = 0;
  a->cursor = detail::ArenaCursor{};
  a->ready = std::vector<ArenaBlock*>();
  a->external.shrink_to_fit();
  if (a->count.fetch_add(delta, std::memory_order_acq_rel) + delta != 0) return;
  std::vector<GreenHeader*> work;
  destroy_arena(a, work);
  for (GreenHeader* h : work) dispose(h);
}

// ---------------------------------------------------------------------------
// Making elements

GreenToken GreenToken::make(RawKind kind, std::string_view text) {
  TextSize len = saturating_len(text.size());
  GreenHeader* h = nullptr;
  void* mem = allocate_element(detail::token_text_offset + len, building_arena, h);
  h->kind = kind;
  h->is_token = true;
  h->text_len = len;
  if (len != 0) std::memcpy(static_cast<char*>(mem) + detail::token_text_offset, text.data(), len);
  return GreenAccess::adopt_token(h);
}

namespace {

// Lays out a node of `n` children and fills each slot with `place(i, slot)`,
// which constructs the element, owning one reference to it, and returns its
// length. In an arena, a child of the same arena gives that reference up (a
// node holds its arena's elements without counting them); any other child's
// reference passes to the arena.
template <class Place>
GreenHeader* make_node(RawKind kind, std::size_t n, Place&& place) {
  Arena* a = building_arena;
  GreenHeader* h = nullptr;
  void* mem = allocate_element(node_alloc_size(n), a, h);
  auto* head = reinterpret_cast<detail::GreenNodeHead*>(mem);
  head->child_count = static_cast<std::uint32_t>(n);
  h->kind = kind;
  h->is_token = false;
  auto* elems = reinterpret_cast<GreenElement*>(static_cast<char*>(mem) + detail::node_children_offset);
  TextSize* offs = detail::node_offsets(mem, n);
  std::uint64_t total = 0;
  std::int64_t own = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (offs != nullptr) offs[i] = saturating_len(total);
    total += place(i, &elems[i]);
    if (a == nullptr) continue;
    GreenHeader* child = GreenAccess::raw(elems[i]);
    if (child == nullptr) continue;
    // Most children were made just before, in the chunk being filled.
    const auto at = reinterpret_cast<std::uintptr_t>(child);
    if (child->storage == GreenStorage::Arena &&
        ((at >= reinterpret_cast<std::uintptr_t>(a->cursor.block) &&
          at < reinterpret_cast<std::uintptr_t>(a->cursor.end)) ||
         arena_of(child) == a)) {
      ++own;
    } else {
      a->external.push_back(child);
    }
  }
  if (a != nullptr) a->pending -= own;
  // Lengths past the u32 range cannot come from a real text; saturate
  // rather than wrap so ranges stay ordered.
  h->text_len = saturating_len(total);
  return h;
}

}  // namespace

GreenNode GreenNode::make_from(RawKind kind, std::span<GreenElement> children) {
  return GreenAccess::adopt_node(make_node(kind, children.size(), [&](std::size_t i, GreenElement* slot) {
    new (slot) GreenElement(std::move(children[i]));
    return slot->text_len();
  }));
}

GreenNode GreenNode::make(RawKind kind, std::vector<GreenElement> children) {
  return make_from(kind, std::span<GreenElement>(children));
}

GreenNode GreenNode::make(RawKind kind, std::span<const GreenElement> children) {
  return GreenAccess::adopt_node(make_node(kind, children.size(), [&](std::size_t i, GreenElement* slot) {
    new (slot) GreenElement(children[i]);
    return slot->text_len();
  }));
}

// ---------------------------------------------------------------------------
// Building without counts

GreenArenaBuilder::GreenArenaBuilder(std::size_t expected_bytes)
    : scope_(expected_bytes), arena_(building_arena), cursor_(&building_arena->cursor) {}

GreenRef GreenArenaBuilder::token_slow(RawKind kind, std::string_view text) {
  const TextSize len = saturating_len(text.size());
  GreenHeader* h = nullptr;
  void* mem = arena_element(detail::token_text_offset + len, static_cast<Arena*>(arena_), h);
  h->kind = kind;
  h->is_token = true;
  h->text_len = len;
  if (len != 0) std::memcpy(static_cast<char*>(mem) + detail::token_text_offset, text.data(), len);
  return GreenRef(h);
}

GreenArenaBuilder::NodeWriter GreenArenaBuilder::begin_node_slow(RawKind kind, std::size_t n) {
  GreenHeader* h = nullptr;
  void* mem = arena_element(node_alloc_size(n), static_cast<Arena*>(arena_), h);
  auto* head = reinterpret_cast<detail::GreenNodeHead*>(mem);
  head->child_count = static_cast<std::uint32_t>(n);
  h->kind = kind;
  h->is_token = false;
  NodeWriter writer;
  writer.node_ = h;
  writer.slot_ = reinterpret_cast<GreenElement*>(static_cast<char*>(mem) + detail::node_children_offset);
  writer.offset_ = detail::node_offsets(mem, n);
  return writer;
}

GreenRef GreenArenaBuilder::node_of_one_slow(RawKind kind, GreenRef child, TextSize len) {
  NodeWriter writer = begin_node(kind, 1);
  writer.push(child, len);
  return writer.finish();
}

GreenRef GreenArenaBuilder::node(RawKind kind, std::span<const GreenRef> children) {
  NodeWriter writer = begin_node(kind, children.size());
  for (GreenRef child : children) writer.push(child);
  return writer.finish();
}

GreenNode GreenArenaBuilder::share(GreenRef node) const {
  detail::green_retain(node.ptr_);
  return GreenAccess::adopt_node(node.ptr_);
}

namespace detail {

std::uint64_t green_chunks_from_heap() noexcept { return chunks_from_heap.load(std::memory_order_relaxed); }
std::uint64_t green_large_blocks_mapped() noexcept { return large_blocks_mapped.load(std::memory_order_relaxed); }
std::uint64_t green_elements_freed_singly() noexcept { return freed_singly.load(std::memory_order_relaxed); }
std::int64_t green_arenas_live() noexcept { return live_arenas.load(std::memory_order_relaxed); }
std::int64_t green_arena_bytes() noexcept { return arena_bytes.load(std::memory_order_relaxed); }

void arena_retain(GreenHeader* h, std::uint32_t n) noexcept {
  Arena* a = arena_of(h);
  if (a == building_arena) {
    a->pending += n;
  } else {
    a->count.fetch_add(n, std::memory_order_relaxed);
  }
}

void green_release_n(GreenHeader* h, std::uint32_t n) noexcept {
  if (h == nullptr || n == 0) return;
  if (drop_refs(h, n)) dispose(h);
}

}  // namespace detail

}  // namespace zarn_tree
