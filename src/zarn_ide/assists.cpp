#include "zarn_ide/assists.h"

#include <algorithm>
#include <tuple>

namespace zarn_ide {

void sort_and_dedupe_assists(std::vector<Assist>& assists) {
  std::stable_sort(assists.begin(), assists.end(), [](const Assist& a, const Assist& b) {
    return std::tuple(std::string_view(a.id), std::string_view(a.title), a.target.start, a.target.end) <
           std::tuple(std::string_view(b.id), std::string_view(b.title), b.target.start, b.target.end);
  });
  auto same = [](const Assist& a, const Assist& b) {
    return std::string_view(a.id) == std::string_view(b.id) && a.kind == b.kind && a.title == b.title && a.target == b.target &&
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

}  // namespace zarn_ide
