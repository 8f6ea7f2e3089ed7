// Call hierarchy: the function items at a cursor, and for one function its
// callers and callees across the workspace with the ranges of the calls.
#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>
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

// Orders items by file, then by where the function starts, then by name. Items that differ only in
// other parts compare as equal, so the caller uses a stable sort to keep them in the order they
// were found.
bool item_less(const LocatedCallHierarchyItem& a, const LocatedCallHierarchyItem& b) {
  if (a.file_id != b.file_id) return a.file_id < b.file_id;
  if (a.full_range.start != b.full_range.start) return a.full_range.start < b.full_range.start;
  return a.identity.name < b.identity.name;
}

// Several lookups can find the same function, so duplicates are expected here. `std::unique`
// compares neighbours only, which is why the sort has to run first. Of two equal items the one
// found first stays.
void sort_and_merge_items(std::vector<LocatedCallHierarchyItem>& items) {
  std::stable_sort(items.begin(), items.end(), item_less);
  items.erase(std::unique(items.begin(), items.end(),
                          [](const LocatedCallHierarchyItem& a, const LocatedCallHierarchyItem& b) {
                            return a.file_id == b.file_id && a.identity == b.identity;
                          }),
              items.end());
}

// Appends an item for each target that is a function and can still be located; other targets are
// dropped silently. The output is neither sorted nor merged here, so callers finish with
// `sort_and_merge_items`.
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
  // The cached tables hold ids of the stored model's references. They are used only when `hir` is
  // that very object; for any other model the whole reference table is scanned by range instead.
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
  // The binary search skips the references that start before the range; it depends on the table
  // being sorted by start.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), range.start,
                             [&](ReferenceId id, TextSize start) { return hir.references[id].range.start < start; });
  // A reference can start inside the range and end outside it, so the end is tested separately.
  // With a range of 10 to 20, references at 10 to 13 and 15 to 20 are kept, one at 18 to 25 is
  // passed over, and one starting at 21 ends the loop.
  for (; it != sorted.end() && hir.references[*it].range.start <= range.end; ++it) {
    if (hir.references[*it].range.end <= range.end) out.push_back(*it);
  }
  // The ids were collected by start position; sorting them by id gives the table order that the
  // scan above also returns.
  std::sort(out.begin(), out.end());
  return out;
}

/// The member name of a method call, when the callee names one.
std::optional<ReferenceId> method_name_reference(const FileHir& hir, const zarn_hir::CallSite& call) {
  std::optional<ReferenceId> name = callee_name_reference(hir, call);
  // Only a reference of kind Field is a member name. A callee that is named in another way is no
  // method call for the callers of this function.
  if (!name || hir.references[*name].kind != zarn_hir::ReferenceKind::Field) return std::nullopt;
  return name;
}

// One caller or callee with the ranges of its calls. The ranges are in the order found and may
// repeat until `sorted_ranges` has run.
struct CallGroup {
  LocatedCallHierarchyItem item;
  std::vector<TextRange> ranges;
};

using GroupKey = std::tuple<FileId, TextSize, TextSize, std::string>;

// The map is ordered by this key, so it also fixes the order of the incoming and outgoing results:
// by file, then by the function's range, then by name.
GroupKey key_of(const LocatedCallHierarchyItem& item) {
  return {item.file_id, item.full_range.start, item.full_range.end, item.identity.name};
}

// The first item seen for a key creates the group and stays in it; later calls with the same key
// only add their range.
void add_to_group(std::map<GroupKey, CallGroup>& groups, const LocatedCallHierarchyItem& item, TextRange range) {
  auto [at, inserted] = groups.try_emplace(key_of(item), CallGroup{item, {}});
  (void)inserted;
  at->second.ranges.push_back(range);
}

// Sorts by start and then by end, so that equal ranges become neighbours and collapse into one: 30
// to 34, 10 to 14, 30 to 34 becomes 10 to 14, 30 to 34. The vector is const behind a shared
// pointer, so copies of a call result share it.
std::shared_ptr<const std::vector<TextRange>> sorted_ranges(std::vector<TextRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  return std::make_shared<const std::vector<TextRange>>(std::move(ranges));
}

}  // namespace

namespace navigation::call_hierarchy {

// The range reported for a call is that of its callee; the whole call stands in when the callee
// has no range of its own.
TextRange call_range(const zarn_hir::CallSite& call) { return call.callee_range.value_or(call.range); }

// Symbols are collected in index order, which keeps `symbols_` sorted for the binary search in
// `find`. `identities_` runs parallel to it: the identity at a position belongs to the symbol at
// the same position, so neither vector may be reordered alone.
FunctionIdentities::FunctionIdentities(const FileHir& hir) {
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbols[SymbolId::from_index(i)].kind == SymbolKind::Function) symbols_.push_back(SymbolId::from_index(i));
  }
  identities_ = zarn_hir::file_backed_symbol_identities(hir, symbols_);
}

// Returns null for a symbol that is not a function of the model given to the constructor. The
// pointer refers into `identities_` and is valid only as long as this object lives.
const FileBackedSymbolIdentity* FunctionIdentities::find(SymbolId symbol) const {
  auto at = std::lower_bound(symbols_.begin(), symbols_.end(), symbol);
  if (at == symbols_.end() || *at != symbol) return nullptr;
  return &identities_[static_cast<std::size_t>(at - symbols_.begin())];
}

namespace {

/// Whether the overloads a call reaches are a question for `FunctionReach`:
/// its callee is a plain name of a local function, or it is `call!`.
bool reach_decides(const FileHir& hir, const zarn_hir::CallSite& call) {
  if (!call.callee_reference) return false;
  const zarn_hir::Reference* callee = hir.reference(*call.callee_reference);
  if (callee == nullptr) return false;
  // A callee named `call` with a caller scope is accepted before the local function test, because
  // its own name need not be that of a local function.
  if (call.caller_scope && callee->name == "call") return true;
  return !callee_is_member_access(hir, call) && navigation::overloads::names_local_function(hir, *call.callee_reference);
}

// Collects the functions a call can reach as the union of separate lookups: local overloads, paths
// inside the callee, the callee reference itself, and imported methods chosen by the receiver's
// type. `functions` and `reach` only save work; with null the same information is computed for
// this one call. When given, they must belong to the same model and file as `hir`.
std::vector<LocatedCallHierarchyItem> target_items(const DatabaseSnapshot& snapshot, FileId file, const FileHir& hir,
                                                   const zarn_hir::CallSite& call, const FunctionIdentities* functions,
                                                   const navigation::overloads::FunctionReach* reach) {
  std::vector<LocatedCallHierarchyItem> out;
  auto add_local = [&](SymbolId symbol) {
    const zarn_hir::Symbol* callee = hir.symbol(symbol);
    if (callee == nullptr || callee->kind != SymbolKind::Function) return;
    // A prepared table answers for functions of the file; without a table, or when it lacks the
    // symbol, the identity is derived for this symbol alone.
    const FileBackedSymbolIdentity* known = functions != nullptr ? functions->find(symbol) : nullptr;
    std::optional<LocatedCallHierarchyItem> item =
        known != nullptr ? snapshot.call_hierarchy_item_from_identity(*known)
                         : snapshot.call_hierarchy_item_from_identity(zarn_hir::file_backed_symbol_identity(hir, symbol));
    if (item) out.push_back(std::move(*item));
  };
  // The overloads a call of a local function reaches after overload choice
  // (the model's chosen callee only counts arguments).
  std::optional<std::vector<SymbolId>> reached;
  const CachedFileAnalysis* stored = snapshot.analysis(file);
  // The reach is built from the snapshot and the file, not from `hir`, so its symbol ids fit only
  // when `hir` is the snapshot's stored model.
  if (stored != nullptr && stored->hir.get() == &hir && reach_decides(hir, call)) {
    if (reach != nullptr) {
      reached = reach->call_reach(call);
    } else {
      reached = navigation::overloads::FunctionReach(snapshot, file).call_reach(call);
    }
  }
  // A `reached` that holds a value settles the local targets even when the list is empty. The
  // model's own callee is used only when no value was produced.
  if (reached) {
    for (SymbolId symbol : *reached) add_local(symbol);
  } else if (call.callee_symbol && !callee_is_member_access(hir, call)) {
    // The chosen local callee of `value.method()` is the receiver's symbol.
    add_local(*call.callee_symbol);
  }
  if (call.callee_range) {
    for (ReferenceId ref : path_references_inside(snapshot, file, hir, *call.callee_range)) {
      add_function_items(snapshot, snapshot.linked_import_targets_for_path_reference(file, hir, ref), out);
    }
  }
  // The callee reference is also looked up on its own, which covers a call without a callee range.
  // A target found both ways is merged at the end.
  if (call.callee_reference) {
    add_function_items(snapshot, snapshot.linked_import_targets_for_path_reference(file, hir, *call.callee_reference),
                       out);
  }
  // For `value.method()` the targets depend on the type of `value`: the imported methods of that
  // name are looked up for the receiver's type. Without stored type inference this step adds
  // nothing.
  if (std::optional<ReferenceId> method = method_name_reference(hir, call)) {
    const zarn_hir::MemberAccessInfo* access = member_access_for_name(snapshot, file, hir, *method);
    const zarn_hir::ExprInfo* receiver = access != nullptr ? hir.expr(access->receiver) : nullptr;
    const CachedFileAnalysis* a = snapshot.analysis(file);
    if (receiver != nullptr && a != nullptr && a->type_inference != nullptr) {
      const TypeRef* type = a->type_inference->expr_types.get(zarn_hir::type_slot_of(access->receiver));
      // When the receiver's own slot has no type, the type found at the receiver's start offset is
      // tried.
      if (type == nullptr) type = zarn_hir::expr_type_at_offset(hir, receiver->range.start, a->type_inference->expr_types);
      if (type != nullptr) {
        add_function_items(snapshot, snapshot.imported_global_method_symbols(file, *type, hir.references[*method].name),
                           out);
      }
    }
  }
  sort_and_merge_items(out);
  return out;
}

}  // namespace

// For a single call: identities and overload reach are computed on the spot. A loop over the calls
// of a file should prepare them once and use the overloads below.
std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const FileHir& hir, const zarn_hir::CallSite& call) {
  return target_items(snapshot, file, hir, call, nullptr, nullptr);
}

std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const FileHir& hir, const zarn_hir::CallSite& call,
                                                        const FunctionIdentities& functions) {
  return target_items(snapshot, file, hir, call, &functions, nullptr);
}

std::vector<LocatedCallHierarchyItem> call_target_items(const DatabaseSnapshot& snapshot, FileId file,
                                                        const FileHir& hir, const zarn_hir::CallSite& call,
                                                        const FunctionIdentities& functions,
                                                        const navigation::overloads::FunctionReach& reach) {
  return target_items(snapshot, file, hir, call, &functions, &reach);
}

}  // namespace navigation::call_hierarchy

using navigation::call_hierarchy::call_range;
using navigation::call_hierarchy::call_target_items;
using navigation::call_hierarchy::FunctionIdentities;

// Gives the item for the first place where the identity is located, and nothing when it is located
// nowhere or that file has no analysis. The item carries the located identity, not the one passed
// in.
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

// Targets at the cursor that are not functions are dropped, so the result is empty when the cursor
// is on anything else.
std::vector<LocatedCallHierarchyItem> DatabaseSnapshot::prepare_call_hierarchy(FileId file, TextSize offset) const {
  std::vector<LocatedCallHierarchyItem> out;
  add_function_items(*this, project_targets_at(file, offset), out);
  sort_and_merge_items(out);
  return out;
}

namespace {

/// Whether a call can have a target of the identity's name: a callee
/// symbol or callee reference of that name (local and imported methods), or
/// a segment of a path naming it inside the callee. `path_segments` are the
/// ranges of the segments of the file's paths whose last segment has one of
/// the reachable names, by start.
bool call_may_reach(const FileHir& hir, const zarn_hir::CallSite& call, const std::string& name,
                    const std::vector<TextRange>& path_segments) {
  // The chosen local callee of `value.method()` is the receiver's symbol.
  if (call.callee_symbol && !callee_is_member_access(hir, call)) {
    const zarn_hir::Symbol* callee = hir.symbol(*call.callee_symbol);
    if (callee != nullptr && callee->name == name) return true;
  }
  // A matching name is enough here, since `incoming_calls` resolves the exact targets afterwards.
  // A needless true only costs time, while a wrong false would lose a caller, so a new way of
  // reaching a target in `target_items` needs a matching test here.
  if (call.callee_reference) {
    const zarn_hir::Reference* ref = hir.reference(*call.callee_reference);
    if (ref != nullptr && ref->name == name) return true;
  }
  if (std::optional<ReferenceId> method = method_name_reference(hir, call)) {
    if (hir.references[*method].name == name) return true;
  }
  std::optional<TextRange> inside;
  if (call.callee_range) inside = call.callee_range;
  if (call.callee_reference) {
    const zarn_hir::Reference* ref = hir.reference(*call.callee_reference);
    if (ref != nullptr) {
      // The callee reference alone also resolves as a path.
      inside = inside ? TextRange{std::min(inside->start, ref->range.start), std::max(inside->end, ref->range.end)}
                      : ref->range;
    }
  }
  if (!inside || path_segments.empty()) return false;
  // Needs `path_segments` sorted by start. With a callee from 10 to 30, a segment at 12 to 16
  // answers true; one at 28 to 35 starts inside but ends outside and is passed over.
  auto it = std::lower_bound(path_segments.begin(), path_segments.end(), inside->start,
                             [](const TextRange& r, TextSize start) { return r.start < start; });
  for (; it != path_segments.end() && it->start <= inside->end; ++it) {
    if (it->end <= inside->end) return true;
  }
  return false;
}

}  // namespace

// Finds callers in three stages: pick the files that can see a declaring file, filter their calls
// by name, then resolve the remaining calls and keep those whose targets include the identity. The
// ranges are grouped by calling function.
std::vector<LocatedIncomingCall> DatabaseSnapshot::incoming_calls(const FileBackedSymbolIdentity& identity) const {
  std::map<GroupKey, CallGroup> groups;
  const std::vector<std::string> names = path_names_reaching(*this, identity);
  std::vector<FileId> declaring;
  for (const LocatedSymbolIdentity& located : locate_symbol(identity)) declaring.push_back(located.file_id);
  // Local callees live in the declaring files; module paths and imported
  // methods only follow links to them.
  for (FileId file : files_importing(*this, declaring)) {
    const CachedFileAnalysis* a = analysis(file);
    if (a == nullptr) continue;
    const FileHir& hir = *a->hir;
    if (hir.calls.size() == 0) continue;
    std::vector<TextRange> path_segments;
    for (const zarn_hir::PathExprInfo& path : hir.paths) {
      const zarn_hir::Reference* last = path.segments.empty() ? nullptr : hir.reference(path.segments.back());
      if (last == nullptr || std::find(names.begin(), names.end(), last->name) == names.end()) continue;
      // Each segment of a matching path is added, not just the last, because `call_may_reach`
      // accepts a callee that encloses any one of them.
      for (ReferenceId segment : path.segments) {
        if (const zarn_hir::Reference* ref = hir.reference(segment)) path_segments.push_back(ref->range);
      }
    }
    std::sort(path_segments.begin(), path_segments.end(),
              [](const TextRange& x, const TextRange& y) { return std::tie(x.start, x.end) < std::tie(y.start, y.end); });
    // Both helpers are built at the first call that passes the filter and then reused for the rest
    // of the file, so files without a candidate do not pay for them.
    std::optional<FunctionIdentities> functions;
    std::optional<navigation::overloads::FunctionReach> reach;
    for (const zarn_hir::CallSite& call : hir.calls) {
      if (!call_may_reach(hir, call, identity.name, path_segments)) continue;
      std::optional<SymbolId> caller = zarn_hir::enclosing_function_symbol_at(hir, call.range.start);
      const zarn_hir::Symbol* record = caller ? hir.symbol(*caller) : nullptr;
      // A call outside any function has no caller to report, so it is skipped before its targets
      // are resolved.
      if (record == nullptr || record->kind != SymbolKind::Function) continue;
      if (!functions) functions.emplace(hir);
      if (!reach) reach.emplace(*this, file);
      std::vector<LocatedCallHierarchyItem> items = call_target_items(*this, file, hir, call, *functions, *reach);
      // The filter compared names only; here one of the resolved targets must equal the full
      // identity, which rules out other functions of the same name.
      if (std::none_of(items.begin(), items.end(),
                       [&](const LocatedCallHierarchyItem& item) { return item.identity == identity; })) {
        continue;
      }
      const FileBackedSymbolIdentity* caller_identity = functions->find(*caller);
      if (caller_identity == nullptr) continue;
      std::optional<LocatedCallHierarchyItem> from = call_hierarchy_item_from_identity(*caller_identity);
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

// Resolves each call made inside the function, for each place where the identity is located, and
// groups the call ranges by callee.
std::vector<LocatedOutgoingCall> DatabaseSnapshot::outgoing_calls(const FileBackedSymbolIdentity& identity) const {
  std::map<GroupKey, CallGroup> groups;
  for (const LocatedSymbolIdentity& located : locate_symbol(identity)) {
    const CachedFileAnalysis* a = analysis(located.file_id);
    if (a == nullptr) continue;
    const FileHir& hir = *a->hir;
    const zarn_hir::Symbol* function = hir.symbol(located.identity.symbol);
    if (function == nullptr || function->kind != SymbolKind::Function) continue;
    const FunctionIdentities functions(hir);
    const navigation::overloads::FunctionReach reach(*this, located.file_id);
    for (const zarn_hir::CallSite& call : hir.calls) {
      // The enclosing function is an optional, so a call outside any function compares unequal and
      // is skipped too.
      if (zarn_hir::enclosing_function_symbol_at(hir, call.range.start) != located.identity.symbol) continue;
      for (const LocatedCallHierarchyItem& item :
           call_target_items(*this, located.file_id, hir, call, functions, reach)) {
        // A function's calls to itself are left out of its callees. `incoming_calls` has no such
        // test, so a recursive function does appear among its own callers.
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
