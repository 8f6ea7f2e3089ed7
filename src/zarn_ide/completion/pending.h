// FIXME(db2b): stand-ins for the database's completion inputs
// (`DatabaseSnapshot::completion_inputs`, `auto_import_candidates` and their
// records). Delete this file and call the snapshot's own methods once those
// land.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_db/workspace.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_hir/ty.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn_ide::completion::pending {

struct CompletionInputs {
  std::vector<zarn_hir::CompletionSymbol> visible_symbols;
  std::vector<zarn_db::LocatedWorkspaceSymbol> workspace_symbols;
  std::vector<zarn_hir::MemberCompletion> member_completions;
};

struct AutoImportCandidate {
  std::string name;
  std::string module_name;
  std::string alias;
  std::string qualified_text;
  /// Empty when the alias already exists.
  std::string import_text;
  std::optional<std::string> docs;
  std::optional<zarn_hir::TypeRef> ty;
  zarn_base::TextRange replace_range;
  zarn_vfs::FileId target_file_id;
  zarn_hir::SymbolId symbol;
  std::uint32_t insert_offset = 0;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Variable;
  std::uint8_t path_depth = 0;
};

/// None without analysis: the visible symbols at the cursor, the exported
/// symbols of other files, no members.
std::optional<CompletionInputs> completion_inputs(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                  std::uint32_t offset);
std::vector<AutoImportCandidate> auto_import_candidates(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                        zarn_vfs::FileId file, std::uint32_t offset);
}  // namespace zarn_ide::completion::pending
