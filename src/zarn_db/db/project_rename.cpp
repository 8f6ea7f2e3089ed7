// Rename across the workspace: the symbols renamed together, every range to
// replace, and the reasons against the new name (the model's per-file
// checks and the workspace export collision).
#include <algorithm>
#include <tuple>
#include <utility>

#include "zarn_db/db/imports.h"
#include "zarn_db/db/navigation.h"
#include "zarn_hir/rename.h"

namespace zarn_db::db {

using zarn_hir::RenamePreflightIssueKind;

namespace {

/// The identity other files see for an export: its alias, else its target.
std::optional<zarn_hir::FileBackedSymbolIdentity> exported_identity(const LocatedModuleExport& e) {
  const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
  if (identity == nullptr) return std::nullopt;
  return *identity;
}

LocatedRenamePreflightIssue invalid_name_issue(const LocatedSymbolIdentity& target) {
  return LocatedRenamePreflightIssue{"new name must be a valid identifier", std::nullopt, target.identity.range,
                                     RenamePreflightIssueKind::InvalidName, target.file_id};
}

}  // namespace

std::vector<LocatedRenamePreflightIssue> DatabaseSnapshot::project_rename_preflight_issues(
    const std::vector<LocatedSymbolIdentity>& targets, std::string_view new_name) const {
  std::vector<LocatedRenamePreflightIssue> issues;
  // A name that would not read back as one identifier writes broken source
  // into every file: it is refused once, before any other check.
  if (!new_name.empty() && !zarn_hir::is_valid_identifier(new_name)) {
    if (!targets.empty()) issues.push_back(invalid_name_issue(targets.front()));
    return issues;
  }
  auto same_name = exports_by_name().find(std::string(new_name));
  for (const LocatedSymbolIdentity& target : targets) {
    for (const LocatedModuleExport& e : exports()) {
      const zarn_hir::FileBackedSymbolIdentity* identity = export_identity(e.edge);
      if (identity == nullptr || !(*identity == target.identity)) continue;
      if (e.edge.exported_name && *e.edge.exported_name == new_name) continue;
      if (same_name == exports_by_name().end()) continue;
      for (const LocatedModuleExport& clash : *same_name->second) {
        if (clash.file_id == e.file_id && clash.edge.order == e.edge.order) continue;
        issues.push_back(LocatedRenamePreflightIssue{
            "renaming exported symbol `" + target.identity.name + "` to `" + std::string(new_name) +
                "` would collide with another workspace export",
            exported_identity(clash), target.identity.range, RenamePreflightIssueKind::DuplicateDefinition,
            target.file_id});
      }
    }
  }
  std::stable_sort(issues.begin(), issues.end(),
                   [](const LocatedRenamePreflightIssue& a, const LocatedRenamePreflightIssue& b) {
                     return std::tie(a.file_id, a.range.start, a.message) < std::tie(b.file_id, b.range.start, b.message);
                   });
  issues.erase(std::unique(issues.begin(), issues.end(),
                           [](const LocatedRenamePreflightIssue& a, const LocatedRenamePreflightIssue& b) {
                             return a.file_id == b.file_id && a.range == b.range && a.kind == b.kind &&
                                    a.message == b.message;
                           }),
               issues.end());
  return issues;
}

std::optional<ProjectRenamePlan> DatabaseSnapshot::rename_plan(FileId file, zarn_hir::TextSize offset,
                                                               std::string new_name) const {
  std::vector<LocatedSymbolIdentity> targets = project_targets_at(file, offset);
  if (targets.empty()) return std::nullopt;
  ProjectRenamePlan plan;
  if (!new_name.empty() && !zarn_hir::is_valid_identifier(new_name)) {
    // One refusal for the whole plan (the per-file checks would repeat it
    // per target and skip targets without analysis).
    plan.issues.push_back(invalid_name_issue(targets.front()));
  } else {
    for (const LocatedSymbolIdentity& target : targets) {
      const CachedFileAnalysis* a = analysis(target.file_id);
      if (a == nullptr) continue;
      for (zarn_hir::RenamePreflightIssue& issue :
           zarn_hir::rename_plan(*a->hir, target.identity.symbol, new_name).issues) {
        plan.issues.push_back(LocatedRenamePreflightIssue{std::move(issue.message), std::move(issue.conflicting),
                                                          issue.range, issue.kind, target.file_id});
      }
    }
    for (LocatedRenamePreflightIssue& issue : project_rename_preflight_issues(targets, new_name)) {
      plan.issues.push_back(std::move(issue));
    }
  }
  plan.edits = collect_project_references(targets);
  plan.identities = std::move(targets);
  plan.new_name = std::move(new_name);
  return plan;
}

}  // namespace zarn_db::db
