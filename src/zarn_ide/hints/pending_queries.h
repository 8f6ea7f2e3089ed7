// FIXME(ide2): stand-ins for snapshot queries that are being added to
// `DatabaseSnapshot` on another branch (global_function,
// inferred_symbol_type, inferred_expr_type_at, goto_definition). Each is the
// same question answered from what the snapshot already holds; once the
// snapshot has them, these forward to it and this header goes.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_db/types.h"
#include "zarn_hir/model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::hints::pending {

/// The builtin global function of exactly that name; null for none.
const zarn_db::HostFunction* global_function(const zarn_db::db::DatabaseSnapshot& snapshot, std::string_view name);

/// The file's inferred type of the symbol, else its annotation; null for
/// none.
const zarn_hir::TypeRef* inferred_symbol_type(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                              zarn_hir::SymbolId symbol);

/// The inferred type of the innermost expression at the offset; null for
/// none.
const zarn_hir::TypeRef* inferred_expr_type_at(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                               zarn_hir::TextSize offset);

/// One definition target: its file, the declared name's range and the
/// symbol kind (6 for a target without one).
struct DefinitionTarget {
  zarn_vfs::FileId file;
  zarn_hir::TextRange full_range;
  zarn_hir::TextRange focus_range;
  std::uint8_t kind = 0;
};

/// The definition targets at the offset: the symbol a local reference
/// resolves to, the declarations a path through import aliases names, or
/// the symbol declared there.
std::vector<DefinitionTarget> goto_definition(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                              zarn_hir::TextSize offset);

}  // namespace zarn_ide::hints::pending

namespace zarn_ide::hints::pending {

/// An object-map field as hover shows it.
struct ObjectFieldHover {
  std::string name;
  std::optional<std::string> documentation;
  std::optional<zarn_hir::TypeRef> declared_type;
  std::optional<zarn_hir::TypeRef> inferred_type;
};

/// The object-map field at the offset. Always none until the snapshot
/// answers it.
std::optional<ObjectFieldHover> object_field_hover(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                   zarn_vfs::FileId file, zarn_hir::TextSize offset);

/// One member of an imported or host module.
struct ModuleMember {
  std::string name;
  std::optional<zarn_hir::TypeRef> ty;
  std::optional<std::string> docs;
  /// A `SymbolKind` value.
  std::uint8_t kind = 0;
};

/// The members after a module path. Always empty until the snapshot
/// answers it.
std::vector<ModuleMember> imported_module_completions(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                      zarn_vfs::FileId file, const std::vector<std::string>& path);

}  // namespace zarn_ide::hints::pending
