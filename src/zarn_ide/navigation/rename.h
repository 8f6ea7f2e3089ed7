// Rename preparation: what a rename at the cursor touches (an imported
// module's file, an object-map field, or a symbol across the workspace),
// why it may be refused, and, given a new name, the edits and file moves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_ide/change.h"
#include "zarn_ide/navigation.h"

namespace zarn_ide {
class Analysis;
}

namespace zarn_ide::navigation::rename {

struct RenameIssue {
  std::string message;
  zarn_base::TextRange range;
  zarn_vfs::FileId file_id;

  friend bool operator==(const RenameIssue&, const RenameIssue&) = default;
};

struct RenamePlan {
  /// As requested; empty when preparing.
  std::string new_name;
  /// The declarations the rename changes.
  std::vector<NavigationTarget> targets;
  /// The ranges the rename rewrites.
  std::vector<FileReference> edits;
  std::vector<RenameIssue> issues;

  friend bool operator==(const RenamePlan&, const RenamePlan&) = default;
};

struct PreparedRename {
  RenamePlan plan;
  /// Only with a new name and a plan without issues.
  std::optional<SourceChange> source_change;

  friend bool operator==(const PreparedRename&, const PreparedRename&) = default;
};

/// One import literal to rewrite when a module file moves.
struct StaticImportOccurrence {
  /// The new literal, quotes included.
  std::string new_text;
  /// The literal in the importing file.
  zarn_base::TextRange range;
  /// The importing file.
  zarn_vfs::FileId file_id;

  friend bool operator==(const StaticImportOccurrence&, const StaticImportOccurrence&) = default;
};

/// The rename at `offset`: a module file, a field or a symbol, tried in this
/// order; none when the offset offers nothing to rename. Without a new name
/// only the plan is built (its name empty); with one, the change too when
/// the plan has no issue.
std::optional<PreparedRename> prepare_rename_at(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                std::uint32_t offset, std::optional<std::string_view> new_name);

/// `prepare_rename_at` on the analysis's snapshot: what the editor's rename
/// request runs with the requested name.
std::optional<PreparedRename> prepare_rename_impl(const Analysis& analysis, zarn_vfs::FileId file,
                                                  std::uint32_t offset, std::optional<std::string_view> new_name);

/// The IDE form of the database's cross-file plan: identities as targets
/// (declaration range as full and focus range), edits and issues copied.
RenamePlan rename_plan_from_db(const zarn_db::ProjectRenamePlan& plan);

/// Drops the plan's targets and edits that lie in other files than `file`:
/// the editor's prepare step and linked editing measure them against this
/// document's text.
void keep_only_file(PreparedRename& prepared, zarn_vfs::FileId file);

/// Whether `import_path`, written in the file at `importer_path`, does not
/// resolve next to the importer to `target_path` (it resolves from the
/// workspace instead).
bool module_resolution_mode(std::string_view importer_path, std::string_view target_path,
                            std::string_view import_path);

/// `path` with the extension "zarn" when its file name has none.
std::string module_path_with_extension(std::string_view path);

/// The import literals of the workspace that link to `target`, each
/// rewritten to name `new_path`; sorted by file, then range, without repeats.
std::vector<StaticImportOccurrence> collect_static_import_module_occurrences(
    const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId target, std::string_view new_path);

/// `path` written relative to the directory `dir` (".." per component of
/// `dir` left after their common start); none when one is absolute and the
/// other not, or their drive or share prefixes differ.
std::optional<std::string> relative_module_path(std::string_view dir, std::string_view path);

}  // namespace zarn_ide::navigation::rename
