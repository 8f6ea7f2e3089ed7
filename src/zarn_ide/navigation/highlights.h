// Every occurrence, inside one file, of the symbol at the cursor, marked as
// written (its declaration), read, or only mentioned (a path segment).
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_ide::navigation::highlights {

enum class DocumentHighlightKind : std::uint8_t {
  Read = 0,
  Write = 1,
  Text = 2,
};

struct DocumentHighlight {
  zarn_base::TextRange range;
  DocumentHighlightKind kind = DocumentHighlightKind::Read;

  friend bool operator==(const DocumentHighlight&, const DocumentHighlight&) = default;
};

/// The highlights of the symbol at `offset` in `file`: from the file's own
/// model when it knows a symbol there, else from the database's reference
/// records that lie in this file. Sorted and without repeats.
std::vector<DocumentHighlight> document_highlights(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                   zarn_vfs::FileId file, std::uint32_t offset);

/// Sorts by range start, then end, then kind (`Write`, `Read`, `Text`), and
/// keeps one of each equal range and kind.
std::vector<DocumentHighlight> dedupe_document_highlights(std::vector<DocumentHighlight> highlights);

/// For debugging and tests: `write 4..5`.
std::ostream& operator<<(std::ostream& os, const DocumentHighlight& highlight);

}  // namespace zarn_ide::navigation::highlights
