// The edit records that editor features propose.
#pragma once

#include "zarn_base/text_range.h"

#include <ostream>
#include <string>

namespace zarn_ide {

/// One replacement in one file: `range` (byte offsets into the file's text
/// in the snapshot) becomes `new_text`.
struct TextEdit {
  std::string new_text;
  zarn_base::TextRange range;

  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// FIXME(database): `FileTextEdit`, `FileRenameEdit` and `SourceChange` need
// the database's `FileId`; they come with the analysis facade.

/// For debugging and tests.
inline std::ostream& operator<<(std::ostream& os, const TextEdit& edit) {
  return os << edit.range << " \"" << edit.new_text << "\"";
}

}  // namespace zarn_ide
