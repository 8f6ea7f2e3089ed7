#include "zarn_db/infer/file_index.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "zarn_base/mapped_table.h"
#include "zarn_base/side_work.h"
#include "zarn_hir/name.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer {

using zarn_hir::Body;
using zarn_hir::ExprInfo;
using zarn_hir::ExprKind;
using zarn_hir::ScopeId;
using zarn_hir::ScopeKind;
using zarn_hir::SymbolKind;
using zarn_hir::TextRange;

namespace {

std::uint64_t range_key(TextRange range) {
  return (static_cast<std::uint64_t>(range.start) << 32) | range.end;
}

/// Kinds whose link is the position of a side record this index serves.
bool links_record(ExprKind kind) {
  switch (kind) {
    case ExprKind::Literal:
    case ExprKind::Array:
    case ExprKind::If:
    case ExprKind::Switch:
    case ExprKind::Path:
    case ExprKind::Closure:
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign:
    case ExprKind::Index:
    case ExprKind::Field:
    case ExprKind::Block:
      return true;
    case ExprKind::Name:
    case ExprKind::Object:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::For:
    case ExprKind::Do:
    case ExprKind::InterpolatedString:
    case ExprKind::Paren:
    case ExprKind::Call:
    case ExprKind::Error:
      return false;
  }
  return false;
}

/// Sorts items by a total order when they mostly come in that order
/// already: the items that keep the order stay as they come, the others
/// are sorted apart and merged in.
template <class T, class Less>
void sort_mostly_sorted(std::vector<T>& items, Less less) {
  std::vector<T> kept;
  std::vector<T> late;
  zarn_base::reserve_mapped(kept, items.size());
  for (const T& item : items) {
    if (kept.empty() || less(kept.back(), item)) {
      kept.push_back(item);
    } else {
      late.push_back(item);
    }
  }
  if (late.empty()) return;
  std::sort(late.begin(), late.end(), less);
  items.clear();
  std::merge(kept.begin(), kept.end(), late.begin(), late.end(), std::back_inserter(items), less);
}

/// The largest loop-scope body strictly inside an expression's range (the
/// later body on equal widths), from bodies sorted by start.
class LoopBodyFinder {
 public:
  explicit LoopBodyFinder(const FileHir& hir) : hir_(hir) {}

  /// Notes a body of a loop scope; `ready` once all are noted.
  void add(BodyId body, zarn_hir::TextSize start) { by_start_.emplace_back(start, body.value); }
  void ready() {
    // Lowering opens bodies nearly in order of start.
    sort_mostly_sorted(by_start_, std::less<>());
  }

  std::uint32_t find(TextRange outer) const {
    std::uint32_t best = FileIndex::none;
    zarn_hir::TextSize best_len = 0;
    auto it = std::lower_bound(by_start_.begin(), by_start_.end(),
                               std::make_pair(outer.start, std::uint32_t{0}));
    for (; it != by_start_.end() && it->first <= outer.end; ++it) {
      // Nothing starting here or later is wider than the best so far.
      if (best != FileIndex::none && outer.end - it->first < best_len) break;
      const TextRange range = hir_.bodies[BodyId(it->second)].range;
      if (!outer.contains_range(range) || range == outer) continue;
      if (best == FileIndex::none || range.len() > best_len ||
          (range.len() == best_len && it->second > best)) {
        best = it->second;
        best_len = range.len();
      }
    }
    return best;
  }

 private:
  const FileHir& hir_;
  std::vector<std::pair<zarn_hir::TextSize, std::uint32_t>> by_start_;
};

/// The names of a path expression: descends through path bases and
/// parentheses to a root name, then lists the names outward. The records
/// and links of the expressions from `indexed` on are not set yet: false,
/// with `out` untouched, when the descent meets one of them.
bool path_names_of(const FileHir& hir, const FileIndex& index, ExprId start, std::size_t indexed,
                   PathNames& out) {
  std::vector<const zarn_hir::PathExprInfo*> levels;
  std::vector<std::string> parts;
  ExprId current = start;
  bool at_path_record = true;
  bool rooted = false;
  for (std::size_t steps = 0; steps <= hir.exprs.size() + 1 && !rooted; ++steps) {
    const ExprInfo* info = hir.expr(current);
    if (info == nullptr) return true;
    if (current.index() >= indexed) return false;
    if (at_path_record) {
      auto record = info->kind == ExprKind::Path ? index.record_of(current) : FileIndex::Slot{};
      if (!record) return true;
      const zarn_hir::PathExprInfo& path = hir.paths[*record];
      levels.push_back(&path);
      if (path.base) {
        current = *path.base;
        at_path_record = false;
        continue;
      }
      if (path.segments.empty()) return true;
      rooted = true;
      break;
    }
    if (info->kind == ExprKind::Name) {
      auto reference = index.link_of(current);
      if (!reference) return true;
      parts.push_back(hir.references[ReferenceId(*reference)].name);
      rooted = true;
    } else if (info->kind == ExprKind::Path) {
      at_path_record = true;
    } else if (info->kind == ExprKind::Paren) {
      auto inner = index.link_of(current);
      if (!inner || *inner == current.value) return true;
      current = ExprId(*inner);
    } else {
      return true;
    }
  }
  if (!rooted) return true;
  for (std::size_t i = levels.size(); i-- > 0;) {
    for (ReferenceId segment : levels[i]->segments) {
      const zarn_hir::Reference* ref = hir.reference(segment);
      if (ref == nullptr) return true;
      parts.push_back(ref->name);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += "::";
    joined += parts[i];
  }
  out.parts = std::move(parts);
  out.name = std::move(joined);
  return true;
}

/// The function whose body scope is the nearest function scope around
/// `start`: none at file level or when no body of that scope has an owner.
std::optional<SymbolId> enclosing_function_of(const FileHir& hir, std::optional<ScopeId> start) {
  std::optional<ScopeId> current = start;
  for (std::size_t steps = 0; current && steps <= hir.scopes.size(); ++steps) {
    const zarn_hir::Scope* scope = hir.scope(*current);
    if (scope == nullptr || scope->kind == ScopeKind::File) return std::nullopt;
    if (scope->kind == ScopeKind::Function) {
      for (const BodyId id : scope->bodies) {
        const Body* body = hir.body(id);
        if (body != nullptr && body->scope == *current && body->owner) return body->owner;
      }
      return std::nullopt;
    }
    current = scope->parent;
  }
  return std::nullopt;
}

}  // namespace

namespace {

/// Builds the flow index. Its sweep over the expressions goes in steps
/// (`sweep`), so that a caller reading the expressions for itself can
/// have each stretch swept while it is still in the cache.
class FlowSweep {
 public:
  explicit FlowSweep(const FileHir& hir);
  /// Sweeps the expressions up to `to` (exclusive), from where the last
  /// step stopped.
  void sweep(std::size_t to);
  /// Places what is left and hands the index over.
  FlowIndex finish();

 private:
  // Expression, write and mutation ranges nest (they are syntax nodes;
  // zero-width ones are left out), so one sweep in order of start (wider
  // first, containers before anything else of equal range) with a stack of
  // open containers finds every innermost container.
  struct Item {
    TextRange range;
    std::uint32_t id;
    std::uint8_t table;  // 0 expression, 1 write, 2 mutation
    bool container;
  };
  static bool before(const Item& a, const Item& b) {
    if (a.range.end != b.range.end) return a.range.end > b.range.end;
    if (a.container != b.container) return a.container;
    if (a.table != b.table) return a.table < b.table;
    return a.id < b.id;
  }
  // The order of the sweep: by start, then as above. Each item is placed
  // once and its table and id tell it apart, so the order is total.
  static bool precedes(const Item& a, const Item& b) {
    return a.range.start != b.range.start ? a.range.start < b.range.start : before(a, b);
  }
  // The open containers, each with its range.
  struct Open {
    TextRange range;
    std::uint32_t id;
  };
  std::uint32_t holder_of(TextRange range) {
    while (!open_.empty() && !open_.back().range.contains_range(range)) open_.pop_back();
    return open_.empty() ? FlowIndex::none : open_.back().id;
  }
  void place(const Item& item) {
    const std::uint32_t holder = holder_of(item.range);
    if (item.table == 0) {
      flow_.enclosing_container[item.id] = holder;
      if (item.container) open_.push_back({item.range, item.id});
    } else if (item.table == 1) {
      flow_.write_container[item.id] = holder;
    } else {
      flow_.mutation_container[item.id] = holder;
    }
  }
  /// Every item sorted and placed, for expressions out of sweep order.
  void sort_and_place();

  static constexpr zarn_hir::TextSize last_offset = std::numeric_limits<zarn_hir::TextSize>::max();
  // The range of the next store to place; once all are placed, one that
  // goes before no expression (no range starts past the last offset).
  static constexpr TextRange no_store{last_offset, 0};

  const FileHir& hir_;
  FlowIndex flow_;
  std::vector<Item> stores_;
  std::vector<Open> open_;
  std::size_t next_store_ = 0;
  // The expressions swept so far.
  std::size_t swept_ = 0;
  TextRange store_ = no_store;
  // The expression before: at first one that every range may follow.
  TextRange last_{0, last_offset};
  bool last_container_ = true;
  bool in_order_ = true;
};

FlowSweep::FlowSweep(const FileHir& hir) : hir_(hir) {
  FlowIndex& flow = flow_;
  const std::size_t n = hir.exprs.size();
  const std::size_t symbols = hir.symbols.size();
  zarn_base::assign_mapped(flow.read_of_expr, n, FlowIndex::none);
  for (std::size_t r = hir.reads.size(); r-- > 0;) {
    const std::size_t e = hir.reads[r].expr.index();
    if (e < n) flow.read_of_expr[e] = static_cast<std::uint32_t>(r);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  zarn_base::reserve_mapped(pairs, std::max({hir.writes.size(), hir.mutations.size(),
                                  hir.switch_arms.size()}));
  for (std::size_t w = 0; w < hir.writes.size(); ++w) {
    const std::size_t s = hir.writes[w].symbol.index();
    if (s < symbols) pairs.emplace_back(static_cast<std::uint32_t>(s), w);
  }
  detail::group_by_owner(symbols, pairs, flow.write_begin, flow.write_ids);
  pairs.clear();
  for (std::size_t m = 0; m < hir.mutations.size(); ++m) {
    const std::size_t s = hir.mutations[m].symbol.index();
    if (s < symbols) pairs.emplace_back(static_cast<std::uint32_t>(s), m);
  }
  detail::group_by_owner(symbols, pairs, flow.mutation_begin, flow.mutation_ids);
  pairs.clear();
  // Each symbol's slice, in table order, sorted by start: a stable sort
  // keeps table order among equal starts.
  auto by_start = [&](const std::vector<std::uint32_t>& begin,
                      const std::vector<std::uint32_t>& ids, auto start_of) {
    std::vector<std::uint32_t> sorted;
    zarn_base::reserve_mapped(sorted, ids.size());
    sorted.assign(ids.begin(), ids.end());
    auto earlier = [&](std::uint32_t a, std::uint32_t b) { return start_of(a) < start_of(b); };
    for (std::size_t s = 0; s + 1 < begin.size(); ++s) {
      // Most symbols have one write, or their writes in order already: a
      // stable sort would still take a buffer from the heap for them.
      const auto from = sorted.begin() + static_cast<std::ptrdiff_t>(begin[s]);
      const auto to = sorted.begin() + static_cast<std::ptrdiff_t>(begin[s + 1]);
      if (to - from < 2 || std::is_sorted(from, to, earlier)) continue;
      std::stable_sort(from, to, earlier);
    }
    return sorted;
  };
  flow.write_ids_by_start = by_start(flow.write_begin, flow.write_ids,
                                     [&](std::uint32_t w) { return hir.writes[w].range.start; });
  flow.mutation_ids_by_start =
      by_start(flow.mutation_begin, flow.mutation_ids,
               [&](std::uint32_t m) { return hir.mutations[m].range.start; });
  for (std::size_t a = 0; a < hir.switch_arms.size(); ++a) {
    const std::size_t e = hir.switch_arms[a].switch_expr.index();
    if (e < n) pairs.emplace_back(static_cast<std::uint32_t>(e), a);
  }
  detail::group_by_owner(n, pairs, flow.arm_begin, flow.arm_ids);

  zarn_base::assign_mapped(flow.enclosing_container, n, FlowIndex::none);
  zarn_base::assign_mapped(flow.write_container, hir.writes.size(), FlowIndex::none);
  zarn_base::assign_mapped(flow.mutation_container, hir.mutations.size(), FlowIndex::none);
  // The writes and mutations, few beside the expressions, in sweep order.
  // Lowering records each table nearly in that order: a `let` whose value
  // holds writes of its own (a closure, a block) comes after those.
  zarn_base::reserve_mapped(stores_, hir.writes.size() + hir.mutations.size());
  for (std::size_t w = 0; w < hir.writes.size(); ++w) {
    if (hir.writes[w].range.is_empty()) continue;
    stores_.push_back({hir.writes[w].range, static_cast<std::uint32_t>(w), 1, false});
  }
  sort_mostly_sorted(stores_, precedes);
  std::vector<Item> mutations;
  for (std::size_t m = 0; m < hir.mutations.size(); ++m) {
    if (hir.mutations[m].range.is_empty()) continue;
    mutations.push_back({hir.mutations[m].range, static_cast<std::uint32_t>(m), 2, false});
  }
  if (!mutations.empty()) {
    sort_mostly_sorted(mutations, precedes);
    std::vector<Item> writes;
    writes.swap(stores_);
    std::merge(writes.begin(), writes.end(), mutations.begin(), mutations.end(),
               std::back_inserter(stores_), precedes);
  }
  store_ = stores_.empty() ? no_store : stores_[0].range;
  // At the bottom of the open containers, one over every offset that
  // stands for none: the stack is never empty on the way.
  open_.push_back({TextRange{0, last_offset}, FlowIndex::none});
}

void FlowSweep::sweep(std::size_t to) {
  // Lowering numbers the expressions of a tree in sweep order (a node
  // before the nodes inside it, siblings by start): the expressions are
  // merged with the stores as they come. Should an expression come out of
  // order, the sweep stops, and `finish` starts over with every item
  // sorted.
  //
  // The same tests as `precedes` and `place`, spelt out for expressions:
  // of two expressions the later id goes after on equal ranges unless
  // only it is a container; a store goes before an expression that starts
  // later or is narrower at the same start.
  if (!in_order_) return;
  // Whether each kind is a container, by its byte: one load per
  // expression instead of a test per container kind.
  static const std::array<bool, 256> containers = [] {
    std::array<bool, 256> table{};
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = is_flow_container(static_cast<ExprKind>(k));
    return table;
  }();
  const ExprInfo* exprs = hir_.exprs.raw().data();
  std::uint32_t* enclosing = flow_.enclosing_container.data();
  for (std::size_t i = swept_; i < to; ++i) {
    const ExprInfo& info = exprs[i];
    const TextRange range = info.range;
    if (range.is_empty()) continue;
    const bool container = containers[static_cast<std::uint8_t>(info.kind)];
    if (!(last_.start < range.start ||
          (last_.start == range.start &&
           (last_.end > range.end ||
            (last_.end == range.end && (last_container_ || !container)))))) [[unlikely]] {
      in_order_ = false;
      return;
    }
    last_ = range;
    last_container_ = container;
    while (store_.start < range.start ||
           (store_.start == range.start && store_.end > range.end)) [[unlikely]] {
      place(stores_[next_store_]);
      ++next_store_;
      store_ = next_store_ < stores_.size() ? stores_[next_store_].range : no_store;
    }
    while (!open_.back().range.contains_range(range)) open_.pop_back();
    enclosing[i] = open_.back().id;
    if (container) open_.push_back({range, static_cast<std::uint32_t>(i)});
  }
  swept_ = std::max(swept_, to);
}

FlowIndex FlowSweep::finish() {
  sweep(hir_.exprs.size());
  if (in_order_) {
    while (next_store_ < stores_.size()) place(stores_[next_store_++]);
  } else {
    sort_and_place();
  }
  return std::move(flow_);
}

void FlowSweep::sort_and_place() {
  const std::size_t n = hir_.exprs.size();
  open_.clear();
  std::vector<Item> items;
  zarn_base::reserve_mapped(items, n + stores_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ExprInfo& info = hir_.exprs[ExprId(static_cast<std::uint32_t>(i))];
    if (!info.range.is_empty()) {
      items.push_back(Item{info.range, static_cast<std::uint32_t>(i), 0, is_flow_container(info.kind)});
    }
  }
  items.insert(items.end(), stores_.begin(), stores_.end());
  // Starts are offsets into the text: a sort by their digits (16 bits a
  // pass, lowest first, each pass keeping the order of equal digits) puts
  // the items in order of start, and only items of one start are compared.
  // A table by every offset of the text would run to four bytes a source
  // byte, all of it fresh memory.
  {
    std::size_t last_start = 0;
    for (const Item& item : items) last_start = std::max<std::size_t>(last_start, item.range.start);
    constexpr unsigned digit_bits = 16;
    constexpr std::size_t digit_mask = (std::size_t{1} << digit_bits) - 1;
    std::vector<std::uint32_t> bucket(digit_mask + 2);
    std::vector<Item> ordered;
    zarn_base::reserve_mapped(ordered, items.size());
    ordered.resize(items.size());
    for (unsigned shift = 0; shift == 0 || (last_start >> shift) != 0; shift += digit_bits) {
      std::fill(bucket.begin(), bucket.end(), 0);
      for (const Item& item : items) ++bucket[((std::size_t{item.range.start} >> shift) & digit_mask) + 1];
      for (std::size_t i = 1; i < bucket.size(); ++i) bucket[i] += bucket[i - 1];
      for (const Item& item : items) {
        ordered[bucket[(std::size_t{item.range.start} >> shift) & digit_mask]++] = item;
      }
      items.swap(ordered);
    }
    for (std::size_t i = 0; i < items.size();) {
      std::size_t j = i + 1;
      while (j < items.size() && items[j].range.start == items[i].range.start) ++j;
      if (j - i > 1) {
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                  items.begin() + static_cast<std::ptrdiff_t>(j), before);
      }
      i = j;
    }
  }
  for (const Item& item : items) place(item);
}

}  // namespace

namespace {

/// Lists the scope steps of an index from the scopes given one by one in
/// id order (`add`), so that a pass reading the scopes for more than the
/// steps can take them on the way.
class ScopeSteps {
 public:
  ScopeSteps(FileIndex& index, std::size_t scopes)
      : at_(index.scope_step_at), scope_of_(index.scope_step_scope), swept_(index.scope_steps_swept) {
    swept_ = false;
    // A scope opens one step and closes at most one: the tables are sized
    // for that and cut to the steps taken at the end.
    zarn_base::assign_mapped(at_, 2 * scopes, 0);
    zarn_base::assign_mapped(scope_of_, 2 * scopes, 0);
  }

  void add(std::size_t s, TextRange range) {
    // Empty scopes hold no offset.
    if (failed_ || range.is_empty()) return;
    if (range.start < last_start_) {
      failed_ = true;
      return;
    }
    last_start_ = range.start;
    close_before(range.start);
    // Of two scopes with one range the later is the inner one.
    if (!open_.empty() && range.end > open_.back().first) {
      failed_ = true;
      return;
    }
    step(range.start, static_cast<std::uint32_t>(s));
    open_.emplace_back(range.end, static_cast<std::uint32_t>(s));
  }

  void finish() {
    if (!failed_) close_before(std::numeric_limits<zarn_hir::TextSize>::max());
    at_.resize(count_);
    scope_of_.resize(count_);
    swept_ = !failed_;
  }

 private:
  // Two steps at one offset: the later one holds from there on.
  void step(zarn_hir::TextSize offset, std::uint32_t scope) {
    if (count_ != 0 && at_[count_ - 1] == offset) {
      scope_of_[count_ - 1] = scope;
    } else {
      at_[count_] = offset;
      scope_of_[count_] = scope;
      ++count_;
    }
  }
  void close_before(zarn_hir::TextSize offset) {
    while (!open_.empty() && open_.back().first <= offset) {
      const zarn_hir::TextSize end = open_.back().first;
      open_.pop_back();
      step(end, open_.empty() ? FileIndex::none : open_.back().second);
    }
  }

  std::vector<zarn_hir::TextSize>& at_;
  std::vector<std::uint32_t>& scope_of_;
  bool& swept_;
  // The open scopes, innermost last, with their ends.
  std::vector<std::pair<zarn_hir::TextSize, std::uint32_t>> open_;
  zarn_hir::TextSize last_start_ = 0;
  // The steps taken.
  std::size_t count_ = 0;
  bool failed_ = false;
};

}  // namespace

void build_scope_steps(const FileHir& hir, FileIndex& index) {
  const std::vector<zarn_hir::Scope>& scopes = hir.scopes.raw();
  ScopeSteps steps(index, scopes.size());
  for (std::size_t s = 0; s < scopes.size(); ++s) steps.add(s, scopes[s].range);
  steps.finish();
}

namespace {

/// Numbers the names of the symbols given one by one in id order (`add`),
/// so that a pass reading the symbols for more than their names can take
/// them on the way.
class SymbolNames {
 public:
  SymbolNames(FileIndex& index, std::size_t symbols) : index_(index), symbols_(symbols) {
    index.name_text.clear();
    index.name_start.assign(1, 0);
    index.symbol_name.clear();
    zarn_base::reserve_mapped(index.symbol_name, symbols);
    std::size_t slots = 16;
    while (slots < 2 * symbols) slots *= 2;
    zarn_base::assign_mapped(index.name_slots, slots, FileIndex::none);
    mask_ = slots - 1;
  }

  void add(std::string_view name) {
    FileIndex& index = index_;
    std::size_t slot = zarn_hir::hash_name_text(name) & mask_;
    std::uint32_t id = index.name_slots[slot];
    while (id != FileIndex::none && index.name_of(id) != name) {
      slot = (slot + 1) & mask_;
      id = index.name_slots[slot];
    }
    if (id == FileIndex::none) {
      id = static_cast<std::uint32_t>(index.name_start.size() - 1);
      index.name_slots[slot] = id;
      index.name_text.append(name);
      index.name_start.push_back(static_cast<std::uint32_t>(index.name_text.size()));
      count_.push_back(0);
    }
    ++count_[id];
    index.symbol_name.push_back(id);
  }

  /// Lists the symbols of each name, once every symbol is added.
  void finish() {
    FileIndex& index = index_;
    const std::size_t names = count_.size();
    index.name_symbol_begin.assign(names + 1, 0);
    for (std::size_t m = 0; m < names; ++m) {
      index.name_symbol_begin[m + 1] = index.name_symbol_begin[m] + count_[m];
    }
    index.name_symbol_ids.resize(symbols_);
    // `count_` becomes each name's next place.
    std::copy(index.name_symbol_begin.begin(), index.name_symbol_begin.end() - 1, count_.begin());
    for (std::size_t s = 0; s < symbols_; ++s) {
      index.name_symbol_ids[count_[index.symbol_name[s]]++] = SymbolId(static_cast<std::uint32_t>(s));
    }
  }

 private:
  FileIndex& index_;
  std::size_t symbols_;
  std::size_t mask_ = 0;
  // Counted per name on the way, then placed name by name.
  std::vector<std::uint32_t> count_;
};

}  // namespace

void build_symbol_names(const FileHir& hir, FileIndex& index) {
  const std::vector<zarn_hir::Symbol>& symbols = hir.symbols.raw();
  SymbolNames names(index, symbols.size());
  for (const zarn_hir::Symbol& symbol : symbols) names.add(symbol.name.view());
  names.finish();
}

std::uint32_t FileIndex::name_id(std::string_view name) const noexcept {
  if (name_slots.empty()) return none;
  const std::size_t mask = name_slots.size() - 1;
  for (std::size_t slot = zarn_hir::hash_name_text(name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t id = name_slots[slot];
    if (id == none || name_of(id) == name) return id;
  }
}

std::optional<ScopeId> FileIndex::scope_at(const FileHir& hir, zarn_hir::TextSize offset) const {
  if (!scope_steps_swept) return zarn_hir::innermost_scope_at(hir, offset);
  const auto after = std::upper_bound(scope_step_at.begin(), scope_step_at.end(), offset);
  if (after == scope_step_at.begin()) return std::nullopt;
  const auto step = static_cast<std::size_t>(after - scope_step_at.begin()) - 1;
  const std::uint32_t scope = scope_step_scope[step];
  if (scope == none) return std::nullopt;
  return ScopeId(scope);
}

std::span<const std::uint32_t> FileIndex::object_fields_named(const FileHir& hir, ExprId expr,
                                                              std::string_view name) const {
  const auto fields = slice(object_field_begin, object_field_ids_by_name, expr.index());
  const auto [from, to] = std::equal_range(
      fields.begin(), fields.end(), name,
      [&](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string_view>) {
          return a < std::string_view(hir.object_fields[b].name);
        } else {
          return std::string_view(hir.object_fields[a].name) < b;
        }
      });
  return std::span<const std::uint32_t>(from, to);
}

namespace {

/// The object fields of each object expression, in table order and by name.
void build_object_fields(const FileHir& hir, FileIndex& index) {
  const std::size_t n = hir.exprs.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
  for (std::size_t f = 0; f < hir.object_fields.size(); ++f) {
    std::size_t object = hir.object_fields[f].object.index();
    if (object < n) fields.emplace_back(static_cast<std::uint32_t>(object), f);
  }
  detail::group_by_owner(n, fields, index.object_field_begin, index.object_field_ids);
  // The same fields of each object by name (table order among equal names):
  // a member read finds its fields by binary search instead of a scan.
  index.object_field_ids_by_name = index.object_field_ids;
  for (const auto& [e, f] : fields) {
    const auto from = index.object_field_ids_by_name.begin() + index.object_field_begin[e];
    const auto to = index.object_field_ids_by_name.begin() + index.object_field_begin[e + 1];
    // Each object once: at its first field.
    if (to - from < 2 || index.object_field_ids[index.object_field_begin[e]] != f) continue;
    std::stable_sort(from, to, [&](std::uint32_t a, std::uint32_t b) {
      return hir.object_fields[a].name < hir.object_fields[b].name;
    });
  }
}

// Below this many expressions (some 160 KiB of source) the parts run
// faster one after another than handed to the side pool's threads.
constexpr std::size_t threaded_index_exprs = 16384;

}  // namespace

BuildThreads BuildThreads::for_this_process() noexcept {
  // One thread takes the flow index beside the rest, a second the named
  // visibility, a third the object fields and the later half of the
  // expressions (see `build_file_index`).
  static const std::size_t extra = std::min<std::size_t>(3, zarn_base::usable_cores() - 1);
  return BuildThreads{extra, threaded_index_exprs};
}

FileIndex build_file_index(const FileHir& hir) {
  return build_file_index(hir, 1024, BuildThreads::for_this_process());
}

FileIndex build_file_index(const FileHir& hir, std::size_t stretch) {
  return build_file_index(hir, stretch, BuildThreads{});
}

FileIndex build_file_index(const FileHir& hir, std::size_t stretch, const BuildThreads& threads) {
  stretch = std::max<std::size_t>(stretch, 1);
  FileIndex index;
  const std::size_t n = hir.exprs.size();
  const std::size_t symbols = hir.symbols.size();
  // The parts put beside the rest, by the threads there are for them: each
  // writes tables of the index no other part touches (the later half of
  // the expressions its own part of the records and links).
  const std::size_t beside = threads.take(n) ? std::min<std::size_t>(threads.extra, 3) : 0;
  const bool flow_beside = beside >= 1;
  const bool visibility_beside = beside >= 2;
  const bool fields_beside = beside >= 3;
  zarn_base::assign_mapped(index.record, n, FileIndex::none);
  zarn_base::assign_mapped(index.link, n, FileIndex::none);

  // Each large table of the model is read once, in order, for all that the
  // index takes from it: the scopes, then the bodies (which look up the
  // kinds of their scopes), then the symbols (which look up the scope
  // kinds and their owned bodies), then the expressions.
  const std::vector<zarn_hir::Scope>& scope_table = hir.scopes.raw();
  SymbolPlaces places;
  std::vector<ScopeKind>& scope_kind = places.scope_kind;
  scope_kind.resize(scope_table.size());
  auto scope_kind_is = [&](ScopeId scope, ScopeKind kind) {
    return scope.index() < scope_kind.size() && scope_kind[scope.index()] == kind;
  };
  zarn_base::assign_mapped(index.scope_position, symbols, FileIndex::none);
  // The parent of each scope (`none` at the top), for the walks outward
  // below: the records lie far apart in a large file.
  std::vector<std::uint32_t> scope_parent(scope_table.size());
  zarn_base::reserve_mapped(places.scope_walk, symbols);
  // Declared after all they write, so that an unwinding build waits for
  // them (or keeps them from starting) first.
  FlowIndex flow_beside_index;
  zarn_base::SidePart flow_part;
  zarn_base::SidePart fields_part;
  zarn_base::SidePart visibility_part;
  if (flow_beside) flow_part.start([&] { flow_beside_index = build_flow_index(hir); }, true);
  if (fields_beside) fields_part.start([&] { build_object_fields(hir, index); }, true);
  {
    ScopeSteps steps(index, scope_table.size());
    for (std::size_t at = 0; at < scope_table.size(); ++at) {
      const zarn_hir::Scope& scope = scope_table[at];
      scope_kind[at] = scope.kind;
      scope_parent[at] = scope.parent ? scope.parent->value : FileIndex::none;
      steps.add(at, scope.range);
      for (std::uint32_t i = 0; i < scope.symbols.size(); ++i) {
        const std::size_t s = scope.symbols[i].index();
        if (s < symbols && index.scope_position[s] == FileIndex::none) index.scope_position[s] = i;
      }
      // The walk the named visibility takes, while the list is at hand:
      // a symbol's position is final once its first listing is passed.
      for (std::size_t i = scope.symbols.size(); i-- > 0;) {
        const SymbolId id = scope.symbols[i];
        if (id.index() < symbols && index.scope_position[id.index()] == i) {
          places.scope_walk.emplace_back(static_cast<std::uint32_t>(at), id);
        }
      }
    }
    steps.finish();
    places.scope_walk_given = true;
  }

  // Records, references, call sites and inner expressions come from the
  // links lowering stored; loop bodies are found once here.
  LoopBodyFinder loop_bodies(hir);
  zarn_base::assign_mapped(index.owned_body, symbols, FileIndex::none);
  // The expression of each break value range: only those ranges are keyed,
  // and the pass over the expressions below finds the first of each. The
  // breaks that leave their body's own loop are listed on the way.
  std::unordered_map<std::uint64_t, std::uint32_t> exprs_by_range;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> breaks;
  std::vector<std::optional<std::uint64_t>> break_ranges;
  for (const BodyId b : hir.bodies.ids()) {
    const Body& body = hir.bodies[b];
    if (scope_kind_is(body.scope, ScopeKind::Loop)) loop_bodies.add(b, body.range.start);
    const auto& owner = body.owner;
    if (owner && owner->index() < symbols && index.owned_body[owner->index()] == FileIndex::none) {
      index.owned_body[owner->index()] = b.value;
    }
    for (const zarn_hir::BodyExit& exit : hir.flow_of(body).exits) {
      if (exit.kind != zarn_hir::ExitKind::Break) continue;
      if (exit.value_range) {
        exprs_by_range.try_emplace(range_key(*exit.value_range), FileIndex::none);
      }
      if (exit.loop_scope != body.scope) continue;
      breaks.emplace_back(b.value, FileIndex::none);
      break_ranges.push_back(exit.value_range ? std::optional(range_key(*exit.value_range))
                                              : std::nullopt);
    }
  }
  loop_bodies.ready();

  // The writes of each symbol, which the pass over the symbols reads.
  zarn_base::assign_mapped(index.write_count, symbols, 0);
  zarn_base::assign_mapped(index.has_mutation, symbols, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
  for (std::uint32_t w = 0; w < hir.writes.size(); ++w) {
    const zarn_hir::SymbolWrite& write = hir.writes[w];
    if (write.symbol.index() >= symbols) continue;
    ++index.write_count[write.symbol.index()];
    writes.emplace_back(write.symbol.value, w);
  }
  detail::group_by_owner(symbols, writes, index.symbol_write_begin, index.symbol_write_ids);

  // Which symbols are functions: the names below test their targets here
  // instead of each reading its symbol's record, scattered over the whole
  // table in a large file. The same pass numbers the names, takes the
  // offsets the symbols are visible from, the file-scope constants and
  // the parameters of each function.
  std::vector<std::uint8_t> is_function;
  zarn_base::assign_mapped(is_function, symbols, std::uint8_t{0});
  zarn_base::assign_mapped(index.visible_from, symbols, 0);
  zarn_base::assign_mapped(places.symbol_scope, symbols, 0);
  zarn_base::assign_mapped(places.symbol_kind, symbols, SymbolKind::Variable);
  std::vector<std::pair<std::uint32_t, SymbolId>> params;
  {
    SymbolNames names(index, symbols);
    const std::vector<zarn_hir::Symbol>& symbol_table = hir.symbols.raw();
    for (std::size_t s = 0; s < symbols; ++s) {
      const zarn_hir::Symbol& symbol = symbol_table[s];
      const SymbolId id(static_cast<std::uint32_t>(s));
      names.add(symbol.name.view());
      // As `zarn_hir::DeclarationStarts` has it: the end of the first
      // declaring initializer, else the name's start; the symbol's writes
      // are listed already, in table order.
      zarn_hir::TextSize visible_from = symbol.range.start;
      for (const std::uint32_t w : index.writes_of(id)) {
        const zarn_hir::SymbolWrite& write = hir.writes[w];
        if (zarn_hir::declares_with_initializer(symbol, write)) {
          visible_from = write.range.end;
          break;
        }
      }
      index.visible_from[s] = visible_from;
      is_function[s] = symbol.kind == SymbolKind::Function ? 1 : 0;
      places.symbol_scope[s] = symbol.scope.value;
      places.symbol_kind[s] = symbol.kind;
      if (symbol.kind == SymbolKind::Constant && scope_kind_is(symbol.scope, ScopeKind::File)) {
        index.file_constants[symbol.name].push_back(id);
      }
      if (symbol.kind != SymbolKind::Function || index.owned_body[s] == FileIndex::none) continue;
      const zarn_hir::Scope* scope = hir.scope(hir.bodies[BodyId(index.owned_body[s])].scope);
      if (!scope) continue;
      for (SymbolId param_id : scope->symbols) {
        const zarn_hir::Symbol* param = hir.symbol(param_id);
        if (param && param->kind == SymbolKind::Parameter) params.emplace_back(id.value, param_id);
      }
    }
    names.finish();
  }
  detail::group_by_owner(symbols, params, index.param_begin, index.param_ids);
  // First function record per symbol, for receiver types.
  zarn_base::assign_mapped(index.function_record, symbols, FileIndex::none);
  for (std::size_t f = 0; f < hir.functions.size(); ++f) {
    const std::size_t symbol = hir.functions[f].symbol.index();
    if (symbol < symbols && index.function_record[symbol] == FileIndex::none) {
      index.function_record[symbol] = static_cast<std::uint32_t>(f);
    }
  }
  // All the named visibility reads is in place: beside the passes below,
  // which write none of it.
  visibility_part.start([&] { build_named_visibility(hir, index, places); }, visibility_beside);
  // Few ranges are keyed: a bit per hash of the start, set for the keyed
  // ones, lets nearly every expression by without a lookup.
  constexpr unsigned filter_bits = 16;
  auto filter_at = [](zarn_hir::TextSize start) {
    return static_cast<std::uint32_t>(start * std::uint32_t{0x9E3779B1}) >> (32 - filter_bits);
  };
  std::vector<std::uint64_t> filter((std::size_t{1} << filter_bits) / 64, 0);
  for (const auto& [key, expr] : exprs_by_range) {
    const std::uint32_t bit = filter_at(static_cast<zarn_hir::TextSize>(key >> 32));
    filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
  // The expression noted for a break value range, or null for a range no
  // break value has.
  auto break_value_at = [&](const TextRange range) -> std::uint32_t* {
    const std::uint32_t bit = filter_at(range.start);
    if (((filter[bit >> 6] >> (bit & 63)) & 1) == 0) return nullptr;
    auto found = exprs_by_range.find(range_key(range));
    return found != exprs_by_range.end() ? &found->second : nullptr;
  };
  auto note_break_value = [&](const TextRange range, std::size_t i) {
    std::uint32_t* const noted = break_value_at(range);
    if (noted != nullptr && *noted == FileIndex::none) *noted = static_cast<std::uint32_t>(i);
  };

  // The few expressions later steps look at again: names of `this` or of a
  // function, and paths. Whether a name is one of them is told by its
  // reference alone: marked per reference in one pass over their table
  // (the last mark, for no reference, stays clear).
  const std::vector<zarn_hir::Reference>& references = hir.references.raw();
  std::vector<std::uint8_t> looked_again(references.size() + 1, 0);
  for (std::size_t r = 0; r < references.size(); ++r) {
    const zarn_hir::Reference& ref = references[r];
    looked_again[r] =
        ref.kind == zarn_hir::ReferenceKind::This ||
        (ref.kind == zarn_hir::ReferenceKind::Name && ref.target &&
         ref.target->index() < is_function.size() && is_function[ref.target->index()] != 0);
  }
  // What the pass takes from each kind: its link as a record, its link as
  // it is (names, calls, parentheses), and whether it is a name, a loop or
  // a path. The links are stored without a test per kind.
  constexpr std::uint8_t takes_record = 1, takes_link = 2, is_name = 4, is_loop = 8, is_path = 16;
  std::array<std::uint8_t, 256> takes{};
  for (std::size_t k = 0; k < takes.size(); ++k) {
    const auto kind = static_cast<ExprKind>(k);
    switch (kind) {
      case ExprKind::Name:
        takes[k] = takes_link | is_name;
        break;
      case ExprKind::Call:
      case ExprKind::Paren:
        takes[k] = takes_link;
        break;
      case ExprKind::While:
      case ExprKind::Loop:
      case ExprKind::For:
      case ExprKind::Do:
        takes[k] = is_loop;
        break;
      case ExprKind::Path:
        takes[k] = takes_record | is_path;
        break;
      case ExprKind::Literal:
      case ExprKind::Array:
      case ExprKind::Object:
      case ExprKind::If:
      case ExprKind::Switch:
      case ExprKind::Closure:
      case ExprKind::InterpolatedString:
      case ExprKind::Unary:
      case ExprKind::Binary:
      case ExprKind::Assign:
      case ExprKind::Index:
      case ExprKind::Field:
      case ExprKind::Block:
      case ExprKind::Error:
        takes[k] = links_record(kind) ? takes_record : 0;
        break;
    }
  }
  // Each expression is written at the list's end, which moves past it
  // only when it is kept: room for all of them, of which few are kept.
  // Each with its reference, so that the names are not read again.
  struct KeptName {
    std::uint32_t expr;
    std::uint32_t reference;
  };
  std::unique_ptr<KeptName[]> kept_names(new KeptName[n + 1]);
  std::size_t listed_count = 0;
  // The names of the paths are taken a stretch at a time too, once the
  // expressions they descend to are indexed; the few that reach past the
  // stretch are left to the end. They go in the table by id, as listed.
  std::vector<std::uint32_t> paths;
  std::vector<PathNames> path_names;
  std::vector<std::size_t> late_paths;
  auto name_paths = [&](std::size_t indexed) {
    for (std::size_t at = path_names.size(); at < paths.size() && paths[at] < indexed; ++at) {
      path_names.emplace_back();
      if (!path_names_of(hir, index, ExprId(paths[at]), indexed, path_names.back())) late_paths.push_back(at);
    }
  };
  const std::vector<ExprInfo>& exprs = hir.exprs.raw();
  const bool any_break_value = !exprs_by_range.empty();
  const std::size_t no_reference = references.size();
  // The flow index sweeps the expressions too, unless built beside: each
  // stretch of them right after this pass has read it, so the table is
  // read from memory once.
  std::optional<FlowSweep> flow;
  if (!flow_beside) flow.emplace(hir);
  // Indexes the expressions [from, to): their records and links, the names
  // kept from `kept` on (how many is returned), the paths listed in
  // `found_paths`, each range `note`d for the break values.
  auto index_exprs = [&](std::size_t from, std::size_t to, KeptName* kept,
                         std::vector<std::uint32_t>& found_paths, auto&& note) {
    std::size_t count = 0;
    std::uint32_t* const records = index.record.data();
    std::uint32_t* const links = index.link.data();
    const ExprInfo* const infos = exprs.data();
    const std::uint8_t* const taken = takes.data();
    const std::uint8_t* const again = looked_again.data();
    const bool breaks_noted = any_break_value;
    for (std::size_t i = from; i < to; ++i) {
      const ExprInfo& info = infos[i];
      if (breaks_noted) note(info.range, i);
      const std::uint8_t what = taken[static_cast<std::uint8_t>(info.kind)];
      const std::uint32_t link = info.link;
      records[i] = (what & takes_record) != 0 ? link : FileIndex::none;
      links[i] = (what & takes_link) != 0 ? link : FileIndex::none;
      // Appended in place, kept only when marked.
      const std::size_t reference =
          (what & is_name) != 0 && link < no_reference ? link : no_reference;
      kept[count] = KeptName{static_cast<std::uint32_t>(i), link};
      count += again[reference];
      if ((what & (is_loop | is_path)) != 0) [[unlikely]] {
        if ((what & is_loop) != 0) links[i] = loop_bodies.find(info.range);
        if ((what & is_path) != 0) found_paths.push_back(static_cast<std::uint32_t>(i));
      }
    }
    return count;
  };
  // With threads for all the parts, the later half of the expressions is
  // one more: indexed beside into tables of its own (its records and links
  // apart, which it writes in place), and joined in order after the
  // earlier half. Its break values are noted once the earlier half's are,
  // as the first expression of each range is the one kept.
  const std::size_t split = fields_beside ? n / 2 : n;
  struct LaterHalf {
    std::unique_ptr<KeptName[]> kept;
    std::size_t kept_count = 0;
    std::vector<std::uint32_t> paths;
    std::vector<std::pair<std::uint32_t*, std::uint32_t>> break_values;
  };
  LaterHalf later;
  zarn_base::SidePart later_part;
  if (split < n) {
    later_part.start(
        [&] {
          LaterHalf half;
          half.kept.reset(new KeptName[n - split + 1]);
          auto note = [&](TextRange range, std::size_t i) {
            if (std::uint32_t* const noted = break_value_at(range)) {
              half.break_values.emplace_back(noted, static_cast<std::uint32_t>(i));
            }
          };
          half.kept_count = index_exprs(split, n, half.kept.get(), half.paths, note);
          later = std::move(half);
        },
        true);
  }
  for (std::size_t from = 0; from < split; from += stretch) {
    const std::size_t to = split - from > stretch ? from + stretch : split;
    listed_count += index_exprs(from, to, kept_names.get() + listed_count, paths, note_break_value);
    if (flow) flow->sweep(to);
    name_paths(to);
  }
  if (split < n) {
    later_part.join();
    std::copy(later.kept.get(), later.kept.get() + later.kept_count, kept_names.get() + listed_count);
    listed_count += later.kept_count;
    paths.insert(paths.end(), later.paths.begin(), later.paths.end());
    for (const auto& [noted, i] : later.break_values) {
      if (*noted == FileIndex::none) *noted = i;
    }
    if (flow) flow->sweep(n);
    name_paths(n);
  }
  for (const std::size_t at : late_paths) path_names_of(hir, index, ExprId(paths[at]), n, path_names[at]);
  const std::vector<KeptName> this_or_function_names(kept_names.get(),
                                                     kept_names.get() + listed_count);
  kept_names.reset();

  if (fields_beside) {
    fields_part.join();
  } else {
    build_object_fields(hir, index);
  }
  const std::vector<std::uint32_t>& function_record = index.function_record;

  for (std::size_t k = 0; k < breaks.size(); ++k) {
    if (break_ranges[k]) breaks[k].second = exprs_by_range.find(*break_ranges[k])->second;
  }
  detail::group_by_owner(hir.bodies.size(), breaks, index.break_begin, index.break_values);

  index.path_names.reserve(paths.size());
  for (std::size_t at = 0; at < paths.size(); ++at) index.path_names.emplace(paths[at], std::move(path_names[at]));

  for (const zarn_hir::SymbolRead& mutation : hir.mutations) {
    if (mutation.symbol.index() < symbols) index.has_mutation[mutation.symbol.index()] = 1;
  }
  visibility_part.join();
  zarn_base::assign_mapped(index.overload_list, n, FileIndex::none);
  index.overload_list_begin.assign(1, 0);
  // The visible overloads of a name from a scope are the functions the
  // named scopes list for it from that scope outward (newest first, the
  // first of each conflict key in a scope), each key once: the same list
  // as the model's visible-symbol walk filtered to functions of that name
  // (functions are visible anywhere in their scope, and no other kind of
  // declaration shares a conflict key with a function). Each scope and
  // name is walked once; lists are kept once by content, as scopes that
  // add no function of a name see their parent's list.
  std::unordered_map<std::uint64_t, std::uint32_t> list_of_scope_name;
  std::map<std::vector<std::uint32_t>, std::uint32_t> list_of_content;
  // Per key of the name walked: the number of the walk that last met it.
  std::vector<std::uint32_t> seen(hir.symbols.size() + 1, 0);
  std::uint32_t walk = 0;
  std::vector<std::uint32_t> content;
  auto overloads_from = [&](ScopeId start, std::uint32_t name) {
    content.clear();
    ++walk;
    const std::span<const FileIndex::NamedScope> scopes = index.named_scopes_of(name);
    std::uint32_t current = start.value;
    for (std::size_t steps = 0; current < scope_parent.size() && steps <= scope_parent.size(); ++steps) {
      const auto group = std::lower_bound(
          scopes.begin(), scopes.end(), current,
          [](const FileIndex::NamedScope& a, std::uint32_t id) { return a.scope < id; });
      if (group != scopes.end() && group->scope == current) {
        for (std::uint32_t f = group->functions; f < group->bare; ++f) {
          const FileIndex::NamedEntry& entry = index.named_entries[f];
          if (seen[entry.key] == walk) continue;
          seen[entry.key] = walk;
          content.push_back(entry.symbol.value);
        }
      }
      current = scope_parent[current];
    }
  };
  // Each a Name expression with the reference it links to.
  for (const KeptName& kept : this_or_function_names) {
    const ExprId e(kept.expr);
    const zarn_hir::Reference* ref = hir.reference(ReferenceId(kept.reference));
    if (ref == nullptr) continue;
    if (ref->kind == zarn_hir::ReferenceKind::This) {
      std::optional<TypeRef> this_type;
      if (auto function = enclosing_function_of(hir, index.scope_at(hir, exprs[e.index()].range.start))) {
        std::uint32_t record = function_record[function->index()];
        this_type = record != FileIndex::none && hir.functions[record].this_type
                        ? *hir.functions[record].this_type
                        : TypeRef::Unknown;
      }
      index.this_types.emplace(e.value, std::move(this_type));
      continue;
    }
    if (ref->kind != zarn_hir::ReferenceKind::Name || !ref->target) continue;
    if (ref->target->index() >= is_function.size() || !is_function[ref->target->index()]) continue;
    auto scope = index.scope_at(hir, ref->range.start);
    if (!scope) continue;
    const std::uint32_t name = index.name_id(ref->name);
    if (name == FileIndex::none) continue;
    auto [known, fresh] = list_of_scope_name.try_emplace(
        (std::uint64_t{scope->value} << 32) | name, FileIndex::none);
    if (fresh) {
      overloads_from(*scope, name);
      if (!content.empty()) {
        auto [listed, added] = list_of_content.try_emplace(
            content, static_cast<std::uint32_t>(index.overload_list_begin.size() - 1));
        if (added) {
          for (const std::uint32_t id : content) index.overload_list_ids.push_back(SymbolId(id));
          index.overload_list_begin.push_back(
              static_cast<std::uint32_t>(index.overload_list_ids.size()));
        }
        known->second = listed->second;
      }
    }
    index.overload_list[e.index()] = known->second;
  }
  // The groups of each symbol: the overload lists it is in, and (numbered
  // after the lists) the lists its function is in when it is a parameter.
  // Counted per symbol, then placed group by group.
  {
    const std::size_t lists = index.overload_list_begin.size() - 1;
    zarn_base::assign_mapped(index.symbol_list_begin, symbols + 1, 0);
    auto each_member = [&](auto&& visit) {
      for (std::size_t l = 0; l < lists; ++l) {
        for (std::uint32_t at = index.overload_list_begin[l];
             at < index.overload_list_begin[l + 1]; ++at) {
          const SymbolId id = index.overload_list_ids[at];
          if (id.index() < symbols) visit(id, static_cast<std::uint32_t>(l));
        }
      }
      for (std::size_t l = 0; l < lists; ++l) {
        for (std::uint32_t at = index.overload_list_begin[l];
             at < index.overload_list_begin[l + 1]; ++at) {
          const SymbolId id = index.overload_list_ids[at];
          if (id.index() >= symbols) continue;
          for (const SymbolId param : index.parameters_of(id)) {
            if (param.index() < symbols) visit(param, static_cast<std::uint32_t>(lists + l));
          }
        }
      }
    };
    each_member([&](SymbolId id, std::uint32_t) { ++index.symbol_list_begin[id.index() + 1]; });
    for (std::size_t s = 0; s < symbols; ++s) {
      index.symbol_list_begin[s + 1] += index.symbol_list_begin[s];
    }
    index.symbol_list_ids.assign(index.symbol_list_begin.back(), 0);
    std::vector<std::uint32_t> next(index.symbol_list_begin.begin(),
                                    index.symbol_list_begin.end() - 1);
    each_member([&](SymbolId id, std::uint32_t group) {
      index.symbol_list_ids[next[id.index()]++] = group;
    });
  }
  if (flow) {
    index.flow = flow->finish();
  } else {
    flow_part.join();
    index.flow = std::move(flow_beside_index);
  }
  return index;
}

bool is_flow_container(ExprKind kind) noexcept {
  return kind == ExprKind::If || kind == ExprKind::Switch || kind == ExprKind::While ||
         kind == ExprKind::Loop || kind == ExprKind::For || kind == ExprKind::Do ||
         kind == ExprKind::Closure;
}

FlowIndex build_flow_index(const FileHir& hir) {
  FlowSweep sweep(hir);
  return sweep.finish();
}

}  // namespace zarn_db::infer
