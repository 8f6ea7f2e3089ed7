// A workspace directory on disk for one test, removed when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace zarn_lsp_test {

class TempWorkspace {
 public:
  TempWorkspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-lsp-ws-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    root_ = made == nullptr ? std::string() : std::string(made);
  }
  TempWorkspace(const TempWorkspace&) = delete;
  TempWorkspace& operator=(const TempWorkspace&) = delete;
  ~TempWorkspace() {
    std::error_code ignored;
    // Directories a test made unreadable are opened up again first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  /// The `file://` URI of a path under the root (no byte needs encoding in
  /// the names tests use).
  std::string uri(std::string_view relative = "") const {
    return "file://" + (relative.empty() ? root_ : path(relative));
  }

  void write(std::string_view relative, std::string_view text) const {
    std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void remove(std::string_view relative) const {
    std::error_code ignored;
    std::filesystem::remove_all(path(relative), ignored);
  }

 private:
  std::string root_;
};

}  // namespace zarn_lsp_test
