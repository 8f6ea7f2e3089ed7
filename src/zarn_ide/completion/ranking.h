// Ranking of completion candidates: the score of the ranking signals, the
// comparisons the signals use, and the sort text that orders the list.
#pragma once

#include "zarn_hir/model.h"
#include "zarn_hir/ty.h"
#include "zarn_ide/completion/context.h"
#include "zarn_ide/completion/item.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {

/// What the enclosing call says about the cursor; each part none when
/// unknown (outside a call).
struct CompletionCallInfo {
  std::optional<std::size_t> argument_count;
  std::optional<std::size_t> active_parameter;
  /// One entry per argument, none where the argument's type is unknown.
  std::optional<std::vector<std::optional<zarn_hir::TypeRef>>> argument_types;
};

/// The signals folded into one number (wrapping 32-bit arithmetic from
/// 0x7FFFFFFF); higher ranks first.
std::uint32_t completion_score(const CompletionRelevance& relevance);

/// How the context's prefix matches `label`, ASCII case-insensitively:
/// equal, a prefix, a subsequence, or none (also when nothing is typed).
NameMatch completion_name_match(std::string_view label, const CompletionContext& context);

/// Whether a value of one type may stand where the other is wanted
/// (structural, permissive: nullable and union members, `Fn` for function
/// types, an object with a subset of the other's fields). Not symmetric.
bool types_could_unify(const zarn_hir::TypeRef& a, const zarn_hir::TypeRef& b);

/// The type signal: the item's type against the type expected at the
/// cursor. Either may be null (unknown), which gives `None`.
MatchLevel expected_type_match(const zarn_hir::TypeRef* type, const zarn_hir::TypeRef* expected);

/// Sets the call signals (`callable_at_call`, `arity_matches`,
/// `signature_match`, `active_argument_match`) of an item of type `type`
/// (null when unknown) and symbol kind `kind` (none for members and other
/// non-symbols). They are set only when the cursor is followed by `(`.
void apply_call_signals(CompletionRelevance& relevance, const CompletionContext& context,
                        const zarn_hir::TypeRef* type, std::optional<zarn_hir::SymbolKind> kind,
                        const CompletionCallInfo& call);

/// Writes every item's `sort_text` (score, match class, source rank, kind
/// rank, lower-cased label) and sorts the items stably by sort text, then
/// label, then source rank.
void rank_completion_items(std::span<CompletionItem> items, const CompletionContext& context);

}  // namespace zarn_ide::completion
