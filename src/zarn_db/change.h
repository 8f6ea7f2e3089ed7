// What the language server hands the database (a change report: new full
// texts, removed paths and, rarely, a project configuration) and what the
// database answers (which files were stored, rebuilt, removed or affected).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_project/config.h"
#include "zarn_vfs/vfs.h"

namespace zarn_syntax {
struct Parse;
}  // namespace zarn_syntax

namespace zarn_db {

using zarn_vfs::FileId;

struct FileChange {
  FileChange() = default;
  FileChange(std::string path, std::string text, std::int32_t version = 0,
             std::shared_ptr<const zarn_syntax::Parse> parse = nullptr)
      : path(std::move(path)), text(std::move(text)), version(version), parse(std::move(parse)) {}
  /// A change whose text the sender holds already (a crawl's disk texts):
  /// the store keeps this handle instead of a second copy.
  FileChange(std::string path, std::shared_ptr<const std::string> text, std::int32_t version,
             std::shared_ptr<const zarn_syntax::Parse> parse = nullptr)
      : path(std::move(path)), version(version), shared_text(std::move(text)), parse(std::move(parse)) {}

  /// In any form; normalised by the database.
  std::string path;
  /// The complete new text; unused when `shared_text` is set.
  std::string text;
  /// Compared with the stored document's version.
  std::int32_t version = 0;
  /// The complete new text as a handle; see the constructor.
  std::shared_ptr<const std::string> shared_text;
  /// A parse of the text the sender already made, if any: the database uses
  /// it instead of parsing the text again (one of another text is ignored).
  std::shared_ptr<const zarn_syntax::Parse> parse = nullptr;

  /// The new text, whichever way it came.
  std::string_view content() const {
    return shared_text != nullptr ? std::string_view(*shared_text) : std::string_view(text);
  }

  /// Same path, version and text, however the texts are held.
  friend bool operator==(const FileChange& a, const FileChange& b) {
    return a.path == b.path && a.version == b.version && a.content() == b.content();
  }
};

struct ChangeReport {
  std::vector<FileChange> changes;
  /// Processed before the changes.
  std::vector<std::string> removed_paths;
  /// When present, replaces the configuration and rebuilds every file.
  std::optional<zarn_project::ProjectConfig> project_config;
};

struct RemovedFileImpact {
  /// The normalised requested path.
  std::string path;
  FileId file_id;

  friend bool operator==(const RemovedFileImpact&, const RemovedFileImpact&) = default;
};

/// A change the database would not store.
struct RefusedFileChange {
  /// The normalised path.
  std::string path;
  /// Why, for the user.
  std::string message;

  friend bool operator==(const RefusedFileChange&, const RefusedFileChange&) = default;
};

struct ChangeImpact {
  /// The documents this report stored; ascending, no duplicates.
  std::vector<FileId> changed_files;
  /// The files whose analysis was rebuilt: `changed_files`, or every
  /// analysed file after a new configuration. Ascending, no duplicates.
  std::vector<FileId> rebuilt_files;
  /// In the order of the report's removed paths.
  std::vector<RemovedFileImpact> removed_files;
  /// The importers and imports (before and after) of the removed files and
  /// of the rebuilt files whose change another file can read (a comment's
  /// prose or a number's value that leaves every inferred type equal it
  /// cannot), and the files whose links changed, whether or not their
  /// targets export anything; less the rebuilt and removed files. Every
  /// analysed file after a new configuration. Ascending.
  std::vector<FileId> affected_files;
  /// Files whose query support the budget dropped; ascending.
  std::vector<FileId> evicted_files;
  /// Changes not stored because their text is too large to analyse; the
  /// documents stored before stay. In the order of the coalesced changes.
  std::vector<RefusedFileChange> refused_files;
  std::uint64_t revision = 0;
  std::uint64_t project_revision = 0;
  bool project_config_changed = false;

  friend bool operator==(const ChangeImpact&, const ChangeImpact&) = default;
};

std::ostream& operator<<(std::ostream& os, const ChangeImpact& impact);

}  // namespace zarn_db
