// Change notifications from the kernel for the paths a crawl read: while
// none has arrived since a check of those paths against the disk, the
// paths still answer that check as they did, and a keystroke need not
// `stat` every file of the workspace again to know it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zarn_lsp::state {

class DiskWatch {
 public:
  /// Opens the notification handle; without one (no support, no handles
  /// left) nothing is ever covered.
  DiskWatch();
  ~DiskWatch();
  DiskWatch(const DiskWatch&) = delete;
  DiskWatch& operator=(const DiskWatch&) = delete;

  /// Watches what tells of a change to each path: a file's own content and
  /// status; every entry of a listed directory; and, for both and for paths
  /// looked up that may not exist, the name of each path component in the
  /// directory above it, from the root down (a file created, removed or
  /// moved anywhere along the way). True when everything is watched on a
  /// local file system, whose every change the kernel reports; false when
  /// something could not be watched (then a quiet watch tells nothing).
  /// Paths are absolute and normalised.
  bool cover(const std::vector<std::string>& files, const std::vector<std::string>& directories,
             const std::vector<std::string>& looked_up);
  /// The number of notifications about watched names so far (any change
  /// to a covered path raises it); reads the pending ones first.
  std::uint64_t changes();
  /// The number of paths watched.
  std::size_t watch_count() const { return by_path_.size(); }

 private:
  /// What a watch reports on: a file or directory itself, every entry of a
  /// directory, or only the listed names in it.
  struct Watch {
    /// Every path that led to this watch.
    std::vector<std::string> paths;
    bool file = false;
    bool every_name = false;
    std::unordered_set<std::string> names;
  };
  /// Watches `path` (a directory unless `file`), for every name or for
  /// `name`; false when it cannot be watched or is not on a local file
  /// system. A missing path is not watched and is no failure when
  /// `may_be_missing`.
  bool watch(const std::string& path, bool file, bool every_name, const std::string& name, bool may_be_missing);
  /// Watches each directory above `path` for the next component's name.
  bool watch_ancestors(const std::string& path);
  /// The same along the path with its directory (a directory's own path,
  /// else the one it is in) resolved through symbolic links, when that
  /// differs.
  bool watch_resolved_ancestors(const std::string& path, bool directory,
                                std::unordered_map<std::string, std::string>& known);
  /// `directory` resolved through symbolic links (kept in `known`).
  static const std::string& resolved(const std::string& directory, std::unordered_map<std::string, std::string>& known);
  void drain();
  void forget(std::unordered_map<int, Watch>::iterator watch);

  int fd_ = -1;
  std::uint64_t changes_ = 0;
  std::unordered_map<int, Watch> by_descriptor_;
  std::unordered_map<std::string, int> by_path_;
};

}  // namespace zarn_lsp::state
