#include "zarn_lsp/state.h"

#include <algorithm>

namespace zarn_lsp::state {
namespace {

// The next component of `rest` (after skipping separators), advancing it.
std::string_view next_component(std::string_view& rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  auto slash = rest.find('/');
  std::string_view component = rest.substr(0, slash);
  rest.remove_prefix(component.size());
  return component;
}

}  // namespace

int compare_paths(std::string_view a, std::string_view b) {
  bool a_root = !a.empty() && a.front() == '/';
  bool b_root = !b.empty() && b.front() == '/';
  if (a_root != b_root) return a_root ? -1 : 1;
  while (true) {
    std::string_view x = next_component(a);
    std::string_view y = next_component(b);
    if (x.empty() || y.empty()) {
      if (x.empty() && y.empty()) return 0;
      return x.empty() ? -1 : 1;
    }
    if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
}

std::vector<std::string> ordered_path_set(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end(),
            [](const std::string& x, const std::string& y) { return compare_paths(x, y) < 0; });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const std::string& x, const std::string& y) { return compare_paths(x, y) == 0; }),
              paths.end());
  return paths;
}

}  // namespace zarn_lsp::state
