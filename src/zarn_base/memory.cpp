#include "zarn_base/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_base {

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
  constexpr std::size_t worth_it = std::size_t{32} << 20;
  if (bytes >= worth_it) prepare_for_filling(data, bytes);
}

namespace {

/// Marks the whole huge pages inside [first, first + bytes) to be backed by
/// huge pages; false when there is none (or the system has no such pages).
bool mark_huge_pages(std::uintptr_t first, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = huge_page_bytes;
  const std::uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (first + bytes) & ~(huge_page - 1);
  if (end <= begin) return false;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  return true;
#else
  (void)first;
  (void)bytes;
  return false;
#endif
}

}  // namespace

void prepare_for_filling(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  if (!mark_huge_pages(first, bytes)) return;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // The small pages in front of the first huge page (up to 2 MiB, as the
  // allocator's block need not start on a huge page) are mapped in one
  // call: taking a fault for each of several hundred of them costs more
  // than the whole huge part. Where the system lacks the call, they fault
  // in as they are written.
  constexpr std::uintptr_t small_page = 4096;
  constexpr std::uintptr_t huge_page = huge_page_bytes;
  const std::uintptr_t head = (first + small_page - 1) & ~(small_page - 1);
  const std::uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1);
  if (begin > head) (void)::madvise(reinterpret_cast<void*>(head), begin - head, MADV_POPULATE_WRITE);
#endif
}

void map_in_for_filling(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (data == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  (void)mark_huge_pages(first, bytes);
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t small_page = 4096;
  const std::uintptr_t begin = (first + small_page - 1) & ~(small_page - 1);
  const std::uintptr_t end = (first + bytes) & ~(small_page - 1);
  // Fails harmlessly where the system lacks the call.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
#else
  (void)data;
  (void)bytes;
#endif
}

void map_in_table(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < map_in_worth_bytes) return;
  map_in_for_filling(data, bytes);
}

void map_in_fresh(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  constexpr std::uintptr_t small_page = 4096;
  if (data == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + small_page - 1) & ~(small_page - 1);
  const std::uintptr_t end = (first + bytes) & ~(small_page - 1);
  if (end <= begin) return;
  unsigned char mapped = 0;
  if (::mincore(reinterpret_cast<void*>(end - small_page), small_page, &mapped) == 0 && (mapped & 1) != 0) {
    (void)mark_huge_pages(first, bytes);
    return;
  }
#endif
  map_in_for_filling(data, bytes);
}

void map_in_fresh_table(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < map_in_worth_bytes) return;
  map_in_fresh(data, bytes);
}

void map_in_huge_room(const void* data, std::size_t used) noexcept {
#if defined(__linux__)
  constexpr std::uintptr_t small_page = 4096;
  constexpr std::uintptr_t huge_page = huge_page_bytes;
  if (used < whole_huge_page_bytes) {
    if (used >= (std::size_t{64} << 10)) map_in_fresh(data, used);
    return;
  }
  if (data == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t huge_begin = first & ~(huge_page - 1);
  if (first - huge_begin >= small_page) {
    // Not where the allocation was asked to start: only what lies wholly
    // inside the buffer is touched.
    map_in_fresh(data, used);
    return;
  }
  const std::uintptr_t last = first + used - 1;
  const std::uintptr_t huge_end = (last + huge_page) & ~(huge_page - 1);
  unsigned char mapped = 0;
  const bool fresh =
      !(::mincore(reinterpret_cast<void*>(last & ~(small_page - 1)), small_page, &mapped) == 0 && (mapped & 1) != 0);
#if defined(MADV_HUGEPAGE)
  (void)::madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
  // Only the pages of the part in use: where the system has no huge page
  // free, the rest of the room stays unmapped.
  const std::uintptr_t page_begin = first & ~(small_page - 1);
  const std::uintptr_t page_end = (last + small_page) & ~(small_page - 1);
  if (fresh) (void)::madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
#endif
  (void)fresh;
#else
  (void)data;
  (void)used;
#endif
}

void* map_table(std::size_t bytes, std::size_t& mapped) noexcept {
  std::size_t room = 0;
  void* data = reserve_table_room(bytes, bytes, room);
  mapped = room;
  return data;
}

void* reserve_table_room(std::size_t room, std::size_t bytes, std::size_t& reserved) noexcept {
  reserved = 0;
#if defined(__linux__)
  // Whole huge pages, plus one to align the start on one.
  const std::size_t whole = whole_huge_pages(room < bytes ? bytes : room);
  const std::size_t length = whole + huge_page_bytes;
  if (length < whole) return nullptr;
  // Only the pages written count against the system's memory: the room
  // past them is address space alone.
  void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (first + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
  // The mapping keeps only the aligned huge pages.
  if (aligned > first) (void)::munmap(raw, aligned - first);
  const std::uintptr_t end = first + length;
  if (end > aligned + whole) (void)::munmap(reinterpret_cast<void*>(aligned + whole), end - (aligned + whole));
  void* data = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  (void)::madvise(data, whole, MADV_HUGEPAGE);
#endif
  reserved = whole;
  map_in_room(data, 0, whole_huge_pages(bytes));
  return data;
#else
  (void)room;
  (void)bytes;
  return nullptr;
#endif
}

void map_in_room(void* data, std::size_t from, std::size_t to) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (data != nullptr && to > from) {
    (void)::madvise(static_cast<char*>(data) + from, to - from, MADV_POPULATE_WRITE);
  }
#else
  (void)data;
  (void)from;
  (void)to;
#endif
}

void unmap_table(void* data, std::size_t mapped) noexcept {
#if defined(__linux__)
  if (data != nullptr && mapped != 0) (void)::munmap(data, mapped);
#else
  (void)data;
  (void)mapped;
#endif
}

}  // namespace zarn_base
