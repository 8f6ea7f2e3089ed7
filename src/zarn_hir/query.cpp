/*
 * Answers questions about one lowered file: what lies at an offset, what a name refers to, which
 * symbols are visible at a point, and which side record belongs to an expression. Offset queries
 * pass through smallest_containing, which reads a stab index if one was built for a table of the
 * same size and otherwise scans the table. Visibility queries find the innermost scope and walk
 * the parent links outward, with ConflictKeys deciding which symbols hide each other and
 * DeclarationStarts deciding from where a binding can be seen. An index and its lookup must be
 * given the same range function and tie rule, or the two would disagree. A query that finds
 * nothing returns an empty optional, a null pointer or an empty list.
 */
#include "zarn_hir/query.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zarn_hir {

// The counters are per thread, so work done on one thread does not show up in another's totals,
// and the returned reference belongs to the calling thread.
QueryWork& query_work() {
  thread_local QueryWork work;
  return work;
}

namespace {

// Marks a tree node or leaf that no entry covers, so it can't also serve as an entry's position in
// its table.
constexpr std::uint32_t no_index = std::numeric_limits<std::uint32_t>::max();

/// Which of two equally short containing entries wins.
enum class Ties : std::uint8_t {
  /// The first in table order: an expression over a sub-expression with
  /// the same range.
  Earlier,
  /// The last in table order: scopes are created after their parent, so of
  /// two scopes with one range the later is the nested one. A fn item or a
  /// block that spans the whole file has the file scope's range, and a
  /// cursor inside it must see its parameters and bindings.
  Later,
  /// The first in table order whatever its length.
  First,
};

/// Whether entry `a` (range length `a_len`) beats entry `b`: shorter, or as
/// short and preferred by `ties`.
bool better(TextSize a_len, std::uint32_t a, TextSize b_len, std::uint32_t b, Ties ties) {
  // Length is ignored here, so the lower table position wins even against a shorter range.
  if (ties == Ties::First) return a < b;
  // For two entries of length 5 at positions 2 and 7, Earlier picks 2 and Later picks 7; with
  // lengths 5 and 4 the shorter one wins under both rules.
  return a_len < b_len || (a_len == b_len && (ties == Ties::Earlier ? a < b : a > b));
}

/// Whether the ranges of `table` are non-empty and pairwise disjoint; if
/// so and they are out of table order, `by_start` receives the entries by
/// start (else it is left empty).
template <class T, class RangeOf>
bool disjoint_ranges(const std::vector<T>& table, RangeOf range_of, std::vector<std::uint32_t>& by_start) {
  // Two neighbours in table order that overlap settle it without a sort:
  // nested tables (expressions, scopes, calls) meet one at their first
  // child. Only disjoint neighbours out of order need the sort.
  bool in_order = true;
  // Holds the preceding entry's range; it is read only from the second entry on, so its initial
  // value does not matter.
  TextRange previous;
  for (std::size_t i = 0; i < table.size(); ++i) {
    TextRange range = range_of(table[i]);
    if (range.is_empty()) return false;
    // A start before the previous end means either an overlap or an entry lying wholly in front.
    // After [0,20), the range [3,5) overlaps and ends the check; after [10,20), the range [2,5) is
    // merely out of order.
    if (i > 0 && range.start < previous.end) {
      if (previous.start < range.end) return false;
      in_order = false;
    }
    previous = range;
  }
  // by_start stays empty here, which smallest_containing takes to mean that table order is already
  // start order. An empty table also ends up here.
  if (in_order) return true;
  std::vector<std::uint32_t> order(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  // The position breaks ties between equal starts, which gives the sort a strict and repeatable
  // order.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    TextRange ra = range_of(table[a]);
    TextRange rb = range_of(table[b]);
    return ra.start < rb.start || (ra.start == rb.start && a < b);
  });
  // Once sorted by start, checking neighbours is enough: if each range starts at or after the end
  // of the one before it, no two ranges further apart can overlap.
  for (std::size_t i = 0; i < order.size(); ++i) {
    TextRange range = range_of(table[order[i]]);
    if (range.is_empty()) return false;
    if (i > 0 && range.start < range_of(table[order[i - 1]]).end) return false;
  }
  by_start = std::move(order);
  return true;
}

// Prepares `table` for smallest_containing. Disjoint ranges need only their start order. Otherwise
// the starts and ends cut the file into elementary intervals, and a segment tree works out the
// winning entry of each. Ranges [0,10) and [2,5), at positions 0 and 1, give the bounds 0, 2, 5,
// 10 and, under Earlier, the winners 0, 1, 0.
template <class T, class RangeOf>
RangeStabIndex build_stab_index(const std::vector<T>& table, RangeOf range_of,
                                Ties ties = Ties::Earlier) {
  RangeStabIndex index;
  // Lookups compare this with the current table size and fall back to a scan when the two differ.
  index.table_size = static_cast<std::uint32_t>(table.size());
  // Set before the early returns, so that an index without bounds still counts as built and
  // answers "nothing here" without a scan.
  index.built = true;
  if (disjoint_ranges(table, range_of, index.by_start)) {
    index.disjoint = true;
    return index;
  }
  TextSize max_end = 0;
  bool any = false;
  for (const T& entry : table) {
    TextRange range = range_of(entry);
    // An empty range covers no elementary interval, so it takes no part in the bounds or in the
    // tree.
    if (range.is_empty()) continue;
    any = true;
    max_end = std::max(max_end, range.end);
  }
  if (!any) return index;
  // The bounds come out sorted and distinct from a bit set over the
  // offsets, which also gives each bound's position without a search.
  OffsetSet set(max_end);
  for (const T& entry : table) {
    TextRange range = range_of(entry);
    if (range.is_empty()) continue;
    set.add(range.start);
    set.add(range.end);
  }
  // finish() must run before position() is used, because it fills the rank table that position()
  // reads.
  index.bounds = set.finish();
  // One interval needs two bounds. With fewer there is nothing to store, and subtracting one from
  // an empty list's size would wrap around.
  if (index.bounds.size() < 2) {
    index.bounds.clear();
    index.bounds.shrink_to_fit();
    return index;
  }
  // Leaf i stands for [bounds[i], bounds[i + 1]) and sits at node leaves + i. Bounds 0, 2, 5, 10
  // give 3 leaves at nodes 3 to 5; the parent of a node is node / 2.
  std::size_t leaves = index.bounds.size() - 1;
  index.best.assign(2 * leaves, no_index);
  // The length of each node's entry, next to it, so an offer reads no
  // table entry but its own.
  std::vector<TextSize> best_len(2 * leaves, 0);
  auto position = [&](TextSize bound) { return set.rank(bound); };
  // Puts an entry on a node unless the node already holds a better one. The vacancy test comes
  // first because a vacant node has length 0, which would otherwise beat every real range.
  auto offer = [&](std::size_t node, std::uint32_t id, TextSize len) {
    std::uint32_t& held = index.best[node];
    if (held == no_index || better(len, id, best_len[node], held, ties)) {
      held = id;
      best_len[node] = len;
    }
  };
  for (std::size_t i = 0; i < table.size(); ++i) {
    TextRange range = range_of(table[i]);
    if (range.is_empty()) continue;
    auto id = static_cast<std::uint32_t>(i);
    // The range covers the elementary intervals [l, r).
    std::size_t l = position(range.start) + leaves;
    // r is exclusive: the interval starting at the range's end is not covered. With the largest
    // end it equals 2 * leaves, one past the last node.
    std::size_t r = position(range.end) + leaves;
    // Climbs from both ends towards the root and offers the entry only to nodes whose whole span
    // lies inside the range, so a long range touches few nodes. In the example above, [2,5) starts
    // as l = 4, r = 5 and lands on node 4, while [0,10) starts as l = 3, r = 6 and lands on nodes
    // 3 and 2.
    for (; l < r; l >>= 1, r >>= 1) {
      if (l & 1) offer(l++, id, range.len());
      if (r & 1) offer(--r, id, range.len());
    }
  }
  // Each leaf's answer is the best entry on its path to the root: pushed
  // down parent to child (a parent's position is below its children's), so
  // only the leaves need to be kept.
  for (std::size_t node = 2; node < 2 * leaves; ++node) {
    // In that example node 2 hands entry 0 of length 10 to nodes 4 and 5. Node 4 keeps entry 1 of
    // length 3 and node 5 takes entry 0, so the leaves read 0, 1, 0.
    std::uint32_t above = index.best[node / 2];
    if (above != no_index) offer(node, above, best_len[node / 2]);
  }
  // Copying the leaf half into a new vector releases the memory of the inner nodes, which no
  // lookup needs.
  index.best = std::vector<std::uint32_t>(
      index.best.begin() + static_cast<std::ptrdiff_t>(leaves), index.best.end());
  return index;
}

/// The smallest entry of `table` whose range contains `offset`; ties are
/// settled by `ties`. Uses `index` when it was built for this table (with
/// the same `ties`).
template <class T, class RangeOf>
std::optional<std::uint32_t> smallest_containing(const std::vector<T>& table,
                                                 const RangeStabIndex* stab, TextSize offset,
                                                 RangeOf range_of, Ties ties = Ties::Earlier) {
  // A missing index, or one built when the table had another size, is passed over in favour of the
  // scan below, which gives the same answer more slowly.
  if (stab != nullptr && stab->built && stab->table_size == table.size()) {
    const RangeStabIndex& index = *stab;
    if (index.disjoint) {
      // At most one range contains the offset: the last to start at or
      // before it.
      auto starts_by = [&](std::uint32_t id) { return range_of(table[id]).start <= offset; };
      std::uint32_t found = no_index;
      if (index.by_start.empty()) {
        // The binary search relies on ascending starts, which disjoint_ranges established before
        // it left by_start empty.
        auto after = std::partition_point(table.begin(), table.end(),
                                          [&](const T& entry) { return range_of(entry).start <= offset; });
        if (after != table.begin()) found = static_cast<std::uint32_t>(after - table.begin() - 1);
      } else {
        auto after = std::partition_point(index.by_start.begin(), index.by_start.end(), starts_by);
        if (after != index.by_start.begin()) found = *(after - 1);
      }
      // The last range to start may already have ended: with [0,4) and [8,12), offset 6 finds the
      // first range, which does not contain it.
      if (found == no_index || !range_of(table[found]).contains(offset)) return std::nullopt;
      return found;
    }
    // Finds the first bound past the offset, so the leaf is the one just before it. With bounds 0,
    // 2, 5, 10, offset 2 stops at bound 5 and gives leaf 1. Offset 10 runs off the end and has no
    // answer, since ranges exclude their end.
    auto after = std::upper_bound(index.bounds.begin(), index.bounds.end(), offset);
    if (after == index.bounds.begin() || after == index.bounds.end()) return std::nullopt;
    std::size_t leaf = static_cast<std::size_t>(after - index.bounds.begin()) - 1;
    std::uint32_t id = leaf < index.best.size() ? index.best[leaf] : no_index;
    // A leaf can be vacant when it lies in a gap between ranges.
    if (id == no_index || id >= table.size()) return std::nullopt;
    return id;
  }
  count_scan(table.size());
  std::optional<std::uint32_t> best;
  TextSize best_len = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    TextRange range = range_of(table[i]);
    if (!range.contains(offset)) continue;
    auto id = static_cast<std::uint32_t>(i);
    // Uses the same comparison as the index builder, so the scan and the index choose the same
    // entry.
    if (!best || better(range.len(), id, best_len, *best, ties)) {
      best = id;
      best_len = range.len();
    }
  }
  return best;
}

// Looks for an entry with exactly this start and end, by a linear scan. If several entries share
// the range, the first in table order is returned.
template <class T, class RangeOf>
std::optional<std::uint32_t> first_with_range(const std::vector<T>& table, TextRange range,
                                              RangeOf range_of) {
  count_scan(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (range_of(table[i]) == range) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

/// The side record lowering linked to `expr`, when `expr` is of `kind`.
template <class T>
const T* linked_record(const FileHir& hir, const std::vector<T>& table, ExprId expr,
                       ExprKind kind) {
  // The kind is tested before the link is used, because the link of another kind is a position in
  // a different table. A link beyond the end of the table gives null.
  const ExprInfo* info = hir.expr(expr);
  if (!info || info->kind != kind || info->link >= table.size()) return nullptr;
  return &table[info->link];
}

// These named accessors serve both build_offset_index and the offset queries, so an index and its
// lookup read the same range of an entry.
TextRange reference_range(const Reference& r) { return r.range; }
TextRange expr_range(const ExprInfo& e) { return e.range; }
TextRange symbol_range(const Symbol& s) { return s.range; }
TextRange scope_range(const Scope& s) { return s.range; }
TextRange call_range(const CallSite& c) { return c.range; }

/// The index of one of the model's tables, with the tie rule its queries use.
RangeStabIndex build_offset_index(const FileHir& hir, OffsetTable table) {
  switch (table) {
    case OffsetTable::References:
      return build_stab_index(hir.references.raw(), reference_range);
    case OffsetTable::Exprs:
      return build_stab_index(hir.exprs.raw(), expr_range);
    case OffsetTable::Symbols:
      return build_stab_index(hir.symbols.raw(), symbol_range);
    case OffsetTable::Scopes:
      // The tie rule has to match the one innermost_scope passes, since the index stores only the
      // winners and cannot settle a tie again later.
      return build_stab_index(hir.scopes.raw(), scope_range, Ties::Later);
    case OffsetTable::Calls:
      return build_stab_index(hir.calls.raw(), call_range);
  }
  return {};
}

// The start of each visibility walk. It returns nothing when no scope range contains the offset,
// as happens at the end of the file, where the cursor variants step back by one.
std::optional<ScopeId> innermost_scope(const FileHir& hir, TextSize offset) {
  auto index = smallest_containing(hir.scopes.raw(), offset_index_of(hir, OffsetTable::Scopes), offset,
                                   scope_range, Ties::Later);
  if (!index) return std::nullopt;
  return ScopeId(*index);
}

// Mixes a value into the running seed. The shifted seed takes part, so the result depends on the
// order in which values are added.
void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

// --- keys ----------------------------------------------------------------------

std::size_t SymbolConflictKey::hash() const noexcept {
  // Equal keys must hash alike, so this may read only what equality compares. Absent parts are
  // mixed in as 0 and present ones are raised by one: a missing arity adds 0, while an arity of 0
  // adds 1.
  std::size_t seed = std::hash<std::string>{}(name);
  hash_combine(seed, this_type ? this_type->hash() + 1 : 0);
  hash_combine(seed, arity ? static_cast<std::size_t>(*arity) + 1 : 0);
  if (param_types) {
    hash_combine(seed, param_types->size() + 1);
    for (const TypeRef& t : *param_types) hash_combine(seed, t.hash());
  } else {
    hash_combine(seed, 0);
  }
  return seed;
}

// Makes one pass over the bodies and one over the functions, so that key() needs no table scan per
// symbol. The object keeps a pointer to `hir` and pointers into its function table, so the model
// must outlive it and that table must not be reallocated meanwhile.
ConflictKeys::ConflictKeys(const FileHir& hir)
    : hir_(&hir),
      first_body_(hir.symbols.size(), std::nullopt),
      first_function_(hir.symbols.size(), nullptr) {
  QueryWork& work = query_work();
  ++work.whole_file_builds;
  work.entries += hir.symbols.size() + hir.bodies.size() + hir.functions.size();
  for (BodyId b : hir.bodies.ids()) {
    const auto& owner = hir.bodies[b].owner;
    if (!owner) continue;
    auto* first = first_body_.get(*owner);
    // The first body of an owner is kept, which agrees with the front-to-back search of the free
    // function body_of.
    if (first && !*first) *first = b;
  }
  for (const FunctionInfo& function : hir.functions) {
    auto* first = first_function_.get(function.symbol);
    if (first && !*first) *first = &function;
  }
}

// An unknown symbol and a symbol without a body both come back empty.
std::optional<BodyId> ConflictKeys::body_of(SymbolId symbol) const {
  const auto* first = first_body_.get(symbol);
  return first ? *first : std::nullopt;
}

// The arity is read from the body's scope, not from the annotation. Only symbols of kind Parameter
// count, so a scope holding two parameters and one local gives 2. A function without a body or
// scope counts as 0.
std::uint32_t ConflictKeys::parameter_count(SymbolId symbol) const {
  auto body = body_of(symbol);
  if (!body) return 0;
  const Scope* scope = hir_->scope(hir_->bodies[*body].scope);
  if (!scope) return 0;
  std::uint32_t count = 0;
  for (SymbolId s : scope->symbols) {
    const Symbol* param = hir_->symbol(s);
    if (param && param->kind == SymbolKind::Parameter) ++count;
  }
  return count;
}

// Two symbols with equal keys compete for one name, and the nearer one hides the other. Only
// functions receive an arity, so a variable and a function of the same name have different keys
// and stay visible side by side, as do overloads taking one and two parameters.
std::optional<SymbolConflictKey> ConflictKeys::key(SymbolId symbol) const {
  const Symbol* sym = hir_->symbol(symbol);
  if (!sym) return std::nullopt;
  SymbolConflictKey key;
  key.name = sym->name;
  // Direct indexing is valid because the symbol was looked up just above and the list was sized to
  // the symbol table.
  if (const FunctionInfo* function = first_function_[symbol]) key.this_type = function->this_type;
  if (sym->kind == SymbolKind::Function) {
    key.arity = parameter_count(symbol);
    if (sym->annotation && sym->annotation->kind() == TypeKind::Function) {
      const auto& params = sym->annotation->signature().params;
      bool any_known = std::any_of(params.begin(), params.end(), [](const TypeRef& t) {
        return t.kind() != TypeKind::Unknown;
      });
      // A parameter list that is wholly Unknown is left out, so two untyped overloads with equal
      // arity get the same key. One known type is enough to keep the whole list, Unknown entries
      // included.
      if (any_known) key.param_types = params;
    }
  }
  return key;
}

// Builds the whole-file tables for a single key. A caller that needs keys for many symbols should
// create one ConflictKeys and reuse it.
std::optional<SymbolConflictKey> symbol_conflict_key(const FileHir& hir, SymbolId symbol) {
  if (!hir.symbol(symbol)) return std::nullopt;
  return ConflictKeys(hir).key(symbol);
}

// Only the name is replaced; receiver type, arity and parameter types stay. The result can be
// compared with the keys of existing symbols to see whether the new name would clash.
std::optional<SymbolConflictKey> renamed_symbol_conflict_key(const FileHir& hir, SymbolId symbol,
                                                             std::string_view new_name) {
  auto key = symbol_conflict_key(hir, symbol);
  if (key) key->name = std::string(new_name);
  return key;
}

// Records, for each symbol declared with an initializer, where that write ends. A single pass over
// the writes spares visible_from a search.
DeclarationStarts::DeclarationStarts(const FileHir& hir)
    : hir_(&hir), ends_(hir.symbols.size()) {
  QueryWork& work = query_work();
  ++work.whole_file_builds;
  work.entries += hir.symbols.size() + hir.writes.size();
  for (const SymbolWrite& write : hir.writes) {
    if (write.kind != SymbolWriteKind::Initializer) continue;
    const Symbol* symbol = hir.symbol(write.symbol);
    // The order of these tests matters: the symbol must exist before its slot is indexed. The
    // first write that qualifies settles the slot and later ones are ignored.
    if (!symbol || ends_[write.symbol] || !declares_with_initializer(*symbol, write)) continue;
    ends_[write.symbol] = write.range.end;
  }
}

// A binding with an initializer becomes visible only once the write is over, so a use of the same
// name inside the initializer still means the outer one. If the symbol starts at 4 and the write
// ends at 14, offsets 4 to 13 do not see it yet. Without such a write it is visible from its own
// start, and an unknown symbol gets the largest offset.
TextSize DeclarationStarts::visible_from(SymbolId symbol) const {
  const Symbol* sym = hir_->symbol(symbol);
  if (!sym) return std::numeric_limits<TextSize>::max();
  const auto& end = ends_[symbol];
  return end ? *end : sym->range.start;
}

// --- offsets -------------------------------------------------------------------

OffsetSet::OffsetSet(TextSize max_offset) : words_(static_cast<std::size_t>(max_offset >> 6) + 1, 0) {}

// Turns the bit set into a sorted list without duplicates. The first pass stores how many offsets
// lie in earlier words, which rank() needs and which also gives the size to reserve. Offsets 3, 64
// and 70 leave rank 0 for the first word and 1 for the second.
std::vector<TextSize> OffsetSet::finish() {
  ranks_.resize(words_.size());
  std::uint32_t total = 0;
  for (std::size_t w = 0; w < words_.size(); ++w) {
    ranks_[w] = total;
    total += static_cast<std::uint32_t>(std::popcount(words_[w]));
  }
  std::vector<TextSize> offsets;
  offsets.reserve(total);
  for (std::size_t w = 0; w < words_.size(); ++w) {
    // Takes the lowest set bit each time and then clears it with bits & (bits - 1), so the offsets
    // come out in ascending order.
    for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
      offsets.push_back(static_cast<TextSize>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  return offsets;
}

// Counts the stored offsets strictly below `offset`, which for a stored offset is its position in
// the finished list. With 3, 64 and 70, rank(70) is 1 from the earlier word plus 1 for offset 64,
// giving 2. It needs finish() to have run and an offset no larger than the constructor's maximum.
std::size_t OffsetSet::rank(TextSize offset) const {
  std::size_t w = offset >> 6;
  std::uint64_t below = words_[w] & ((std::uint64_t{1} << (offset & 63)) - 1);
  return ranks_[w] + static_cast<std::size_t>(std::popcount(below));
}

// Gives the model's cache a builder for this table. Callers pass the pointer on unchecked, because
// smallest_containing accepts null.
const RangeStabIndex* offset_index_of(const FileHir& hir, OffsetTable table) {
  return hir.offset_index.get(table, [&] { return build_offset_index(hir, table); });
}

// Builds the indexes directly from the tables and returns them by value, without going through the
// cache that offset_index_of uses.
OffsetIndexes build_offset_indexes(const FileHir& hir) {
  OffsetIndexes out;
  out.references = build_offset_index(hir, OffsetTable::References);
  out.exprs = build_offset_index(hir, OffsetTable::Exprs);
  out.symbols = build_offset_index(hir, OffsetTable::Symbols);
  out.scopes = build_offset_index(hir, OffsetTable::Scopes);
  out.calls = build_offset_index(hir, OffsetTable::Calls);
  return out;
}

// index_ is built from the member ranges_, so ranges_ must be initialised first; C++ follows the
// order of declaration in the class, not the order written here.
FirstContainingIndex::FirstContainingIndex(const std::vector<TextRange>& ranges)
    : ranges_(ranges),
      index_(build_stab_index(ranges_, [](const TextRange& range) { return range; }, Ties::First)) {}

// With [0,10) before [2,5), offset 3 gives position 0 although the second range is shorter.
std::optional<std::uint32_t> FirstContainingIndex::at(TextSize offset) const {
  return smallest_containing(ranges_, &index_, offset, [](const TextRange& range) { return range; }, Ties::First);
}

std::optional<ScopeId> innermost_scope_at(const FileHir& hir, TextSize offset) {
  return innermost_scope(hir, offset);
}

std::optional<CallId> call_index_at_offset(const FileHir& hir, TextSize offset) {
  auto index =
      smallest_containing(hir.calls.raw(), offset_index_of(hir, OffsetTable::Calls), offset, call_range);
  if (!index) return std::nullopt;
  return CallId(*index);
}

std::optional<ReferenceId> reference_at_offset(const FileHir& hir, TextSize offset) {
  auto index = smallest_containing(hir.references.raw(), offset_index_of(hir, OffsetTable::References),
                                   offset, reference_range);
  if (!index) return std::nullopt;
  return ReferenceId(*index);
}

std::optional<ReferenceId> reference_at_cursor(const FileHir& hir, TextSize offset) {
  return at_cursor(hir, offset, [&](TextSize at) { return reference_at_offset(hir, at); });
}

std::optional<ExprId> expr_at_offset(const FileHir& hir, TextSize offset) {
  auto index =
      smallest_containing(hir.exprs.raw(), offset_index_of(hir, OffsetTable::Exprs), offset, expr_range);
  if (!index) return std::nullopt;
  return ExprId(*index);
}

std::optional<SymbolId> symbol_at_offset(const FileHir& hir, TextSize offset) {
  auto index = smallest_containing(hir.symbols.raw(), offset_index_of(hir, OffsetTable::Symbols), offset,
                                   symbol_range);
  if (!index) return std::nullopt;
  return SymbolId(*index);
}

// A reference at the offset has the last word: if it has no target the result is empty, and the
// symbol table is not tried.
std::optional<SymbolId> definition_at_offset(const FileHir& hir, TextSize offset) {
  if (auto reference = reference_at_offset(hir, offset)) {
    return hir.references[*reference].target;
  }
  return symbol_at_offset(hir, offset);
}

// Works from a use as well as from the declaration, since both lead to the same symbol. A symbol
// that is never used still gives a result, with an empty reference list.
std::optional<SymbolReferences> find_references(const FileHir& hir, TextSize offset) {
  auto symbol_id = definition_at_offset(hir, offset);
  if (!symbol_id) return std::nullopt;
  const Symbol* symbol = hir.symbol(*symbol_id);
  if (!symbol) return std::nullopt;
  SymbolReferences out;
  out.symbol = *symbol_id;
  out.declaration = SymbolLocation{*symbol_id, symbol->range, symbol->range, symbol->kind};
  for (ReferenceId id : symbol->references) {
    const Reference* reference = hir.reference(id);
    if (!reference) continue;
    out.references.push_back(ReferenceLocation{id, reference->range, *symbol_id, reference->kind});
  }
  return out;
}

// The type is read from the caller's assignments and not from the model, so they must have been
// made for this `hir`: the slot is derived from the expression's id alone.
const TypeRef* expr_type_at_offset(const FileHir& hir, TextSize offset,
                                   const TypeSlotAssignments& assignments) {
  auto expr = expr_at_offset(hir, offset);
  if (!expr) return nullptr;
  return assignments.get(type_slot_of(*expr));
}

// Lists the visible symbols from the innermost scope outward, latest first within a scope, each
// with its number of parent steps. The first visible symbol with a given key hides the rest. With
// x declared at 5 and again at 20 in one scope, offset 30 reports only the later x, while offset
// 10 reports the earlier one.
std::vector<ScopedSymbol> visible_symbols_with_scope_distance_at(const FileHir& hir,
                                                                 TextSize offset) {
  std::vector<ScopedSymbol> out;
  auto start = innermost_scope(hir, offset);
  if (!start) return out;
  ConflictKeys keys(hir);
  DeclarationStarts starts(hir);
  std::unordered_set<SymbolConflictKey> seen;
  std::uint8_t distance = 0;
  bool past_function = false;
  const Scope* scope = hir.scope(*start);
  // Parent links point to earlier scopes; the step bound only guards a
  // malformed model against looping.
  for (std::size_t steps = 0; scope && steps <= hir.scopes.size(); ++steps) {
    for (auto it = scope->symbols.rbegin(); it != scope->symbols.rend(); ++it) {
      const Symbol* symbol = hir.symbol(*it);
      if (!symbol) continue;
      auto key = keys.key(*it);
      if (seen.count(*key)) continue;
      bool visible;
      // Functions can be seen before their declaration and from inside other functions, so their
      // position is not checked.
      if (symbol->kind == SymbolKind::Function) {
        visible = true;
      } else if (past_function) {
        // Beyond an enclosing function scope, bindings and parameters are out of reach. Apart from
        // functions, only import aliases of the file scope that start at or before the offset
        // remain visible.
        visible = symbol->kind == SymbolKind::ImportAlias && scope->kind == ScopeKind::File &&
                  symbol->range.start <= offset;
      } else {
        visible = starts.visible_from(*it) <= offset;
      }
      // A symbol that is not visible is left out of `seen`; otherwise a declaration further down
      // would hide an outer symbol of the same name.
      if (!visible) continue;
      seen.insert(std::move(*key));
      out.emplace_back(*it, distance);
    }
    if (!scope->parent) break;
    // Set only after the function scope's own symbols were handled, so its parameters are judged
    // by the ordinary rule and just the scopes outside it by the stricter one.
    if (scope->kind == ScopeKind::Function) past_function = true;
    // Stops at 255, since one more step would wrap the byte to 0 and make a far symbol look like
    // the nearest.
    if (distance < 255) ++distance;
    scope = hir.scope(*scope->parent);
  }
  return out;
}

// Ranges exclude their end, so a cursor behind the last character lies in no scope. It is clamped
// to the file's end and moved back by one: in a file of range [0,40), cursor 40 is looked up as
// 39. At 0 there is nothing to step back to, and the subtraction would wrap.
std::vector<ScopedSymbol> visible_symbols_with_scope_distance_at_cursor(const FileHir& hir,
                                                                        TextSize offset) {
  if (innermost_scope(hir, offset)) return visible_symbols_with_scope_distance_at(hir, offset);
  TextSize shifted = std::min(offset, hir.range.end);
  if (shifted == 0) return {};
  return visible_symbols_with_scope_distance_at(hir, shifted - 1);
}

namespace {
// Keeps the order of the walk, so callers still get nearer symbols before farther ones.
std::vector<SymbolId> drop_distances(const std::vector<ScopedSymbol>& pairs) {
  std::vector<SymbolId> out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) out.push_back(pair.first);
  return out;
}
}  // namespace

std::vector<SymbolId> visible_symbols_at(const FileHir& hir, TextSize offset) {
  return drop_distances(visible_symbols_with_scope_distance_at(hir, offset));
}

std::vector<SymbolId> visible_symbols_at_cursor(const FileHir& hir, TextSize offset) {
  return drop_distances(visible_symbols_with_scope_distance_at_cursor(hir, offset));
}

std::vector<CompletionSymbol> completion_symbols_at_cursor(const FileHir& hir, TextSize offset) {
  std::vector<CompletionSymbol> out;
  for (const auto& [id, distance] : visible_symbols_with_scope_distance_at_cursor(hir, offset)) {
    // Indexed without a check because the visibility walk returns only ids it has found in the
    // symbol table.
    const Symbol& symbol = hir.symbols[id];
    out.push_back(CompletionSymbol{id, symbol.name, symbol.kind, symbol.annotation, symbol.docs,
                                   symbol.range, distance});
  }
  return out;
}

// --- exact ranges --------------------------------------------------------------

std::optional<ReferenceId> reference_at(const FileHir& hir, TextRange range) {
  // The offset indexes can't answer this: they keep only the winning entry at each offset, while
  // the entry with the wanted range may be a longer one around it.
  auto index =
      first_with_range(hir.references.raw(), range, [](const Reference& r) { return r.range; });
  if (!index) return std::nullopt;
  return ReferenceId(*index);
}

std::optional<ExprId> expr_at(const FileHir& hir, TextRange range) {
  auto index = first_with_range(hir.exprs.raw(), range, [](const ExprInfo& e) { return e.range; });
  if (!index) return std::nullopt;
  return ExprId(*index);
}

std::optional<SymbolId> symbol_at(const FileHir& hir, TextRange range) {
  auto index = first_with_range(hir.symbols.raw(), range, [](const Symbol& s) { return s.range; });
  if (!index) return std::nullopt;
  return SymbolId(*index);
}

// --- symbols -------------------------------------------------------------------

/// The symbols of each scope by name, in the scope's order, with the
/// conflict keys and declaration starts of the model: built once per model,
/// so that the visible symbols of one name are found without walking every
/// symbol of the enclosing scopes.
struct ScopeNameTable {
  // Fills the lists in scope order, so a caller that walks one backwards meets the latest
  // declaration first, as the full visibility walk does. The table is tied to this `hir` object,
  // because `keys` and `starts` hold pointers to it.
  explicit ScopeNameTable(const FileHir& hir) : keys(hir), starts(hir) {
    symbol_count = hir.symbols.size();
    scope_count = hir.scopes.size();
    body_count = hir.bodies.size();
    function_count = hir.functions.size();
    write_count = hir.writes.size();
    for (ScopeId scope : hir.scopes.ids()) {
      for (SymbolId id : hir.scopes[scope].symbols) {
        const Symbol* symbol = hir.symbol(id);
        if (symbol != nullptr) by_scope_name[Key(scope.value, symbol->name)].push_back(id);
      }
    }
  }

  struct Key {
    Key(std::uint32_t s, std::string_view n) : scope(s), name(n) {}
    std::uint32_t scope;
    // A view into the symbol's own name, not a copy. The map stays valid only as long as the
    // symbols keep their names at the same address.
    std::string_view name;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      // The scope takes part in the hash so that a name common to many scopes does not fall into
      // one bucket.
      return std::hash<std::string_view>{}(key.name) * 31u + key.scope;
    }
  };

  // Returns null, not an empty list, when the scope has no symbol of this name. The pointer leads
  // into this table and lives as long as it does.
  const std::vector<SymbolId>* named(ScopeId scope, std::string_view name) const {
    auto found = by_scope_name.find(Key(scope.value, name));
    return found == by_scope_name.end() ? nullptr : &found->second;
  }

  // Table sizes at the time of building; scope_name_table compares them with the model to decide
  // whether a cached table still fits.
  std::size_t symbol_count = 0;
  std::size_t scope_count = 0;
  std::size_t body_count = 0;
  std::size_t function_count = 0;
  std::size_t write_count = 0;
  ConflictKeys keys;
  DeclarationStarts starts;
  std::unordered_map<Key, std::vector<SymbolId>, KeyHash> by_scope_name;
};

namespace {

// Fetches the cached name table or has it built. The first callback accepts a cached table only if
// all five sizes match; it compares sizes, not contents. The shared pointer keeps the table alive
// while the caller reads it, even if the cache replaces it.
std::shared_ptr<const ScopeNameTable> scope_name_table(const FileHir& hir) {
  return hir.derived.scope_names(
      [&](const ScopeNameTable& table) {
        return table.symbol_count == hir.symbols.size() && table.scope_count == hir.scopes.size() &&
               table.body_count == hir.bodies.size() && table.function_count == hir.functions.size() &&
               table.write_count == hir.writes.size();
      },
      [&] {
        QueryWork& work = query_work();
        ++work.whole_file_builds;
        work.entries += hir.symbols.size() + hir.scopes.size();
        return std::make_shared<const ScopeNameTable>(hir);
      });
}

}  // namespace

// Returns the functions a name could mean at the reference, nearest scope first and later
// declarations first within a scope. References of other kinds give an empty list. The visibility
// rules must stay the same as in the full walk, or overload lookup and completion would disagree.
std::vector<SymbolId> visible_function_overloads_for_reference(const FileHir& hir,
                                                               ReferenceId reference) {
  std::vector<SymbolId> out;
  const Reference* ref = hir.reference(reference);
  if (!ref || ref->kind != ReferenceKind::Name) return out;
  const TextSize offset = ref->range.start;
  auto start = innermost_scope(hir, offset);
  if (!start) return out;
  // The walk of `visible_symbols_with_scope_distance_at` over the symbols
  // of the reference's name only: a key holds the name, so symbols of other
  // names never hide these.
  const std::shared_ptr<const ScopeNameTable> table = scope_name_table(hir);
  std::unordered_set<SymbolConflictKey> seen;
  bool past_function = false;
  std::optional<ScopeId> at = start;
  for (std::size_t steps = 0; at && steps <= hir.scopes.size(); ++steps) {
    const Scope* scope = hir.scope(*at);
    if (!scope) break;
    // A scope without this name is still walked through, because leaving a function scope has to
    // set past_function.
    if (const std::vector<SymbolId>* named = table->named(*at, ref->name)) {
      for (auto it = named->rbegin(); it != named->rend(); ++it) {
        const Symbol& symbol = hir.symbols[*it];
        auto key = table->keys.key(*it);
        if (seen.count(*key)) continue;
        bool visible;
        if (symbol.kind == SymbolKind::Function) {
          visible = true;
        } else if (past_function) {
          visible = symbol.kind == SymbolKind::ImportAlias && scope->kind == ScopeKind::File &&
                    symbol.range.start <= offset;
        } else {
          visible = table->starts.visible_from(*it) <= offset;
        }
        if (!visible) continue;
        seen.insert(std::move(*key));
        // A visible symbol of another kind enters `seen` but not the result. It cannot hide a
        // function, since only function keys carry an arity.
        if (symbol.kind == SymbolKind::Function) out.push_back(*it);
      }
    }
    if (!scope->parent) break;
    if (scope->kind == ScopeKind::Function) past_function = true;
    at = scope->parent;
  }
  return out;
}

// Scans the bodies on each call and returns the first one owned by the symbol. For many symbols,
// ConflictKeys answers the same question from its prepared list.
std::optional<BodyId> body_of(const FileHir& hir, SymbolId symbol) {
  if (!hir.symbol(symbol)) return std::nullopt;
  count_scan(hir.bodies.size());
  for (BodyId b : hir.bodies.ids()) {
    if (hir.bodies[b].owner == symbol) return b;
  }
  return std::nullopt;
}

std::vector<SymbolId> function_parameters(const FileHir& hir, SymbolId function) {
  std::vector<SymbolId> out;
  auto body = body_of(hir, function);
  if (!body) return out;
  const Scope* scope = hir.scope(hir.bodies[*body].scope);
  if (!scope) return out;
  // The parameters come out in the order the scope lists them, with locals of the same scope left
  // out.
  for (SymbolId id : scope->symbols) {
    const Symbol* symbol = hir.symbol(id);
    if (symbol && symbol->kind == SymbolKind::Parameter) out.push_back(id);
  }
  return out;
}

std::vector<DocumentedField> documented_fields(const FileHir& hir, SymbolId symbol) {
  std::vector<DocumentedField> out;
  const Symbol* sym = hir.symbol(symbol);
  if (!sym || !sym->docs) return out;
  const DocBlock* block = hir.doc_block(*sym->docs);
  if (!block) return out;
  for (const DocTag& tag : block->tags) {
    // Tags of other kinds yield null here and are skipped.
    if (const auto* field = std::get_if<DocTag::Field>(&tag.value)) {
      out.push_back(DocumentedField{field->name, field->description, field->type});
    }
  }
  return out;
}

namespace {

/// Object literals nest only as deep as the parser allows; this bound keeps
/// the walk on a small stack regardless.
constexpr std::uint32_t max_object_annotation_depth = 128;

// Derives a type from the shape of an expression alone, without inference. An empty result means
// the shape says nothing, and the Object case then records the field as Unknown.
std::optional<TypeRef> object_field_annotation(const FileHir& hir, ExprId expr,
                                               std::uint32_t depth) {
  const ExprInfo* info = hir.expr(expr);
  if (!info) return std::nullopt;
  switch (info->kind) {
    case ExprKind::Name: {
      auto reference = name_reference(hir, expr);
      if (!reference) return std::nullopt;
      const auto& target = hir.references[*reference].target;
      if (!target) return std::nullopt;
      const Symbol* symbol = hir.symbol(*target);
      if (!symbol) return std::nullopt;
      // The declared annotation of the target, which may be absent; the value the name was
      // initialised with is not followed.
      return symbol->annotation;
    }
    case ExprKind::Literal: {
      const LiteralInfo* lit = literal(hir, expr);
      if (!lit) return std::nullopt;
      switch (lit->kind) {
        case LiteralKind::Int: return TypeRef::Int;
        case LiteralKind::Float: return TypeRef::Float;
        case LiteralKind::String: return TypeRef::String;
        case LiteralKind::Char: return TypeRef::Char;
        case LiteralKind::Bool: return TypeRef::Bool;
        case LiteralKind::Other: return std::nullopt;
      }
      return std::nullopt;
    }
    case ExprKind::Array:
      // The elements are not looked at, so an array of integers also gets Unknown as its element
      // type.
      return TypeRef::array(TypeRef::Unknown);
    case ExprKind::Object: {
      std::vector<ObjectField> fields;
      for (const ObjectFieldInfo& field : hir.object_fields) {
        if (field.object != expr) continue;
        std::optional<TypeRef> type;
        // Past the depth bound, or without a value, the field keeps its name and gets the type
        // Unknown. An object with a = 1 and b = a call becomes a: Int, b: Unknown.
        if (field.value && depth < max_object_annotation_depth) {
          type = object_field_annotation(hir, *field.value, depth + 1);
        }
        fields.push_back(ObjectField{field.name, type ? *type : TypeRef::Unknown});
      }
      // The object factory sorts by name and keeps the last of equal names.
      return TypeRef::object(std::move(fields));
    }
    case ExprKind::Closure:
      // Says only that the value is callable: the parameter list is left empty even if the closure
      // takes parameters.
      return TypeRef::function(FunctionTypeRef{{}, TypeRef::Unknown});
    // The remaining kinds are spelled out without a default, so a compiler that checks enum
    // switches can point out a newly added ExprKind.
    case ExprKind::If:
    case ExprKind::Switch:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::For:
    case ExprKind::Do:
    case ExprKind::Path:
    case ExprKind::InterpolatedString:
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign:
    case ExprKind::Paren:
    case ExprKind::Call:
    case ExprKind::Index:
    case ExprKind::Field:
    case ExprKind::Block:
    case ExprKind::Error:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TypeRef> object_field_annotation_from_expr(const FileHir& hir, ExprId expr) {
  return object_field_annotation(hir, expr, 0);
}

// Linear search; if an expression has several reads, the first recorded one is returned. The
// pointer leads into the model's read table.
const SymbolRead* symbol_read(const FileHir& hir, ExprId expr) {
  count_scan(hir.reads.size());
  for (const SymbolRead& read : hir.reads) {
    if (read.expr == expr) return &read;
  }
  return nullptr;
}

// --- inner expressions ---------------------------------------------------------

std::optional<ExprId> largest_inner_expr(const FileHir& hir, ExprId expr) {
  // A parenthesis uses its link directly. For other kinds the answer is the longest expression
  // strictly inside the range: in a call spanning [0,6) with callee [0,1) and argument [2,5), that
  // is the argument.
  const ExprInfo* outer = hir.expr(expr);
  if (!outer) return std::nullopt;
  if (outer->kind == ExprKind::Paren) {
    if (outer->link == ExprInfo::no_link) return std::nullopt;
    return ExprId(outer->link);
  }
  count_scan(hir.exprs.size());
  std::optional<ExprId> best;
  TextSize best_len = 0;
  for (ExprId id : hir.exprs.ids()) {
    const ExprInfo& inner = hir.exprs[id];
    // Expressions with the very same range are left out along with the expression itself, as they
    // are no smaller than the outer one.
    if (id == expr || !outer->range.contains_range(inner.range) || inner.range == outer->range) {
      continue;
    }
    if (inner.kind == ExprKind::Error && inner.range.is_empty()) continue;
    if (!best || inner.range.len() >= best_len) {  // later ids win ties
      best = id;
      best_len = inner.range.len();
    }
  }
  return best;
}

std::optional<ExprId> skip_parens(const FileHir& hir, ExprId expr) {
  const ExprInfo* info = hir.expr(expr);
  // Lowering links a parenthesis to an expression lowered after it, so
  // every step goes to a later id.
  while (info && info->kind == ExprKind::Paren) {
    // Requiring a larger id at each step makes the loop end even if the links are malformed. Ids
    // 4, 5 and 6 for two nested parentheses around a name lead from 4 to 6; an expression that is
    // no parenthesis is returned unchanged.
    if (info->link == ExprInfo::no_link || info->link <= expr.value) return std::nullopt;
    expr = ExprId(info->link);
    info = hir.expr(expr);
  }
  if (!info) return std::nullopt;
  return expr;
}

// Besides the kind and the link, the reference itself is checked, so callers may index the
// reference table with the result.
std::optional<ReferenceId> name_reference(const FileHir& hir, ExprId expr) {
  const ExprInfo* info = hir.expr(expr);
  if (!info || info->kind != ExprKind::Name || info->link == ExprInfo::no_link) {
    return std::nullopt;
  }
  ReferenceId reference(info->link);
  if (!hir.reference(reference)) return std::nullopt;
  return reference;
}

// --- per-kind records ----------------------------------------------------------

const LiteralInfo* literal(const FileHir& hir, ExprId expr) {
  // The accessors below share linked_record, so asking with an expression of another kind gives
  // null and callers need not test the kind first.
  return linked_record(hir, hir.literals, expr, ExprKind::Literal);
}
const BlockExprInfo* block_expr(const FileHir& hir, ExprId expr) {
  return linked_record(hir, hir.blocks, expr, ExprKind::Block);
}
const IfExprInfo* if_expr(const FileHir& hir, ExprId expr) {
  return linked_record(hir, hir.ifs, expr, ExprKind::If);
}
const SwitchExprInfo* switch_expr(const FileHir& hir, ExprId expr) {
  return linked_record(hir, hir.switches, expr, ExprKind::Switch);
}
const PathExprInfo* path_expr(const FileHir& hir, ExprId expr) {
  return linked_record(hir, hir.paths, expr, ExprKind::Path);
}
const UnaryExprInfo* unary_expr(const FileHir& hir, ExprId expr) {
  return linked_record(hir, hir.unaries, expr, ExprKind::Unary);
}
const BinaryExprInfo* binary_expr(const FileHir& hir, ExprId expr) {
  return linked_record(hir, hir.binaries, expr, ExprKind::Binary);
}
const MemberAccessInfo* member_access(const FileHir& hir, ExprId expr) {
  // Member accesses are recorded under ExprKind::Field, unlike the accessors whose name matches
  // the kind.
  return linked_record(hir, hir.member_accesses, expr, ExprKind::Field);
}
const CallSite* call_site(const FileHir& hir, ExprId expr) {
  const ExprInfo* info = hir.expr(expr);
  // The link of a call is an id in the call table, so the lookup goes through hir.call and not
  // through linked_record.
  if (!info || info->kind != ExprKind::Call || info->link == ExprInfo::no_link) return nullptr;
  return hir.call(CallId(info->link));
}
// Returns the first function record of the symbol, the same choice ConflictKeys makes, but with a
// scan on each call.
const FunctionInfo* function_info(const FileHir& hir, SymbolId symbol) {
  count_scan(hir.functions.size());
  for (const FunctionInfo& info : hir.functions) {
    if (info.symbol == symbol) return &info;
  }
  return nullptr;
}

std::ostream& operator<<(std::ostream& os, const SymbolConflictKey& key) {
  os << "{" << key.name;
  // Absent parts are not printed, so a function with two untyped parameters appears as {f arity=2}
  // and a plain variable as {x}.
  if (key.this_type) os << " this=" << *key.this_type;
  if (key.arity) os << " arity=" << *key.arity;
  if (key.param_types) {
    os << " params=(";
    for (std::size_t i = 0; i < key.param_types->size(); ++i) {
      os << (i ? ", " : "") << (*key.param_types)[i];
    }
    os << ")";
  }
  return os << "}";
}

std::ostream& operator<<(std::ostream& os, const CompletionSymbol& symbol) {
  // The cast makes the distance print as a number, since a one-byte integer would be written to
  // the stream as a character.
  return os << "{" << symbol.symbol << " " << symbol.name << " " << symbol.kind << " d"
            << static_cast<int>(symbol.scope_distance) << "}";
}

}  // namespace zarn_hir
