// The in-memory store of every document the analysis database knows: its
// normalised path, its full text and the version it came with. It hands out
// the `FileId`s by which the rest of the database addresses files and never
// touches the disk. Copies are O(1): the two maps are shared between copies
// and cloned only when a shared one is about to change.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_base/result.h"
#include "zarn_base/typed_id.h"

namespace zarn_vfs {

struct FileIdTag {
  static constexpr std::string_view prefix = "file";
};

/// The id of a stored path. Handed out in increasing order from 0 and never
/// reused within a run, not even after the path was removed.
using FileId = zarn_base::TypedId<FileIdTag>;

/// A normalised path text, the key of a document.
struct VfsPath {
  std::string text;

  /// The bytes read as UTF-8 (invalid sequences replaced) and normalised.
  static VfsPath from(std::string_view path);

  friend bool operator==(const VfsPath&, const VfsPath&) = default;
};

/// One stored document.
struct DocumentData {
  /// The normalised path it is stored under.
  std::string path;
  /// The complete text, shared with every reader; never copied on read.
  std::shared_ptr<const std::string> text;
  /// The version it was stored with (the client's, or the loader's).
  std::int32_t version = 0;
};

/// The largest text a document may have: offsets into texts are u32.
inline constexpr std::size_t max_document_bytes = std::numeric_limits<std::uint32_t>::max();

class VirtualFileSystem {
 public:
  VirtualFileSystem();
  /// A store that refuses texts longer than `max_text_bytes`, so tests can
  /// reach the limit without gigabytes of text.
  explicit VirtualFileSystem(std::size_t max_text_bytes);

  /// Stores `text` under the normalised `path` with `version`, replacing a
  /// document stored there; a new path gets the next id. Compares nothing:
  /// whether a change is stale is the caller's decision. Fails, storing
  /// nothing, when the text is longer than the u32 offset range.
  zarn_base::Result<FileId> set_file(std::string_view path, std::string text, std::int32_t version);
  /// The same with a text the caller shares: the document keeps this handle.
  zarn_base::Result<FileId> set_file(std::string_view path, std::shared_ptr<const std::string> text,
                                     std::int32_t version);
  /// Removes the document stored under the normalised path and returns its
  /// id; none when nothing is stored there. The id is never handed out again.
  std::optional<FileId> remove_file(std::string_view path);

  /// Borrowed; valid until the next change of this store.
  const DocumentData* file(FileId id) const;
  std::optional<FileId> file_id(std::string_view path) const;
  /// The id stored under an already normalised path.
  std::optional<FileId> file_id_normalized(std::string_view normalized) const;
  /// A new shared handle on the stored text; null for an unknown id.
  std::shared_ptr<const std::string> file_text(FileId id) const;
  /// Every stored (id, document) pair, in no defined order.
  std::vector<std::pair<FileId, const DocumentData*>> iter() const;
  /// Every stored id, ascending.
  std::vector<FileId> sorted_ids() const;

  std::size_t size() const { return files_->size(); }
  std::uint32_t next_id() const { return next_id_; }

 private:
  using FileMap = std::unordered_map<FileId, DocumentData>;
  using PathMap = std::unordered_map<std::string, FileId>;

  FileMap& files_for_write();
  PathMap& paths_for_write();

  std::shared_ptr<FileMap> files_;
  std::shared_ptr<PathMap> paths_;
  std::uint32_t next_id_ = 0;
  std::size_t max_text_bytes_ = max_document_bytes;
};

}  // namespace zarn_vfs
