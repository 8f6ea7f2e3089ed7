/*
 * Builds and orders lists of edits. Normalizing brings the groups of one file together, folds them
 * into one group and only then sorts the edits, so edits gathered from separate groups end up in a
 * single ordered list. File renames pass through untouched.
 */
#include "zarn_ide/change.h"

#include <algorithm>
#include <iterator>

namespace zarn_ide {

SourceChange SourceChange::from_text_edit(FileId file_id, TextEdit edit) {
  SourceChange change;
  FileTextEdit file_edit{file_id, {}};
  file_edit.edits.push_back(std::move(edit));
  change.file_edits.push_back(std::move(file_edit));
  return change;
}

void sort_text_edits(std::vector<TextEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.range.end < b.range.end;
  });
}

void normalize_source_change(SourceChange& change) {
  // Groups of one file must be adjacent before the merge below, which compares a group only with
  // the last merged one. Stability matters too: edits with equal ranges keep the order in which
  // their groups were given.
  std::stable_sort(change.file_edits.begin(), change.file_edits.end(),
                   [](const FileTextEdit& a, const FileTextEdit& b) { return a.file_id < b.file_id; });
  std::vector<FileTextEdit> merged;
  for (FileTextEdit& group : change.file_edits) {
    if (!merged.empty() && merged.back().file_id == group.file_id) {
      auto& into = merged.back().edits;
      into.insert(into.end(), std::make_move_iterator(group.edits.begin()),
                  std::make_move_iterator(group.edits.end()));
    } else {
      merged.push_back(std::move(group));
    }
  }
  for (FileTextEdit& group : merged) sort_text_edits(group.edits);
  change.file_edits = std::move(merged);
}

std::ostream& operator<<(std::ostream& os, const SourceChange& change) {
  os << "{";
  for (const FileTextEdit& group : change.file_edits) {
    os << " " << group.file_id << ":";
    for (const TextEdit& edit : group.edits) os << " " << edit;
  }
  for (const FileRenameEdit& rename : change.file_renames) os << " " << rename.file_id << " -> " << rename.new_path;
  return os << " }";
}

}  // namespace zarn_ide
