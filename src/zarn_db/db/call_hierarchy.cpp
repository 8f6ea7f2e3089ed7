// Call hierarchy: the function items at a cursor, and for one function its
// callers and callees across the workspace with the ranges of the calls.
#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "zarn_db/db/navigation.h"
#include "zarn_db/db/query_support.h"
#include "zarn_hir/call_query.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

using zarn_hir::FileBackedSymbolIdentity;
using zarn_hir::FileHir;
using zarn_hir::ReferenceId;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TextRange;
using zarn_hir::TextSize;
using zarn_hir::TypeRef;

namespace {

bool item_less(const LocatedCallHierarchyItem& a, const LocatedCallHierarchyItem& b) {
  if (a.file_id != b.file_id) return a.file_id < b.file_id;
  if (a.full_range.start != b.full_range.start) return a.full_range.start < b.full_range.start;
  return a.identity.name < b.identity.name;
}

void sort_and_merge_items(std::vector<LocatedCallHierarchyItem>& items) {
  std::stable_sort(items.begin(), items.end(), item_less);
  items.erase(std::unique(items.begin(), items.end(),
                          [](const LocatedCallHierarchyItem& a, const LocatedCallHierarchyItem& b) {
                            return a.file_id == b.file_id && a.identity == b.identity;
                          }),
              items.end());
}

void add_function_items(const DatabaseSnapshot& snapshot, const std::vector<LocatedSymbolIdentity>& targets,
                        std::vector<LocatedCallHierarchyItem>& out) {
  for (const LocatedSymbolIdentity& target : targets) {
    if (target.identity.kind != SymbolKind::Function) continue;
    if (std::optional<LocatedCallHierarchyItem> item = snapshot.call_hierarchy_item_from_identity(target.identity)) {
      out.push_back(std::move(*item));
    }
  }
}

/// The references inside `range`, in table order.
std::vector<ReferenceId> path_references_inside(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                                                TextRange range) {
  std::vector<ReferenceId> out;
  const CachedFileAnalysis* a = snapshot.analysis(file);
  if (a == nullptr || a->hir.get() != &hir) {
    for (std::size_t i = 0; i < hir.references.size(); ++i) {
      const TextRange r = hir.references[ReferenceId::from_index(i)].range;
      if (r.start >= range.start && r.end <= range.end) out.push_back(ReferenceId::from_index(i));
    }
    return out;
  }
  // Only references inside path expressions can name a linked module's
  // function, and those are kept sorted by start.
  Shared<ReferenceTables> tables = cached_reference_tables(snapshot, file);
  const std::vector<ReferenceId>& sorted = tables->path_refs_by_start;
  auto it = std::lower_bound(sorted.begin(), sorted.end(), range.start,
                             [&](ReferenceId id, TextSize start) { return hir.references[id].range.start < start; });
  for (; it != sorted.end() && hir.references[*it].range.start <= range.end; ++it) {
    if (hir.references[*it].range.end <= range.end) out.push_back(*it);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct CallGroup {
  LocatedCallHierarchyItem item;
  std::vector<TextRange> ranges;
};

using GroupKey = std::tuple<FileId, TextSize, TextSize, std::string>;

GroupKey key_of(const LocatedCallHierarchyItem& item) {
  return {item.file_id, item.full_range.start, item.full_range.end, item.identity.name};
}

void add_to_group(std::map<GroupKey, CallGroup>& groups, const LocatedCallHierarchyItem& item, TextRange range) {
  auto [at, inserted] = groups.try_emplace(key_of(item), CallGroup{item, {}});
  (void)inserted;
  at->second.ranges.push_back(range);
}

std::shared_ptr<const std::vector<TextRange>> sorted_ranges(std::vector<TextRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  return std::make_shared<const std::vector<TextRange>>(std::move(ranges));
}

}  // namespace

namespace navigation::call_hierarchy {

TextRange call_range(const zarn_hir::CallSite& call) { return call.callee_range.value_or(call.range); }

std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const FileHir& hir, const zarn_hir::CallSite& call) {
  std::vector<LocatedCallHierarchyItem> out;
  if (call.callee_symbol) {
    const zarn_hir::Symbol* callee = hir.symbol(*call.callee_symbol);
    if (callee != nullptr && callee->kind == SymbolKind::Function) {
      if (auto item = snapshot.call_hierarchy_item_from_identity(
              zarn_hir::file_backed_symbol_identity(hir, *call.callee_symbol))) {
        out.push_back(std::move(*item));
      }
    }
  }
  if (call.callee_range) {
    for (ReferenceId ref : path_references_inside(snapshot, file, hir, *call.callee_range)) {
      add_function_items(snapshot, snapshot.linked_import_targets_for_path_reference(file, hir, ref), out);
    }
  }
  if (call.callee_reference) {
    const ReferenceId ref = *call.callee_reference;
    add_function_items(snapshot, snapshot.linked_import_targets_for_path_reference(file, hir, ref), out);
    const zarn_hir::Reference* record = hir.reference(ref);
    if (record != nullptr && record->kind == zarn_hir::ReferenceKind::Field) {
      const zarn_hir::MemberAccessInfo* access = member_access_for_name(snapshot, file, hir, ref);
      const zarn_hir::ExprInfo* receiver = access != nullptr ? hir.expr(access->receiver) : nullptr;
      const CachedFileAnalysis* a = snapshot.analysis(file);
      if (receiver != nullptr && a != nullptr && a->type_inference != nullptr) {
        const TypeRef* type = a->type_inference->expr_types.get(receiver->type_slot);
        if (type == nullptr) type = zarn_hir::expr_type_at_offset(hir, receiver->range.start, a->type_inference->expr_types);
        if (type != nullptr) add_function_items(snapshot, snapshot.imported_global_method_symbols(file, *type, record->name), out);
      }
    }
  }
  sort_and_merge_items(out);
  return out;
}

}  // namespace navigation::call_hierarchy

using navigation::call_hierarchy::call_range;
using navigation::call_hierarchy::call_target_items;

std::optional<LocatedCallHierarchyItem> DatabaseSnapshot::call_hierarchy_item_from_identity(
    const FileBackedSymbolIdentity& identity) const {
  std::vector<LocatedSymbolIdentity> located = locate_symbol(identity);
  if (located.empty()) return std::nullopt;
  const LocatedSymbolIdentity& first = located.front();
  const CachedFileAnalysis* a = analysis(first.file_id);
  if (a == nullptr) return std::nullopt;
  const CachedNavigationTarget target = cached_navigation_target(*a, first.identity.symbol);
  return LocatedCallHierarchyItem{first.identity, target.symbol, target.full_range, target.focus_range, target.kind,
                                  first.file_id};
}

std::vector<LocatedCallHierarchyItem> DatabaseSnapshot::prepare_call_hierarchy(FileId file, TextSize offset) const {
  std::vector<LocatedCallHierarchyItem> out;
  add_function_items(*this, project_targets_at(file, offset), out);
  sort_and_merge_items(out);
  return out;
}

std::vector<LocatedIncomingCall> DatabaseSnapshot::incoming_calls(const FileBackedSymbolIdentity& identity) const {
  std::map<GroupKey, CallGroup> groups;
  for (const auto& [file, a] : analyses()) {
    const FileHir& hir = *a->hir;
    for (const zarn_hir::CallSite& call : hir.calls) {
      std::optional<SymbolId> caller = zarn_hir::enclosing_function_symbol_at(hir, call.range.start);
      const zarn_hir::Symbol* record = caller ? hir.symbol(*caller) : nullptr;
      if (record == nullptr || record->kind != SymbolKind::Function) continue;
      std::vector<LocatedCallHierarchyItem> items = call_target_items(*this, file, hir, call);
      if (std::none_of(items.begin(), items.end(),
                       [&](const LocatedCallHierarchyItem& item) { return item.identity == identity; })) {
        continue;
      }
      std::optional<LocatedCallHierarchyItem> from =
          call_hierarchy_item_from_identity(zarn_hir::file_backed_symbol_identity(hir, *caller));
      if (!from) continue;
      add_to_group(groups, *from, call_range(call));
    }
  }
  std::vector<LocatedIncomingCall> out;
  for (auto& [key, group] : groups) {
    out.push_back(LocatedIncomingCall{std::move(group.item), sorted_ranges(std::move(group.ranges))});
  }
  return out;
}

std::vector<LocatedOutgoingCall> DatabaseSnapshot::outgoing_calls(const FileBackedSymbolIdentity& identity) const {
  std::map<GroupKey, CallGroup> groups;
  for (const LocatedSymbolIdentity& located : locate_symbol(identity)) {
    const CachedFileAnalysis* a = analysis(located.file_id);
    if (a == nullptr) continue;
    const FileHir& hir = *a->hir;
    const zarn_hir::Symbol* function = hir.symbol(located.identity.symbol);
    if (function == nullptr || function->kind != SymbolKind::Function) continue;
    for (const zarn_hir::CallSite& call : hir.calls) {
      if (zarn_hir::enclosing_function_symbol_at(hir, call.range.start) != located.identity.symbol) continue;
      for (const LocatedCallHierarchyItem& item : call_target_items(*this, located.file_id, hir, call)) {
        if (item.identity == identity) continue;
        add_to_group(groups, item, call_range(call));
      }
    }
  }
  std::vector<LocatedOutgoingCall> out;
  for (auto& [key, group] : groups) {
    out.push_back(LocatedOutgoingCall{std::move(group.item), sorted_ranges(std::move(group.ranges))});
  }
  return out;
}

}  // namespace zarn_db::db
