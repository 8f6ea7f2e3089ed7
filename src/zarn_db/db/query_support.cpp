/*
 * Turns a file's lowered model into lookup tables for completion and navigation, and decides which
 * stored files keep such tables. Writes are grouped by symbol and object fields by the object
 * expression they belong to; joining the two yields a symbol's members, merged in a map keyed by
 * name and then flattened to a list. On the database side, warming stores a copy of the file's
 * record with the tables attached and stamps it with a rising tick. Enforcing the budget stores
 * copies without tables, lowest tick first.
 */
#include "zarn_db/db/query_support.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {

using zarn_hir::SymbolId;

namespace {

using WritesBySymbol = std::unordered_map<std::uint32_t, std::vector<const zarn_hir::SymbolWrite*>>;
using FieldsByObject = std::unordered_map<std::uint32_t, std::vector<const zarn_hir::ObjectFieldInfo*>>;

// Documented fields first, then object-literal fields of the symbol's
// writes; the first member of a name stays. In name order.
std::map<std::string, zarn_hir::MemberCompletion> symbol_members(const zarn_hir::FileHir& hir, SymbolId symbol,
                                                                 const WritesBySymbol& writes_of,
                                                                 const FieldsByObject& fields_of) {
  std::map<std::string, zarn_hir::MemberCompletion> found;
  const zarn_hir::Symbol* record = hir.symbol(symbol);
  if (record != nullptr && record->docs) {
    for (zarn_hir::DocumentedField& field : zarn_hir::documented_fields(hir, symbol)) {
      zarn_hir::MemberCompletion member;
      member.name = field.name;
      member.description = std::move(field.description);
      member.ty = std::move(field.ty);
      // The key is read from `field.name` after the other parts were moved out, which is why the
      // name above is copied.
      found.try_emplace(field.name, std::move(member));
    }
  }
  auto writes = writes_of.find(symbol.value);
  if (writes == writes_of.end()) return found;
  for (const zarn_hir::SymbolWrite* write : writes->second) {
    // A write's value is matched to a literal by expression id, so a write of anything else finds
    // no fields. If a symbol is written with `{a, b}` and later with `{b, c}`, the result is a, b,
    // c, with b taken from the first write.
    auto fields = fields_of.find(write->expr.value);
    if (fields == fields_of.end()) continue;
    for (const zarn_hir::ObjectFieldInfo* field : fields->second) {
      zarn_hir::MemberCompletion member;
      member.name = field->name;
      member.range = field->range;
      member.kind = zarn_hir::MemberCompletionKind::Field;
      if (field->value) member.ty = zarn_hir::object_field_annotation_from_expr(hir, *field->value);
      found.try_emplace(field->name, std::move(member));
    }
  }
  return found;
}

Shared<std::vector<zarn_hir::MemberCompletion>> as_list(std::map<std::string, zarn_hir::MemberCompletion> members) {
  auto out = std::make_shared<std::vector<zarn_hir::MemberCompletion>>();
  out->reserve(members.size());
  for (auto& [name, member] : members) out->push_back(std::move(member));
  return out;
}

}  // namespace

// Groups only this symbol's writes, since one lookup is all that follows. A symbol without members
// gives an empty list, not null.
Shared<std::vector<zarn_hir::MemberCompletion>> member_completion_support_for_symbol(const zarn_hir::FileHir& hir,
                                                                                     SymbolId symbol) {
  WritesBySymbol writes_of;
  FieldsByObject fields_of;
  for (const zarn_hir::SymbolWrite& write : hir.writes) {
    if (write.symbol == symbol) writes_of[write.symbol.value].push_back(&write);
  }
  for (const zarn_hir::ObjectFieldInfo& field : hir.object_fields) fields_of[field.object.value].push_back(&field);
  return as_list(symbol_members(hir, symbol, writes_of, fields_of));
}

PerFileQuerySupport build_query_support(const zarn_hir::FileHir& hir) {
  auto completion = std::make_shared<std::unordered_map<SymbolId, zarn_hir::CompletionSymbol>>();
  auto navigation = std::make_shared<std::unordered_map<SymbolId, CachedNavigationTarget>>();
  auto members = std::make_shared<std::unordered_map<SymbolId, Shared<std::vector<zarn_hir::MemberCompletion>>>>();
  // Writes grouped by symbol so that each symbol's member list costs its
  // own writes, not a walk over all of them.
  WritesBySymbol writes_of;
  for (const zarn_hir::SymbolWrite& write : hir.writes) writes_of[write.symbol.value].push_back(&write);
  FieldsByObject fields_of;
  for (const zarn_hir::ObjectFieldInfo& field : hir.object_fields) fields_of[field.object.value].push_back(&field);
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    SymbolId id = SymbolId::from_index(i);
    const zarn_hir::Symbol& symbol = hir.symbols[zarn_hir::SymbolId::from_index(i)];
    zarn_hir::CompletionSymbol entry;
    entry.symbol = id;
    entry.name = symbol.name;
    entry.kind = symbol.kind;
    entry.annotation = symbol.annotation;
    entry.docs = symbol.docs;
    entry.range = symbol.range;
    // No query position is known here, so each entry gets distance 0.
    entry.scope_distance = 0;
    completion->emplace(id, std::move(entry));
    navigation->emplace(id, CachedNavigationTarget{id, symbol.range, symbol.range, symbol.kind});

    std::map<std::string, zarn_hir::MemberCompletion> found = symbol_members(hir, id, writes_of, fields_of);
    // Symbols without members get no entry, so a miss in this table means there are none.
    if (!found.empty()) members->emplace(id, as_list(std::move(found)));
  }
  return PerFileQuerySupport{std::move(completion), std::move(navigation), std::move(members)};
}

CachedNavigationTarget cached_navigation_target(const CachedFileAnalysis& analysis, SymbolId symbol) {
  if (analysis.query_support) {
    auto found = analysis.query_support->navigation_target_map->find(symbol);
    if (found != analysis.query_support->navigation_target_map->end()) return found->second;
  }
  const zarn_hir::Symbol* record = analysis.hir->symbol(symbol);
  // An id the model does not know still gets a target, with empty ranges and kind Variable.
  if (record == nullptr) return CachedNavigationTarget{symbol, {}, {}, zarn_hir::SymbolKind::Variable};
  return CachedNavigationTarget{symbol, record->range, record->range, record->kind};
}

// Returns how many files were built, counted before the budget is applied: warming three new files
// under a budget of 1 returns 3, though only the last one built keeps its tables.
std::size_t AnalyzerDatabase::warm_query_support(std::span<const FileId> files) {
  std::size_t built = 0;
  if (!files.empty() && !analyses_->empty()) {
    for (FileId file : files) {
      auto found = analyses_->find(file);
      // A file that already has tables is skipped and keeps its old tick, so warming it again does
      // not delay its eviction.
      if (found == analyses_->end() || found->second->query_support) continue;
      auto next = std::make_shared<CachedFileAnalysis>(*found->second);
      next->query_support = std::make_shared<const PerFileQuerySupport>(build_query_support(*next->hir));
      // This may replace the whole map when it is shared, so `found` must not be used afterwards.
      store_analysis(file, std::move(next));
      query_support_ticks_[file] = ++query_support_clock_;
      ++built;
    }
  }
  (void)enforce_query_support_budget();
  return built;
}

std::vector<FileId> AnalyzerDatabase::set_query_support_budget(std::optional<std::size_t> budget) {
  // Without a value there is no limit; 0 evicts the tables of every file.
  query_support_budget_ = budget;
  return enforce_query_support_budget();
}

std::vector<FileId> AnalyzerDatabase::enforce_query_support_budget() {
  std::vector<FileId> evicted;
  if (!query_support_budget_) return evicted;
  // Looks the file up afresh on each call, which stays correct after `store_analysis` has swapped
  // the map.
  auto holds = [this](FileId file) {
    auto found = analyses_->find(file);
    return found != analyses_->end() && found->second->query_support != nullptr;
  };
  // Every file with query support has a tick (warming sets both, a rebuild
  // or eviction drops both), so the count is the ticked files that hold it.
  std::size_t count = 0;
  for (const auto& [file, tick] : query_support_ticks_) count += holds(file) ? 1 : 0;
  if (count <= *query_support_budget_) return evicted;
  // The loop below erases ticks, so it walks this separate list instead of the tick table. With a
  // budget of 2 and ticks A=5, B=3, C=9, the order is B, A, C; evicting B brings the count to 2
  // and the loop stops.
  std::vector<std::pair<std::uint64_t, FileId>> candidates;
  for (const auto& [file, tick] : query_support_ticks_) {
    if (holds(file)) candidates.emplace_back(tick, file);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [tick, file] : candidates) {
    if (count <= *query_support_budget_) break;
    if (!holds(file)) continue;
    auto next = std::make_shared<CachedFileAnalysis>(*analyses_->at(file));
    // Only the tables go; the rest of the record is carried over, so the file stays analysed and
    // can be warmed again.
    next->query_support = nullptr;
    store_analysis(file, std::move(next));
    query_support_ticks_.erase(file);
    evicted.push_back(file);
    --count;
  }
  // Evictions were collected in tick order; callers get them in file id order.
  std::sort(evicted.begin(), evicted.end());
  return evicted;
}

}  // namespace zarn_db::db
