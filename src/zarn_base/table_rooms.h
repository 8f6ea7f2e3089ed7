// Rooms of large working tables kept per thread between the tables that
// use them.
#pragma once

#include <cstddef>

namespace zarn_base {

/// A room of `reserve_table_room`, with how much of it is mapped in.
struct TableRoom {
  void* data = nullptr;
  /// Its size: whole huge pages.
  std::size_t reserved = 0;
  /// The bytes from its start that were mapped in (whole huge pages, at
  /// most `reserved`): writing them takes no page fault unless the system
  /// took them back meanwhile.
  std::size_t filled = 0;
};

/// The rooms a thread keeps for its next tables: at most this many, holding
/// at most `max_kept_room_bytes` mapped in. They hold the large working
/// tables of one inference of a 16 MiB file (some 60 MiB) with room to
/// spare; past the bounds a room given back is unmapped.
inline constexpr std::size_t max_kept_rooms = 16;
inline constexpr std::size_t max_kept_room_bytes = std::size_t{96} << 20;

/// Room for a table of `bytes` that may grow in place up to `room` bytes:
/// one this thread kept (`give_back_room`), else a fresh one of
/// `reserve_table_room`. Every large table of a file's analysis is mapped
/// afresh on every run over the file, which costs the system a clearing of
/// each page it maps in: a kept room's pages are there already. Of the kept
/// rooms at least whole_huge_pages(`bytes`) large, and with no more than
/// twice the pages mapped in that the table can grow into, the one with
/// the most of those bytes mapped in is taken, among equals one of at least
/// `room`, then the smallest. The whole huge pages holding the first `bytes` are mapped
/// in on return (`filled` counts them); of a kept room's pages, those past
/// `room` (and the first `bytes`) go back to the system, so a small table
/// in a large room holds no more memory than in a fresh one. What a kept room holds is left over
/// from its last table, or zero where the system took its pages back: the
/// table must write what it reads. Null data where the system gives no room.
TableRoom take_room(std::size_t room, std::size_t bytes) noexcept;

/// `take_room` for a table whose first `bytes` must read zero: a kept room
/// has them cleared (only those: a fresh one's pages come zeroed).
TableRoom take_zeroed_room(std::size_t bytes) noexcept;

/// Gives back a room of `take_room` whose table is gone: kept for the next
/// tables of this thread, its pages marked for the system to take back
/// should it run short, within the bounds; unmapped past them (or when the
/// thread is ending). Rooms of no data are ignored.
void give_back_room(const TableRoom& room) noexcept;

/// The rooms this thread keeps: how many, and the bytes they have mapped in.
struct KeptRooms {
  std::size_t count = 0;
  std::size_t bytes = 0;
};
KeptRooms kept_rooms() noexcept;

/// Unmaps every room this thread keeps.
void release_kept_rooms() noexcept;

}  // namespace zarn_base
