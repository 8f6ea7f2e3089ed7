// Mapping in the pages of the tables lowering fills.
#pragma once

#include <cstddef>

namespace zarn_hir::lowering {

/// Tables of fewer bytes than this fill their pages as they are written.
inline constexpr std::size_t table_map_in_bytes = std::size_t{256} << 10;

/// Maps in at once the pages of a table of `bytes` at `data` that lowering
/// is about to fill: a table reserved from the tree's counts is written
/// front to back, and a large file's tables run to tens of megabytes, where
/// taking a page fault for each 4 KiB written costs more than the lowering
/// itself. Tables of 32 MiB and more are mapped on their own by the
/// allocator and are marked for huge pages as well (`advise_huge_pages`).
/// Only the whole pages inside the buffer are mapped, so no page of
/// another allocation is touched; smaller tables, or systems without the
/// call, are left to fault in as they are written. The contents do not
/// change.
void map_in_table(const void* data, std::size_t bytes) noexcept;

}  // namespace zarn_hir::lowering
