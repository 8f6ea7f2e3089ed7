#include "zarn_lsp/state.h"

#include "zarn_lsp/protocol/uri.h"
#include "zarn_vfs/path.h"

#include <algorithm>
#include <limits>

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

zarn_base::Result<void> ServerState::upsert_document(std::string uri, std::int32_t version, std::string text) {
  ZARN_TRY_ASSIGN(std::string path, protocol::uri::path_from_uri(uri));
  // Offsets into a document are u32 everywhere past the protocol.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return zarn_base::Error{"document offset does not fit in u32"};
  }
  ManagedDocument document{std::move(path), std::make_shared<const std::string>(std::move(text)), uri, version};
  documents.insert_or_assign(std::move(uri), std::move(document));
  return {};
}

bool ServerState::close_document(std::string_view uri) {
  auto it = documents.find(std::string(uri));
  if (it == documents.end()) return false;
  documents.erase(it);
  return true;
}

zarn_base::Result<std::string> ServerState::uri_for_path(std::string_view path) const {
  std::string normalized = zarn_vfs::path::normalize_path(path);
  const std::string* found = nullptr;
  for (const auto& [uri, document] : documents) {
    if (compare_paths(document.path, normalized) == 0 && (found == nullptr || uri < *found)) found = &uri;
  }
  if (found != nullptr) return *found;
  return protocol::uri::file_uri_from_path(normalized);
}

const ManagedDocument* ServerState::document(std::string_view uri) const {
  auto it = documents.find(std::string(uri));
  return it == documents.end() ? nullptr : &it->second;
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
