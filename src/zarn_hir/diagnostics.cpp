#include "zarn_hir/diagnostics.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zarn_hir/query.h"

namespace zarn_hir {

namespace {

/// Evaluation depth beyond which the static evaluators give up (answer
/// none): operator chains and initializer chains can be arbitrarily long.
constexpr std::uint32_t max_static_depth = 512;

std::string quoted_message(std::string_view before, std::string_view name,
                           std::string_view after) {
  std::string out;
  out.reserve(before.size() + name.size() + after.size() + 2);
  out.append(before).append("`").append(name).append("`").append(after);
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
  explicit Tables(const FileHir& hir)
      : hir(hir),
        bool_memo_(hir.symbols.size()),
        module_memo_(hir.symbols.size()),
        writes_(hir.symbols.size()) {
    for (const SymbolWrite& write : hir.writes) {
      WriteSummary* summary = writes_.get(write.symbol);
      if (!summary) continue;
      if (write.kind == SymbolWriteKind::Assignment) {
        ++summary->assignments;
      } else {
        ++summary->initializers;
        summary->initializer = write.expr;
      }
    }
  }

  const FileHir& hir;

  /// The target of a name expression.
  std::optional<SymbolId> name_target(ExprId expr) const {
    auto reference = name_reference(hir, expr);
    if (!reference) return std::nullopt;
    return hir.references[*reference].target;
  }

  /// The initializer of a symbol that has exactly one and no assignment.
  std::optional<ExprId> single_initializer(SymbolId symbol) const {
    const WriteSummary* summary = writes_.get(symbol);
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

  Memo<bool> bool_memo_;
  Memo<StaticModuleType> module_memo_;
  IdVector<SymbolId, WriteSummary> writes_;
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

/// The symbols that an unresolved name inside a fn item reaches through its
/// caller's scope: per such name, the first same-named declaration visible
/// at it, searched from the scope around the innermost enclosing function
/// outward. Marked per symbol id.
///
/// The declarations that can be reached are kept in one dense table sorted
/// by (scope, name number, visibility start): the names are numbered once,
/// and a lookup in one scope is a binary search of that table instead of
/// two hash probes into per-scope maps.
std::vector<bool> caller_scope_symbols(const FileHir& hir) {
  std::vector<bool> out(hir.symbols.size(), false);
  // Name numbers of the unresolved names, and per reference the number of
  // its name (none for resolved references and other kinds).
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  for (const Reference& reference : hir.references) {
    if (reference.kind == ReferenceKind::Name && !reference.target) {
      numbers.try_emplace(reference.name, static_cast<std::uint32_t>(numbers.size()));
    }
  }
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
  // Where each scope's entries begin; one more for the end of the last.
  std::vector<std::uint32_t> scope_first;
  scope_first.reserve(hir.scopes.size() + 1);
  for (ScopeId s : hir.scopes.ids()) {
    const auto& symbols = hir.scopes[s].symbols;
    const std::size_t first = entries.size();
    scope_first.push_back(static_cast<std::uint32_t>(first));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const Symbol* symbol = hir.symbol(symbols[i]);
      if (!symbol) continue;
      auto number = numbers.find(symbol->name);
      if (number == numbers.end()) continue;
      entries.push_back(Entry{s.value, number->second, starts.visible_from(symbols[i]),
                              static_cast<std::uint32_t>(i)});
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

  for (const Reference& reference : hir.references) {
    if (reference.kind != ReferenceKind::Name || reference.target) continue;
    const Scope* scope = hir.scope(reference.scope);
    std::size_t steps = 0;
    while (scope && scope->kind != ScopeKind::Function && scope->parent &&
           steps++ <= hir.scopes.size()) {
      scope = hir.scope(*scope->parent);
    }
    if (!scope || scope->kind != ScopeKind::Function || !scope->parent) continue;
    const std::uint32_t name = numbers.find(reference.name)->second;
    std::optional<ScopeId> current = scope->parent;
    for (steps = 0; current && steps <= hir.scopes.size(); ++steps) {
      const Scope* outer = hir.scope(*current);
      if (!outer) break;
      // The last entry of this scope and name visible at the reference.
      const Entry probe{current->value, name, reference.range.start,
                        std::numeric_limits<std::uint32_t>::max()};
      const auto begin = entries.begin() + scope_first[current->index()];
      const auto end = entries.begin() + scope_first[current->index() + 1];
      auto it = std::upper_bound(begin, end, probe, key_less);
      if (it != begin) {
        const Entry& found = *std::prev(it);
        if (found.scope == current->value && found.name == name) {
          out[outer->symbols[found.position].index()] = true;
          break;
        }
      }
      current = outer->parent;
    }
  }
  return out;
}

class Checker {
 public:
  explicit Checker(const FileHir& hir) : hir_(hir), tables_(hir) {}

  std::vector<SemanticDiagnostic> run() {
    unresolved_import_modules();
    unresolved_export_targets();
    invalid_import_module_types();
    invalid_export_targets();
    constant_conditions();
    unresolved_names();
    duplicate_definitions();
    doc_tags();
    unused_symbols();
    return collect();
  }

 private:
  void add(SemanticDiagnosticTag tag, std::string message, TextRange range,
           std::optional<TextRange> related, SemanticDiagnosticKind kind, std::string name = {},
           std::string function = {}) {
    if (out_.empty() || out_.back().size() == chunk_size) {
      out_.emplace_back().reserve(chunk_size);
    }
    out_.back().push_back(SemanticDiagnostic{std::move(message),
                                      SemanticDiagnosticCode{tag, std::move(name),
                                                             std::move(function)},
                                      range, related, kind});
  }

  void unresolved_import_modules() {
    for (const ImportDirective& import : hir_.imports) {
      if (!import.module_reference) continue;
      const Reference* reference = hir_.reference(*import.module_reference);
      if (!reference || reference->target) continue;
      add(SemanticDiagnosticTag::UnresolvedImportModule,
          quoted_message("unresolved import module ", reference->name, ""), reference->range,
          import.range, SemanticDiagnosticKind::UnresolvedImportModule);
    }
  }

  void unresolved_export_targets() {
    for (const ExportDirective& exported : hir_.exports) {
      if (exported.symbol || !exported.target) continue;
      const Reference* reference = hir_.reference(*exported.target);
      if (!reference || reference->target) continue;
      add(SemanticDiagnosticTag::UnresolvedExportTarget,
          quoted_message("unresolved export target ", reference->name, ""), reference->range,
          exported.range, SemanticDiagnosticKind::UnresolvedExportTarget);
    }
  }

  void invalid_import_module_types() {
    for (const ImportDirective& import : hir_.imports) {
      if (!import.module_range || !import.module_expr) continue;
      std::vector<SymbolId> followed;
      auto type = tables_.module_type(*import.module_expr, followed, 0);
      if (!type || type->is_string()) continue;
      std::string_view path = import.module_path ? std::string_view(*import.module_path) : "<expr>";
      std::string message = quoted_message("import module expression ", path,
                                           " must evaluate to string, found ");
      message.append(type->word);
      add(SemanticDiagnosticTag::InvalidImportModuleType, std::move(message), *import.module_range,
          import.range, SemanticDiagnosticKind::InvalidImportModuleType);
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
      add(SemanticDiagnosticTag::InvalidExportTarget,
          quoted_message("export target ", reference->name,
                         " must refer to a global variable or constant"),
          reference->range, exported.range, SemanticDiagnosticKind::InvalidExportTarget);
    }
  }

  /// Whether the body holds a `break` of its own loop.
  bool breaks_own_loop(std::optional<BodyId> body_id) const {
    const Body* body = body_id ? hir_.body(*body_id) : nullptr;
    if (!body) return false;
    return std::any_of(body->exits.begin(), body->exits.end(), [&](const BodyExit& exit) {
      return exit.kind == ExitKind::Break && exit.loop_scope == body->scope;
    });
  }

  void constant_condition(ExprId condition, const char* message) {
    const ExprInfo* info = hir_.expr(condition);
    if (!info) return;
    add(SemanticDiagnosticTag::ConstantCondition, message, info->range, std::nullopt,
        SemanticDiagnosticKind::ConstantCondition);
  }

  std::optional<bool> evaluate(std::optional<ExprId> condition) {
    if (!condition) return std::nullopt;
    std::vector<SymbolId> followed;
    return tables_.bool_condition(*condition, followed, 0);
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

  void unresolved_names() {
    std::vector<bool> exempt(hir_.references.size(), false);
    auto exempt_one = [&](ReferenceId r) {
      if (r.index() < exempt.size()) exempt[r.index()] = true;
    };
    for (const ImportDirective& import : hir_.imports) {
      if (import.module_reference) exempt_one(*import.module_reference);
    }
    for (const ExportDirective& exported : hir_.exports) {
      if (!exported.symbol && exported.target) exempt_one(*exported.target);
    }
    for (ReferenceId r : hir_.references.ids()) {
      const Reference& reference = hir_.references[r];
      if (reference.kind != ReferenceKind::Name && reference.kind != ReferenceKind::This) continue;
      if (reference.target || reference.name == "this") continue;
      if (exempt[r.index()]) continue;
      add(SemanticDiagnosticTag::UnresolvedName,
          quoted_message("unresolved name ", reference.name, ""), reference.range, std::nullopt,
          SemanticDiagnosticKind::UnresolvedName);
    }
  }

  void duplicate_definitions() {
    for (const Symbol& symbol : hir_.symbols) {
      if (symbol.kind == SymbolKind::Variable || symbol.kind == SymbolKind::Constant) continue;
      if (!symbol.duplicate_of) continue;
      const Symbol* first = hir_.symbol(*symbol.duplicate_of);
      if (!first) continue;
      add(SemanticDiagnosticTag::DuplicateDefinition,
          quoted_message("duplicate definition of ", symbol.name, ""), symbol.range, first->range,
          SemanticDiagnosticKind::DuplicateDefinition);
    }
  }

  void doc_tags() {
    ConflictKeys keys(hir_);
    for (SymbolId s : hir_.symbols.ids()) {
      const Symbol& symbol = hir_.symbols[s];
      if (!symbol.docs) continue;
      const DocBlock* block = hir_.doc_block(*symbol.docs);
      if (!block) continue;
      auto doc = [&](SemanticDiagnosticTag tag, std::string message, std::string name = {},
                     std::string function = {}) {
        add(tag, std::move(message), block->range, symbol.range, SemanticDiagnosticKind::DocTag,
            std::move(name), std::move(function));
      };

      // Repeated parameter names, in the order of their first tag.
      std::unordered_map<std::string_view, std::uint32_t> param_counts;
      std::vector<std::string_view> param_order;
      std::uint32_t returns = 0;
      bool any_param = false;
      for (const DocTag& tag : block->tags) {
        if (const auto* param = std::get_if<DocTag::Param>(&tag.value)) {
          any_param = true;
          if (param_counts[param->name]++ == 0) param_order.push_back(param->name);
        } else if (std::holds_alternative<DocTag::Return>(tag.value)) {
          ++returns;
        }
      }
      for (std::string_view name : param_order) {
        if (param_counts[name] < 2) continue;
        doc(SemanticDiagnosticTag::DuplicateDocParamTag,
            quoted_message("duplicate `@param` tag for ", name, ""), std::string(name));
      }
      if (returns >= 2) {
        doc(SemanticDiagnosticTag::DuplicateDocReturnTag, "duplicate `@return` tags");
      }

      if (symbol.kind != SymbolKind::Function) {
        if (any_param || returns > 0) {
          doc(SemanticDiagnosticTag::FunctionDocTagsOnNonFunction,
              quoted_message("function doc tags cannot be attached to ", symbol.name, ""),
              symbol.name);
        }
        continue;
      }
      if (symbol.annotation && symbol.annotation->kind() != TypeKind::Function) {
        doc(SemanticDiagnosticTag::FunctionHasNonFunctionTypeAnnotation,
            quoted_message("function ", symbol.name, " has a non-function type annotation"),
            symbol.name);
      }
      auto body_id = keys.body_of(s);
      const Body* body = body_id ? hir_.body(*body_id) : nullptr;
      const Scope* scope = body ? hir_.scope(body->scope) : nullptr;
      if (!scope) continue;
      std::vector<std::string_view> params;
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
        std::string message = quoted_message("doc tag ", "@param " + param->name, "");
        message.append(quoted_message(" does not match any parameter of ", symbol.name, ""));
        doc(SemanticDiagnosticTag::DocParamDoesNotMatchFunction, std::move(message), param->name,
            symbol.name);
      }
    }
  }

  void unused_symbols() {
    const std::vector<bool> via_caller_scope = caller_scope_symbols(hir_);
    for (SymbolId s : hir_.symbols.ids()) {
      const Symbol& symbol = hir_.symbols[s];
      switch (symbol.kind) {
        case SymbolKind::Variable:
        case SymbolKind::Parameter:
        case SymbolKind::Constant:
        case SymbolKind::ImportAlias:
          break;
        case SymbolKind::Function:
        case SymbolKind::ExportAlias:
          continue;
      }
      if (symbol.name.starts_with('_') || !symbol.references.empty() || via_caller_scope[s.index()]) {
        continue;
      }
      add(SemanticDiagnosticTag::UnusedSymbol, quoted_message("unused symbol ", symbol.name, ""),
          symbol.range, std::nullopt, SemanticDiagnosticKind::UnusedSymbol);
    }
  }

  const FileHir& hir_;
  Tables tables_;
  /// The diagnostics in the order found, in chunks: one vector grown by
  /// doubling would hold its old and new buffers at once, three times the
  /// diagnostics of a large file, at the peak of the whole pass.
  static constexpr std::size_t chunk_size = 1024;
  std::vector<std::vector<SemanticDiagnostic>> out_;

  /// The chunks moved into one vector of the exact size, each chunk given
  /// back as soon as it is moved.
  std::vector<SemanticDiagnostic> collect() {
    std::size_t total = 0;
    for (const auto& chunk : out_) total += chunk.size();
    std::vector<SemanticDiagnostic> all;
    all.reserve(total);
    for (auto& chunk : out_) {
      std::move(chunk.begin(), chunk.end(), std::back_inserter(all));
      std::vector<SemanticDiagnostic>().swap(chunk);
    }
    out_.clear();
    return all;
  }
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

std::vector<SemanticDiagnostic> diagnostics(const FileHir& hir) { return Checker(hir).run(); }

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

}  // namespace zarn_hir
