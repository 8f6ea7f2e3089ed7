#include "zarn_base/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_base {

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  constexpr std::size_t worth_it = std::size_t{32} << 20;
  if (bytes < worth_it) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (first + bytes) & ~(huge_page - 1);
  if (end <= begin) return;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // The small pages in front of the first huge page (up to 2 MiB, as the
  // allocator's mapping need not start on a huge page) are mapped in one
  // call: taking a fault for each of several hundred of them costs more
  // than the whole huge part. Where the system lacks the call, they fault
  // in as they are written.
  const std::uintptr_t small_page = 4096;
  const std::uintptr_t head = first & ~(small_page - 1);
  if (begin > head) (void)::madvise(reinterpret_cast<void*>(head), begin - head, MADV_POPULATE_WRITE);
#endif
#else
  (void)data;
  (void)bytes;
#endif
}

void map_in_for_filling(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  constexpr std::uintptr_t small_page = 4096;
  constexpr std::uintptr_t huge_page = huge_page_bytes;
  if (data == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
#if defined(MADV_HUGEPAGE)
  const std::uintptr_t huge_begin = (first + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t huge_end = (first + bytes) & ~(huge_page - 1);
  if (huge_end > huge_begin) {
    (void)::madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
  }
#endif
#if defined(MADV_POPULATE_WRITE)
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

}  // namespace zarn_base
