#include "zarn_ide/assists.h"

#include <algorithm>
#include <tuple>

namespace zarn_ide::assists {

void sort_and_dedupe_assists(std::vector<Assist>& assists) {
  std::stable_sort(assists.begin(), assists.end(), [](const Assist& a, const Assist& b) {
    return std::tie(a.id, a.title, a.target.start, a.target.end) <
           std::tie(b.id, b.title, b.target.start, b.target.end);
  });
  auto same = [](const Assist& a, const Assist& b) {
    return a.id == b.id && a.kind == b.kind && a.title == b.title && a.target == b.target &&
           a.source_change == b.source_change;
  };
  assists.erase(std::unique(assists.begin(), assists.end(), same), assists.end());
}

std::ostream& operator<<(std::ostream& os, const Assist& assist) {
  os << assist.id << " \"" << assist.title << "\" " << assist.target;
  for (const auto& file : assist.source_change.file_edits) {
    os << " [" << file.file_id.value << ":";
    for (const auto& edit : file.edits) os << " " << edit;
    os << "]";
  }
  for (const auto& rename : assist.source_change.file_renames) {
    os << " [move " << rename.file_id.value << " -> " << rename.new_path << "]";
  }
  return os;
}

}  // namespace zarn_ide::assists
