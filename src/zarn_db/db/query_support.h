// Per-file tables that speed up navigation and completion, kept for a
// bounded number of files (normally the open documents): building them,
// warming files on request and evicting the least recently built ones.
#pragma once

#include <memory>
#include <vector>

#include "zarn_db/db/analysis.h"

namespace zarn_db::db {

/// The tables of one file's model.
PerFileQuerySupport build_query_support(const zarn_hir::FileHir& hir);

/// The members offered after `.` on the symbol's value: its documented
/// fields, then the fields of object-map literals written to it; one per
/// name (the first kept), in name order.
Shared<std::vector<zarn_hir::MemberCompletion>> member_completion_support_for_symbol(const zarn_hir::FileHir& hir,
                                                                                     zarn_hir::SymbolId symbol);

/// The symbol's navigation target, from the query support when present,
/// else from the model; both give the same answer.
CachedNavigationTarget cached_navigation_target(const CachedFileAnalysis& analysis, zarn_hir::SymbolId symbol);

}  // namespace zarn_db::db
