#include "zarn_hir/rename.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "zarn_hir/query.h"
#include "zarn_syntax/lexer.h"

namespace zarn_hir {
namespace {

std::string issue_message(std::string_view templ_start, std::string_view old_name,
                          std::string_view new_name, std::string_view templ_end) {
  std::string out(templ_start);
  out += '`';
  out += old_name;
  out += "` to `";
  out += new_name;
  out += '`';
  out += templ_end;
  return out;
}

bool is_ident_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool is_valid_identifier(std::string_view name) {
  if (name.empty() || !is_ident_start(name.front())) return false;
  if (!std::all_of(name.begin() + 1, name.end(), is_ident_continue)) return false;
  // Keywords and `_` lex as their own kinds, not as one name.
  auto lexed = zarn_syntax::lex_text(name);
  return lexed.errors.empty() && lexed.tokens.size() == 1 &&
         lexed.tokens[0].kind == zarn_syntax::TokenKind::Ident;
}

FileRenamePlan rename_plan(const FileHir& hir, SymbolId symbol, std::string new_name) {
  FileRenamePlan plan;
  const Symbol* sym = hir.symbol(symbol);
  plan.identity = file_backed_symbol_identity(hir, symbol);
  if (sym == nullptr) {
    plan.new_name = std::move(new_name);
    return plan;
  }
  plan.edits.push_back(SymbolRenameEdit{symbol, sym->range, SymbolRenameEditKind::Declaration});
  for (ReferenceId id : sym->references) {
    const Reference* ref = hir.reference(id);
    if (ref == nullptr) continue;
    plan.edits.push_back(SymbolRenameEdit{symbol, ref->range, SymbolRenameEditKind::Reference});
  }
  std::stable_sort(plan.edits.begin(), plan.edits.end(),
                   [](const SymbolRenameEdit& a, const SymbolRenameEdit& b) {
                     return a.range.start < b.range.start;
                   });
  plan.linked_aliases = linked_aliases_for(hir, symbol);
  plan.issues = rename_preflight_issues(hir, symbol, new_name);
  plan.new_name = std::move(new_name);
  return plan;
}

std::vector<LinkedAlias> linked_aliases_for(const FileHir& hir, SymbolId symbol) {
  std::vector<LinkedAlias> out;
  if (hir.symbol(symbol) == nullptr) return out;
  auto resolves_to_symbol = [&](std::optional<ReferenceId> id) {
    if (!id) return false;
    const Reference* ref = hir.reference(*id);
    return ref != nullptr && ref->target == symbol;
  };
  // The aliases are collected first and named together: one identity costs
  // a walk over the file, so naming each on its own would be quadratic in a
  // file of many aliases.
  std::vector<SymbolId> aliases;
  std::vector<LinkedAliasKind> kinds;
  for (const auto& directive : hir.imports) {
    if (directive.alias && hir.symbol(*directive.alias) != nullptr &&
        resolves_to_symbol(directive.module_reference)) {
      aliases.push_back(*directive.alias);
      kinds.push_back(LinkedAliasKind::Import);
    }
  }
  for (const auto& directive : hir.exports) {
    bool names_symbol = directive.symbol == symbol || resolves_to_symbol(directive.target);
    if (names_symbol && directive.alias && hir.symbol(*directive.alias) != nullptr) {
      aliases.push_back(*directive.alias);
      kinds.push_back(LinkedAliasKind::Export);
    }
  }
  auto identities = file_backed_symbol_identities(hir, aliases);
  out.reserve(identities.size());
  for (std::size_t i = 0; i < identities.size(); ++i) {
    out.push_back(LinkedAlias{std::move(identities[i]), kinds[i]});
  }
  return out;
}

std::vector<RenamePreflightIssue> rename_preflight_issues(const FileHir& hir, SymbolId symbol,
                                                          std::string_view new_name) {
  const Symbol* sym = hir.symbol(symbol);
  if (sym == nullptr) return {};
  return rename_preflight_issues(hir, symbol, new_name, sym->references);
}

std::vector<RenamePreflightIssue> rename_preflight_issues(const FileHir& hir, SymbolId symbol,
                                                          std::string_view new_name,
                                                          std::span<const ReferenceId> uses) {
  std::vector<RenamePreflightIssue> issues;
  const Symbol* sym = hir.symbol(symbol);
  if (sym == nullptr) return issues;
  if (new_name.empty()) {
    issues.push_back(RenamePreflightIssue{"new name must not be empty", std::nullopt, sym->range,
                                          RenamePreflightIssueKind::EmptyName});
    return issues;
  }
  // A name that does not lex as one identifier would write broken code at
  // every site; nothing else is worth testing then.
  if (!is_valid_identifier(new_name)) {
    issues.push_back(RenamePreflightIssue{"new name must be a valid identifier", std::nullopt,
                                          sym->range, RenamePreflightIssueKind::InvalidName});
    return issues;
  }

  auto new_key = renamed_symbol_conflict_key(hir, symbol, new_name);
  if (!new_key) return issues;
  ConflictKeys keys(hir);

  // Duplicate definition: any other declaration of the same scope, before
  // or after the symbol.
  if (const Scope* scope = hir.scope(sym->scope)) {
    for (SymbolId other : scope->symbols) {
      if (other == symbol) continue;
      if (keys.key(other) == new_key) {
        issues.push_back(RenamePreflightIssue{
            issue_message("renaming ", sym->name, new_name,
                          " would duplicate a definition in the same scope"),
            file_backed_symbol_identity(hir, other), sym->range,
            RenamePreflightIssueKind::DuplicateDefinition});
        break;
      }
    }
  }

  // Changed resolution: only a symbol already named `new_name` with the new
  // key can capture a reference, and only when it is visible there
  // (functions anywhere in their scope, other declarations from where they
  // start). The visible list at a reference starts from the innermost scope
  // at its offset, which need not be the scope the reference was resolved
  // in (the iterable of `for y in x` lies inside the loop's scope), so a
  // reference passes this test when a capturing scope is on its own scope
  // chain or contains its offset from the capturer's start on. The full
  // visibility walk, which scans the file, is made only for references that
  // pass.
  constexpr TextSize never = 0xFFFF'FFFFu;
  IdVector<ScopeId, TextSize> capturer_from(hir.scopes.size(), never);
  bool any_capturer = false;
  DeclarationStarts starts(hir);
  for (SymbolId id : hir.symbols.ids()) {
    const Symbol& other = hir.symbols[id];
    if (id == symbol || other.name != new_name) continue;
    if (!capturer_from.contains(other.scope)) continue;
    if (keys.key(id) != new_key) continue;
    TextSize from = other.kind == SymbolKind::Function ? 0 : starts.visible_from(id);
    TextSize& slot = capturer_from[other.scope];
    slot = std::min(slot, from);
    any_capturer = true;
  }
  if (!any_capturer) return issues;
  // The offsets [max(scope start, capturer start), scope end) of every
  // capturing scope, by start, with the running greatest end, for a
  // logarithmic stabbing test per reference.
  std::vector<std::pair<TextSize, TextSize>> spans;
  for (ScopeId s : hir.scopes.ids()) {
    if (capturer_from[s] == never) continue;
    TextRange range = hir.scopes[s].range;
    TextSize from = std::max(range.start, capturer_from[s]);
    if (from < range.end) spans.emplace_back(from, range.end);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t k = 1; k < spans.size(); ++k) {
    spans[k].second = std::max(spans[k].second, spans[k - 1].second);
  }
  auto in_capturing_span = [&](TextSize offset) {
    auto after = std::upper_bound(
        spans.begin(), spans.end(), offset,
        [](TextSize o, const std::pair<TextSize, TextSize>& span) { return o < span.first; });
    return after != spans.begin() && std::prev(after)->second > offset;
  };
  auto may_be_captured = [&](const Reference& ref) {
    if (in_capturing_span(ref.range.start)) return true;
    std::optional<ScopeId> current = ref.scope;
    for (std::size_t steps = 0; current && steps <= hir.scopes.size(); ++steps) {
      const Scope* scope = hir.scope(*current);
      if (scope == nullptr) return false;
      if (capturer_from[*current] <= ref.range.start) return true;
      current = scope->parent;
    }
    return false;
  };
  // The visible list at a reference, walked as `visible_symbols_with_scope_
  // distance_at` walks it (innermost scope at the offset, ties to the later,
  // nested scope; each scope's declarations newest first; a conflict key
  // hides its later occurrences), but over the only declarations that can
  // decide the answer: those named like the symbol (which may hide it) and
  // those named like the new name (which may capture the reference). The
  // full list costs a walk over the file per reference, quadratic in a file
  // of many captured references.
  IdVector<ScopeId, std::vector<SymbolId>> deciding(hir.scopes.size());
  for (ScopeId s : hir.scopes.ids()) {
    for (SymbolId id : hir.scopes[s].symbols) {
      const Symbol* other = hir.symbol(id);
      if (other != nullptr && (other->name == sym->name || other->name == new_name)) {
        deciding[s].push_back(id);
      }
    }
  }
  // The first capturing symbol listed before the renamed one; none when
  // none is, or when the renamed one is not listed at all.
  auto capturer_at = [&](TextSize offset) -> std::optional<SymbolId> {
    auto start = innermost_scope_at(hir, offset);
    if (!start || !hir.scopes.contains(*start)) return std::nullopt;
    std::vector<SymbolConflictKey> seen;
    std::optional<SymbolId> first_capturer;
    bool past_function = false;
    ScopeId index = *start;
    for (std::size_t steps = 0; steps <= hir.scopes.size(); ++steps) {
      const Scope& scope = hir.scopes[index];
      for (auto it = deciding[index].rbegin(); it != deciding[index].rend(); ++it) {
        const Symbol& other = *hir.symbol(*it);
        auto key = keys.key(*it);
        if (!key || std::find(seen.begin(), seen.end(), *key) != seen.end()) continue;
        bool visible;
        if (other.kind == SymbolKind::Function) {
          visible = true;
        } else if (past_function) {
          visible = other.kind == SymbolKind::ImportAlias && scope.kind == ScopeKind::File &&
                    other.range.start <= offset;
        } else {
          visible = starts.visible_from(*it) <= offset;
        }
        if (!visible) continue;
        if (*it == symbol) return first_capturer;
        if (!first_capturer && *key == *new_key) first_capturer = *it;
        seen.push_back(std::move(*key));
      }
      if (!scope.parent || !hir.scopes.contains(*scope.parent)) break;
      if (scope.kind == ScopeKind::Function) past_function = true;
      index = *scope.parent;
    }
    return std::nullopt;
  };

  // The capturing symbols are named together once all are known (one
  // identity costs a walk over the file).
  std::size_t first_captured = issues.size();
  std::vector<SymbolId> capturers;
  for (ReferenceId id : uses) {
    const Reference* ref = hir.reference(id);
    if (ref == nullptr || !may_be_captured(*ref)) continue;
    auto capturer = capturer_at(ref->range.start);
    if (!capturer) continue;
    issues.push_back(RenamePreflightIssue{
        issue_message("renaming ", sym->name, new_name,
                      " would change resolution at one or more references"),
        std::nullopt, ref->range, RenamePreflightIssueKind::ChangedResolution});
    capturers.push_back(*capturer);
  }
  auto identities = file_backed_symbol_identities(hir, capturers);
  for (std::size_t i = 0; i < identities.size(); ++i) {
    issues[first_captured + i].conflicting = std::move(identities[i]);
  }
  return issues;
}

std::ostream& operator<<(std::ostream& os, const SymbolRenameEdit& edit) {
  os << (edit.kind == SymbolRenameEditKind::Declaration ? "decl " : "ref ") << edit.range.start
     << ".." << edit.range.end;
  return os;
}

std::ostream& operator<<(std::ostream& os, const RenamePreflightIssue& issue) {
  os << issue.message << " @" << issue.range.start << ".." << issue.range.end;
  if (issue.conflicting) os << " vs " << issue.conflicting->key;
  return os;
}

}  // namespace zarn_hir
