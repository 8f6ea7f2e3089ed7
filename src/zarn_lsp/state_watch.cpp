#include "zarn_lsp/state_watch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zarn_lsp::state {

namespace {

// What a directory watch hears: entries created, removed, moved in or out
// or changed in status (a file's content is heard on the file's own watch),
// and the directory itself removed or moved.
constexpr std::uint32_t directory_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t file_mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

enum class FileSystem { Local, Other, Missing };

// Whether the kernel reports every change on the file system of `path`, by
// any writer: not for changes made on another machine to a network file
// system.
FileSystem file_system_of(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileSystem::Missing : FileSystem::Other;
  }
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x9123683EUL:  // btrfs
    case 0x58465342UL:  // xfs
    case 0x794C7630UL:  // overlay
    case 0xF2F52010UL:  // f2fs
    case 0x2FC12FC1UL:  // zfs
      return FileSystem::Local;
    default:
      return FileSystem::Other;
  }
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DiskWatch::DiskWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DiskWatch::~DiskWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool DiskWatch::watch(const std::string& path, bool file, bool every_name, const std::string& name,
                      bool may_be_missing) {
  if (auto known = by_path_.find(path); known != by_path_.end()) {
    Watch& entry = by_descriptor_.at(known->second);
    if (entry.file != file) return false;
    if (every_name) {
      entry.every_name = true;
    } else if (!name.empty()) {
      entry.names.insert(name);
    }
    return true;
  }
  if (fd_ < 0) return false;
  if (!file) {
    const FileSystem system = file_system_of(path);
    if (system == FileSystem::Missing) return may_be_missing;
    if (system == FileSystem::Other) return false;
  }
  const int descriptor = ::inotify_add_watch(fd_, path.c_str(), file ? file_mask : directory_mask);
  if (descriptor < 0) return may_be_missing && (errno == ENOENT || errno == ENOTDIR);
  // Two paths of one directory or file share a watch.
  Watch& entry = by_descriptor_[descriptor];
  if (entry.paths.empty()) entry.file = file;
  if (entry.file != file) return false;
  entry.paths.push_back(path);
  entry.every_name = entry.every_name || every_name;
  if (!every_name && !name.empty()) entry.names.insert(name);
  by_path_[path] = descriptor;
  return true;
}

bool DiskWatch::watch_ancestors(const std::string& path) {
  // From the root down: a directory created below a watched one is heard
  // there before it could be watched itself.
  std::vector<std::pair<std::string, std::string>> steps;
  for (std::string at = path; at != "/" && !at.empty();) {
    std::string parent = parent_of(at);
    if (parent.empty()) return false;
    steps.emplace_back(parent, at.substr(parent == "/" ? 1 : parent.size() + 1));
    at = std::move(parent);
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const bool existed = by_path_.contains(it->first);
    if (!watch(it->first, false, false, it->second, true)) return false;
    // A missing directory: the one above hears of it by name.
    if (!existed && !by_path_.contains(it->first)) break;
  }
  return true;
}

const std::string& DiskWatch::resolved(const std::string& directory,
                                       std::unordered_map<std::string, std::string>& known) {
  auto found = known.find(directory);
  if (found != known.end()) return found->second;
  // Resolved from its deepest existing ancestor down.
  std::string existing = directory;
  std::string rest;
  char* real = nullptr;
  while ((real = ::realpath(existing.c_str(), nullptr)) == nullptr && existing != "/" && !existing.empty()) {
    const std::string parent = parent_of(existing);
    if (parent.empty()) break;
    rest = existing.substr(parent == "/" ? 1 : parent.size() + 1) + (rest.empty() ? "" : "/" + rest);
    existing = parent;
  }
  std::string target = real != nullptr ? std::string(real) : existing;
  std::free(real);
  if (!rest.empty()) target += (target == "/" ? "" : "/") + rest;
  return known.emplace(directory, std::move(target)).first->second;
}

bool DiskWatch::watch_resolved_ancestors(const std::string& path, bool directory,
                                         std::unordered_map<std::string, std::string>& known) {
  // A move of a directory that a symbolic link on the way leads into is
  // heard only along the resolved names.
  if (directory) {
    const std::string& real = resolved(path, known);
    return real == path || watch_ancestors(real);
  }
  const std::string parent = parent_of(path);
  if (parent.empty()) return false;
  const std::string& real = resolved(parent, known);
  if (real == parent) return true;
  const std::string name = path.substr(parent == "/" ? 1 : parent.size() + 1);
  return watch_ancestors(real == "/" ? "/" + name : real + "/" + name);
}

bool DiskWatch::cover(const std::vector<std::string>& files, const std::vector<std::string>& directories,
                      const std::vector<std::string>& looked_up) {
  if (fd_ < 0) return false;
  std::unordered_map<std::string, std::string> known;
  for (const std::string& path : directories) {
    if (path.empty() || path.front() != '/') return false;
    if (!watch_ancestors(path) || !watch_resolved_ancestors(path, true, known) ||
        !watch(path, false, true, {}, false)) {
      return false;
    }
  }
  for (const std::string& path : files) {
    if (path.empty() || path.front() != '/') return false;
    if (!watch_ancestors(path) || !watch_resolved_ancestors(path, false, known) ||
        !watch(path, true, false, {}, false)) {
      return false;
    }
  }
  for (const std::string& path : looked_up) {
    if (path.empty() || path.front() != '/') return false;
    if (!watch_ancestors(path) || !watch_resolved_ancestors(path, false, known)) return false;
    // What is there now is watched too; nothing there is heard of by name.
    if (!watch(path, true, false, {}, true)) return false;
  }
  return true;
}

std::uint64_t DiskWatch::changes() {
  drain();
  return changes_;
}

void DiskWatch::drain() {
  if (fd_ < 0) return;
  alignas(struct inotify_event) char buffer[1 << 16];
  // Watches whose path may now name another file or directory: dropped,
  // and made again by the next `cover`.
  std::vector<int> stale;
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: anything may have changed anywhere.
        ++changes_;
        for (const auto& [descriptor, entry] : by_descriptor_) stale.push_back(descriptor);
        continue;
      }
      auto found = by_descriptor_.find(event->wd);
      if (found == by_descriptor_.end()) continue;
      const Watch& entry = found->second;
      if ((event->mask & IN_IGNORED) != 0) {
        // The kernel dropped the watch (its file or directory is gone).
        ++changes_;
        forget(found);
        continue;
      }
      if (entry.file || event->len == 0) {
        ++changes_;
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) stale.push_back(event->wd);
        continue;
      }
      const std::string name(event->name);
      if (!entry.every_name && !entry.names.contains(name)) continue;
      ++changes_;
      for (const std::string& path : entry.paths) {
        const std::string child = path == "/" ? "/" + name : path + "/" + name;
        if (auto watched = by_path_.find(child); watched != by_path_.end()) stale.push_back(watched->second);
      }
    }
  }
  for (int descriptor : stale) {
    auto found = by_descriptor_.find(descriptor);
    if (found == by_descriptor_.end()) continue;
    ::inotify_rm_watch(fd_, descriptor);
    forget(found);
  }
}

void DiskWatch::forget(std::unordered_map<int, Watch>::iterator watch) {
  for (const std::string& path : watch->second.paths) by_path_.erase(path);
  by_descriptor_.erase(watch);
}

}  // namespace zarn_lsp::state
