// Type, detail and documentation of builtin functions as completion
// candidates.
#pragma once

#include "zarn_db/types.h"
#include "zarn_hir/ty.h"

#include <optional>
#include <string>

namespace zarn_ide::completion {

/// The function type of the overload with the fewest parameters (the first
/// in catalog order among equals); none when no overload has a signature.
std::optional<zarn_hir::TypeRef> builtin_function_annotation(const zarn_db::HostFunction& function);

/// The overloads' documentation texts, trimmed, without empty ones and
/// repeats, sorted bytewise and joined by a blank line; none when nothing
/// remains.
std::optional<std::string> builtin_function_docs(const zarn_db::HostFunction& function);

/// The annotation's type text; without one, "builtin function" for one
/// overload, "{n} overloads" for more, none for none. `annotation` is null
/// when there is none.
std::optional<std::string> builtin_function_detail(const zarn_db::HostFunction& function,
                                                   const zarn_hir::TypeRef* annotation);

// FIXME(database): `workspace_completion_metadata` reads the declaring
// file's model and inferred types through a snapshot; it comes with the
// analysis facade.

}  // namespace zarn_ide::completion
