// The formatter, bridged into the IDE's edit records.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_fmt/options.h"
#include "zarn_ide/change.h"

#include <cstdint>
#include <optional>

namespace zarn_ide::support::formatting {

/// One edit over the whole text (0 to its length in bytes) with the
/// formatted text; none without a text or when nothing changes.
std::optional<SourceChange> format_document(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file_id,
                                            const zarn_fmt::FormatOptions& options);

/// The formatter's replacement over the range it reports; none without a
/// text, on syntax errors, or when nothing changes.
std::optional<SourceChange> format_range(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file_id,
                                         std::uint32_t start, std::uint32_t end,
                                         const zarn_fmt::FormatOptions& options);

}  // namespace zarn_ide::support::formatting
