#include "zarn_hir/lowering/resolve.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_hir/query.h"

namespace zarn_hir::lowering {

namespace {

std::uint64_t range_key(TextRange range) {
  return (static_cast<std::uint64_t>(range.start) << 32) | range.end;
}

struct NameKey {
  std::uint32_t scope = 0;
  std::string_view name;
  friend bool operator==(const NameKey&, const NameKey&) = default;
};

struct NameKeyHash {
  std::size_t operator()(const NameKey& key) const noexcept {
    return std::hash<std::string_view>{}(key.name) * 31 + key.scope;
  }
};

/// (visible from, position in the scope's symbol list), sorted by the first
/// field; the second is then the largest position up to that entry.
using PositionsByStart = std::vector<std::pair<TextSize, std::uint32_t>>;

/// The declarations of one name in one scope.
struct NameEntries {
  /// Position of the newest function.
  std::optional<std::uint32_t> last_function;
  /// Declarations other than functions.
  PositionsByStart others;
  /// Import aliases, by the start of their name.
  PositionsByStart aliases;
  /// Per parameter count, the position of the newest function.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> functions_by_arity;
};

void finish_positions(PositionsByStart& list) {
  std::sort(list.begin(), list.end());
  std::uint32_t running = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    running = i == 0 ? list[i].second : std::max(running, list[i].second);
    list[i].second = running;
  }
}

/// The newest position among the entries visible at `at`.
std::optional<std::uint32_t> newest_visible(const PositionsByStart& list, TextSize at) {
  auto it = std::upper_bound(list.begin(), list.end(), at,
                             [](TextSize value, const auto& entry) { return value < entry.first; });
  if (it == list.begin()) return std::nullopt;
  return std::prev(it)->second;
}

std::optional<std::uint32_t> newer(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

/// The declarations of every scope grouped by name, so that a lookup costs
/// one hash probe per scope on the way out instead of a scan of each
/// scope's symbols. Borrows the model, whose symbol names must stay put.
class ScopeIndex {
 public:
  ScopeIndex(const FileHir& hir, const ConflictKeys& keys, const DeclarationStarts& starts)
      : hir_(hir) {
    for (std::size_t s = 0; s < hir.scopes.size(); ++s) {
      const Scope& scope = hir.scopes[s];
      for (std::size_t i = 0; i < scope.symbols.size(); ++i) {
        SymbolId id = scope.symbols[i];
        const Symbol* symbol = hir.symbol(id);
        if (!symbol) continue;
        auto position = static_cast<std::uint32_t>(i);
        NameEntries& entries = names_[NameKey{static_cast<std::uint32_t>(s), symbol->name}];
        if (symbol->kind == SymbolKind::Function) {
          entries.last_function = position;
          std::uint32_t arity = keys.parameter_count(id);
          auto found =
              std::find_if(entries.functions_by_arity.begin(), entries.functions_by_arity.end(),
                           [&](const auto& entry) { return entry.first == arity; });
          if (found == entries.functions_by_arity.end()) {
            entries.functions_by_arity.emplace_back(arity, position);
          } else {
            found->second = position;
          }
          continue;
        }
        entries.others.emplace_back(starts.visible_from(id), position);
        if (symbol->kind == SymbolKind::ImportAlias) {
          entries.aliases.emplace_back(symbol->range.start, position);
        }
      }
    }
    for (auto& [key, entries] : names_) {
      finish_positions(entries.others);
      finish_positions(entries.aliases);
    }
  }

  /// The declaration a name at `at` in scope `from` refers to. Functions
  /// are visible throughout their scope; other declarations from where they
  /// become visible. Past the boundary of a fn item only functions and
  /// file-level import aliases count.
  std::optional<SymbolId> walk(ScopeId from, std::string_view name, TextSize at) const {
    bool crossed = false;
    ScopeId current = from;
    for (std::size_t steps = 0; steps <= hir_.scopes.size(); ++steps) {
      const Scope* scope = hir_.scope(current);
      if (!scope) return std::nullopt;
      auto it = names_.find(NameKey{current.value, name});
      if (it != names_.end()) {
        const NameEntries& entries = it->second;
        std::optional<std::uint32_t> hit = entries.last_function;
        if (!crossed) {
          hit = newer(hit, newest_visible(entries.others, at));
        } else if (scope->kind == ScopeKind::File) {
          hit = newer(hit, newest_visible(entries.aliases, at));
        }
        if (hit) return scope->symbols[*hit];
      }
      if (!scope->parent) return std::nullopt;
      if (scope->kind == ScopeKind::Function) crossed = true;
      current = *scope->parent;
    }
    return std::nullopt;
  }

  /// The newest function of that name and parameter count, innermost scope
  /// first.
  std::optional<SymbolId> overload(ScopeId from, std::string_view name, std::uint32_t arity) const {
    ScopeId current = from;
    for (std::size_t steps = 0; steps <= hir_.scopes.size(); ++steps) {
      const Scope* scope = hir_.scope(current);
      if (!scope) return std::nullopt;
      auto it = names_.find(NameKey{current.value, name});
      if (it != names_.end()) {
        for (const auto& [count, position] : it->second.functions_by_arity) {
          if (count == arity) return scope->symbols[position];
        }
      }
      if (!scope->parent) return std::nullopt;
      current = *scope->parent;
    }
    return std::nullopt;
  }

 private:
  const FileHir& hir_;
  std::unordered_map<NameKey, NameEntries, NameKeyHash> names_;
};

/// Lookups by range and by expression that calls need, built on first use.
class CallLookups {
 public:
  explicit CallLookups(const FileHir& hir) : hir_(hir) {}

  /// The first `Call` expression with exactly this range.
  std::optional<ExprId> call_expr(TextRange range) {
    if (!call_exprs_) {
      call_exprs_.emplace();
      for (std::size_t i = 0; i < hir_.exprs.size(); ++i) {
        if (hir_.exprs[i].kind == ExprKind::Call) {
          call_exprs_->emplace(range_key(hir_.exprs[i].range), static_cast<std::uint32_t>(i));
        }
      }
    }
    return as_expr(find(*call_exprs_, range_key(range)));
  }

  const PathExprInfo* path(ExprId expr) {
    if (!paths_) {
      paths_.emplace();
      for (std::size_t i = 0; i < hir_.paths.size(); ++i) {
        paths_->emplace(hir_.paths[i].expr.value, static_cast<std::uint32_t>(i));
      }
    }
    auto index = find(*paths_, expr.value);
    return index ? &hir_.paths[*index] : nullptr;
  }

  /// The first expression of any kind with exactly this range.
  std::optional<ExprId> expr(TextRange range) {
    if (!exprs_) {
      exprs_.emplace();
      for (std::size_t i = 0; i < hir_.exprs.size(); ++i) {
        exprs_->emplace(range_key(hir_.exprs[i].range), static_cast<std::uint32_t>(i));
      }
    }
    return as_expr(find(*exprs_, range_key(range)));
  }

  /// The first call site with exactly this range.
  const CallSite* call(TextRange range) {
    if (!calls_) {
      calls_.emplace();
      for (std::size_t i = 0; i < hir_.calls.size(); ++i) {
        calls_->emplace(range_key(hir_.calls[i].range), static_cast<std::uint32_t>(i));
      }
    }
    auto index = find(*calls_, range_key(range));
    return index ? &hir_.calls[*index] : nullptr;
  }

  /// The first literal record of the expression.
  const LiteralInfo* literal(ExprId expr) {
    if (!literals_) {
      literals_.emplace();
      for (std::size_t i = 0; i < hir_.literals.size(); ++i) {
        literals_->emplace(hir_.literals[i].expr.value, static_cast<std::uint32_t>(i));
      }
    }
    auto index = find(*literals_, expr.value);
    return index ? &hir_.literals[*index] : nullptr;
  }

  /// The lowest-id reference, of any kind, lying inside `range`.
  std::optional<ReferenceId> first_reference_inside(TextRange range) {
    if (!refs_by_start_) {
      refs_by_start_.emplace();
      refs_by_start_->reserve(hir_.references.size());
      for (std::size_t i = 0; i < hir_.references.size(); ++i) {
        refs_by_start_->emplace_back(hir_.references[i].range.start, static_cast<std::uint32_t>(i));
      }
      std::sort(refs_by_start_->begin(), refs_by_start_->end());
    }
    std::optional<ReferenceId> best;
    auto it = std::lower_bound(refs_by_start_->begin(), refs_by_start_->end(),
                               std::make_pair(range.start, std::uint32_t{0}));
    // A reference inside may start at the range's end when it is empty.
    for (; it != refs_by_start_->end() && it->first <= range.end; ++it) {
      if (!range.contains_range(hir_.references[it->second].range)) continue;
      if (!best || it->second < best->value) best = ReferenceId(it->second);
    }
    return best;
  }

 private:
  using Map = std::unordered_map<std::uint64_t, std::uint32_t>;
  static std::optional<ExprId> as_expr(std::optional<std::uint32_t> index) {
    if (!index) return std::nullopt;
    return ExprId(*index);
  }
  static std::optional<std::uint32_t> find(const Map& map, std::uint64_t key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

  const FileHir& hir_;
  // `emplace` keeps the first entry of a key, which is the lowest id.
  std::optional<Map> call_exprs_;
  std::optional<Map> paths_;
  std::optional<Map> exprs_;
  std::optional<Map> calls_;
  std::optional<Map> literals_;
  std::optional<std::vector<std::pair<TextSize, std::uint32_t>>> refs_by_start_;
};

/// Whether the callee of `call`, parentheses stripped, is the callee
/// reference's name itself or a path ending in it. Method calls on a result
/// (`make_list().len()`), indexing and calls of calls are not calls of the
/// first name inside them.
bool callee_is_name(const FileHir& hir, const CallSite& call, ReferenceId reference,
                    CallLookups& lookups) {
  auto call_expr = lookups.call_expr(call.range);
  if (!call_expr) return false;
  ExprId callee(call_expr->value + 1);
  const ExprInfo* info = hir.expr(callee);
  if (!info || !call.callee_range || info->range != *call.callee_range) return false;
  // Each paren's inner expression is lowered right after it. Bounded by
  // the table: every step moves to a later expression.
  while (info->kind == ExprKind::Paren) {
    ExprId inner(callee.value + 1);
    const ExprInfo* inner_info = hir.expr(inner);
    if (!inner_info || !info->range.contains_range(inner_info->range) ||
        inner_info->range.is_empty()) {
      return false;
    }
    callee = inner;
    info = inner_info;
  }
  const Reference& ref = hir.references[reference.index()];
  if (info->kind == ExprKind::Name) return info->range == ref.range;
  if (info->kind == ExprKind::Path) {
    const PathExprInfo* path = lookups.path(callee);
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
        lookups_(ctx.hir) {}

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
    for (Symbol& symbol : hir_.symbols) symbol.references.clear();
    for (std::size_t r = 0; r < hir_.references.size(); ++r) {
      Reference& reference = hir_.references[r];
      reference.target.reset();
      if (reference.kind != ReferenceKind::Name) continue;
      auto target = index_.walk(reference.scope, reference.name, reference.range.start);
      if (!target) continue;
      reference.target = target;
      hir_.symbols[target->index()].references.push_back(ReferenceId::from_index(r));
    }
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
    for (PendingRead& read : ctx_.pending_reads) {
      if (auto target = target_of(read.root)) {
        hir_.reads.push_back(SymbolRead{std::move(read.path), read.range, *target, read.expr});
      }
    }
    ctx_.pending_reads.clear();
  }

  void record_writes() {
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
    if (auto reference = lookups_.first_reference_inside(first)) {
      const std::string& name = hir_.references[reference->index()].name;
      if (auto found = index_.overload(ScopeId(0), name, arity)) return found;
    }
    auto expr = lookups_.expr(first);
    if (!expr || hir_.exprs[expr->index()].kind != ExprKind::Call) return std::nullopt;
    const CallSite* inner = lookups_.call(first);
    if (!inner || !inner->callee_reference || inner->args.empty()) return std::nullopt;
    const Reference* callee = hir_.reference(*inner->callee_reference);
    if (!callee || callee->name != "Fn") return std::nullopt;
    const LiteralInfo* literal = lookups_.literal(inner->args.front());
    if (!literal || !literal->text) return std::nullopt;
    return index_.overload(ScopeId(0), strip_quotes(*literal->text), arity);
  }

  void resolve_calls() {
    for (CallSite& call : hir_.calls) {
      auto n = static_cast<std::uint32_t>(call.arg_ranges.size());
      std::uint32_t skipped = 0;
      call.callee_symbol.reset();
      call.arg_parameters.assign(n, std::nullopt);
      const Reference* callee =
          call.callee_reference ? hir_.reference(*call.callee_reference) : nullptr;
      if (!callee) continue;

      std::optional<SymbolId> chosen;
      if (is_function_pointer_call(call, callee)) {
        if (n == 0) {
          call.arg_parameters.clear();
          continue;
        }
        skipped = 1;
        chosen = function_pointer_target(call, n - 1);
      } else if (callee->target &&
                 hir_.symbols[callee->target->index()].kind != SymbolKind::Function) {
        // A variable holding a function pointer, also as the receiver of
        // `fp.call(x)`.
        call.callee_symbol = callee->target;
        continue;
      } else if (callee_is_name(hir_, call, *call.callee_reference, lookups_)) {
        chosen = index_.overload(call.scope, callee->name, n);
        if (!chosen) chosen = callee->target;
      }
      if (!chosen) continue;

      call.callee_symbol = chosen;
      std::vector<std::optional<SymbolId>> bound(skipped, std::nullopt);
      std::vector<SymbolId> params = function_parameters(*chosen);
      std::size_t count = std::min<std::size_t>(params.size(), n - skipped);
      for (std::size_t i = 0; i < count; ++i) bound.push_back(params[i]);
      call.arg_parameters = std::move(bound);
      hir_.references[call.callee_reference->index()].target = chosen;
    }
  }

  std::vector<SymbolId> function_parameters(SymbolId function) const {
    std::vector<SymbolId> out;
    auto body = keys_.body_of(function);
    if (!body) return out;
    for (SymbolId id : hir_.scopes[hir_.bodies[body->index()].scope.index()].symbols) {
      if (hir_.symbols[id.index()].kind == SymbolKind::Parameter) out.push_back(id);
    }
    return out;
  }

  void mark_duplicates_and_shadowing() {
    for (Symbol& symbol : hir_.symbols) {
      symbol.shadows.reset();
      symbol.duplicate_of.reset();
    }
    for (const Scope& scope : hir_.scopes) {
      std::unordered_map<SymbolConflictKey, SymbolId> first;
      for (SymbolId id : scope.symbols) {
        auto key = keys_.key(id);
        if (!key) continue;
        Symbol& symbol = hir_.symbols[id.index()];
        auto [it, inserted] = first.emplace(std::move(*key), id);
        if (!inserted) {
          symbol.duplicate_of = it->second;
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
    for (const SymbolWrite& write : hir_.writes) {
      hir_.value_flows.push_back(Flow{Flow::Kind::Write, write.symbol.value, 0, write.expr});
    }
    for (std::size_t s = 0; s < hir_.symbols.size(); ++s) {
      if (hir_.symbols[s].kind != SymbolKind::Function) continue;
      auto body_id = keys_.body_of(SymbolId::from_index(s));
      if (!body_id) continue;
      const Body& body = hir_.bodies[body_id->index()];
      auto function = static_cast<std::uint32_t>(s);
      for (ExprId value : body.returns) {
        hir_.value_flows.push_back(Flow{Flow::Kind::Return, function, 0, value});
      }
      if (body.tail && body.falls_through) {
        hir_.value_flows.push_back(Flow{Flow::Kind::Return, function, 0, *body.tail});
      }
    }
    for (std::size_t c = 0; c < hir_.calls.size(); ++c) {
      const CallSite& call = hir_.calls[c];
      const Reference* callee =
          call.callee_reference ? hir_.reference(*call.callee_reference) : nullptr;
      std::size_t skipped = is_function_pointer_call(call, callee) ? 1 : 0;
      for (std::size_t a = skipped; a < call.args.size(); ++a) {
        hir_.value_flows.push_back(Flow{Flow::Kind::CallArgument, static_cast<std::uint32_t>(c),
                                        a - skipped, call.args[a]});
      }
    }
  }

  LoweringContext& ctx_;
  FileHir& hir_;
  ConflictKeys keys_;
  DeclarationStarts starts_;
  ScopeIndex index_;
  CallLookups lookups_;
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
