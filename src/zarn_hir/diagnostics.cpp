#include "zarn_hir/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "zarn_hir/name_numbers.h"
#include "zarn_hir/query.h"
#include "zarn_base/memory.h"

namespace zarn_hir {

namespace {

/// Evaluation depth beyond which the static evaluators give up (answer
/// none): operator chains and initializer chains can be arbitrarily long.
constexpr std::uint32_t max_static_depth = 512;

/// A message as the pieces it is written from, and which of them are the
/// code's name and function (none: -1). Pieces are views, so a message
/// costs nothing to describe on the counting run.
struct Message {
  static constexpr std::size_t max_pieces = 6;
  std::array<std::string_view, max_pieces> pieces{};
  std::uint8_t count = 0;
  std::int8_t name = -1;
  std::int8_t function = -1;

  std::size_t size() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += pieces[i].size();
    return total;
  }
  bool has_payload() const { return name >= 0 || function >= 0; }
};

Message plain(std::string_view text) {
  Message out;
  out.pieces[0] = text;
  out.count = 1;
  return out;
}

/// `before`, `name` in back-ticks, then `after`; the name is piece 2.
Message quoted(std::string_view before, std::string_view name, std::string_view after) {
  Message out;
  out.pieces = {before, "`", name, "`", after, {}};
  out.count = 5;
  return out;
}

/// The same with the quoted name as the code's name.
Message quoted_name(std::string_view before, std::string_view name, std::string_view after) {
  Message out = quoted(before, name, after);
  out.name = 2;
  return out;
}

constexpr StaticModuleType string_type{};

StaticModuleType word(std::string_view text) { return StaticModuleType{text}; }

bool on_list(const std::vector<SymbolId>& followed, SymbolId symbol) {
  return std::find(followed.begin(), followed.end(), symbol) != followed.end();
}

/// Per-symbol lookups of one model, so that every check and every
/// evaluation step costs a table access instead of a scan.
class Tables {
 public:
  explicit Tables(const FileHir& hir) : hir(hir) {}

  const FileHir& hir;

  /// The target of a name expression.
  std::optional<SymbolId> name_target(ExprId expr) const {
    auto reference = name_reference(hir, expr);
    if (!reference) return std::nullopt;
    return hir.references[*reference].target;
  }

  /// The initializer of a symbol that has exactly one and no assignment.
  std::optional<ExprId> single_initializer(SymbolId symbol) {
    if (!writes_) summarize_writes();
    const WriteSummary* summary = writes_->get(symbol);
    if (!summary || summary->assignments != 0 || summary->initializers != 1) return std::nullopt;
    return summary->initializer;
  }

  /// `expr` with parentheses stepped through and blocks replaced by their
  /// tails: the first expression that is neither, or a block whose body has
  /// no tail (that body in `tailless`). None where a parenthesis has nothing
  /// inside or a block no body.
  std::optional<ExprId> unwrap(ExprId expr, const Body*& tailless) const {
    tailless = nullptr;
    for (std::size_t steps = 0; steps <= hir.exprs.size(); ++steps) {
      auto stepped = skip_parens(hir, expr);
      if (!stepped) return std::nullopt;
      expr = *stepped;
      if (hir.exprs[expr].kind != ExprKind::Block) return expr;
      const BlockExprInfo* block = block_expr(hir, expr);
      const Body* body = block ? hir.body(block->body) : nullptr;
      if (!body) return std::nullopt;
      if (!body->tail) {
        tailless = body;
        return expr;
      }
      expr = *body->tail;
    }
    return std::nullopt;
  }

  // The evaluators remember the answer of every symbol they followed: an
  // initializer only names earlier declarations, so the answer does not
  // depend on the path that reached it, and a chain of variables each
  // naming the previous one twice stays linear instead of exponential.
  std::optional<bool> bool_condition(ExprId expr, std::vector<SymbolId>& followed,
                                     std::uint32_t depth);
  std::optional<StaticModuleType> module_type(ExprId expr, std::vector<SymbolId>& followed,
                                              std::uint32_t depth);
  std::optional<StaticModuleType> module_type_for_symbol(SymbolId symbol,
                                                         std::vector<SymbolId>& followed,
                                                         std::uint32_t depth);

 private:
  /// The answer for the symbol a name expression resolves to: none for an
  /// unresolved name or a symbol already being followed (a cycle), else
  /// the remembered answer or `compute(symbol)`, then remembered.
  /// Remembered answers per symbol id: empty until computed.
  template <class T>
  using Memo = std::vector<std::optional<std::optional<T>>>;

  template <class T, class Compute>
  std::optional<T> follow_name(ExprId expr, std::vector<SymbolId>& followed, Memo<T>& memo,
                               Compute compute) {
    auto target = name_target(expr);
    if (!target || on_list(followed, *target)) return std::nullopt;
    // Sized on first use: most files follow no name for one of the two.
    if (memo.empty()) memo.resize(hir.symbols.size());
    const std::size_t slot = target->index();
    if (slot < memo.size() && memo[slot]) return *memo[slot];
    followed.push_back(*target);
    std::optional<T> answer = compute(*target);
    followed.pop_back();
    if (slot < memo.size()) memo[slot].emplace(answer);
    return answer;
  }

  struct WriteSummary {
    std::uint32_t assignments = 0;
    std::uint32_t initializers = 0;
    ExprId initializer;
  };

  /// Built on the first question about a symbol's writes: most conditions
  /// and module expressions name no variable.
  void summarize_writes() {
    IdVector<SymbolId, WriteSummary>& writes = writes_.emplace(hir.symbols.size());
    for (const SymbolWrite& write : hir.writes) {
      WriteSummary* summary = writes.get(write.symbol);
      if (!summary) continue;
      if (write.kind == SymbolWriteKind::Assignment) {
        ++summary->assignments;
      } else {
        ++summary->initializers;
        summary->initializer = write.expr;
      }
    }
  }

  Memo<bool> bool_memo_;
  Memo<StaticModuleType> module_memo_;
  std::optional<IdVector<SymbolId, WriteSummary>> writes_;
};

std::optional<bool> Tables::bool_condition(ExprId expr, std::vector<SymbolId>& followed,
                                           std::uint32_t depth) {
  if (depth > max_static_depth) return std::nullopt;
  // Parentheses and blocks are followed here; every other step recurses.
  const Body* tailless = nullptr;
  auto unwrapped = unwrap(expr, tailless);
  if (!unwrapped || tailless) return std::nullopt;
  expr = *unwrapped;
  switch (hir.exprs[expr].kind) {
    case ExprKind::Name:
      return follow_name(expr, followed, bool_memo_, [&](SymbolId target) {
        const Symbol* symbol = hir.symbol(target);
        std::optional<bool> answer;
        if (!symbol) return answer;
        if (symbol->kind == SymbolKind::Variable || symbol->kind == SymbolKind::Constant) {
          if (auto value = single_initializer(target)) {
            answer = bool_condition(*value, followed, depth + 1);
          }
        }
        return answer;
      });
    case ExprKind::Literal: {
      const LiteralInfo* lit = literal(hir, expr);
      if (!lit || !lit->text || lit->kind != LiteralKind::Bool) return std::nullopt;
      return *lit->text == "true";
    }
    case ExprKind::Unary: {
      const UnaryExprInfo* unary = unary_expr(hir, expr);
      if (!unary || unary->op != UnaryOperator::Not || !unary->operand) return std::nullopt;
      auto operand = bool_condition(*unary->operand, followed, depth + 1);
      if (!operand) return std::nullopt;
      return !*operand;
    }
    case ExprKind::Binary: {
      const BinaryExprInfo* binary = binary_expr(hir, expr);
      if (!binary || !binary->lhs || !binary->rhs) return std::nullopt;
      auto lhs = bool_condition(*binary->lhs, followed, depth + 1);
      auto rhs = bool_condition(*binary->rhs, followed, depth + 1);
      if (!lhs || !rhs) return std::nullopt;
      if (binary->op == BinaryOperator::Or) return *lhs || *rhs;
      if (binary->op == BinaryOperator::And) return *lhs && *rhs;
      if (binary->op == BinaryOperator::Eq) return *lhs == *rhs;
      if (binary->op == BinaryOperator::NotEq) return *lhs != *rhs;
      return std::nullopt;
    }
    case ExprKind::Array:
    case ExprKind::Object:
    case ExprKind::If:
    case ExprKind::Switch:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::For:
    case ExprKind::Do:
    case ExprKind::Path:
    case ExprKind::Closure:
    case ExprKind::InterpolatedString:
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

std::optional<StaticModuleType> Tables::module_type(ExprId expr, std::vector<SymbolId>& followed,
                                                    std::uint32_t depth) {
  if (depth > max_static_depth) return std::nullopt;
  const Body* tailless = nullptr;
  auto unwrapped = unwrap(expr, tailless);
  if (!unwrapped) return std::nullopt;
  if (tailless) {
    if (tailless->falls_through) return word("unit");
    return std::nullopt;
  }
  expr = *unwrapped;
  switch (hir.exprs[expr].kind) {
    case ExprKind::Name:
      return follow_name(expr, followed, module_memo_, [&](SymbolId target) {
        return module_type_for_symbol(target, followed, depth + 1);
      });
    case ExprKind::Literal: {
      const LiteralInfo* lit = literal(hir, expr);
      if (!lit) return std::nullopt;
      switch (lit->kind) {
        case LiteralKind::Int: return word("int");
        case LiteralKind::Float: return word("float");
        case LiteralKind::String: return string_type;
        case LiteralKind::Char: return word("char");
        case LiteralKind::Bool: return word("bool");
        case LiteralKind::Other: return std::nullopt;
      }
      return std::nullopt;
    }
    case ExprKind::Array: return word("array");
    case ExprKind::Object: return word("object map");
    case ExprKind::Closure: return word("closure");
    case ExprKind::InterpolatedString: return string_type;
    case ExprKind::If: {
      const IfExprInfo* record = if_expr(hir, expr);
      if (!record || !record->then_branch) return std::nullopt;
      auto then_type = module_type(*record->then_branch, followed, depth + 1);
      if (!then_type) return std::nullopt;
      if (!record->else_branch) {
        if (then_type->word == "unit") return then_type;
        return std::nullopt;
      }
      auto else_type = module_type(*record->else_branch, followed, depth + 1);
      if (!else_type) return std::nullopt;
      if (then_type->word == else_type->word) return then_type;
      return std::nullopt;
    }
    case ExprKind::Binary: {
      const BinaryExprInfo* binary = binary_expr(hir, expr);
      if (!binary || binary->op != BinaryOperator::Add || !binary->lhs || !binary->rhs) {
        return std::nullopt;
      }
      auto lhs = module_type(*binary->lhs, followed, depth + 1);
      if (!lhs || !lhs->is_string()) return std::nullopt;
      auto rhs = module_type(*binary->rhs, followed, depth + 1);
      if (!rhs || !rhs->is_string()) return std::nullopt;
      return string_type;
    }
    case ExprKind::Switch:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::For:
    case ExprKind::Do:
    case ExprKind::Path:
    case ExprKind::Unary:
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

std::optional<StaticModuleType> annotation_type(const TypeRef& type) {
  switch (type.kind()) {
    case TypeKind::Bool: return word("bool");
    case TypeKind::Int: return word("int");
    case TypeKind::Float: return word("float");
    case TypeKind::Decimal: return word("decimal");
    case TypeKind::String: return string_type;
    case TypeKind::Char: return word("char");
    case TypeKind::Blob: return word("blob");
    case TypeKind::Timestamp: return word("timestamp");
    case TypeKind::FnPtr: return word("function pointer");
    case TypeKind::Unit: return word("unit");
    case TypeKind::Range: return word("range");
    case TypeKind::RangeInclusive: return word("inclusive range");
    case TypeKind::Object: return word("object map");
    case TypeKind::Array: return word("array");
    case TypeKind::Map: return word("map");
    case TypeKind::Function: return word("function");
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Named:
    case TypeKind::Generic:
    case TypeKind::Nullable:
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<StaticModuleType> Tables::module_type_for_symbol(SymbolId symbol_id,
                                                               std::vector<SymbolId>& followed,
                                                               std::uint32_t depth) {
  const Symbol* symbol = hir.symbol(symbol_id);
  if (!symbol) return std::nullopt;
  switch (symbol->kind) {
    case SymbolKind::Function: return word("function");
    case SymbolKind::ImportAlias:
    case SymbolKind::ExportAlias: return word("module");
    case SymbolKind::Variable:
    case SymbolKind::Parameter:
    case SymbolKind::Constant: break;
  }
  if (symbol->annotation) {
    if (auto type = annotation_type(*symbol->annotation)) return type;
  }
  auto value = single_initializer(symbol_id);
  if (!value) return std::nullopt;
  return module_type(*value, followed, depth + 1);
}

/// The unresolved names of a file as small records, read once from the
/// reference table: those reported and those a caller-scope search starts
/// from, their names numbered. Writing the diagnostics and the search read
/// these instead of the whole reference table.
class UnresolvedUses {
 public:
  struct Use {
    TextRange range;
    std::uint32_t name;
    std::uint32_t scope;
    /// A caller-scope search starts here: a Name reference in a valid scope.
    bool searched;
    /// Reported as an unresolved name.
    bool reported;
  };

  /// Takes `reference` when it is unresolved and either a search starts
  /// from it (a Name reference in a valid scope) or `reported`.
  void note(const FileHir& hir, const Reference& reference, bool reported) {
    if (reference.target) return;
    const bool searched = reference.kind == ReferenceKind::Name && hir.scope(reference.scope);
    if (!searched && !reported) return;
    const std::uint32_t name = numbers.add(reference.name);
    if (name == names.size()) names.push_back(reference.name);
    uses.push_back(Use{reference.range, name, reference.scope.value, searched, reported});
  }

  NameNumbers numbers;
  /// The numbered names, by number.
  std::vector<std::string_view> names;
  std::vector<Use> uses;
};

/// The symbols that an unresolved name inside a fn item reaches through its
/// caller's scope: per such name, the first same-named declaration visible
/// at it, searched from the scope around the innermost enclosing function
/// outward. Marked per symbol id.
///
/// The declarations that can be reached are kept in one dense table sorted
/// by (scope, name number, visibility start): the names are numbered once,
/// and a lookup in one scope is a binary search of that table instead of
/// two hash probes into per-scope maps.
std::vector<bool> caller_scope_symbols(const FileHir& hir, const UnresolvedUses& unresolved);

/// The same, finding the unresolved names itself.
std::vector<bool> caller_scope_symbols(const FileHir& hir) {
  UnresolvedUses unresolved;
  for (const Reference& reference : hir.references) unresolved.note(hir, reference, false);
  return caller_scope_symbols(hir, unresolved);
}

std::vector<bool> caller_scope_symbols(const FileHir& hir, const UnresolvedUses& unresolved) {
  std::vector<bool> out(hir.symbols.size(), false);
  const NameNumbers& numbers = unresolved.numbers;
  if (numbers.empty()) return out;

  struct Entry {
    std::uint32_t scope;
    std::uint32_t name;
    TextSize start;
    /// The newest position in the scope's symbol list up to this entry
    /// (within its scope and name).
    std::uint32_t position;
  };
  auto key_less = [](const Entry& a, const Entry& b) {
    if (a.scope != b.scope) return a.scope < b.scope;
    if (a.name != b.name) return a.name < b.name;
    if (a.start != b.start) return a.start < b.start;
    return a.position < b.position;
  };
  DeclarationStarts starts(hir);
  std::vector<Entry> entries;
  entries.reserve(hir.symbols.size());
  // Where each scope's entries begin; one more for the end of the last.
  std::vector<std::uint32_t> scope_first;
  scope_first.reserve(hir.scopes.size() + 1);
  // What the walks below read of each scope, taken while its record is at
  // hand: its parent (`none` without a valid one) and whether it is a fn
  // item's. The scope records are large; a second pass over them costs
  // more than these two small arrays.
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  const std::size_t scope_count = hir.scopes.size();
  std::vector<std::uint32_t> parents(scope_count, none);
  std::vector<bool> is_function(scope_count, false);
  // Per scope that has them, where its runs of entries by name number begin
  // in `name_runs` (`name_count + 1` offsets into `entries`); `none` for
  // the others.
  const auto name_count = static_cast<std::uint32_t>(numbers.size());
  constexpr std::uint32_t name_runs_min_entries = 8;
  constexpr std::size_t name_runs_per_item = 8;
  std::vector<std::uint32_t> name_runs_at(scope_count, none);
  std::vector<std::uint32_t> name_runs;
  // Per scope, a filter of the names of its entries: bit `name_bit` of
  // each. A walk passes a scope whose filter lacks the name's bit without
  // a search (most scopes on the way out hold other names).
  const auto name_bit = [](std::uint32_t number) { return std::uint64_t{1} << (number & 63); };
  std::vector<std::uint64_t> name_filter(scope_count, 0);
  for (ScopeId s : hir.scopes.ids()) {
    const Scope& scope = hir.scopes[s];
    if (scope.parent && hir.scope(*scope.parent)) parents[s.index()] = scope.parent->value;
    is_function[s.index()] = scope.kind == ScopeKind::Function;
    const auto& symbols = scope.symbols;
    const std::size_t first = entries.size();
    scope_first.push_back(static_cast<std::uint32_t>(first));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const Symbol* symbol = hir.symbol(symbols[i]);
      if (!symbol) continue;
      const std::uint32_t number = numbers.find(symbol->name);
      if (number == NameNumbers::none) continue;
      entries.push_back(Entry{s.value, number, starts.visible_from(symbols[i]),
                              static_cast<std::uint32_t>(i)});
      name_filter[s.index()] |= name_bit(number);
    }
    // Scopes are visited in id order, so only each scope's own entries
    // need sorting.
    auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(begin, entries.end(), key_less);
    for (auto it = begin; it != entries.end(); ++it) {
      if (it != begin && std::prev(it)->name == it->name) {
        it->position = std::max(it->position, std::prev(it)->position);
      }
    }
  }

  scope_first.push_back(static_cast<std::uint32_t>(entries.size()));

  // The scopes with the most entries (the file scope of a large file, whose
  // variables the fn items below it read) also keep where the run of each
  // name begins, so a search there looks at one name's few entries instead
  // of binary searching all of them. Largest first, while the offsets stay
  // within a few per entry and use.
  {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> large;  // (entries, scope)
    for (std::uint32_t s = 0; s < scope_count; ++s) {
      const std::uint32_t count = scope_first[s + 1] - scope_first[s];
      if (count >= name_runs_min_entries) large.emplace_back(count, s);
    }
    std::sort(large.begin(), large.end(), std::greater<>());
    const std::size_t budget = name_runs_per_item * (entries.size() + unresolved.uses.size());
    for (const auto& [count, s] : large) {
      if (name_runs.size() + name_count + 1 > budget) break;
      name_runs_at[s] = static_cast<std::uint32_t>(name_runs.size());
      std::uint32_t at = scope_first[s];
      for (std::uint32_t n = 0; n <= name_count; ++n) {
        while (at < scope_first[s + 1] && entries[at].name < n) ++at;
        name_runs.push_back(at);
      }
    }
  }

  // The walks read two small arrays per scope instead of the scopes
  // themselves: the nearest scope around it that holds entries (`outer`;
  // scopes without entries cannot answer, so a walk steps from one that
  // holds some to the next), and the nearest scope around it, itself
  // included, that is a fn item's (`function`). Parents normally have
  // smaller ids than their children; then each answer is one step from the
  // parent's, already known.
  auto parent_of = [&](std::uint32_t s) { return parents[s]; };
  auto holds_entries = [&](std::uint32_t s) { return scope_first[s] != scope_first[s + 1]; };
  std::vector<std::uint32_t> outer(scope_count, none);
  std::vector<std::uint32_t> function(scope_count, none);
  // The nearest scope from `start` outwards that `wanted` accepts; a scope
  // already answered (lower id) hands over its answer.
  auto nearest = [&](std::vector<std::uint32_t>& answer, std::uint32_t s, std::uint32_t start, auto&& wanted) {
    std::uint32_t current = start;
    for (std::size_t steps = 0; current != none && steps <= scope_count; ++steps) {
      if (wanted(current)) {
        answer[s] = current;
        return;
      }
      if (current < s) {
        answer[s] = answer[current];
        return;
      }
      current = parent_of(current);
    }
  };
  for (std::uint32_t s = 0; s < scope_count; ++s) {
    nearest(outer, s, parent_of(s), holds_entries);
    nearest(function, s, s, [&](std::uint32_t scope) { return is_function[scope]; });
  }

  for (const UnresolvedUses::Use& use : unresolved.uses) {
    if (!use.searched) continue;
    const std::uint32_t fn = function[use.scope];
    if (fn == none) continue;
    std::uint32_t current = outer[fn];
    if (current == none) continue;
    for (std::size_t steps = 0; current != none && steps <= scope_count; ++steps) {
      if ((name_filter[current] & name_bit(use.name)) == 0) {
        current = outer[current];
        continue;
      }
      // The last entry of this scope and name visible at the reference.
      const Entry probe{current, use.name, use.range.start, std::numeric_limits<std::uint32_t>::max()};
      std::uint32_t from = scope_first[current];
      std::uint32_t to = scope_first[current + 1];
      if (const std::uint32_t runs = name_runs_at[current]; runs != none) {
        // The entries of other names sort wholly before or after the probe.
        from = name_runs[runs + use.name];
        to = name_runs[runs + use.name + 1];
      }
      const auto begin = entries.begin() + from;
      const auto end = entries.begin() + to;
      auto it = std::upper_bound(begin, end, probe, key_less);
      if (it != begin) {
        const Entry& found = *std::prev(it);
        if (found.scope == current && found.name == use.name) {
          out[hir.scopes[ScopeId(current)].symbols[found.position].index()] = true;
          break;
        }
      }
      current = outer[current];
    }
  }
  return out;
}


/// The repeated `@param` names of a doc block, in the order of their first
/// tag.
std::vector<std::string_view> repeated_param_names(const DocBlock& block) {
  // (name, tag position) of every `@param` tag, grouped by name with the
  // positions in order; a block has few tags, but a sort keeps many cheap.
  std::vector<std::pair<std::string_view, std::uint32_t>> params;
  for (std::size_t i = 0; i < block.tags.size(); ++i) {
    if (const auto* param = std::get_if<DocTag::Param>(&block.tags[i].value)) {
      params.emplace_back(param->name, static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::string_view> out;
  if (params.size() < 2) return out;
  std::sort(params.begin(), params.end());
  std::vector<std::pair<std::uint32_t, std::string_view>> repeated;
  for (std::size_t i = 0; i < params.size();) {
    std::size_t j = i + 1;
    while (j < params.size() && params[j].first == params[i].first) ++j;
    if (j - i >= 2) repeated.emplace_back(params[i].second, params[i].first);
    i = j;
  }
  std::sort(repeated.begin(), repeated.end());
  out.reserve(repeated.size());
  for (const auto& entry : repeated) out.push_back(entry.second);
  return out;
}

}  // namespace

/// Writes the records and the text of a result whose sizes are known.
class SemanticDiagnosticsWriter {
  // Memory per diagnostic is most of what a large file's diagnostics cost.
  static_assert(sizeof(SemanticDiagnostics::Record) <= 32);

 public:
  void reserve(std::size_t count, std::size_t text_bytes, std::size_t payloads) {
    out_.records_.reserve(count);
    // The text is allocated once and written through a cursor: appending
    // piece by piece checked the capacity of a string for every piece.
    out_.text_ = SemanticDiagnostics::Text(text_bytes);
    out_.payloads_.reserve(payloads);
    zarn_base::advise_huge_pages(out_.records_.data(), count * sizeof(SemanticDiagnostics::Record));
    zarn_base::advise_huge_pages(out_.text_.data(), text_bytes);
    cursor_ = 0;
  }

  void add(SemanticDiagnosticTag tag, SemanticDiagnosticKind kind, TextRange range,
           std::optional<TextRange> related, const Message& message) {
    SemanticDiagnostics::Record record;
    record.range = range;
    if (related) {
      record.related_range = *related;
      record.has_related = true;
    }
    record.tag = tag;
    record.kind = kind;
    record.payload = SemanticDiagnostics::no_payload;
    if (message.has_payload()) {
      SemanticDiagnostics::Payload payload;
      for (std::size_t i = 0; i < message.count; ++i) {
        const auto piece = static_cast<std::int8_t>(i);
        if (piece == message.name) {
          payload.name_start = cursor_;
          payload.name_size = static_cast<std::uint32_t>(message.pieces[i].size());
        } else if (piece == message.function) {
          payload.function_start = cursor_;
          payload.function_size = static_cast<std::uint32_t>(message.pieces[i].size());
        }
        put(message.pieces[i]);
      }
      record.payload = static_cast<std::uint32_t>(out_.payloads_.size());
      out_.payloads_.push_back(payload);
    } else {
      for (std::size_t i = 0; i < message.count; ++i) put(message.pieces[i]);
    }
    record.message_end = cursor_;
    out_.records_.push_back(record);
  }

  /// The result; its text is cut to what was written.
  SemanticDiagnostics finish() {
    out_.text_.set_size(cursor_);
    return std::move(out_);
  }

 private:
  /// Writes `piece` at the cursor, growing the text should the counting
  /// run have measured less than is written.
  void put(std::string_view piece) {
    if (piece.empty()) return;
    SemanticDiagnostics::Text& text = out_.text_;
    if (piece.size() > text.capacity() - cursor_) {
      SemanticDiagnostics::Text grown(std::max(2 * text.capacity(), cursor_ + piece.size()));
      if (cursor_ != 0) std::memcpy(grown.data(), text.data(), cursor_);
      text = std::move(grown);
    }
    copy_piece(text.data() + cursor_, piece.data(), piece.size());
    cursor_ += piece.size();
  }

  /// `memcpy` of `size` bytes: the pieces are mostly a few bytes long, and
  /// fixed-size copies of overlapping halves cost less than a library call.
  static void copy_piece(char* to, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size < 4) {
      for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, size);
    }
  }

  SemanticDiagnostics out_;
  /// The end of the text written so far.
  std::size_t cursor_ = 0;
};

namespace {

/// Runs the checks twice: the first run only counts what they find, the
/// second writes each diagnostic once into a result of exactly that size
/// (records, message text and payloads). Collecting into a growing vector
/// (or into chunks moved into one at the end) wrote every diagnostic twice
/// and held two copies at once; for a large file that traffic through
/// fresh memory outweighed the checks. The
/// tables the checks share (caller-scope marks, condition values, function
/// bodies) are built in the first run and read in the second.
class Checker {
 public:
  explicit Checker(const FileHir& hir) : hir_(hir), tables_(hir) {}

  SemanticDiagnostics run() {
    counting_ = true;
    checks();
    out_.reserve(count_, text_bytes_, payloads_);
    counting_ = false;
    condition_cursor_ = 0;
    module_type_cursor_ = 0;
    checks();
    return out_.finish();
  }

 private:
  void checks() {
    unresolved_import_modules();
    unresolved_export_targets();
    invalid_import_module_types();
    invalid_export_targets();
    constant_conditions();
    unresolved_names();
    duplicate_definitions();
    doc_tags();
    unused_symbols();
  }

  /// One diagnostic: counted on the first run, written on the second.
  void add(SemanticDiagnosticTag tag, TextRange range, std::optional<TextRange> related,
           SemanticDiagnosticKind kind, const Message& message) {
    if (counting_) {
      ++count_;
      text_bytes_ += message.size();
      payloads_ += message.has_payload() ? 1 : 0;
      return;
    }
    out_.add(tag, kind, range, related, message);
  }

  void unresolved_import_modules() {
    for (const ImportDirective& import : hir_.imports) {
      if (!import.module_reference) continue;
      const Reference* reference = hir_.reference(*import.module_reference);
      if (!reference || reference->target) continue;
      add(SemanticDiagnosticTag::UnresolvedImportModule, reference->range, import.range,
          SemanticDiagnosticKind::UnresolvedImportModule,
          quoted("unresolved import module ", reference->name, ""));
    }
  }

  void unresolved_export_targets() {
    for (const ExportDirective& exported : hir_.exports) {
      if (exported.symbol || !exported.target) continue;
      const Reference* reference = hir_.reference(*exported.target);
      if (!reference || reference->target) continue;
      add(SemanticDiagnosticTag::UnresolvedExportTarget, reference->range, exported.range,
          SemanticDiagnosticKind::UnresolvedExportTarget,
          quoted("unresolved export target ", reference->name, ""));
    }
  }

  void invalid_import_module_types() {
    for (const ImportDirective& import : hir_.imports) {
      if (!import.module_range || !import.module_expr) continue;
      auto type = module_type(*import.module_expr);
      if (!type || type->is_string()) continue;
      std::string_view path = import.module_path ? std::string_view(*import.module_path) : "<expr>";
      Message message = quoted("import module expression ", path, " must evaluate to string, found ");
      message.pieces[message.count++] = type->word;
      add(SemanticDiagnosticTag::InvalidImportModuleType, *import.module_range, import.range,
          SemanticDiagnosticKind::InvalidImportModuleType, message);
    }
  }

  void invalid_export_targets() {
    for (const ExportDirective& exported : hir_.exports) {
      if (!exported.target) continue;
      const Reference* reference = hir_.reference(*exported.target);
      if (!reference || !reference->target) continue;
      const Symbol* symbol = hir_.symbol(*reference->target);
      if (!symbol) continue;
      const Scope* scope = hir_.scope(symbol->scope);
      bool valid =
          (symbol->kind == SymbolKind::Variable || symbol->kind == SymbolKind::Constant) &&
          scope && scope->kind == ScopeKind::File;
      if (valid) continue;
      add(SemanticDiagnosticTag::InvalidExportTarget, reference->range, exported.range,
          SemanticDiagnosticKind::InvalidExportTarget,
          quoted("export target ", reference->name,
                 " must refer to a global variable or constant"));
    }
  }

  /// Whether the body holds a `break` of its own loop.
  bool breaks_own_loop(std::optional<BodyId> body_id) const {
    const Body* body = body_id ? hir_.body(*body_id) : nullptr;
    if (!body) return false;
    const auto& exits = hir_.flow_of(*body).exits;
    return std::any_of(exits.begin(), exits.end(), [&](const BodyExit& exit) {
      return exit.kind == ExitKind::Break && exit.loop_scope == body->scope;
    });
  }

  void constant_condition(ExprId condition, const char* message) {
    const ExprInfo* info = hir_.expr(condition);
    if (!info) return;
    add(SemanticDiagnosticTag::ConstantCondition, info->range, std::nullopt,
        SemanticDiagnosticKind::ConstantCondition, plain(message));
  }

  /// The static value of a condition. The checks ask in the same order on
  /// both runs: the first evaluates and keeps the answers, the second reads
  /// them back (the evaluators remember what they followed, so asking again
  /// could see other memos than the first run did).
  std::optional<bool> evaluate(std::optional<ExprId> condition) {
    return remembered(condition_values_, condition_cursor_, [&] {
      std::optional<bool> value;
      if (condition) {
        std::vector<SymbolId> followed;
        value = tables_.bool_condition(*condition, followed, 0);
      }
      return value;
    });
  }

  /// The static type of an import's module expression, kept like the
  /// conditions' values.
  std::optional<StaticModuleType> module_type(ExprId expr) {
    return remembered(module_types_, module_type_cursor_, [&] {
      std::vector<SymbolId> followed;
      return tables_.module_type(expr, followed, 0);
    });
  }

  template <class T, class Compute>
  T remembered(std::vector<T>& values, std::size_t& cursor, Compute compute) {
    if (!counting_ && cursor < values.size()) return values[cursor++];
    T value = compute();
    if (counting_) values.push_back(value);
    return value;
  }

  void constant_conditions() {
    for (const IfExprInfo& record : hir_.ifs) {
      auto value = evaluate(record.condition);
      if (!value) continue;
      constant_condition(*record.condition, *value ? "if condition is always true"
                                                   : "if condition is always false");
    }
    for (const WhileExprInfo& record : hir_.whiles) {
      auto value = evaluate(record.condition);
      if (!value) continue;
      if (!*value) {
        constant_condition(*record.condition, "while condition is always false");
      } else if (!breaks_own_loop(record.body)) {
        constant_condition(*record.condition, "while condition is always true");
      }
    }
    for (const DoExprInfo& record : hir_.do_loops) {
      if (!record.keyword) continue;
      auto value = evaluate(record.condition);
      if (!value) continue;
      bool is_while = *record.keyword == DoConditionKind::While;
      bool forever = is_while == *value;
      if (forever && breaks_own_loop(record.body)) continue;
      const char* message = is_while ? (*value ? "do-while condition is always true"
                                               : "do-while condition is always false")
                                     : (*value ? "do-until condition is always true"
                                               : "do-until condition is always false");
      constant_condition(*record.condition, message);
    }
  }

  /// The references reported elsewhere: import modules and the targets of
  /// exports that declare nothing.
  const std::vector<bool>& exempt_references() {
    if (!exempt_) {
      std::vector<bool>& exempt = exempt_.emplace(hir_.references.size(), false);
      auto exempt_one = [&](ReferenceId r) {
        if (r.index() < exempt.size()) exempt[r.index()] = true;
      };
      for (const ImportDirective& import : hir_.imports) {
        if (import.module_reference) exempt_one(*import.module_reference);
      }
      for (const ExportDirective& exported : hir_.exports) {
        if (!exported.symbol && exported.target) exempt_one(*exported.target);
      }
    }
    return *exempt_;
  }

  /// Unresolved names. The first run reads the reference table once and
  /// keeps the names to report and those a caller-scope search starts
  /// from (which the scan of the symbols uses) as small records; the second
  /// writes from those records.
  void unresolved_names() {
    if (counting_) {
      const std::vector<bool>& exempt = exempt_references();
      // Room for every reference at once: the records are smaller than the
      // references, and growing by doubling copied them over and over.
      unresolved_uses_.uses.reserve(hir_.references.size());
      for (ReferenceId r : hir_.references.ids()) {
        const Reference& reference = hir_.references[r];
        if (reference.target) continue;
        const bool reported = (reference.kind == ReferenceKind::Name || reference.kind == ReferenceKind::This) &&
                              !exempt[r.index()] && reference.name != "this";
        unresolved_uses_.note(hir_, reference, reported);
      }
    }
    for (const UnresolvedUses::Use& use : unresolved_uses_.uses) {
      if (!use.reported) continue;
      add(SemanticDiagnosticTag::UnresolvedName, use.range, std::nullopt,
          SemanticDiagnosticKind::UnresolvedName,
          quoted("unresolved name ", unresolved_uses_.names[use.name], ""));
    }
  }

  /// The one read of the symbol table, on the first run: the symbols
  /// duplicated, documented (with a doc block) and unused, each list in id
  /// order.
  void scan_symbols() {
    const std::vector<bool> via_caller_scope = caller_scope_symbols(hir_, unresolved_uses_);
    for (SymbolId s : hir_.symbols.ids()) {
      const Symbol& symbol = hir_.symbols[s];
      const bool binding = symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Constant;
      if (!binding && symbol.duplicate_of && hir_.symbol(*symbol.duplicate_of)) {
        duplicates_.push_back(s.value);
      }
      if (symbol.docs && hir_.doc_block(*symbol.docs)) documented_.push_back(s.value);
      const bool may_be_unused = symbol.kind != SymbolKind::Function && symbol.kind != SymbolKind::ExportAlias;
      if (may_be_unused && symbol.references.empty() && !symbol.name.starts_with('_') &&
          !via_caller_scope[s.index()]) {
        unused_.push_back(s.value);
      }
    }
  }

  void duplicate_definitions() {
    if (counting_) scan_symbols();
    for (std::uint32_t s : duplicates_) {
      const Symbol& symbol = hir_.symbols[SymbolId(s)];
      add(SemanticDiagnosticTag::DuplicateDefinition, symbol.range, hir_.symbol(*symbol.duplicate_of)->range,
          SemanticDiagnosticKind::DuplicateDefinition,
          quoted("duplicate definition of ", symbol.name, ""));
    }
  }

  void doc_tags() {
    std::vector<std::string_view> params;
    for (std::uint32_t documented : documented_) {
      const SymbolId s(documented);
      const Symbol& symbol = hir_.symbols[s];
      const DocBlock* block = hir_.doc_block(*symbol.docs);
      auto doc = [&](SemanticDiagnosticTag tag, const Message& message) {
        add(tag, block->range, symbol.range, SemanticDiagnosticKind::DocTag, message);
      };

      std::uint32_t returns = 0;
      bool any_param = false;
      for (const DocTag& tag : block->tags) {
        if (std::holds_alternative<DocTag::Param>(tag.value)) {
          any_param = true;
        } else if (std::holds_alternative<DocTag::Return>(tag.value)) {
          ++returns;
        }
      }
      if (any_param) {
        for (std::string_view name : repeated_param_names(*block)) {
          doc(SemanticDiagnosticTag::DuplicateDocParamTag,
              quoted_name("duplicate `@param` tag for ", name, ""));
        }
      }
      if (returns >= 2) {
        doc(SemanticDiagnosticTag::DuplicateDocReturnTag, plain("duplicate `@return` tags"));
      }

      if (symbol.kind != SymbolKind::Function) {
        if (any_param || returns > 0) {
          doc(SemanticDiagnosticTag::FunctionDocTagsOnNonFunction,
              quoted_name("function doc tags cannot be attached to ", symbol.name, ""));
        }
        continue;
      }
      if (symbol.annotation && symbol.annotation->kind() != TypeKind::Function) {
        doc(SemanticDiagnosticTag::FunctionHasNonFunctionTypeAnnotation,
            quoted_name("function ", symbol.name, " has a non-function type annotation"));
      }
      if (!any_param) continue;
      auto body_id = keys().body_of(s);
      const Body* body = body_id ? hir_.body(*body_id) : nullptr;
      const Scope* scope = body ? hir_.scope(body->scope) : nullptr;
      if (!scope) continue;
      params.clear();
      for (SymbolId id : scope->symbols) {
        const Symbol* param = hir_.symbol(id);
        if (param && param->kind == SymbolKind::Parameter) params.push_back(param->name);
      }
      std::sort(params.begin(), params.end());
      for (const DocTag& tag : block->tags) {
        const auto* param = std::get_if<DocTag::Param>(&tag.value);
        if (!param || std::binary_search(params.begin(), params.end(),
                                         std::string_view(param->name))) {
          continue;
        }
        Message message;
        message.pieces = {"doc tag `@param ", param->name, "` does not match any parameter of `",
                          symbol.name, "`", {}};
        message.count = 5;
        message.name = 1;
        message.function = 3;
        doc(SemanticDiagnosticTag::DocParamDoesNotMatchFunction, message);
      }
    }
  }

  void unused_symbols() {
    for (std::uint32_t s : unused_) {
      const Symbol& symbol = hir_.symbols[SymbolId(s)];
      add(SemanticDiagnosticTag::UnusedSymbol, symbol.range, std::nullopt,
          SemanticDiagnosticKind::UnusedSymbol, quoted("unused symbol ", symbol.name, ""));
    }
  }

  const ConflictKeys& keys() {
    if (!keys_) keys_.emplace(hir_);
    return *keys_;
  }

  const FileHir& hir_;
  Tables tables_;
  /// Counting or writing.
  bool counting_ = true;
  std::size_t count_ = 0;
  std::size_t text_bytes_ = 0;
  std::size_t payloads_ = 0;
  SemanticDiagnosticsWriter out_;
  /// Tables built on the first run.
  std::vector<std::optional<bool>> condition_values_;
  std::size_t condition_cursor_ = 0;
  std::vector<std::optional<StaticModuleType>> module_types_;
  std::size_t module_type_cursor_ = 0;
  std::optional<std::vector<bool>> exempt_;
  /// The unresolved names the first run found: those reported, and those a
  /// caller-scope search starts from.
  UnresolvedUses unresolved_uses_;
  /// The symbols the first run found duplicated, documented (with a doc
  /// block) and unused, in table order: the second run visits only those
  /// instead of reading every symbol record again.
  std::vector<std::uint32_t> duplicates_;
  std::vector<std::uint32_t> documented_;
  std::vector<std::uint32_t> unused_;
  std::optional<ConflictKeys> keys_;
};

}  // namespace

std::string_view code_name(SemanticDiagnosticTag tag) {
  static constexpr std::string_view names[] = {
#define ZARN_SEMANTIC_DIAGNOSTIC(name, code_name) code_name,
#include "zarn_hir/diagnostics.def"
  };
  auto index = static_cast<std::size_t>(tag);
  return index < std::size(names) ? names[index] : std::string_view();
}

SemanticDiagnostic SemanticDiagnostics::operator[](std::size_t index) const {
  const Record& record = records_[index];
  const std::uint64_t start = index == 0 ? 0 : records_[index - 1].message_end;
  const std::string_view text = text_.view();
  SemanticDiagnostic out;
  out.message = text.substr(start, record.message_end - start);
  out.code.tag = record.tag;
  if (record.payload != no_payload) {
    const Payload& payload = payloads_[record.payload];
    out.code.name = text.substr(payload.name_start, payload.name_size);
    out.code.function = text.substr(payload.function_start, payload.function_size);
  }
  out.range = record.range;
  if (record.has_related) out.related_range = record.related_range;
  out.kind = record.kind;
  return out;
}

std::size_t SemanticDiagnostics::held_bytes() const {
  return records_.capacity() * sizeof(Record) + text_.capacity() +
         payloads_.capacity() * sizeof(Payload);
}

bool operator==(const SemanticDiagnostics& a, const SemanticDiagnostics& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

SemanticDiagnostics diagnostics(const FileHir& hir) { return Checker(hir).run(); }

std::optional<bool> static_bool_condition(const FileHir& hir, ExprId expr,
                                          std::vector<SymbolId>& followed) {
  return Tables(hir).bool_condition(expr, followed, 0);
}

std::optional<StaticModuleType> static_import_module_type(const FileHir& hir, ExprId expr,
                                                          std::vector<SymbolId>& followed) {
  return Tables(hir).module_type(expr, followed, 0);
}

std::optional<StaticModuleType> static_import_module_type_for_symbol(
    const FileHir& hir, SymbolId symbol, std::vector<SymbolId>& followed) {
  return Tables(hir).module_type_for_symbol(symbol, followed, 0);
}

bool has_unresolved_caller_scope_reference(const FileHir& hir, SymbolId symbol_id,
                                           const Symbol& symbol) {
  (void)symbol;
  if (!hir.symbol(symbol_id)) return false;
  return caller_scope_symbols(hir)[symbol_id.index()];
}

std::ostream& operator<<(std::ostream& os, SemanticDiagnosticTag tag) {
  return os << code_name(tag);
}

std::ostream& operator<<(std::ostream& os, const SemanticDiagnostic& diagnostic) {
  os << code_name(diagnostic.code.tag) << " " << diagnostic.range.start << ".."
     << diagnostic.range.end << " \"" << diagnostic.message << "\"";
  if (diagnostic.related_range) {
    os << " related " << diagnostic.related_range->start << ".." << diagnostic.related_range->end;
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const SemanticDiagnostics& diagnostics) {
  os << diagnostics.size() << " diagnostics";
  for (const SemanticDiagnostic& diagnostic : diagnostics) os << "\n  " << diagnostic;
  return os;
}

}  // namespace zarn_hir
