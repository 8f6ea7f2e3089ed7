// Completion: what may be typed at a cursor. One list per request from
// every source that applies (postfix templates, visible symbols, workspace
// symbols, auto-import candidates, builtin functions, the receiver's
// members, a module's members, doc-comment items), ranked; and the resolve
// that fills in the documentation of one chosen item.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/ty.h"
#include "zarn_ide/completion/context.h"
#include "zarn_ide/completion/item.h"
#include "zarn_ide/completion/ranking.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zarn_ide::completion {

/// The completion context of the file's text at `offset`; the empty context
/// when the file has no text.
CompletionContext completion_context(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file,
                                     std::uint32_t offset);

/// The ranked candidates at `offset` of `file`. With `resolve` set the
/// documentation of visible, workspace, auto-import and module candidates
/// is filled as well; nothing else changes.
std::vector<CompletionItem> completion_items(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file,
                                             std::uint32_t offset, bool resolve);

/// The same, looking each workspace candidate up on its own instead of
/// through its file's summary and taking the workspace symbols from a copied
/// list instead of walking the snapshot's: the plain version the fast path is
/// checked against.
std::vector<CompletionItem> completion_items_without_file_summaries(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                    FileId file, std::uint32_t offset, bool resolve);

/// The item with its documentation, recomputed at its stored position; the
/// item unchanged when it has no position or is no longer offered.
CompletionItem resolve_completion(const zarn_db::db::DatabaseSnapshot& snapshot, CompletionItem item);

/// Equal label, kind, source, origin, detail, declaring file and exported
/// flag (sort text, edits and signals are not compared).
bool same_completion_item(const CompletionItem& a, const CompletionItem& b);

/// The items of one member of the receiver: one, or one per overload (with
/// two or more), ordered by parameter count, then type text.
std::vector<CompletionItem> member_completion_items(const zarn_hir::MemberCompletion& member,
                                                    const CompletionContext& context, FileId file,
                                                    std::uint32_t offset, const zarn_hir::TypeRef* expected,
                                                    const CompletionCallInfo& call);

/// One member item with the given type (null when none).
CompletionItem member_completion_item(const zarn_hir::MemberCompletion& member, const zarn_hir::TypeRef* type,
                                      const CompletionContext& context, FileId file, std::uint32_t offset,
                                      const zarn_hir::TypeRef* expected, const CompletionCallInfo& call);

}  // namespace zarn_ide::completion
