// Lookups that inference repeats in every round, answered once per
// `infer_file_types` call: the per-kind record, reference, call site, inner
// expression and loop body of each expression, the object fields of each
// object literal, the breaks of each loop body, the visible overloads of
// each function name, and per-symbol facts (writes, mutations, parameters).
// The model is immutable, so every answer holds for the whole call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer {

using zarn_hir::BodyId;
using zarn_hir::ExprId;
using zarn_hir::FileHir;
using zarn_hir::ReferenceId;
using zarn_hir::SymbolId;
using zarn_hir::TypeRef;

/// The qualified name of a namespace path expression.
struct PathNames {
  /// The base's names, then the path's own segments (after `global`, only
  /// the segments); none when the path has no parts.
  std::optional<std::vector<std::string>> parts;
  /// The parts joined with "::".
  std::optional<std::string> name;

  friend bool operator==(const PathNames&, const PathNames&) = default;
};

namespace detail {

/// The items of `owner` in a begin/items layout; empty past the table.
template <class T>
std::span<const T> owned_slice(const std::vector<std::uint32_t>& begin,
                               const std::vector<T>& items, std::size_t owner) {
  if (owner + 1 >= begin.size()) return {};
  return std::span<const T>(items).subspan(begin[owner], begin[owner + 1] - begin[owner]);
}

/// Builds a begin/items layout from (owner, item) pairs given in order.
template <class T>
void group_by_owner(std::size_t owners, const std::vector<std::pair<std::uint32_t, T>>& pairs,
                    std::vector<std::uint32_t>& begin, std::vector<T>& items) {
  // Pairs given by owner already (as the tables mostly list them) are laid
  // out in one sweep over the owners: each begins after the pairs of the
  // owners before it, and the items go in as they come.
  if (std::is_sorted(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; }) &&
      (pairs.empty() || pairs.back().first < owners)) {
    // Owners without items are most of them (every expression owns the
    // fields of an object): the runs between two owners with items are
    // filled at once, not owner by owner.
    begin.clear();
    zarn_base::reserve_mapped(begin, owners + 1);
    for (std::size_t at = 0; at < pairs.size(); ++at) {
      const std::size_t owner = pairs[at].first;
      if (owner < begin.size()) continue;
      begin.insert(begin.end(), owner + 1 - begin.size(), static_cast<std::uint32_t>(at));
    }
    begin.insert(begin.end(), owners + 1 - begin.size(), static_cast<std::uint32_t>(pairs.size()));
    items.clear();
    zarn_base::reserve_mapped(items, pairs.size());
    for (const auto& pair : pairs) items.push_back(pair.second);
    return;
  }
  // Each owner's count, summed into the end of its items; the pairs then
  // go in from the last, each owner's end moving back to its begin, so
  // that no table of cursors is needed.
  zarn_base::assign_mapped(begin, owners + 1, std::uint32_t{0});
  for (const auto& pair : pairs) ++begin[pair.first];
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < owners; ++i) {
    sum += begin[i];
    begin[i] = sum;
  }
  begin[owners] = static_cast<std::uint32_t>(pairs.size());
  items.clear();
  zarn_base::reserve_mapped(items, pairs.size());
  items.resize(pairs.size());
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    items[--begin[pair->first]] = pair->second;
  }
}

}  // namespace detail

/// Where the writes, mutations and reads of a file stand in its control
/// flow: the per-symbol lists and the nesting of the expressions after
/// which a value may or may not have been written (`if`, `switch`, loops
/// and closures, called "containers" here).
struct FlowIndex {
  static constexpr std::uint32_t none = UINT32_MAX;

  /// Per expression: the first read recorded for it (position in
  /// `FileHir::reads`), `none` without.
  std::vector<std::uint32_t> read_of_expr;
  /// Whole-symbol writes and nested mutations of each symbol, in table
  /// order: `write_ids[write_begin[s] .. write_begin[s + 1])`.
  std::vector<std::uint32_t> write_begin;
  std::vector<std::uint32_t> write_ids;
  std::vector<std::uint32_t> mutation_begin;
  std::vector<std::uint32_t> mutation_ids;
  /// The same writes and mutations of each symbol ordered by start (table
  /// order among equal starts), in the layouts above: a read finds the
  /// latest ones before it by binary search.
  std::vector<std::uint32_t> write_ids_by_start;
  std::vector<std::uint32_t> mutation_ids_by_start;
  /// Per expression: the innermost container strictly enclosing its range
  /// (a container of equal range counts), `none` at the top.
  std::vector<std::uint32_t> enclosing_container;
  /// Per write and per mutation: the innermost container holding its range.
  std::vector<std::uint32_t> write_container;
  std::vector<std::uint32_t> mutation_container;
  /// The arms of each switch expression (positions in `FileHir::switch_arms`,
  /// table order): `arm_ids[arm_begin[e] .. arm_begin[e + 1])`.
  std::vector<std::uint32_t> arm_begin;
  std::vector<std::uint32_t> arm_ids;

  std::span<const std::uint32_t> arms_of(ExprId switch_expr) const {
    return detail::owned_slice(arm_begin, arm_ids, switch_expr.index());
  }

  std::span<const std::uint32_t> writes_of(SymbolId symbol) const {
    return detail::owned_slice(write_begin, write_ids, symbol.index());
  }
  std::span<const std::uint32_t> mutations_of(SymbolId symbol) const {
    return detail::owned_slice(mutation_begin, mutation_ids, symbol.index());
  }
  std::span<const std::uint32_t> writes_by_start(SymbolId symbol) const {
    return detail::owned_slice(write_begin, write_ids_by_start, symbol.index());
  }
  std::span<const std::uint32_t> mutations_by_start(SymbolId symbol) const {
    return detail::owned_slice(mutation_begin, mutation_ids_by_start, symbol.index());
  }

  friend bool operator==(const FlowIndex&, const FlowIndex&) = default;
};

/// Whether an expression kind is a container of the flow index.
bool is_flow_container(zarn_hir::ExprKind kind) noexcept;

/// Builds the flow index of a model in O(n log n).
FlowIndex build_flow_index(const FileHir& hir);

/// Per-file answers for one inference call. Plain data so that tests can
/// build the same record by scanning the model literally and compare.
struct FileIndex {
  static constexpr std::uint32_t none = UINT32_MAX;

  /// Per expression: the position of its first record in the side table of
  /// its kind (literals, arrays, ifs, switches, paths, closures, unaries,
  /// binaries, assignments, indexes, member accesses, blocks); `none` for
  /// other kinds or without a record.
  std::vector<std::uint32_t> record;
  /// Per expression, by kind: Name, the first reference with exactly its
  /// range; Call, the first call site with exactly its range; Paren, the
  /// largest inner expression; While, Loop, For and Do, the direct loop
  /// body. `none` when there is no such entry or for other kinds.
  std::vector<std::uint32_t> link;
  /// Object fields by object expression: the fields of expression e are
  /// `object_field_ids[object_field_begin[e] .. object_field_begin[e + 1])`,
  /// in table order.
  std::vector<std::uint32_t> object_field_begin;
  std::vector<std::uint32_t> object_field_ids;
  /// The same fields of each object sorted by name, table order among
  /// equal names (same layout).
  std::vector<std::uint32_t> object_field_ids_by_name;
  /// Visible function overloads of each Name expression whose reference
  /// resolves to a function, in visibility order: per expression the
  /// number of its list (`none` without overloads); equal lists are stored
  /// once, numbered by their first expression, as
  /// `overload_list_ids[overload_list_begin[l] .. overload_list_begin[l + 1])`.
  /// Calls of one name from one scope share a list, and what is worked
  /// out for a list can be shared by them.
  std::vector<std::uint32_t> overload_list;
  std::vector<std::uint32_t> overload_list_begin;
  std::vector<SymbolId> overload_list_ids;
  /// The groups each symbol belongs to, in group order: group l is the
  /// overload list l, and group L + l (L lists) the parameters of list l's
  /// functions. Per symbol s:
  /// `symbol_list_ids[symbol_list_begin[s] .. symbol_list_begin[s + 1])`.
  std::vector<std::uint32_t> symbol_list_begin;
  std::vector<std::uint32_t> symbol_list_ids;
  /// Breaks of each body that leave that body's own loop, in exit order
  /// (same layout, by body): the value expression, or `none` for a break
  /// without a value or whose value expression is not found.
  std::vector<std::uint32_t> break_begin;
  std::vector<std::uint32_t> break_values;
  /// The receiver type at each `this` expression (by expression id).
  std::unordered_map<std::uint32_t, std::optional<TypeRef>> this_types;
  /// The names of each namespace path expression (by expression id).
  std::unordered_map<std::uint32_t, PathNames> path_names;

  /// Per symbol: whole-symbol writes, whether any nested mutation is rooted
  /// at it, its first owned body (`none` without).
  std::vector<std::uint32_t> write_count;
  std::vector<std::uint8_t> has_mutation;
  std::vector<std::uint32_t> owned_body;
  /// Parameters of each function symbol, in declaration order (same layout
  /// as the object fields, by symbol).
  std::vector<std::uint32_t> param_begin;
  std::vector<SymbolId> param_ids;
  /// File-scope constants by name, in id order.
  std::unordered_map<std::string, std::vector<SymbolId>> file_constants;
  /// Writes, mutations and reads placed in the control flow.
  FlowIndex flow;
  /// Whole-symbol writes of each symbol: positions in `FileHir::writes`, in
  /// table order (same layout as the object fields, by symbol).
  std::vector<std::uint32_t> symbol_write_begin;
  std::vector<std::uint32_t> symbol_write_ids;
  /// The distinct names of the symbols, numbered in order of first use:
  /// name m is `name_text[name_start[m] .. name_start[m + 1])`. A name is
  /// found by its characters in `name_slots`, an open-addressed table (a
  /// power of two in size, `none` for a free slot) of name numbers.
  std::string name_text;
  std::vector<std::uint32_t> name_start;
  std::vector<std::uint32_t> name_slots;
  /// Per symbol: the number of its name.
  std::vector<std::uint32_t> symbol_name;
  /// Every symbol by name, in id order (same layout as the object fields,
  /// by name number).
  std::vector<std::uint32_t> name_symbol_begin;
  std::vector<SymbolId> name_symbol_ids;
  /// Per symbol: its first record in `FileHir::functions` (`none` without),
  /// its position in its scope's symbol list (`none` when not listed), and
  /// the offset from which a name can see it (the end of a `let`/`const`
  /// statement with an initializer, else the start of its name).
  std::vector<std::uint32_t> function_record;
  std::vector<std::uint32_t> scope_position;
  std::vector<std::uint32_t> visible_from;
  /// Where a walk through the scopes meets the declarations of one name
  /// (visible_names.cpp): per name, the scopes listing it, by scope id.
  /// Within a scope the symbols go newest declaration first (`order`),
  /// sorted into four runs of `named_entries`:
  ///  - functions, always visible: the first of each conflict key only, as
  ///    the later ones are hidden by it;
  ///  - other declarations without a function record, whose key is the
  ///    bare name, sorted by the offset they are visible from, each with
  ///    the newest (least `order`) of the run up to it in `best`;
  ///  - the import aliases of file scopes among those, likewise by the
  ///    start of their name (what a walk past a function sees);
  ///  - other declarations with a function record, checked one by one.
  struct NamedEntry {
    SymbolId symbol;
    std::uint32_t order = 0;
    /// The conflict key, numbered per name.
    std::uint32_t key = 0;
    std::uint32_t from = 0;
    std::uint32_t best = 0;
    friend bool operator==(const NamedEntry&, const NamedEntry&) = default;
  };
  struct NamedScope {
    std::uint32_t scope = 0;
    std::uint32_t functions = 0;
    std::uint32_t bare = 0;
    std::uint32_t aliases = 0;
    std::uint32_t keyed = 0;
    std::uint32_t end = 0;
    friend bool operator==(const NamedScope&, const NamedScope&) = default;
  };
  /// The scopes of each name (same layout as the object fields, by name
  /// number), and their entries.
  std::vector<std::uint32_t> named_scope_begin;
  std::vector<NamedScope> named_scope_list;
  std::vector<NamedEntry> named_entries;
  /// Where the innermost scope changes, in offset order: from
  /// `scope_step_at[i]` up to the next step the innermost scope is
  /// `scope_step_scope[i]` (`none` outside every scope). One sweep over the
  /// scopes in lowering order (a scope after the scopes holding it,
  /// siblings by start) lists them; when the scopes come in another order
  /// or overlap, `scope_steps_swept` is false and lookups ask the model.
  std::vector<zarn_hir::TextSize> scope_step_at;
  std::vector<std::uint32_t> scope_step_scope;
  bool scope_steps_swept = false;

  /// The innermost scope containing the offset, as
  /// `zarn_hir::innermost_scope_at` answers it.
  std::optional<zarn_hir::ScopeId> scope_at(const FileHir& hir, zarn_hir::TextSize offset) const;

  /// A table entry read back as one plain number: `none` when absent. It
  /// tests and dereferences like an optional, so callers read it the same
  /// way, but it travels in a single register.
  struct Slot {
    std::uint32_t value = none;
    explicit operator bool() const noexcept { return value != none; }
    bool has_value() const noexcept { return value != none; }
    std::uint32_t operator*() const noexcept { return value; }
    friend bool operator==(Slot a, std::uint32_t b) noexcept { return a.value != none && a.value == b; }
  };
  Slot record_of(ExprId expr) const { return slot(record, expr.index()); }
  Slot link_of(ExprId expr) const { return slot(link, expr.index()); }
  std::span<const std::uint32_t> object_fields_of(ExprId expr) const {
    return slice(object_field_begin, object_field_ids, expr.index());
  }
  /// The fields of an object expression named `name`, in table order.
  std::span<const std::uint32_t> object_fields_named(const FileHir& hir, ExprId expr,
                                                     std::string_view name) const;
  std::span<const SymbolId> overloads_of(ExprId expr) const {
    auto list = overload_list_of(expr);
    if (!list) return {};
    return slice(overload_list_begin, overload_list_ids, *list);
  }
  std::optional<std::uint32_t> overload_list_of(ExprId expr) const {
    return at(overload_list, expr.index());
  }
  std::span<const std::uint32_t> breaks_of(BodyId body) const {
    return slice(break_begin, break_values, body.index());
  }
  /// Empty for any symbol that is no function of the file (another kind,
  /// or an id past the model's symbols): callers that merge into a
  /// target's parameters need not look the symbol up first.
  std::span<const SymbolId> parameters_of(SymbolId function) const {
    return slice(param_begin, param_ids, function.index());
  }
  std::span<const std::uint32_t> writes_of(SymbolId symbol) const {
    return slice(symbol_write_begin, symbol_write_ids, symbol.index());
  }
  /// The number of a symbol's name, `none` when no symbol has the name.
  std::uint32_t name_id(std::string_view name) const noexcept;
  std::string_view name_of(std::uint32_t name) const noexcept {
    return std::string_view(name_text).substr(name_start[name],
                                              name_start[name + 1] - name_start[name]);
  }
  std::span<const SymbolId> symbols_named(std::string_view name) const {
    const std::uint32_t id = name_id(name);
    if (id == none) return {};
    return slice(name_symbol_begin, name_symbol_ids, id);
  }
  std::span<const NamedScope> named_scopes_of(std::uint32_t name) const {
    return slice(named_scope_begin, named_scope_list, name);
  }
  std::optional<BodyId> body_of(SymbolId symbol) const {
    auto body = at(owned_body, symbol.index());
    if (!body) return std::nullopt;
    return BodyId(*body);
  }

  friend bool operator==(const FileIndex&, const FileIndex&) = default;

 private:
  static Slot slot(const std::vector<std::uint32_t>& table, std::size_t index) noexcept {
    return Slot{index < table.size() ? table[index] : none};
  }
  static std::optional<std::uint32_t> at(const std::vector<std::uint32_t>& table,
                                         std::size_t index) {
    if (index >= table.size() || table[index] == none) return std::nullopt;
    return table[index];
  }
  template <class T>
  static std::span<const T> slice(const std::vector<std::uint32_t>& begin,
                                  const std::vector<T>& items, std::size_t index) {
    return detail::owned_slice(begin, items, index);
  }
};

/// Numbers the names of the symbols and lists the symbols of each name.
void build_symbol_names(const FileHir& hir, FileIndex& index);

/// Fills the named scopes and their entries from the symbols by name, the
/// scope positions, the function records, the parameters and the
/// visibility offsets (visible_names.cpp). The symbols of each name come
/// by scope and newest first from one walk over the scopes' lists, or,
/// with `sort_each_name` (the plain way, which tests compare with), from
/// sorting each name's symbols.
void build_named_visibility(const FileHir& hir, FileIndex& index, bool sort_each_name = false);

/// The scope and kind of each symbol and the kind of each scope, by id:
/// what a pass meeting the symbols out of id order reads of them, in
/// tables small enough to stay in the cache where the records are not.
struct SymbolPlaces {
  std::vector<std::uint32_t> symbol_scope;
  std::vector<zarn_hir::SymbolKind> symbol_kind;
  std::vector<zarn_hir::ScopeKind> scope_kind;
  /// With `scope_walk_given`: each scope's listed symbols from the last,
  /// scopes in id order, those alone whose first listing this is (their
  /// scope position), each with the scope listing it.
  std::vector<std::pair<std::uint32_t, SymbolId>> scope_walk;
  bool scope_walk_given = false;

  /// Read from the model's tables (without the walk).
  static SymbolPlaces of(const FileHir& hir);
  bool scope_is_file(std::uint32_t scope) const {
    return scope < scope_kind.size() && scope_kind[scope] == zarn_hir::ScopeKind::File;
  }
};

/// The same, with the symbols' places given (as the index build has them
/// at hand); they must be those of the model.
void build_named_visibility(const FileHir& hir, FileIndex& index, const SymbolPlaces& places,
                            bool sort_each_name = false);

/// Fills the scope steps of `index` from the model's scopes.
void build_scope_steps(const FileHir& hir, FileIndex& index);

/// The threads an index build may take besides the calling one, from the
/// side pool (zarn_base/side_work.h). Parts that read the model alone (the
/// flow index, the named visibility, the object fields, the later half of
/// the pass over the expressions) then run beside the rest; the index is
/// the same.
struct BuildThreads {
  /// Threads besides the calling one; with none the build takes its
  /// one-thread path.
  std::size_t extra = 0;
  /// The least number of expressions for which the build takes them:
  /// below, starting threads costs more than they save.
  std::size_t min_exprs = 0;

  bool take(std::size_t exprs) const noexcept { return extra > 0 && exprs >= min_exprs; }
  /// As many as the cores the process may run on allow, up to three, for
  /// files large enough.
  static BuildThreads for_this_process() noexcept;
};

/// Builds the index of a model in O(n log n) over its tables, on more
/// threads for a large file where the process has cores to spare.
FileIndex build_file_index(const FileHir& hir);

/// The same on the calling thread alone, taking the expressions `stretch`
/// at a time where the build does (a stretch is read from memory once);
/// any stretch of at least one gives the same index.
FileIndex build_file_index(const FileHir& hir, std::size_t stretch);

/// The same with the threads given.
FileIndex build_file_index(const FileHir& hir, std::size_t stretch, const BuildThreads& threads);

}  // namespace zarn_db::infer
