// Document highlights: the reads and writes of the symbol under the cursor.
#pragma once

#include "zarn_base/text_range.h"

#include <cstdint>

namespace zarn_ide {

enum class DocumentHighlightKind : std::uint8_t { Read = 0, Write = 1, Text = 2 };

struct DocumentHighlight {
  zarn_base::TextRange range;
  DocumentHighlightKind kind = DocumentHighlightKind::Read;

  friend bool operator==(const DocumentHighlight&, const DocumentHighlight&) = default;
};

}  // namespace zarn_ide
