// Call snippets for callable candidates: `name(${1:a}, ${2:int})$0`.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"
#include "zarn_ide/completion/context.h"
#include "zarn_ide/completion/item.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {

/// `text` with `\`, `$` and `}` escaped by a backslash, so that it stands
/// as plain text inside a snippet placeholder (a type text such as
/// `#{ a: int }` would otherwise end the placeholder at its `}`).
std::string escape_snippet_text(std::string_view text);

/// The default text of placeholder `index` (from 1), unescaped: the
/// parameter's name when present and not empty, else the parameter type's
/// text unless that is empty or "unknown", else `arg{index}`.
std::string snippet_placeholder(const zarn_hir::TypeRef& type, std::optional<std::string_view> name,
                                std::size_t index);

/// The call snippet that replaces the typed prefix with `base` and a call:
/// one placeholder per parameter of a function type (defaults escaped),
/// `base()$0` for a function without a known signature. None when the
/// cursor is already followed by `(`, or the candidate is not callable.
/// `type` is null when unknown; `names` (null when unknown) are taken only
/// where the list has an entry for a parameter.
std::optional<CompletionTextEdit> callable_completion_text_edit_with_base_text(
    const CompletionContext& context, std::string_view base, const zarn_hir::TypeRef* type,
    CompletionKind kind, const std::vector<std::string>* names);

/// The parameter names of function `symbol` of `hir`, when `type` is a
/// function type with exactly as many parameters and the symbol is a
/// function; none otherwise. `symbol` must belong to `hir`.
std::optional<std::vector<std::string>> callable_parameter_names(const zarn_hir::FileHir& hir,
                                                                 zarn_hir::SymbolId symbol,
                                                                 const zarn_hir::TypeRef* type);

/// The same for a symbol of `file` of the snapshot; none when the file has
/// no model.
std::optional<std::vector<std::string>> callable_parameter_names(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                 FileId file, zarn_hir::SymbolId symbol,
                                                                 const zarn_hir::TypeRef* type);

}  // namespace zarn_ide::completion
