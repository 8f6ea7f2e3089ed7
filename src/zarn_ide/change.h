// The edit records that editor features propose.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_vfs/vfs.h"

#include <ostream>
#include <string>
#include <vector>

namespace zarn_ide {

using zarn_vfs::FileId;

/// One replacement in one file: `range` (byte offsets into the file's text
/// in the snapshot) becomes `new_text`.
struct TextEdit {
  std::string new_text;
  zarn_base::TextRange range;

  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

/// The text edits of one file.
struct FileTextEdit {
  FileId file_id;
  std::vector<TextEdit> edits;

  friend bool operator==(const FileTextEdit&, const FileTextEdit&) = default;
};

/// A file that moves to `new_path`.
struct FileRenameEdit {
  std::string new_path;
  FileId file_id;

  friend bool operator==(const FileRenameEdit&, const FileRenameEdit&) = default;
};

/// The edits one feature proposes.
struct SourceChange {
  /// Grouped per file.
  std::vector<FileTextEdit> file_edits;
  /// Files to move (only module renames fill it).
  std::vector<FileRenameEdit> file_renames;

  /// One edit in one file, no renames.
  static SourceChange from_text_edit(FileId file_id, TextEdit edit);

  friend bool operator==(const SourceChange&, const SourceChange&) = default;
};

/// Orders edits by range start, then end; the sort is stable, so edits at
/// one point (inserts) keep their order.
void sort_text_edits(std::vector<TextEdit>& edits);

/// Puts a change in the order every edit list keeps: the edits of each file
/// by range start, then end; files by id (edits of one file given in
/// several groups are merged into one).
void normalize_source_change(SourceChange& change);

/// For debugging and tests.
inline std::ostream& operator<<(std::ostream& os, const TextEdit& edit) {
  return os << edit.range << " \"" << edit.new_text << "\"";
}

std::ostream& operator<<(std::ostream& os, const SourceChange& change);

}  // namespace zarn_ide
