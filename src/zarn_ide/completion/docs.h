// Completion inside documentation-comment tag lines: the tag names after
// `@`, and type texts after `@type`, `@return`, `@param name`, `@field name`.
#pragma once

#include "zarn_ide/completion/context.h"
#include "zarn_ide/completion/item.h"

#include <vector>

namespace zarn_ide::completion {

/// The four tags for `DocCompletionKind::Tag`, the nineteen types for
/// `Type`, nothing otherwise; each replaces the doc context's range. Not
/// filtered by what is typed (the ranking and the editor do that).
std::vector<CompletionItem> doc_completion_items(const DocCompletionContext& doc);

}  // namespace zarn_ide::completion
