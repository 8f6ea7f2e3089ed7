// Name resolution: the pass that completes a lowered file. It resolves
// every name lexically, fixes the module kind of imports, records the
// pending reads, writes and mutations of resolved symbols, chooses the local
// overload of every call and binds its arguments to parameters, marks
// duplicate and shadowing declarations and derives the value flows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/model.h"

namespace zarn_hir::lowering {

/// Completes the context's tables and moves them into the model. Runs once
/// per lowering; the context is left empty.
FileHir finish(LoweringContext&& ctx);

/// The newest function named `name` with `arity` parameters declared in
/// `scope` or a scope around it, searched innermost scope first; no
/// position or function-boundary rule applies. None when there is none or
/// the scope is not one of the context's.
std::optional<SymbolId> resolve_function_overload_at(const LoweringContext& ctx, ScopeId scope,
                                                     std::string_view name, std::uint32_t arity);

}  // namespace zarn_hir::lowering
