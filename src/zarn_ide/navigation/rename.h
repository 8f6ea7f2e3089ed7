// Rename preparation: what a rename at the cursor would change, and why it
// may be refused.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_ide/change.h"
#include "zarn_ide/navigation.h"

#include <optional>
#include <string>
#include <vector>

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

}  // namespace zarn_ide::navigation::rename
