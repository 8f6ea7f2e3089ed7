/*
 * Gets memory ready for lowering's large tables, so that filling them takes fewer page faults. One
 * path maps in the pages of a buffer that already exists; the other makes a mapping aligned to
 * huge pages, whose size the caller must keep and pass back to free it. Outside Linux the second
 * path gives null, and freeing does nothing.
 */
#include "zarn_hir/lowering/pages.h"

#include <cstdint>

#include "zarn_base/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_hir::lowering {

namespace {

constexpr std::uintptr_t huge_page = zarn_base::huge_page_bytes;

}  // namespace

void map_in_table(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < table_map_in_bytes) return;
  zarn_base::map_in_for_filling(data, bytes);
}

void* map_table(std::size_t bytes, std::size_t& mapped) noexcept {
  mapped = 0;
#if defined(__linux__)
  // Whole huge pages, plus one to align the start on one.
  const std::size_t length = ((bytes + huge_page - 1) & ~(huge_page - 1)) + huge_page;
  void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (first + huge_page - 1) & ~(huge_page - 1);
  // The mapping keeps only the aligned huge pages.
  if (aligned > first) (void)::munmap(raw, aligned - first);
  // The rounded size without the spare page. For 5 MiB and huge pages of 2 MiB, `length` is 8 MiB
  // and `kept` 6 MiB; a start 1 MiB past a boundary loses 1 MiB at each end.
  const std::size_t kept = length - huge_page;
  const std::uintptr_t end = first + length;
  if (end > aligned + kept) (void)::munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
  void* data = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  (void)::madvise(data, kept, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
  (void)::madvise(data, kept, MADV_POPULATE_WRITE);
#endif
  mapped = kept;
  return data;
#else
  (void)bytes;
  return nullptr;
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

}  // namespace zarn_hir::lowering
