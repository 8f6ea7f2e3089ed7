// Hints to the system about memory the caller is about to fill.
#pragma once

#include <cstddef>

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

}  // namespace zarn_base
