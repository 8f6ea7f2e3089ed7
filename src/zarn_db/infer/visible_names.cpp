#include "zarn_db/infer/visible_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "zarn_base/mapped_table.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer {

namespace {

using zarn_hir::ScopeId;
using zarn_hir::ScopeKind;
using zarn_hir::SymbolConflictKey;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;
using NamedEntry = FileIndex::NamedEntry;
using NamedScope = FileIndex::NamedScope;

/// The conflict key of a symbol, from the index instead of a table scan.
SymbolConflictKey conflict_key(const FileHir& hir, const FileIndex& index, SymbolId id) {
  const zarn_hir::Symbol& symbol = hir.symbols[id];
  SymbolConflictKey key;
  key.name = symbol.name;
  const std::uint32_t record = index.function_record[id.index()];
  if (record != FileIndex::none) key.this_type = hir.functions[record].this_type;
  if (symbol.kind == SymbolKind::Function) {
    key.arity = static_cast<std::uint32_t>(index.parameters_of(id).size());
    if (symbol.annotation && symbol.annotation->kind() == TypeKind::Function) {
      const auto& params = symbol.annotation->signature().params;
      if (std::any_of(params.begin(), params.end(),
                      [](const TypeRef& t) { return t.kind() != TypeKind::Unknown; })) {
        key.param_types = params;
      }
    }
  }
  return key;
}

/// Sorts a run of bare entries by the offset they are visible from and
/// gives each the newest entry of the run up to it.
void order_by_offset(std::vector<NamedEntry>& entries, std::size_t begin) {
  if (entries.size() <= begin + 1) {
    if (entries.size() == begin + 1) entries[begin].best = static_cast<std::uint32_t>(begin);
    return;
  }
  const auto first = entries.begin() + static_cast<std::ptrdiff_t>(begin);
  std::sort(first, entries.end(), [](const NamedEntry& a, const NamedEntry& b) {
    return a.from != b.from ? a.from < b.from : a.order < b.order;
  });
  for (std::size_t i = begin; i < entries.size(); ++i) {
    const bool newer = i == begin || entries[i].order < entries[entries[i - 1].best].order;
    entries[i].best = newer ? static_cast<std::uint32_t>(i) : entries[i - 1].best;
  }
}

/// The conflict keys met so far in one walk, few as a rule.
class SeenKeys {
 public:
  /// True when the key is new (and notes it).
  bool insert(std::uint32_t key) {
    if (!many_.empty()) return many_.insert(key).second;
    const auto met = few_.begin() + static_cast<std::ptrdiff_t>(count_);
    if (std::find(few_.begin(), met, key) != met) return false;
    if (count_ == few_.size()) {
      many_.insert(few_.begin(), few_.end());
      many_.insert(key);
      return true;
    }
    few_[count_++] = key;
    return true;
  }

 private:
  std::array<std::uint32_t, 32> few_{};
  std::size_t count_ = 0;
  std::unordered_set<std::uint32_t> many_;
};

/// The listed symbols of a name by scope and newest first, sorted: each
/// symbol's sort key is taken once, not at every compare.
void sorted_by_scope(const std::vector<std::uint32_t>& symbol_scope, const FileIndex& index,
                     std::size_t name,
                     std::vector<std::pair<std::uint64_t, SymbolId>>& sorted,
                     std::vector<SymbolId>& ids) {
  sorted.clear();
  ids.clear();
  const auto all = detail::owned_slice(index.name_symbol_begin, index.name_symbol_ids, name);
  for (const SymbolId s : all) {
    if (s.index() >= index.scope_position.size()) continue;
    const std::uint32_t position = index.scope_position[s.index()];
    if (position == FileIndex::none) continue;
    const std::uint64_t key =
        (std::uint64_t{symbol_scope[s.index()]} << 32) | (UINT32_MAX - position);
    sorted.emplace_back(key, s);
  }
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.value < b.second.value;
  });
  for (const auto& entry : sorted) ids.push_back(entry.second);
}

}  // namespace

SymbolPlaces SymbolPlaces::of(const FileHir& hir) {
  SymbolPlaces places;
  const std::vector<zarn_hir::Symbol>& symbols = hir.symbols.raw();
  places.symbol_scope.reserve(symbols.size());
  places.symbol_kind.reserve(symbols.size());
  for (const zarn_hir::Symbol& symbol : symbols) {
    places.symbol_scope.push_back(symbol.scope.value);
    places.symbol_kind.push_back(symbol.kind);
  }
  places.scope_kind.reserve(hir.scopes.size());
  for (const zarn_hir::Scope& scope : hir.scopes.raw()) places.scope_kind.push_back(scope.kind);
  return places;
}

void build_named_visibility(const FileHir& hir, FileIndex& index, bool sort_each_name) {
  build_named_visibility(hir, index, SymbolPlaces::of(hir), sort_each_name);
}

void build_named_visibility(const FileHir& hir, FileIndex& index, const SymbolPlaces& places,
                            bool sort_each_name) {
  const std::vector<std::uint32_t>& symbol_scope = places.symbol_scope;
  const std::vector<SymbolKind>& symbol_kind = places.symbol_kind;
  const std::size_t names = index.name_start.empty() ? 0 : index.name_start.size() - 1;
  index.named_scope_begin.assign(names + 1, 0);
  index.named_scope_list.clear();
  index.named_entries.clear();
  // Each listed symbol gives at most one scope of its name and one entry,
  // an import alias of a file scope two: room for them all up front, so
  // that the tables are not copied as they grow.
  zarn_base::reserve_mapped(index.named_scope_list, index.scope_position.size());
  zarn_base::reserve_mapped(index.named_entries, index.scope_position.size() + 64);
  std::vector<NamedEntry> keyed;
  std::vector<NamedEntry> aliases;
  std::vector<NamedEntry> bare;
  std::vector<std::uint32_t> key_group;  // per key: the last group that kept a function of it
  // The listed symbols of each name, by scope and newest first. One walk
  // over the scopes in id order, each one's list from the last, meets the
  // symbols in that order: those met in their own scope at their position
  // are dealt out to their names as they come. When that leaves out a
  // listed symbol (one whose first listing is not in its own scope), each
  // name's symbols are sorted instead.
  std::vector<std::uint32_t> walked_begin;
  std::vector<SymbolId> walked_ids;
  if (!sort_each_name && index.symbol_name.size() == index.scope_position.size()) {
    const std::size_t symbols = index.scope_position.size();
    std::size_t listed = 0;
    for (std::size_t s = 0; s < symbols; ++s) listed += index.scope_position[s] != FileIndex::none;
    std::vector<std::pair<std::uint32_t, SymbolId>> met;
    zarn_base::reserve_mapped(met, listed);
    const std::vector<zarn_hir::Scope>& scopes = hir.scopes.raw();
    if (places.scope_walk_given) {
      for (const auto& [scope, id] : places.scope_walk) {
        if (symbol_scope[id.index()] == scope) met.emplace_back(index.symbol_name[id.index()], id);
      }
    }
    for (std::size_t scope = 0; !places.scope_walk_given && scope < scopes.size(); ++scope) {
      const auto& list = scopes[scope].symbols;
      for (std::size_t i = list.size(); i-- > 0;) {
        const SymbolId id = list[i];
        if (id.index() >= symbols || index.scope_position[id.index()] != i ||
            symbol_scope[id.index()] != scope) {
          continue;
        }
        met.emplace_back(index.symbol_name[id.index()], id);
      }
    }
    if (met.size() == listed) detail::group_by_owner(names, met, walked_begin, walked_ids);
  }
  std::vector<std::pair<std::uint64_t, SymbolId>> sorted;
  std::vector<SymbolId> ids;
  for (std::size_t name = 0; name < names; ++name) {
    index.named_scope_begin[name] = static_cast<std::uint32_t>(index.named_scope_list.size());
    if (!walked_begin.empty()) {
      const auto run = detail::owned_slice(walked_begin, walked_ids, name);
      if (run.empty()) continue;
      ids.assign(run.begin(), run.end());
    } else {
      sorted_by_scope(symbol_scope, index, name, sorted, ids);
      if (ids.empty()) continue;
    }
    // Keys are numbered in order of first use. The bare key (the name
    // alone) is the key of most declarations: it is numbered without
    // being built, and only other keys go in the table.
    std::unordered_map<SymbolConflictKey, std::uint32_t> key_ids;
    std::uint32_t next_key = 0;
    std::uint32_t bare_key = FileIndex::none;
    auto the_bare_key = [&] {
      if (bare_key == FileIndex::none) bare_key = next_key++;
      return bare_key;
    };
    auto key_of = [&](SymbolId id) {
      SymbolConflictKey key = conflict_key(hir, index, id);
      if (!key.this_type && !key.arity && !key.param_types) return the_bare_key();
      auto [found, added] = key_ids.try_emplace(std::move(key), next_key);
      if (added) ++next_key;
      return found->second;
    };
    key_group.clear();
    std::vector<NamedScope>& scopes = index.named_scope_list;
    const std::size_t first_scope = scopes.size();
    for (std::size_t at = 0; at < ids.size();) {
      const ScopeId scope_id(symbol_scope[ids[at].index()]);
      std::size_t group_end = at;
      while (group_end < ids.size() && symbol_scope[ids[group_end].index()] == scope_id.value) ++group_end;
      const bool file_scope = places.scope_is_file(scope_id.value);
      const auto group = static_cast<std::uint32_t>(scopes.size() - first_scope);
      NamedScope named;
      named.scope = scope_id.value;
      auto& entries = index.named_entries;
      named.functions = static_cast<std::uint32_t>(entries.size());
      keyed.clear();
      aliases.clear();
      bare.clear();
      for (std::size_t i = at; i < group_end; ++i) {
        const SymbolId id = ids[i];
        const SymbolKind kind = symbol_kind[id.index()];
        const auto order = static_cast<std::uint32_t>(i - at);
        if (kind == SymbolKind::Function) {
          const std::uint32_t key = key_of(id);
          if (key >= key_group.size()) key_group.resize(key + 1, FileIndex::none);
          if (key_group[key] == group) continue;
          key_group[key] = group;
          entries.push_back(NamedEntry{id, order, key, 0, 0});
        } else if (index.function_record[id.index()] != FileIndex::none) {
          keyed.push_back(NamedEntry{id, order, key_of(id), 0, 0});
        } else {
          the_bare_key();
          bare.push_back(NamedEntry{id, order, bare_key, index.visible_from[id.index()], 0});
          if (kind == SymbolKind::ImportAlias && file_scope) {
            aliases.push_back(NamedEntry{id, order, bare_key, hir.symbols[id].range.start, 0});
          }
        }
      }
      named.bare = static_cast<std::uint32_t>(entries.size());
      entries.insert(entries.end(), bare.begin(), bare.end());
      order_by_offset(entries, named.bare);
      named.aliases = static_cast<std::uint32_t>(entries.size());
      entries.insert(entries.end(), aliases.begin(), aliases.end());
      order_by_offset(entries, named.aliases);
      named.keyed = static_cast<std::uint32_t>(entries.size());
      entries.insert(entries.end(), keyed.begin(), keyed.end());
      named.end = static_cast<std::uint32_t>(entries.size());
      scopes.push_back(named);
      at = group_end;
    }
  }
  index.named_scope_begin[names] = static_cast<std::uint32_t>(index.named_scope_list.size());
}

std::vector<SymbolId> visible_symbols_named(const FileHir& hir, const FileIndex& index,
                                            std::string_view name, zarn_hir::TextSize offset) {
  std::vector<SymbolId> out;
  const std::uint32_t name_id = index.name_id(name);
  if (name_id == FileIndex::none) return out;
  const std::span<const NamedScope> scopes = index.named_scopes_of(name_id);
  if (scopes.empty()) return out;
  auto start = index.scope_at(hir, offset);
  if (!start) return out;
  const std::vector<NamedEntry>& entries = index.named_entries;
  SeenKeys seen;
  bool past_function = false;
  const zarn_hir::Scope* scope = hir.scope(*start);
  ScopeId scope_id = *start;
  // The newest entry of a sorted bare run visible at the offset.
  auto newest_visible = [&](std::uint32_t begin, std::uint32_t end) -> const NamedEntry* {
    auto last = std::upper_bound(entries.begin() + begin, entries.begin() + end, offset,
                                 [](zarn_hir::TextSize at, const NamedEntry& e) { return at < e.from; });
    if (last == entries.begin() + begin) return nullptr;
    return &entries[std::prev(last)->best];
  };
  auto keyed_visible = [&](const NamedEntry& entry) {
    const zarn_hir::Symbol& symbol = hir.symbols[entry.symbol];
    return past_function ? symbol.kind == SymbolKind::ImportAlias &&
                               scope->kind == ScopeKind::File && symbol.range.start <= offset
                         : index.visible_from[entry.symbol.index()] <= offset;
  };
  for (std::size_t steps = 0; scope && steps <= hir.scopes.size(); ++steps) {
    auto group = std::lower_bound(scopes.begin(), scopes.end(), scope_id.value,
                                  [](const NamedScope& s, std::uint32_t id) { return s.scope < id; });
    if (group != scopes.end() && group->scope == scope_id.value) {
      const NamedEntry* bare = nullptr;
      if (!past_function) {
        bare = newest_visible(group->bare, group->aliases);
      } else if (scope->kind == ScopeKind::File) {
        bare = newest_visible(group->aliases, group->keyed);
      }
      // The functions and the keyed run each go newest first already; the
      // two runs and the one bare entry are merged by their order.
      std::uint32_t function = group->functions;
      std::uint32_t keyed = group->keyed;
      while (keyed < group->end && !keyed_visible(entries[keyed])) ++keyed;
      while (true) {
        enum class From { None, Function, Keyed, Bare } from = From::None;
        const NamedEntry* next = nullptr;
        if (function < group->bare) {
          next = &entries[function];
          from = From::Function;
        }
        if (keyed < group->end && (next == nullptr || entries[keyed].order < next->order)) {
          next = &entries[keyed];
          from = From::Keyed;
        }
        if (bare != nullptr && (next == nullptr || bare->order < next->order)) {
          next = bare;
          from = From::Bare;
        }
        if (from == From::None) break;
        if (from == From::Function) {
          ++function;
        } else if (from == From::Keyed) {
          ++keyed;
          while (keyed < group->end && !keyed_visible(entries[keyed])) ++keyed;
        } else {
          bare = nullptr;
        }
        if (seen.insert(next->key)) out.push_back(next->symbol);
      }
    }
    if (!scope->parent) break;
    if (scope->kind == ScopeKind::Function) past_function = true;
    scope_id = *scope->parent;
    scope = hir.scope(scope_id);
  }
  return out;
}

}  // namespace zarn_db::infer
