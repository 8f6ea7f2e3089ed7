// FIXME: stand-ins for snapshot queries that belong to the snapshot query
// surface and navigation (`DatabaseSnapshot::inferred_symbol_type`,
// `DatabaseSnapshot::project_targets_at`). Delete this file and call the
// snapshot's own methods once those land.
#pragma once

#include <optional>
#include <vector>

#include "zarn_db/db/snapshot.h"

namespace zarn_db::db::pending {

/// The symbol's inferred type in the file, else its annotation; null
/// without either or without analysis.
const zarn_hir::TypeRef* inferred_symbol_type(const DatabaseSnapshot& snapshot, FileId file, zarn_hir::SymbolId symbol);

/// The workspace symbols the reference or declaration at the offset stands
/// for: module path targets, the lexical target, or the outer-scope name.
std::vector<LocatedSymbolIdentity> project_targets_at(const DatabaseSnapshot& snapshot, FileId file,
                                                      zarn_base::TextSize offset);

}  // namespace zarn_db::db::pending
