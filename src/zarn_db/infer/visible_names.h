// The symbols of one name visible at an offset, found from the symbols that
// carry the name instead of a walk over every visible symbol.
#pragma once

#include <string_view>
#include <vector>

#include "zarn_db/infer/file_index.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer {

/// The symbols named `name` among those `zarn_hir::visible_symbols_at`
/// lists at the offset, in its order (innermost scope first, newest first,
/// one per conflict key). A conflict key includes the name, so symbols of
/// other names never hide these.
std::vector<SymbolId> visible_symbols_named(const FileHir& hir, const FileIndex& index,
                                            std::string_view name, zarn_hir::TextSize offset);

}  // namespace zarn_db::infer
