// FIXME(db2a/db2b): stand-ins for the database's completion inputs and
// cursor queries (`DatabaseSnapshot::completion_inputs`,
// `auto_import_candidates`, `imported_module_completions`,
// `expected_type_at`, `call_argument_count_for_cursor`,
// `active_parameter_index_for_cursor`, `call_argument_types_for_cursor`,
// `inferred_symbol_type`). Delete this file and call the snapshot's own
// methods (and take its records) once those land.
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
std::vector<zarn_db::db::ImportedModuleCompletion> imported_module_completions(
    const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file, const std::vector<std::string>& path);
std::optional<zarn_hir::TypeRef> expected_type_at(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                  std::uint32_t offset);
std::optional<std::size_t> call_argument_count_for_cursor(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                          zarn_vfs::FileId file, std::uint32_t offset);
std::optional<std::size_t> active_parameter_index_for_cursor(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                             zarn_vfs::FileId file, std::uint32_t offset);
std::optional<std::vector<std::optional<zarn_hir::TypeRef>>> call_argument_types_for_cursor(
    const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file, std::uint32_t offset);
/// The file's inferred type of the symbol, else its annotation.
std::optional<zarn_hir::TypeRef> inferred_symbol_type(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                      zarn_vfs::FileId file, zarn_hir::SymbolId symbol);

}  // namespace zarn_ide::completion::pending
