#include "zarn_hir/lowering/resolve.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_base/mapped_table.h"
#include "zarn_hir/name_numbers.h"
#include "zarn_hir/query.h"

namespace zarn_hir::lowering {

namespace {

// The resolver's tables are filled front to back once: each has its pages
// mapped in as it is reserved.
using zarn_base::reserve_mapped;

/// A scope and the number of a name (`NameNumbers`).
struct NameKey {
  std::uint32_t scope = 0;
  std::uint32_t name = 0;
};

/// (scope, name number) -> entry, open addressing over one array sized once
/// for the most keys it will hold (at most half full), so filling it
/// allocates once and a probe reads neighbouring slots instead of chasing
/// nodes. The walks probe it once per scope they pass, all over it, so a
/// slot is three numbers: no characters are compared and a large file's
/// table stays half the size it had with the names' texts in it.
class NameTable {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  /// Room for `count` keys.
  explicit NameTable(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    reserve_mapped(slots_, capacity);
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }

  /// The entry of `key`, inserting `entry` when the key is new (at most
  /// the `count` keys given at construction); whether it was inserted.
  std::pair<std::uint32_t, bool> try_emplace(const NameKey& key, std::uint32_t entry) {
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.entry == none) {
        slot = Slot{key.scope, key.name, entry};
        return {entry, true};
      }
      if (slot.scope == key.scope && slot.name == key.name) return {slot.entry, false};
    }
  }

  /// The entry of `key`, `none` without one.
  std::uint32_t find(const NameKey& key) const {
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == none) return none;
      if (slot.scope == key.scope && slot.name == key.name) return slot.entry;
    }
  }

 private:
  struct Slot {
    std::uint32_t scope = 0;
    std::uint32_t name = 0;
    std::uint32_t entry = none;
  };
  static_assert(sizeof(Slot) == 12);
  std::size_t home(const NameKey& key) const {
    std::uint64_t h = ((std::uint64_t{key.name} << 32) | key.scope) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

/// The numbers of `NameNumbers` found by the address of a name's pooled
/// characters: every symbol and reference name of a model being lowered is
/// interned in its one pool, where equal texts share their characters, so
/// the address names the text. A reference's lookup then hashes a pointer
/// instead of reading and hashing the characters. Open addressing, at most
/// half full, grown by doubling: a file declares far fewer distinct names
/// than symbols, and the walks probe the table once per reference, so it
/// stays as small as the names need.
class PooledNameNumbers {
 public:
  static constexpr std::uint32_t none = NameNumbers::none;

  PooledNameNumbers() : slots_(16), mask_(15) {}

  /// Records `number` for the characters at `chars` unless they have one.
  void add(const char* chars, std::uint32_t number) {
    for (std::size_t i = home(chars);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.number == none) {
        slot = Slot{chars, number};
        if (++count_ * 2 > slots_.size()) grow();
        return;
      }
      if (slot.chars == chars) return;
    }
  }

  /// The number recorded for the characters at `chars`, `none` without one.
  std::uint32_t find(const char* chars) const {
    for (std::size_t i = home(chars);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.number == none) return none;
      if (slot.chars == chars) return slot.number;
    }
  }

 private:
  struct Slot {
    const char* chars = nullptr;
    std::uint32_t number = none;
  };
  std::size_t home(const char* chars) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(chars) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.number == none) continue;
      std::size_t i = home(slot.chars);
      while (slots_[i].number != none) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

/// (visible from, position in the scope's symbol list), sorted by the first
/// field; the second is then the largest position up to that entry.
using PositionByStart = std::pair<TextSize, std::uint32_t>;

/// A slice [begin, end) of one of the index's flat lists.
struct Slice {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

/// The declarations of one name in one scope, as slices of the index's
/// flat lists.
struct NameEntries {
  /// Position of the newest function.
  std::optional<std::uint32_t> last_function;
  /// Declarations other than functions.
  Slice others;
  /// Import aliases, by the start of their name.
  Slice aliases;
  /// Per parameter count, the position of the newest function.
  Slice functions_by_arity;
};

/// The newest position among the entries visible at `at`.
std::optional<std::uint32_t> newest_visible(const std::vector<PositionByStart>& list, Slice slice,
                                            TextSize at) {
  auto first = list.begin() + slice.begin;
  auto last = list.begin() + slice.end;
  auto it = std::upper_bound(first, last, at,
                             [](TextSize value, const auto& entry) { return value < entry.first; });
  if (it == first) return std::nullopt;
  return std::prev(it)->second;
}

std::optional<std::uint32_t> newer(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

/// Items tagged with the entry they belong to, grouped by entry into one
/// flat list without a general sort (a counting pass per entry), each
/// group sorted on its own and its slice recorded through `slice_of`.
template <class Item, class SliceOf>
std::vector<Item> group_by_entry(const std::vector<std::pair<std::uint32_t, Item>>& tagged,
                                 std::size_t entry_count, SliceOf slice_of) {
  std::vector<std::uint32_t> starts;
  zarn_base::assign_mapped(starts, entry_count + 1, 0);
  for (const auto& [entry, item] : tagged) ++starts[entry + 1];
  for (std::size_t e = 0; e < entry_count; ++e) starts[e + 1] += starts[e];
  std::vector<Item> flat;
  zarn_base::assign_mapped(flat, tagged.size(), Item{});
  std::vector<std::uint32_t> next;
  reserve_mapped(next, entry_count);
  next.assign(starts.begin(), starts.end() - 1);
  for (const auto& [entry, item] : tagged) flat[next[entry]++] = item;
  for (std::size_t e = 0; e < entry_count; ++e) {
    Slice& slice = slice_of(e);
    slice = Slice{starts[e], starts[e + 1]};
    if (slice.end - slice.begin > 1) {
      std::sort(flat.begin() + slice.begin, flat.begin() + slice.end);
    }
  }
  return flat;
}

/// Running maximum of the positions in each slice of `list`.
void finish_positions(std::vector<PositionByStart>& list, Slice slice) {
  for (std::uint32_t i = slice.begin + 1; i < slice.end; ++i) {
    list[i].second = std::max(list[i].second, list[i - 1].second);
  }
}

/// The declarations of every scope grouped by name, so that a lookup costs
/// one hash probe per scope on the way out instead of a scan of each
/// scope's symbols. The name table is sized once for every symbol, and its
/// records are small and dense: the lists of positions behind them live in
/// three flat arrays. Borrows the model, whose symbol names must stay put.
class ScopeIndex {
 public:
  ScopeIndex(const FileHir& hir, const ConflictKeys& keys, const DeclarationStarts& starts)
      : hir_(hir), names_(hir.symbols.size()) {
    std::vector<std::pair<std::uint32_t, PositionByStart>> others;
    std::vector<std::pair<std::uint32_t, PositionByStart>> aliases;
    std::vector<std::pair<std::uint32_t, PositionByStart>> arities;
    reserve_mapped(others, hir.symbols.size());
    // A function symbol per fn item; at most an entry per symbol.
    reserve_mapped(arities, hir.functions.size());
    reserve_mapped(entries_, hir.symbols.size());
    reserve_mapped(steps_, hir.scopes.size());
    for (ScopeId s : hir.scopes.ids()) {
      const Scope& scope = hir.scopes[s];
      steps_.push_back(
          ScopeStep{0, scope.parent ? scope.parent->value : no_parent, scope.kind});
      for (std::size_t i = 0; i < scope.symbols.size(); ++i) {
        SymbolId id = scope.symbols[i];
        const Symbol* symbol = hir.symbol(id);
        if (!symbol) continue;
        auto position = static_cast<std::uint32_t>(i);
        // A name met before has its number by its pooled characters; only a
        // new one is hashed by its characters.
        const char* chars = symbol->name.view().data();
        std::uint32_t number = pooled_.find(chars);
        if (number == PooledNameNumbers::none) {
          number = numbers_.add(symbol->name);
          pooled_.add(chars, number);
        }
        steps_.back().names |= name_bit(number);
        auto [entry, inserted] = names_.try_emplace(NameKey{s.value, number},
                                                    static_cast<std::uint32_t>(entries_.size()));
        if (inserted) entries_.emplace_back();
        if (symbol->kind == SymbolKind::Function) {
          entries_[entry].last_function = position;
          arities.emplace_back(entry, PositionByStart(keys.parameter_count(id), position));
          continue;
        }
        others.emplace_back(entry, PositionByStart(starts.visible_from(id), position));
        if (symbol->kind == SymbolKind::ImportAlias) {
          aliases.emplace_back(entry, PositionByStart(symbol->range.start, position));
        }
      }
    }
    const std::size_t count = entries_.size();
    others_ = group_by_entry(others, count, [&](std::size_t e) -> Slice& {
      return entries_[e].others;
    });
    aliases_ = group_by_entry(aliases, count, [&](std::size_t e) -> Slice& {
      return entries_[e].aliases;
    });
    // (parameter count, position) sorted: the newest function of a count is
    // the last of its run, kept alone.
    auto by_arity = group_by_entry(arities, count, [&](std::size_t e) -> Slice& {
      return entries_[e].functions_by_arity;
    });
    reserve_mapped(arities_, by_arity.size());
    for (NameEntries& entries : entries_) {
      finish_positions(others_, entries.others);
      finish_positions(aliases_, entries.aliases);
      Slice kept{static_cast<std::uint32_t>(arities_.size()), 0};
      for (std::uint32_t i = entries.functions_by_arity.begin; i < entries.functions_by_arity.end;
           ++i) {
        bool last_of_run = i + 1 == entries.functions_by_arity.end ||
                           by_arity[i + 1].first != by_arity[i].first;
        if (last_of_run) arities_.push_back(by_arity[i]);
      }
      kept.end = static_cast<std::uint32_t>(arities_.size());
      entries.functions_by_arity = kept;
    }
  }

  /// The declaration a name at `at` in scope `from` refers to. Functions
  /// are visible throughout their scope; other declarations from where they
  /// become visible. Past the boundary of a fn item only functions and
  /// file-level import aliases count.
  /// `name` is a name of the model (found by its pooled characters) or any
  /// text.
  template <class NameOrText>
  std::optional<SymbolId> walk(ScopeId from, const NameOrText& name, TextSize at) const {
    return walk_out(from, number_of(name), [&](ScopeId current, ScopeStep step, std::uint32_t found,
                                    bool crossed) {
      const NameEntries& entries = entries_[found];
      std::optional<std::uint32_t> hit = entries.last_function;
      if (!crossed) {
        hit = newer(hit, newest_visible(others_, entries.others, at));
      } else if (step.kind == ScopeKind::File) {
        hit = newer(hit, newest_visible(aliases_, entries.aliases, at));
      }
      return hit ? std::optional<SymbolId>(hir_.scopes[current].symbols[*hit]) : std::nullopt;
    });
  }

  /// The newest function of that name and parameter count, innermost scope
  /// first.
  template <class NameOrText>
  std::optional<SymbolId> overload(ScopeId from, const NameOrText& name,
                                   std::uint32_t arity) const {
    return walk_out(from, number_of(name), [&](ScopeId current, ScopeStep, std::uint32_t found,
                                               bool) {
      const Slice slice = entries_[found].functions_by_arity;
      for (std::uint32_t i = slice.begin; i < slice.end; ++i) {
        if (arities_[i].first != arity) continue;
        return std::optional<SymbolId>(hir_.scopes[current].symbols[arities_[i].second]);
      }
      return std::optional<SymbolId>();
    });
  }

 private:
  /// What a walk out through the scopes reads of each scope, by scope id:
  /// its parent and kind, sixteen bytes instead of the whole scope record,
  /// and a filter of the names it declares: bit `name_bit` of each. Most
  /// block scopes declare nothing or a few names, and a walk passes a scope
  /// whose filter lacks the name's bit without a probe into the name table,
  /// which in a large file is a cache miss per probe.
  static constexpr std::uint32_t no_parent = 0xFFFFFFFFu;
  struct ScopeStep {
    std::uint64_t names = 0;
    std::uint32_t parent = no_parent;
    ScopeKind kind = ScopeKind::File;
  };
  static_assert(sizeof(ScopeStep) == 16);
  static constexpr std::uint64_t name_bit(std::uint32_t number) {
    return std::uint64_t{1} << (number & 63);
  }

  /// The number of a declared name, `NameNumbers::none` for a name no
  /// symbol has: by its pooled characters for a name of the model, by its
  /// characters for any other text.
  std::uint32_t number_of(const Name& name) const { return pooled_.find(name.view().data()); }
  std::uint32_t number_of(std::string_view text) const { return numbers_.find(text); }

  /// Walks out from `from` through the scopes that declare name `number` and
  /// gives each to `visit` (the scope, its step, the name's entry and
  /// whether a fn item's boundary lies behind), until `visit` finds a
  /// symbol. A name no scope declares is found nowhere.
  template <typename Visit>
  std::optional<SymbolId> walk_out(ScopeId from, std::uint32_t number, Visit&& visit) const {
    if (number == NameNumbers::none) return std::nullopt;
    bool crossed = false;
    ScopeId current = from;
    for (std::size_t steps = 0; steps <= steps_.size(); ++steps) {
      if (current.index() >= steps_.size()) return std::nullopt;
      const ScopeStep step = steps_[current.index()];
      const std::uint32_t found = (step.names & name_bit(number)) != 0
                                      ? names_.find(NameKey{current.value, number})
                                      : NameTable::none;
      if (found != NameTable::none) {
        if (std::optional<SymbolId> hit = visit(current, step, found, crossed)) return hit;
      }
      if (step.parent == no_parent) return std::nullopt;
      if (step.kind == ScopeKind::Function) crossed = true;
      current = ScopeId(step.parent);
    }
    return std::nullopt;
  }

  const FileHir& hir_;
  std::vector<ScopeStep> steps_;
  /// The declared names, numbered; borrowed from the symbols.
  NameNumbers numbers_;
  /// The same numbers by the names' pooled characters.
  PooledNameNumbers pooled_;
  /// (scope, name number) -> position in `entries_`.
  NameTable names_;
  std::vector<NameEntries> entries_;
  std::vector<PositionByStart> others_;
  std::vector<PositionByStart> aliases_;
  /// (parameter count, position of the newest function of that count).
  std::vector<PositionByStart> arities_;
};

/// The references sorted by start, built on first use, for finding the
/// first reference inside a range without a scan per call.
class ReferencesByStart {
 public:
  explicit ReferencesByStart(const FileHir& hir) : hir_(hir) {}

  /// The lowest-id reference, of any kind, lying inside `range`.
  std::optional<ReferenceId> first_inside(TextRange range) {
    if (!by_start_) {
      by_start_.emplace();
      by_start_->reserve(hir_.references.size());
      for (ReferenceId id : hir_.references.ids()) {
        by_start_->emplace_back(hir_.references[id].range.start, id);
      }
      std::sort(by_start_->begin(), by_start_->end());
    }
    std::optional<ReferenceId> best;
    auto it = std::lower_bound(by_start_->begin(), by_start_->end(),
                               std::make_pair(range.start, ReferenceId(0)));
    // A reference inside may start at the range's end when it is empty.
    for (; it != by_start_->end() && it->first <= range.end; ++it) {
      if (!range.contains_range(hir_.references[it->second].range)) continue;
      if (!best || it->second < *best) best = it->second;
    }
    return best;
  }

 private:
  const FileHir& hir_;
  std::optional<std::vector<std::pair<TextSize, ReferenceId>>> by_start_;
};

/// Whether the callee of `call`, parentheses stripped, is the callee
/// reference's name itself or a path ending in it. Method calls on a result
/// (`make_list().len()`), indexing and calls of calls are not calls of the
/// first name inside them.
bool callee_is_name(const FileHir& hir, const CallSite& call, ReferenceId reference) {
  if (!call.callee || !call.callee_range) return false;
  const ExprInfo* outer = hir.expr(*call.callee);
  if (!outer || outer->range != *call.callee_range) return false;
  auto callee = skip_parens(hir, *call.callee);
  if (!callee) return false;
  const ExprInfo& info = hir.exprs[*callee];
  if (info.kind == ExprKind::Name) return name_reference(hir, *callee) == reference;
  if (info.kind == ExprKind::Path) {
    const PathExprInfo* path = path_expr(hir, *callee);
    return path && !path->segments.empty() && path->segments.back() == reference;
  }
  return false;
}

std::string_view strip_quotes(std::string_view text) {
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

class Resolver {
 public:
  explicit Resolver(LoweringContext& ctx)
      : ctx_(ctx),
        hir_(ctx.hir),
        keys_(ctx.hir),
        starts_(ctx.hir),
        index_(ctx.hir, keys_, starts_),
        references_by_start_(ctx.hir) {}

  void run() {
    resolve_references();
    fix_import_kinds();
    record_reads();
    resolve_calls();
    record_writes();
    record_mutations();
    mark_duplicates_and_shadowing();
    build_value_flows();
  }

 private:
  void resolve_references() {
    // The targets are also kept four bytes each, in reference order, for
    // grouping the references by symbol without reading the records again.
    std::vector<std::uint32_t> targets;
    reserve_mapped(targets, hir_.references.size());
    for (ReferenceId r : hir_.references.ids()) {
      Reference& reference = hir_.references[r];
      reference.target.reset();
      if (reference.kind == ReferenceKind::Name) {
        reference.target = index_.walk(reference.scope, reference.name, reference.range.start);
      }
      targets.push_back(reference.target ? reference.target->value : no_target);
    }
    // Each symbol's references, in id order, from the targets just set.
    ctx_.bind_symbol_references(targets);
  }

  void fix_import_kinds() {
    for (ImportDirective& import : hir_.imports) {
      if (import.module_kind == ImportModuleKind::Path) continue;
      const Reference* module =
          import.module_reference ? hir_.reference(*import.module_reference) : nullptr;
      import.module_kind =
          module && module->target ? ImportModuleKind::Symbol : ImportModuleKind::Dynamic;
    }
  }

  std::optional<SymbolId> target_of(ReferenceId id) const {
    const Reference* reference = hir_.reference(id);
    return reference ? reference->target : std::nullopt;
  }

  void record_reads() {
    for (const PendingRead& read : ctx_.pending_reads) {
      if (auto target = target_of(read.root)) {
        hir_.reads.push_back(
            SymbolRead{ctx_.pending_read_path(read), read.range, *target, read.expr});
      }
    }
    ctx_.pending_reads.clear();
  }

  void record_writes() {
    reserve_mapped(hir_.writes, hir_.writes.size() + ctx_.pending_writes.size());
    for (const PendingWrite& write : ctx_.pending_writes) {
      if (auto target = target_of(write.reference)) {
        hir_.writes.push_back(
            SymbolWrite{*target, write.value, write.range, SymbolWriteKind::Assignment});
      }
    }
    ctx_.pending_writes.clear();
  }

  void record_mutations() {
    for (PendingMutation& mutation : ctx_.pending_mutations) {
      if (auto target = target_of(mutation.root)) {
        hir_.mutations.push_back(
            SymbolRead{std::move(mutation.path), mutation.range, *target, mutation.value});
      }
    }
    ctx_.pending_mutations.clear();
  }

  static bool is_function_pointer_call(const CallSite& call, const Reference* callee) {
    return call.caller_scope && callee && callee->name == "call";
  }

  /// The function named by the first argument of `call!(f, ...)`: a name
  /// inside it, or the string of an `Fn("f")` call.
  std::optional<SymbolId> function_pointer_target(const CallSite& call, std::uint32_t arity) {
    TextRange first = call.arg_ranges.front();
    if (auto reference = references_by_start_.first_inside(first)) {
      std::string_view name = hir_.references[*reference].name;
      if (auto found = index_.overload(ScopeId(0), name, arity)) return found;
    }
    if (call.args.empty()) return std::nullopt;
    const CallSite* inner = call_site(hir_, call.args.front());
    if (!inner || !inner->callee_reference || inner->args.empty()) return std::nullopt;
    const Reference* callee = hir_.reference(*inner->callee_reference);
    if (!callee || callee->name != "Fn") return std::nullopt;
    const LiteralInfo* literal = zarn_hir::literal(hir_, inner->args.front());
    if (!literal || !literal->text) return std::nullopt;
    return index_.overload(ScopeId(0), strip_quotes(*literal->text), arity);
  }

  void resolve_calls() {
    // The parameters of every call go to the pool one call after another;
    // there are at most as many as arguments.
    std::vector<std::optional<SymbolId>>& pool = ctx_.lists().call_arg_parameters;
    pool.clear();
    reserve_mapped(pool, ctx_.lists().call_args.size());
    // Within that room the pool never moves, so each call's slice is set as
    // its parameters go in, in the same pass over the calls.
    using Parameters = ListSlice<std::optional<SymbolId>>;
    std::vector<std::optional<SymbolId>> parameters;
    for (CallSite& call : hir_.calls) {
      parameters.clear();
      resolve_call(call, parameters);
      const std::size_t first = pool.size();
      if (first + parameters.size() > pool.capacity()) {
        // Not reached (a call binds at most one parameter per argument);
        // should the pool move, the slices set so far follow it.
        pool.reserve(2 * (first + parameters.size()));
        std::size_t at = 0;
        for (CallSite& earlier : hir_.calls) {
          if (&earlier == &call) break;
          const std::size_t count = earlier.arg_parameters.size();
          earlier.arg_parameters = Parameters(pool.data() + at, static_cast<std::uint32_t>(count));
          at += count;
        }
      }
      pool.insert(pool.end(), parameters.begin(), parameters.end());
      call.arg_parameters =
          Parameters(pool.data() + first, static_cast<std::uint32_t>(parameters.size()));
    }
  }

  /// Chooses the local callee of `call` and gives the parameter each of its
  /// arguments binds to, in order, in `parameters`.
  void resolve_call(CallSite& call, std::vector<std::optional<SymbolId>>& parameters) {
    auto n = static_cast<std::uint32_t>(call.arg_ranges.size());
    std::uint32_t skipped = 0;
    call.callee_symbol.reset();
    parameters.assign(n, std::nullopt);
    const Reference* callee =
        call.callee_reference ? hir_.reference(*call.callee_reference) : nullptr;
    if (!callee) return;

    std::optional<SymbolId> chosen;
    if (is_function_pointer_call(call, callee)) {
      if (n == 0) {
        parameters.clear();
        return;
      }
      skipped = 1;
      chosen = function_pointer_target(call, n - 1);
    } else if (callee->target && hir_.symbols[*callee->target].kind != SymbolKind::Function) {
      // A variable holding a function pointer, also as the receiver of
      // `fp.call(x)`.
      call.callee_symbol = callee->target;
      return;
    } else if (callee_is_name(hir_, call, *call.callee_reference)) {
      chosen = index_.overload(call.scope, callee->name, n);
      if (!chosen) chosen = callee->target;
    }
    if (!chosen) return;

    call.callee_symbol = chosen;
    // The skipped arguments bind nothing; then the parameters in order, as
    // many as there are arguments.
    parameters.assign(skipped, std::nullopt);
    for_each_parameter(*chosen, [&](SymbolId param) {
      if (parameters.size() >= n) return false;
      parameters.push_back(param);
      return true;
    });
    hir_.references[*call.callee_reference].target = chosen;
  }

  /// Calls `f` on the parameters of `function` in order while it returns
  /// true.
  template <class F>
  void for_each_parameter(SymbolId function, F&& f) const {
    auto body = keys_.body_of(function);
    if (!body) return;
    for (SymbolId id : hir_.scopes[hir_.bodies[*body].scope].symbols) {
      if (hir_.symbols[id].kind == SymbolKind::Parameter && !f(id)) return;
    }
  }

  void mark_duplicates_and_shadowing() {
    // Every symbol stands in its scope's list, so the marks are cleared as
    // the scopes are visited rather than in a pass over all the symbols of
    // their own. The first declaration of each key in a scope. Most scopes hold a
    // handful of symbols: those are searched in one small list reused from
    // scope to scope, and only a large scope gets a hash table of its own.
    constexpr std::size_t small_scope = 16;
    std::vector<std::pair<SymbolConflictKey, SymbolId>> small;
    for (const Scope& scope : hir_.scopes) {
      const bool large = scope.symbols.size() > small_scope;
      std::unordered_map<SymbolConflictKey, SymbolId> first;
      // Sized once for the scope: a file scope of thousands of symbols
      // otherwise rehashes every node several times on the way up.
      if (large) first.reserve(scope.symbols.size());
      small.clear();
      for (SymbolId id : scope.symbols) {
        Symbol& symbol = hir_.symbols[id];
        symbol.shadows.reset();
        symbol.duplicate_of.reset();
        auto key = keys_.key(id);
        if (!key) continue;
        std::optional<SymbolId> earlier;
        if (large) {
          auto [it, inserted] = first.emplace(std::move(*key), id);
          if (!inserted) earlier = it->second;
        } else {
          auto it = std::find_if(small.begin(), small.end(),
                                 [&](const auto& entry) { return entry.first == *key; });
          if (it != small.end()) {
            earlier = it->second;
          } else {
            small.emplace_back(std::move(*key), id);
          }
        }
        if (earlier) {
          symbol.duplicate_of = earlier;
          continue;
        }
        if (scope.parent)
          symbol.shadows = index_.walk(*scope.parent, symbol.name, symbol.range.start);
      }
    }
  }

  void build_value_flows() {
    using Flow = SymbolValueFlow;
    hir_.value_flows.clear();
    // At most a flow per write, per return value and tail of a function,
    // and per argument: sized once instead of doubling through a large
    // file's megabytes.
    reserve_mapped(hir_.value_flows, hir_.writes.size() + ctx_.lists().body_returns.size() +
                                         hir_.functions.size() + ctx_.lists().call_args.size());
    for (const SymbolWrite& write : hir_.writes) {
      hir_.value_flows.push_back(Flow{Flow::Kind::Write, write.symbol, 0, write.expr});
    }
    // A function symbol per fn item, in symbol order: the fn items' records
    // list them without a pass over every symbol.
    for (const FunctionInfo& info : hir_.functions) {
      const SymbolId function = info.symbol;
      auto body_id = keys_.body_of(function);
      if (!body_id) continue;
      const Body& body = hir_.bodies[*body_id];
      for (ExprId value : hir_.flow_of(body).returns) {
        hir_.value_flows.push_back(Flow{Flow::Kind::Return, function, 0, value});
      }
      if (body.tail && body.falls_through) {
        hir_.value_flows.push_back(Flow{Flow::Kind::Return, function, 0, *body.tail});
      }
    }
    for (CallId c : hir_.calls.ids()) {
      const CallSite& call = hir_.calls[c];
      const Reference* callee =
          call.callee_reference ? hir_.reference(*call.callee_reference) : nullptr;
      std::size_t skipped = is_function_pointer_call(call, callee) ? 1 : 0;
      for (std::size_t a = skipped; a < call.args.size(); ++a) {
        hir_.value_flows.push_back(Flow{Flow::Kind::CallArgument, c, a - skipped, call.args[a]});
      }
    }
  }

  LoweringContext& ctx_;
  FileHir& hir_;
  ConflictKeys keys_;
  DeclarationStarts starts_;
  ScopeIndex index_;
  ReferencesByStart references_by_start_;
};

}  // namespace

FileHir finish(LoweringContext&& ctx) {
  Resolver(ctx).run();
  return std::move(ctx).take_hir();
}

std::optional<SymbolId> resolve_function_overload_at(const LoweringContext& ctx, ScopeId scope,
                                                     std::string_view name, std::uint32_t arity) {
  const FileHir& hir = ctx.hir;
  ConflictKeys keys(hir);
  const Scope* current = hir.scope(scope);
  for (std::size_t steps = 0; current && steps <= hir.scopes.size(); ++steps) {
    for (auto it = current->symbols.rbegin(); it != current->symbols.rend(); ++it) {
      const Symbol* symbol = hir.symbol(*it);
      if (symbol && symbol->kind == SymbolKind::Function && symbol->name == name &&
          keys.parameter_count(*it) == arity) {
        return *it;
      }
    }
    if (!current->parent) break;
    current = hir.scope(*current->parent);
  }
  return std::nullopt;
}

}  // namespace zarn_hir::lowering
