#include "zarn_db/infer/visible_names.h"

#include <algorithm>
#include <string>
#include <utility>

#include "zarn_hir/query.h"

namespace zarn_db::infer {

namespace {

using zarn_hir::ScopeId;
using zarn_hir::ScopeKind;
using zarn_hir::SymbolConflictKey;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;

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

}  // namespace

std::vector<SymbolId> visible_symbols_named(const FileHir& hir, const FileIndex& index,
                                            std::string_view name, zarn_hir::TextSize offset) {
  std::vector<SymbolId> out;
  auto found = index.scoped_symbols_by_name.find(std::string(name));
  if (found == index.scoped_symbols_by_name.end()) return out;
  auto start = zarn_hir::innermost_scope_at(hir, offset);
  if (!start) return out;
  const std::vector<SymbolId>& candidates = found->second;
  std::vector<SymbolConflictKey> seen;
  bool bare_key_seen = false;
  bool past_function = false;
  const zarn_hir::Scope* scope = hir.scope(*start);
  ScopeId scope_id = *start;
  for (std::size_t steps = 0; scope && steps <= hir.scopes.size(); ++steps) {
    auto first = std::lower_bound(candidates.begin(), candidates.end(), scope_id,
                                  [&](SymbolId candidate, ScopeId s) {
                                    return hir.symbols[candidate].scope.value < s.value;
                                  });
    for (auto it = first; it != candidates.end() && hir.symbols[*it].scope == scope_id; ++it) {
      const SymbolId id = *it;
      const zarn_hir::Symbol& symbol = hir.symbols[id];
      // Visibility is the cheaper test, so it goes before building the key.
      bool visible;
      if (symbol.kind == SymbolKind::Function) {
        visible = true;
      } else if (past_function) {
        visible = symbol.kind == SymbolKind::ImportAlias && scope->kind == ScopeKind::File &&
                  symbol.range.start <= offset;
      } else {
        visible = index.visible_from[id.index()] <= offset;
      }
      if (!visible) continue;
      // A declaration other than a function, without a function record, has
      // the bare name as its key: once that key is taken, every later one
      // is hidden, without building and comparing keys for each.
      const bool bare = symbol.kind != SymbolKind::Function &&
                        index.function_record[id.index()] == FileIndex::none;
      if (bare && bare_key_seen) continue;
      SymbolConflictKey key = conflict_key(hir, index, id);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      if (!key.this_type && !key.arity && !key.param_types) bare_key_seen = true;
      seen.push_back(std::move(key));
      out.push_back(id);
    }
    if (!scope->parent) break;
    if (scope->kind == ScopeKind::Function) past_function = true;
    scope_id = *scope->parent;
    scope = hir.scope(scope_id);
  }
  return out;
}

}  // namespace zarn_db::infer
