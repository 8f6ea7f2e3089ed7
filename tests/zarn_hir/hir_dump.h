// A compact text form of a file's semantic model for tests: one section per
// non-empty table, one line per record, ids written as in the model's
// printers (`scope1`, `sym0`, `ref2`, `body0`, `e3`) and expressions with a
// short quote of their source.
#pragma once

#include <string>
#include <string_view>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/model.h"

namespace zarn_hir::testing {

/// Every table of `hir`; `text` is the lowered source, for quotes.
std::string dump_hir(const FileHir& hir, std::string_view text);

/// The pending writes, mutations and reads of a lowering context.
std::string dump_pending(const lowering::LoweringContext& ctx);

/// `dump_hir` of the context's tables followed by `dump_pending`.
std::string dump_lowering(const lowering::LoweringContext& ctx);

}  // namespace zarn_hir::testing
