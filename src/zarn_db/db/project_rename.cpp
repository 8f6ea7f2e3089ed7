// Rename across the workspace: the symbols renamed together, every range to
// replace, and the reasons against the new name (the model's per-file
// checks and the workspace export collision).
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "zarn_db/db/imports.h"
#include "zarn_db/db/navigation.h"
#include "zarn_hir/query.h"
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

namespace {

using navigation::overloads::FunctionReach;
using navigation::overloads::FunctionUse;

std::string changed_resolution_message(const std::string& name, std::string_view new_name) {
  return "renaming `" + name + "` to `" + std::string(new_name) + "` would change resolution at one or more references";
}

/// The references of the file that the rename of `symbol` edits: for a
/// function, the names that reach it after overload choice and the other
/// references in its list; else its list.
std::vector<zarn_hir::ReferenceId> edited_references(const FunctionReach& reach, zarn_hir::SymbolId symbol) {
  const zarn_hir::FileHir& hir = reach.hir();
  const zarn_hir::Symbol& record = hir.symbols[symbol];
  if (record.kind != zarn_hir::SymbolKind::Function) return record.references.to_vector();
  std::vector<zarn_hir::ReferenceId> out;
  for (zarn_hir::ReferenceId r : record.references) {
    if (hir.references[r].name != record.name || !reach.decides(r)) out.push_back(r);
  }
  for (const FunctionUse& use : reach.uses_named(record.name)) {
    if (use.reference && std::binary_search(use.reaches.begin(), use.reaches.end(), symbol)) {
      out.push_back(*use.reference);
    }
  }
  return out;
}

/// Names whose reach the new name would widen: the function's names used
/// as values where functions of the new name are visible, and names
/// already written as the new name that the function would take (a call
/// of its arity, or a name or `Fn` text used as a value, in its scope).
void add_captured_names(const FunctionReach& reach, const LocatedSymbolIdentity& target, std::string_view new_name,
                        std::vector<LocatedRenamePreflightIssue>& issues) {
  const zarn_hir::FileHir& hir = reach.hir();
  const zarn_hir::Symbol* function = hir.symbol(target.identity.symbol);
  if (function == nullptr || function->kind != zarn_hir::SymbolKind::Function || function->name == new_name) return;
  const zarn_hir::Scope* scope = hir.scope(function->scope);
  if (scope == nullptr) return;
  // A name used as a value, renamed into a name that other functions
  // have, would stand for those overloads too.
  for (const FunctionUse& use : reach.uses_named(function->name)) {
    if (use.arity || !std::binary_search(use.reaches.begin(), use.reaches.end(), target.identity.symbol)) continue;
    std::vector<zarn_hir::SymbolId> others = reach.visible_functions(new_name, use.range.start);
    if (others.empty()) continue;
    issues.push_back(LocatedRenamePreflightIssue{changed_resolution_message(function->name, new_name),
                                                 zarn_hir::file_backed_symbol_identity(hir, others.front()), use.range,
                                                 RenamePreflightIssueKind::ChangedResolution, target.file_id});
  }
  const std::size_t arity = zarn_hir::function_parameters(hir, target.identity.symbol).size();
  for (const FunctionUse& use : reach.uses_named(new_name, true)) {
    if (scope->parent && !scope->range.contains_range(use.range)) continue;
    if (use.arity && *use.arity != arity) continue;
    issues.push_back(LocatedRenamePreflightIssue{changed_resolution_message(function->name, new_name), target.identity,
                                                 use.range, RenamePreflightIssueKind::ChangedResolution,
                                                 target.file_id});
  }
}

}  // namespace

std::optional<ProjectRenamePlan> DatabaseSnapshot::rename_plan(FileId file, zarn_hir::TextSize offset,
                                                               std::string new_name) const {
  std::vector<LocatedSymbolIdentity> targets = project_targets_at(file, offset);
  if (targets.empty()) return std::nullopt;
  ProjectRenamePlan plan;
  std::vector<navigation::overloads::PartialUse> partial;
  plan.edits = navigation::overloads::collect_references(*this, targets, &partial);
  if (!new_name.empty() && !zarn_hir::is_valid_identifier(new_name)) {
    // One refusal for the whole plan (the per-file checks would repeat it
    // per target and skip targets without analysis).
    plan.issues.push_back(invalid_name_issue(targets.front()));
  } else {
    std::map<FileId, std::unique_ptr<FunctionReach>> reaches;
    auto reach_of = [&](FileId at) -> const FunctionReach& {
      auto found = reaches.find(at);
      if (found == reaches.end()) found = reaches.emplace(at, std::make_unique<FunctionReach>(*this, at)).first;
      return *found->second;
    };
    for (const LocatedSymbolIdentity& target : targets) {
      const CachedFileAnalysis* a = analysis(target.file_id);
      if (a == nullptr || a->hir->symbol(target.identity.symbol) == nullptr) continue;
      const FunctionReach& reach = reach_of(target.file_id);
      for (zarn_hir::RenamePreflightIssue& issue :
           zarn_hir::rename_preflight_issues(*a->hir, target.identity.symbol, new_name,
                                             edited_references(reach, target.identity.symbol))) {
        plan.issues.push_back(LocatedRenamePreflightIssue{std::move(issue.message), std::move(issue.conflicting),
                                                          issue.range, issue.kind, target.file_id});
      }
    }
    const bool renames = std::any_of(targets.begin(), targets.end(), [&](const LocatedSymbolIdentity& target) {
      return target.identity.name != new_name;
    });
    if (!new_name.empty() && renames) {
      // A rename never changes which function a name reaches: not where a
      // name reaches a renamed overload and another one, and not where a
      // name already written as the new name would reach a renamed one.
      for (const navigation::overloads::PartialUse& use : partial) {
        plan.issues.push_back(LocatedRenamePreflightIssue{changed_resolution_message(targets.front().identity.name,
                                                                                     new_name),
                                                          use.other, use.range,
                                                          RenamePreflightIssueKind::ChangedResolution, use.file_id});
      }
      for (const LocatedSymbolIdentity& target : targets) {
        if (analysis(target.file_id) == nullptr) continue;
        add_captured_names(reach_of(target.file_id), target, new_name, plan.issues);
      }
    }
    for (LocatedRenamePreflightIssue& issue : project_rename_preflight_issues(targets, new_name)) {
      plan.issues.push_back(std::move(issue));
    }
  }
  plan.identities = std::move(targets);
  plan.new_name = std::move(new_name);
  return plan;
}

}  // namespace zarn_db::db
