#include "zarn_base/table_rooms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zarn_base/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_base {

namespace {

struct Shelf {
  TableRoom rooms[max_kept_rooms] = {};
  std::size_t count = 0;
  /// The bytes mapped in of the rooms kept.
  std::size_t bytes = 0;
  ~Shelf();
  void unmap_all() noexcept {
    for (std::size_t i = 0; i < count; ++i) unmap_table(rooms[i].data, rooms[i].reserved);
    count = 0;
    bytes = 0;
  }
};
thread_local Shelf shelf;
// Trivially destructible, so it stays readable while the thread's other
// objects are destroyed: a table going after the shelf unmaps its room.
enum class ShelfState : std::uint8_t { NotMade, Alive, Gone };
thread_local ShelfState shelf_state = ShelfState::NotMade;

Shelf::~Shelf() {
  shelf_state = ShelfState::Gone;
  unmap_all();
}

/// This thread's shelf, made on first use; null once the thread's objects
/// are being destroyed.
Shelf* this_shelf() noexcept {
  if (shelf_state == ShelfState::NotMade) {
    (void)shelf.count;  // makes this thread's shelf
    shelf_state = ShelfState::Alive;
  }
  return shelf_state == ShelfState::Alive ? &shelf : nullptr;
}

/// Lets the system take back the pages of `bytes` at `data` when it needs
/// them, and leaves them mapped meanwhile: their contents are then either
/// kept or zero.
void release_pages_lazily(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_FREE)
  if (bytes != 0) (void)::madvise(data, bytes, MADV_FREE);
#else
  (void)data;
  (void)bytes;
#endif
}

/// Gives the pages of `bytes` at `data` back to the system at once; they
/// read zero when next written.
void drop_pages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes != 0) (void)::madvise(data, bytes, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

/// The bytes of `kept` a table of `need` bytes (whole huge pages) that may
/// grow to `room` can use.
std::size_t grows_to(const TableRoom& kept, std::size_t room, std::size_t need) noexcept {
  return room >= kept.reserved ? kept.reserved : std::max(need, whole_huge_pages(room));
}

/// `take_room`; `written` is set to the bytes of the room a table may have
/// written before (0 for a fresh room).
TableRoom take(std::size_t room, std::size_t bytes, std::size_t& written) noexcept {
  written = 0;
  const std::size_t need = whole_huge_pages(bytes);
  if (need < bytes) return {};  // past the address space
  if (Shelf* kept = this_shelf(); kept != nullptr && kept->count != 0) {
    std::size_t best = kept->count;
    std::size_t best_covered = 0;
    bool best_fits = false;
    for (std::size_t i = 0; i < kept->count; ++i) {
      const TableRoom& candidate = kept->rooms[i];
      if (candidate.reserved < need) continue;
      // A room with more than twice the pages the table can use is left
      // for a larger table (it would give most of them back).
      if (candidate.filled / 2 > grows_to(candidate, room, need)) continue;
      const std::size_t covered = std::min(candidate.filled, need);
      const bool fits = candidate.reserved >= room;
      bool better = true;
      if (best == kept->count) {
        better = true;
      } else if (covered != best_covered) {
        better = covered > best_covered;
      } else if (fits != best_fits) {
        better = fits;
      } else {
        better = candidate.reserved < kept->rooms[best].reserved;
      }
      if (better) {
        best = i;
        best_covered = covered;
        best_fits = fits;
      }
    }
    if (best != kept->count) {
      TableRoom taken = kept->rooms[best];
      kept->rooms[best] = kept->rooms[--kept->count];
      kept->bytes -= taken.filled;
      written = taken.filled;
      // Pages mapped in past what the table can grow into would sit idle
      // while it lives: they go back to the system.
      const std::size_t usable = grows_to(taken, room, need);
      if (taken.filled > usable) {
        drop_pages(static_cast<char*>(taken.data) + usable, taken.filled - usable);
        taken.filled = usable;
        written = std::min(written, usable);
      }
      if (taken.filled < need) {
        map_in_room(taken.data, taken.filled, need);
        taken.filled = need;
      }
      return taken;
    }
  }
  TableRoom fresh;
  fresh.data = reserve_table_room(room, bytes, fresh.reserved);
  if (fresh.data == nullptr) return {};
  fresh.filled = std::min(need, fresh.reserved);
  return fresh;
}

}  // namespace

TableRoom take_room(std::size_t room, std::size_t bytes) noexcept {
  std::size_t written = 0;
  return take(room, bytes, written);
}

TableRoom take_zeroed_room(std::size_t bytes) noexcept {
  std::size_t written = 0;
  TableRoom taken = take(bytes, bytes, written);
  // Past what was written before, the pages came zeroed from the system.
  if (taken.data != nullptr) std::memset(taken.data, 0, std::min(bytes, written));
  return taken;
}

void give_back_room(const TableRoom& room) noexcept {
  if (room.data == nullptr) return;
  Shelf* kept = this_shelf();
  if (kept == nullptr || kept->count == max_kept_rooms || room.filled > max_kept_room_bytes - kept->bytes) {
    unmap_table(room.data, room.reserved);
    return;
  }
  release_pages_lazily(room.data, room.filled);
  kept->rooms[kept->count++] = room;
  kept->bytes += room.filled;
}

KeptRooms kept_rooms() noexcept {
  if (shelf_state != ShelfState::Alive) return {};
  return {shelf.count, shelf.bytes};
}

void release_kept_rooms() noexcept {
  if (shelf_state == ShelfState::Alive) shelf.unmap_all();
}

}  // namespace zarn_base
