/*
 * Builds the code action list for a requested range in one pass. Fixes carried by overlapping
 * diagnostics come first, then the assists the analysis offers for the range, then the import
 * edits covering the whole file. The first two groups become actions through the same conversion,
 * which attaches the diagnostics that overlap the action's target. A final sort puts likely
 * duplicates side by side with the richer copy in front, so the pass after it need only compare
 * each action with the last one kept.
 */
#include "zarn_lsp/handlers/code_actions.h"

#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/protocol/file_lookup.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace zarn_lsp::handlers::code_actions {
namespace {

using zarn_base::TextRange;

// Ranges are half-open, so touching is not overlapping: [2,5) and [5,9) fail because 5 < 5 is
// false. An empty range such as [5,5) overlaps [3,8) but not [5,8).
bool overlaps(TextRange a, TextRange b) { return a.start < b.end && b.start < a.end; }

// The fields a client diagnostic is matched on.
bool same_diagnostic(const Json& ours, const protocol::params::ClientDiagnostic& theirs) {
  // Converting the client's side first lets both be compared as JSON, field by field.
  Json converted = client_diagnostic_json(theirs);
  for (const char* key : {"range", "message", "severity", "source", "tags"}) {
    auto a = ours.find(key);
    auto b = converted.find(key);
    // A missing key, a null and an empty array count as the same. The conversion leaves out empty
    // tags, so a diagnostic published with an empty `tags` array still matches.
    bool a_empty = a == ours.end() || a->is_null() || (a->is_array() && a->empty());
    bool b_empty = b == converted.end() || b->is_null() || (b->is_array() && b->empty());
    if (a_empty != b_empty) return false;
    if (!a_empty && *a != *b) return false;
  }
  return true;
}

struct Candidate {
  Json protocol;
  // Empty when the client's range could not be converted; such a candidate is never attached to an
  // action.
  std::optional<TextRange> range;
};

ResolvedCodeAction resolved_assist_to_action(zarn_ide::Assist assist, std::string kind,
                                             const std::vector<Candidate>& candidates, bool preferred) {
  ResolvedCodeAction action;
  action.id = std::string(assist.id);
  action.title = std::move(assist.title);
  action.source_change = std::move(assist.source_change);
  action.kind = std::move(kind);
  action.target = assist.target;
  action.is_preferred = preferred;
  for (const auto& candidate : candidates) {
    if (candidate.range && overlaps(action.target, *candidate.range)) action.diagnostics.push_back(candidate.protocol);
  }
  return action;
}

}  // namespace

std::string assist_protocol_kind(const zarn_ide::Assist& assist) {
  switch (assist.kind) {
    case zarn_ide::assists::AssistKind::QuickFix: return "quickfix";
    case zarn_ide::assists::AssistKind::Refactor: return "refactor";
    // Source assists share one enum value, so the id below decides their kind.
    case zarn_ide::assists::AssistKind::Source: break;
  }
  if (assist.id == zarn_ide::assists::kRemoveUnusedImportId) return "source.fixAll";
  if (assist.id == zarn_ide::assists::kOrganizeImportsId) return "source.organizeImports";
  return "source";
}

bool passes_dotted(const std::optional<std::vector<std::string>>& only, std::string_view kind) {
  if (!only) return true;
  return std::any_of(only->begin(), only->end(), [&](const std::string& listed) {
    // With "refactor" listed, "refactor.extract" passes but "refactoring" does not, as the next
    // character must be a dot. The size test keeps that index inside `kind`.
    return kind == listed || (kind.size() > listed.size() && kind.substr(0, listed.size()) == listed &&
                              kind[listed.size()] == '.');
  });
}

bool passes_prefix(const std::optional<std::vector<std::string>>& only, std::string_view kind) {
  if (!only) return true;
  // No dot is needed here: "source.fix" admits "source.fixAll", which the dotted test refuses. A
  // listed text longer than `kind` never matches, since `substr` stops at the end of `kind`.
  return std::any_of(only->begin(), only->end(),
                     [&](const std::string& listed) { return kind.substr(0, listed.size()) == listed; });
}

Json client_diagnostic_json(const protocol::params::ClientDiagnostic& diagnostic) {
  Json out = {{"range", protocol::range_json(diagnostic.range)}, {"message", diagnostic.message}};
  if (diagnostic.severity) out["severity"] = *diagnostic.severity;
  if (diagnostic.source) out["source"] = *diagnostic.source;
  if (!diagnostic.tags.empty()) out["tags"] = diagnostic.tags;
  return out;
}

zarn_base::Result<std::vector<ResolvedCodeAction>> code_actions_for_range(
    const zarn_ide::Analysis& analysis, zarn_vfs::FileId file, std::string_view uri, protocol::text::Range range,
    const std::vector<DiagnosticFixes>& diagnostics, const std::vector<protocol::params::ClientDiagnostic>& context,
    const std::optional<std::vector<std::string>>& only) {
  auto text = analysis.file_text(file);
  if (text == nullptr) return zarn_base::Error{fmt::format("document `{}` is missing file text", uri)};
  auto requested = queries::lsp_range_to_text_range(*text, range);
  // A bad requested range fails the whole call, unlike a bad range in `context` further down.
  if (!requested) return requested.error();

  std::vector<ResolvedCodeAction> actions;
  // Fixes of the diagnostics that overlap the request.
  for (const auto& diagnostic : diagnostics) {
    if (!overlaps(diagnostic.range, *requested)) continue;
    if (!context.empty() && std::none_of(context.begin(), context.end(), [&](const auto& theirs) {
          return same_diagnostic(diagnostic.protocol, theirs);
        })) {
      continue;
    }
    // The diagnostic is the sole candidate, so its fixes can list no other, and list it only if
    // their target overlaps it.
    std::vector<Candidate> one{{diagnostic.protocol, diagnostic.range}};
    bool quick_fix_made = false;
    for (const auto& fix : diagnostic.fixes) {
      std::string kind = assist_protocol_kind(fix);
      if (!passes_dotted(only, kind)) continue;
      // Only the first quick fix admitted for each diagnostic is preferred, so several diagnostics
      // can each contribute one.
      bool preferred = kind == "quickfix" && !quick_fix_made;
      if (kind == "quickfix") quick_fix_made = true;
      actions.push_back(resolved_assist_to_action(fix, std::move(kind), one, preferred));
    }
  }

  // Assists of the range, with the client's diagnostics as candidates.
  std::vector<Candidate> candidates;
  for (const auto& theirs : context) {
    auto converted = queries::lsp_range_to_text_range(*text, theirs.range);
    candidates.push_back({client_diagnostic_json(theirs),
                          converted ? std::optional<TextRange>(*converted) : std::nullopt});
  }
  for (auto& assist : analysis.assists(file, requested->start, requested->end)) {
    std::string kind = assist_protocol_kind(assist);
    if (!passes_dotted(only, kind)) continue;
    actions.push_back(resolved_assist_to_action(std::move(assist), std::move(kind), candidates, false));
  }

  // The two whole-file import actions.
  const TextRange whole{0, static_cast<zarn_base::TextSize>(text->size())};
  // These edits do not depend on the requested range, and they use the prefix test rather than the
  // dotted one.
  if (auto change = analysis.remove_unused_imports(file); change && passes_prefix(only, "source.fixAll")) {
    actions.push_back({std::string(zarn_ide::assists::kRemoveUnusedImportId), "Remove unused imports", {},
                       std::move(*change), "source.fixAll", whole, false});
  }
  if (auto change = analysis.organize_imports(file); change && passes_prefix(only, "source.organizeImports")) {
    actions.push_back({std::string(zarn_ide::assists::kOrganizeImportsId), "Organize imports", {},
                       std::move(*change), "source.organizeImports", whole, false});
  }

  std::stable_sort(actions.begin(), actions.end(), [](const ResolvedCodeAction& a, const ResolvedCodeAction& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.id != b.id) return a.id < b.id;
    if (a.title != b.title) return a.title < b.title;
    if (a.target.start != b.target.start) return a.target.start < b.target.start;
    if (a.target.end != b.target.end) return a.target.end < b.target.end;
    // The last two keys choose which duplicate survives: the preferred copy comes first, then the
    // one with more diagnostics.
    if (a.is_preferred != b.is_preferred) return a.is_preferred;
    return a.diagnostics.size() > b.diagnostics.size();
  });
  std::vector<ResolvedCodeAction> kept;
  for (auto& action : actions) {
    if (!kept.empty()) {
      const auto& last = kept.back();
      // Preference and diagnostics are left out of the comparison, so a fix that is also offered
      // as a plain assist with the same edit collapses into the copy sorted first.
      if (last.id == action.id && last.title == action.title && last.kind == action.kind &&
          last.target == action.target && last.source_change == action.source_change) {
        continue;
      }
    }
    kept.push_back(std::move(action));
  }
  return kept;
}

}  // namespace zarn_lsp::handlers::code_actions
