// The edit records that editor features propose.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_vfs/vfs.h"

#include <cstdint>
#include <vector>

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

// FIXME(ide3 stand-in): the facade's owner brings `FileTextEdit`,
// `FileRenameEdit`, `SourceChange`, `NavigationTarget` and `FileReference`;
// these copies of their field lists keep the assists and rename features
// building until it lands, and go at that merge.

/// The text edits of one file.
struct FileTextEdit {
  zarn_vfs::FileId file_id;
  std::vector<TextEdit> edits;

  friend bool operator==(const FileTextEdit&, const FileTextEdit&) = default;
};

/// One file to move.
struct FileRenameEdit {
  std::string new_path;
  zarn_vfs::FileId file_id;

  friend bool operator==(const FileRenameEdit&, const FileRenameEdit&) = default;
};

/// The edits one feature proposes, grouped per file.
struct SourceChange {
  std::vector<FileTextEdit> file_edits;
  std::vector<FileRenameEdit> file_renames;

  /// One file with one edit, no renames.
  static SourceChange from_text_edit(zarn_vfs::FileId file, TextEdit edit) {
    SourceChange change;
    change.file_edits.push_back(FileTextEdit{file, {std::move(edit)}});
    return change;
  }

  friend bool operator==(const SourceChange&, const SourceChange&) = default;
};

/// A place to jump to: the whole target and its name.
struct NavigationTarget {
  zarn_vfs::FileId file_id;
  zarn_base::TextRange full_range;
  zarn_base::TextRange focus_range;
  /// A symbol kind (0 to 5), or 6 for a target without one.
  std::uint8_t kind = 0;

  friend bool operator==(const NavigationTarget&, const NavigationTarget&) = default;
};

/// One range in one file, with the database's flag.
struct FileReference {
  zarn_vfs::FileId file_id;
  zarn_base::TextRange range;
  std::uint8_t kind = 0;

  friend bool operator==(const FileReference&, const FileReference&) = default;
};

/// For debugging and tests.
inline std::ostream& operator<<(std::ostream& os, const TextEdit& edit) {
  return os << edit.range << " \"" << edit.new_text << "\"";
}

}  // namespace zarn_ide
