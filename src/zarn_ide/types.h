// The one text form in which the editor features show types and
// declarations: completion details and snippet placeholders, hover,
// signature help and inlay hints.
#pragma once

#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"

#include <string>
#include <string_view>

namespace zarn_ide {

/// The display text of a type: `map<string, array<int>>`, `#{ a: int }`,
/// `fun(int) -> bool`, `int | string?`. Unlike the annotation text of
/// `zarn_hir::ty::format`, no brackets are added around nested unions or
/// functions. The rendering is iterative and linear in the size of the text.
std::string format_type_ref(const zarn_hir::TypeRef& type);

/// Appends the display text of `type` to `out`.
void append_type_ref(std::string& out, const zarn_hir::TypeRef& type);

/// The one-line declaration of a symbol: `let x: int`, `fn f(int) -> bool`,
/// `param p`, `import alias`. A function type renders as a function
/// declaration whatever the kind; `type` is null when nothing is known.
std::string format_symbol_signature(std::string_view name, zarn_hir::SymbolKind kind,
                                    const zarn_hir::TypeRef* type);

}  // namespace zarn_ide
