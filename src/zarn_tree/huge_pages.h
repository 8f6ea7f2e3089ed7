// Large buffers filled front to back in huge pages where the system has
// them: filling fresh memory one small page at a time takes a page fault
// per 4 KiB, which for the buffers of a large file's parse costs more than
// computing what goes in them.
#pragma once

#include <cstddef>

namespace zarn_tree {

/// The size of a huge page.
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

/// Readies a buffer about to be filled front to back: the whole huge pages
/// inside it are marked for huge pages, so each of them faults in at once
/// when it is first written (pages never written are never mapped), and
/// the small pages in front of the first of them are mapped in one call. A
/// buffer that holds no whole huge page is left to fault in as it is
/// written. The marks cover only pages lying wholly inside the buffer,
/// never a page of another allocation; where the allocator keeps the
/// memory for reuse, they outlive the buffer. The contents do not change;
/// elsewhere, or where the system declines, this does nothing.
void prepare_for_filling(const void* data, std::size_t bytes) noexcept;

}  // namespace zarn_tree
