// Postfix templates: `cond.if` becomes an `if` statement around `cond`.
#pragma once

#include "zarn_ide/completion/context.h"
#include "zarn_ide/completion/item.h"

#include <vector>

namespace zarn_ide::completion {

/// The templates whose names start with the typed word (all of them when
/// nothing is typed), each replacing `receiver.word` with its expansion.
/// Empty without a receiver.
std::vector<CompletionItem> postfix_completion_items(const CompletionContext& context);

}  // namespace zarn_ide::completion
