// Proposals for a name under the cursor that does not resolve: exported
// symbols of other workspace files, each with the `import` statement (or
// the existing alias) that makes it reachable and the text that replaces
// the reference.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_hir/model.h"
#include "zarn_vfs/vfs.h"

namespace zarn_db::db {

class DatabaseSnapshot;

struct AutoImportCandidate {
  /// The exporting file's stored path.
  std::string target_path;
  /// The exported name offered.
  std::string name;
  std::optional<zarn_hir::TypeRef> ty;
  std::optional<std::string> docs;
  /// The module path written in the import statement.
  std::string module_name;
  /// The module alias that qualifies the name.
  std::string alias;
  /// Replaces `replace_range`: "alias::name" for a plain name, the bare
  /// name for the last segment of a module path.
  std::string qualified_text;
  /// Inserted at `insert_offset`; empty when the module is already
  /// imported under `alias`.
  std::string import_text;
  zarn_base::TextRange replace_range;
  /// The file asked in (where the import goes).
  zarn_vfs::FileId file_id;
  zarn_vfs::FileId target_file_id;
  zarn_hir::SymbolId symbol;
  /// 0 when `import_text` is empty.
  std::uint32_t insert_offset = 0;
  zarn_hir::SymbolKind kind = zarn_hir::SymbolKind::Variable;
  /// 0 to 6: the module path's depth; nearer modules rank first.
  std::uint8_t path_depth = 0;

  friend bool operator==(const AutoImportCandidate&, const AutoImportCandidate&) = default;
};

/// For the unresolved name or last module-path segment at the offset; empty
/// anywhere else.
std::vector<AutoImportCandidate> auto_import_candidates(const DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                                        std::uint32_t offset);

/// Every export of another file whose name contains `name` (ASCII letters
/// compared case-insensitively), with an existing or a new alias.
std::vector<AutoImportCandidate> auto_import_candidates_for_name_at(const DatabaseSnapshot& snapshot,
                                                                    zarn_vfs::FileId file, std::string_view name,
                                                                    zarn_base::TextRange range);

/// For `q::name` with an unknown qualifier q: the matching exports of the
/// modules whose alias would be q (any module for `global`), imported as q.
std::vector<AutoImportCandidate> auto_import_candidates_for_module_path_at(
    const DatabaseSnapshot& snapshot, zarn_vfs::FileId file, const std::vector<std::string>& module_path,
    std::string_view name, zarn_base::TextRange range);

/// The module path an importer writes for a target: the target without a
/// ".zarn" extension, relative to the importer's directory when inside
/// it; none when empty.
std::optional<std::string> auto_import_module_name(std::string_view importer_path, std::string_view target_path);

/// `import "{module}" as {alias};`, after a line break when the file has
/// imports, else followed by a blank line unless the file is blank.
std::string auto_import_insert_text(std::size_t import_count, std::string_view text, std::string_view module_name,
                                    std::string_view alias);

/// The end of the last import statement; without any, the end of the
/// text's leading white space.
std::uint32_t auto_import_insertion_offset(std::span<const zarn_hir::ImportDirective* const> imports,
                                           std::string_view text);

/// The alias a new import of the module gets before collisions are
/// resolved: the module name's last component with every byte outside
/// `[A-Za-z0-9_]` made `_`, and `_` in front when it would otherwise be no
/// identifier (a leading digit, a keyword, a lone `_`).
std::string auto_import_alias_base(std::string_view module_name);

}  // namespace zarn_db::db
