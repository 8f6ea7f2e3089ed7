/*
 * Keeps documents in memory in two maps, one from normalised path to id and one from id to
 * document. Lookups read the maps directly, while `set_file` and `remove_file` change both through
 * the `_for_write` helpers, which first clone a map that is shared. Another holder of the old map
 * therefore keeps seeing its earlier contents. There is no locking here.
 */
#include "zarn_vfs/vfs.h"

#include <algorithm>
#include <string>

#include "zarn_vfs/path.h"

namespace zarn_vfs {

VfsPath VfsPath::from(std::string_view path) { return VfsPath{path::normalize_path(path)}; }

VirtualFileSystem::VirtualFileSystem()
    : files_(std::make_shared<FileMap>()), paths_(std::make_shared<PathMap>()) {}

VirtualFileSystem::VirtualFileSystem(std::size_t max_text_bytes) : VirtualFileSystem() {
  max_text_bytes_ = max_text_bytes;
}

// Cloning copies the entries but not the texts, which sit behind shared pointers. Fetch the map
// through this call for each change, since the clone replaces `files_`.
VirtualFileSystem::FileMap& VirtualFileSystem::files_for_write() {
  if (files_.use_count() > 1) files_ = std::make_shared<FileMap>(*files_);
  return *files_;
}

VirtualFileSystem::PathMap& VirtualFileSystem::paths_for_write() {
  if (paths_.use_count() > 1) paths_ = std::make_shared<PathMap>(*paths_);
  return *paths_;
}

zarn_base::Result<FileId> VirtualFileSystem::set_file(std::string_view path, std::string text,
                                                      std::int32_t version) {
  return set_file(path, std::make_shared<const std::string>(std::move(text)), version);
}

zarn_base::Result<FileId> VirtualFileSystem::set_file(std::string_view path, std::shared_ptr<const std::string> text,
                                                      std::int32_t version) {
  std::string key = path::normalize_path(path);
  // A null text is stored as an empty document.
  if (text == nullptr) text = std::make_shared<const std::string>();
  // Checked before either map changes, so a rejected text leaves the previous document in place. A
  // text of exactly the limit is accepted.
  if (text->size() > max_text_bytes_) {
    return zarn_base::Error{"`" + key + "` is too large to analyse (" + std::to_string(text->size()) +
                            " bytes; the limit is " + std::to_string(max_text_bytes_) + ")"};
  }
  FileId id;
  // A known path keeps its id when its text is replaced; a path removed and set again takes a new
  // one.
  if (auto found = paths_->find(key); found != paths_->end()) {
    id = found->second;
  } else {
    id = FileId(next_id_++);
    paths_for_write().emplace(key, id);
  }
  // `key` is moved only here, after the path map has taken its copy. The version is stored without
  // comparing it to the old one.
  files_for_write()[id] = DocumentData{std::move(key), std::move(text), version};
  return id;
}

std::optional<FileId> VirtualFileSystem::remove_file(std::string_view path) {
  std::string key = path::normalize_path(path);
  auto found = paths_->find(key);
  if (found == paths_->end()) return std::nullopt;
  // Copied out first, because the erase below ends the entry's life. Erasing by key also matters:
  // after a clone, `found` would belong to the old map.
  FileId id = found->second;
  paths_for_write().erase(key);
  files_for_write().erase(id);
  return id;
}

// The pointer refers into the current map, so do not hold it across a write.
const DocumentData* VirtualFileSystem::file(FileId id) const {
  auto found = files_->find(id);
  return found == files_->end() ? nullptr : &found->second;
}

std::optional<FileId> VirtualFileSystem::file_id(std::string_view path) const {
  return file_id_normalized(path::normalize_path(path));
}

// Skips normalisation, so "a/./b" finds nothing even when "a/b" is stored.
std::optional<FileId> VirtualFileSystem::file_id_normalized(std::string_view normalized) const {
  auto found = paths_->find(std::string(normalized));
  if (found == paths_->end()) return std::nullopt;
  return found->second;
}

// The returned pointer keeps the text alive even after the document is replaced or removed; it is
// null for an unknown id.
std::shared_ptr<const std::string> VirtualFileSystem::file_text(FileId id) const {
  const DocumentData* doc = file(id);
  return doc != nullptr ? doc->text : nullptr;
}

std::vector<std::pair<FileId, const DocumentData*>> VirtualFileSystem::iter() const {
  std::vector<std::pair<FileId, const DocumentData*>> out;
  out.reserve(files_->size());
  for (const auto& [id, doc] : *files_) out.emplace_back(id, &doc);
  return out;
}

std::vector<FileId> VirtualFileSystem::sorted_ids() const {
  std::vector<FileId> out;
  out.reserve(files_->size());
  for (const auto& entry : *files_) out.push_back(entry.first);
  // Sorting makes the result independent of the map's own iteration order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zarn_vfs
