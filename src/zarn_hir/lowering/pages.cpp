#include "zarn_hir/lowering/pages.h"

#include <cstdint>

#include "zarn_base/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zarn_hir::lowering {

void map_in_table(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < table_map_in_bytes) return;
  zarn_base::advise_huge_pages(data, bytes);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t page = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = (first + bytes) & ~(page - 1);
  if (end <= begin) return;
  // Fails harmlessly where the system lacks the call; the pages then
  // fault in as they are written.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace zarn_hir::lowering
