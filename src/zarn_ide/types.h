// The one text form in which the editor features show types and
// declarations: completion details and snippet placeholders, hover,
// signature help and inlay hints.
#pragma once

#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"
#include "zarn_hir/type_text.h"

#include <string>
#include <string_view>

namespace zarn_ide {

/// The display text of a type (`map<string, array<int>>`, `int | string?`)
/// and the writer of many such texts: rendered in `zarn_hir/type_text.h`,
/// where a file's inference renders the labels it keeps.
using zarn_hir::append_type_ref;
using zarn_hir::format_type_ref;
using zarn_hir::TypeTextWriter;

/// The one-line declaration of a symbol: `let x: int`, `fn f(int) -> bool`,
/// `param p`, `import alias`. A function type renders as a function
/// declaration whatever the kind; `type` is null when nothing is known.
std::string format_symbol_signature(std::string_view name, zarn_hir::SymbolKind kind,
                                    const zarn_hir::TypeRef* type);

}  // namespace zarn_ide
