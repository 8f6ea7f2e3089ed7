#include "zarn_tree/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_tree {

void prepare_for_filling(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = huge_page_bytes;
  if (data == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (first + bytes) & ~(huge_page - 1);
  if (end <= begin) return;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // The small pages in front (up to 2 MiB of them) are written first; one
  // call maps them all, where a fault each would cost more than the whole
  // huge part. Fails harmlessly where the system lacks the call.
  constexpr std::uintptr_t small_page = 4096;
  const std::uintptr_t head = (first + small_page - 1) & ~(small_page - 1);
  if (begin > head)
    (void)::madvise(reinterpret_cast<void*>(head), begin - head, MADV_POPULATE_WRITE);
#endif
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace zarn_tree
