// Hints to the system about memory the caller is about to fill.
#pragma once

#include <cstddef>
#include <new>

namespace zarn_base {

/// Marks a buffer that is about to be filled front to back as one the
/// system may back with huge pages. The results of a large file run to
/// tens of megabytes, and filling fresh memory one small page at a time
/// costs a page fault per 4 KiB, more than computing what goes in it.
/// Only buffers of 32 MiB and more are marked: the allocator maps those on
/// their own and unmaps them when freed, so the mark ends with the buffer
/// and never reaches memory shared with other allocations. Only the whole
/// huge pages inside the buffer are marked; the small pages in front of
/// the first of them are mapped at once. Elsewhere, or where the system
/// declines, this does nothing.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

/// Readies a buffer of any size about to be filled front to back: the whole
/// huge pages inside it are marked for huge pages, so each of them faults
/// in at once when it is first written (pages never written are never
/// mapped), and the small pages in front of the first of them are mapped in
/// one call. A buffer that holds no whole huge page is left to fault in as
/// it is written. The marks cover only pages lying wholly inside the
/// buffer, never a page of another allocation; where the allocator keeps
/// the memory for reuse they outlive the buffer, so later buffers there
/// fault in 2 MiB at a time too. `advise_huge_pages` is this for buffers of
/// 32 MiB and more. The contents do not change; elsewhere, or where the
/// system declines, this does nothing.
void prepare_for_filling(const void* data, std::size_t bytes) noexcept;

/// Buffers of fewer bytes than this are best left to fault in as they are
/// written.
inline constexpr std::size_t map_in_worth_bytes = std::size_t{256} << 10;

/// Buffers of at least this many bytes can hold a whole huge page.
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

/// Maps in at once the pages of a buffer that is about to be filled front
/// to back, so filling it takes no page fault per 4 KiB. The whole huge
/// pages inside the buffer (2 MiB-aligned, so a buffer of 2 MiB may hold
/// none and one of 4 MiB or more holds at least one) are marked for huge
/// pages first, so they are mapped as huge pages where the system has
/// them free. The marks cover only pages lying wholly inside the buffer,
/// never a page of another allocation; they outlive the buffer where the
/// allocator keeps its memory for reuse, which lets later allocations
/// there fault in 2 MiB at a time too. Only the whole small pages inside
/// the buffer are mapped. The contents do not change; elsewhere, or where
/// the system declines, this does nothing and the pages fault in as they
/// are written.
void map_in_for_filling(const void* data, std::size_t bytes) noexcept;

/// `map_in_for_filling` for a table of at least `map_in_worth_bytes`
/// (null or smaller ones are left to fault in as they are written).
void map_in_table(const void* data, std::size_t bytes) noexcept;

/// `map_in_for_filling` for a buffer the allocator may hand out mapped in
/// already, as it does memory freed by an earlier run of the same work:
/// when the last whole page of the buffer is mapped, the rest almost
/// always is too, and mapping in would only walk pages that are there, so
/// the buffer's whole huge pages are only marked (a page that is not
/// mapped after all faults in as it is written). The contents do not
/// change.
void map_in_fresh(const void* data, std::size_t bytes) noexcept;

/// `map_in_fresh` for a table of at least `map_in_worth_bytes` (null or
/// smaller ones are left to fault in as they are written).
void map_in_fresh_table(const void* data, std::size_t bytes) noexcept;

/// Buffers of at least this many bytes are worth whole huge pages of their
/// own (`whole_huge_page_request`, `HugePageAllocator`): one fault of a
/// huge page costs about as much as a dozen of small ones, so even a
/// buffer using half its last huge page fills in far less time.
inline constexpr std::size_t whole_huge_page_bytes = std::size_t{1} << 20;

/// The bytes a `HugePageAllocator` takes for a buffer of `bytes`: whole huge
/// pages from `whole_huge_page_bytes` on, else `bytes`.
constexpr std::size_t huge_page_room(std::size_t bytes) noexcept {
  return bytes < whole_huge_page_bytes ? bytes : (bytes + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
}

/// An allocator for the long lists a parse keeps with its tree: a buffer of
/// `whole_huge_page_bytes` or more starts on a huge page and takes whole ones
/// (`huge_page_room`), so when it is mapped in (`map_in_fresh_table` over
/// its room) none of it is left to small pages. From the heap, the
/// allocator's head in front of a large buffer pushes its first huge page
/// up to 2 MiB in, and those small pages are mapped one by one. Smaller
/// buffers come from the heap as usual.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < whole_huge_page_bytes) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(::operator new(huge_page_room(bytes), std::align_val_t{huge_page_bytes}));
  }
  void deallocate(T* data, std::size_t count) noexcept {
    if (count * sizeof(T) < whole_huge_page_bytes) {
      ::operator delete(static_cast<void*>(data));
    } else {
      ::operator delete(static_cast<void*>(data), std::align_val_t{huge_page_bytes});
    }
  }

  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
    return true;
  }
};

/// Working tables of at least this many bytes get a mapping of their own
/// (`MappedTable`).
inline constexpr std::size_t own_mapping_bytes = std::size_t{4} << 20;

/// A zero-filled mapping of at least `bytes` for one table, backed by huge
/// pages where the system gives them and mapped in at once; its size in
/// `mapped`. Null where the system maps none (the caller then uses the
/// heap).
void* map_table(std::size_t bytes, std::size_t& mapped) noexcept;
/// Gives back a mapping of `map_table` (or a room of `reserve_table_room`,
/// by its `reserved` size).
void unmap_table(void* data, std::size_t mapped) noexcept;

/// `bytes` rounded up to whole huge pages.
constexpr std::size_t whole_huge_pages(std::size_t bytes) noexcept {
  return (bytes + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
}

/// Room for a table that grows in place: a zero-filled mapping of at least
/// `room` bytes (and `bytes`), starting on a huge page and backed by huge
/// pages where the system gives them, of which only the whole huge pages
/// holding the first `bytes` are mapped in at once; the rest is address
/// space alone until `map_in_room` maps in more of it (or it is written).
/// Its size in `reserved`. Null where the system gives no such room.
void* reserve_table_room(std::size_t room, std::size_t bytes, std::size_t& reserved) noexcept;
/// Maps in at once the bytes [from, to) of a room of `reserve_table_room`
/// about to be filled (where the system declines, they fault in as they
/// are written). The contents do not change.
void map_in_room(void* data, std::size_t from, std::size_t to) noexcept;

/// The bytes to ask the allocator for a buffer of `bytes` or more so that
/// the mapping it makes for the buffer, with its head in front, spans whole
/// huge pages: the system starts such a mapping on a huge page, and the
/// head shares the first huge page with the buffer instead of leaving up to
/// 2 MiB of small pages in front of it. `bytes` for a buffer below
/// `whole_huge_page_bytes`. At least `bytes`.
constexpr std::size_t whole_huge_page_request(std::size_t bytes) noexcept {
  constexpr std::size_t head = 32;  // the allocator's head, with bytes to spare
  if (bytes < whole_huge_page_bytes) return bytes;
  return ((bytes + head + huge_page_bytes - 1) & ~(huge_page_bytes - 1)) - head;
}

/// `map_in_fresh` for the first `used` bytes of a buffer whose
/// allocation spans whole huge pages from the one it starts in: asked for
/// with `whole_huge_page_request`, or from `HugePageAllocator`. Every huge
/// page the used part reaches is marked, the allocator's head in front
/// included; where the buffer does not start within the first small page
/// of a huge page (the allocator placed it otherwise), only the whole huge
/// pages inside the used part are. Unless they are mapped already, the
/// pages of the used part are mapped in one call. Below
/// `whole_huge_page_bytes` this is `map_in_fresh` (from 64 KiB on: mapping
/// even 16 small pages in one call costs about half of faulting them in
/// one by one); fewer than 64 KiB are left to fault in as they are
/// written. The contents do not change.
void map_in_huge_room(const void* data, std::size_t used) noexcept;

}  // namespace zarn_base
