// Semantic diagnostics of one file, computed from its model alone:
// unresolved and invalid imports and exports, constant loop and `if`
// conditions, unresolved names, duplicate definitions, inconsistent doc
// tags and unused symbols. Severities and suppression are the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/model.h"

namespace zarn_hir {

/// What a diagnostic found, in the codes' fixed order.
enum class SemanticDiagnosticTag : std::uint8_t {
#define ZARN_SEMANTIC_DIAGNOSTIC(name, code_name) name,
#include "zarn_hir/diagnostics.def"
};

/// A diagnostic code with its payload: `name` holds the parameter name of
/// DuplicateDocParamTag and DocParamDoesNotMatchFunction, the function name
/// of FunctionHasNonFunctionTypeAnnotation and the symbol name of
/// FunctionDocTagsOnNonFunction; `function` the function name of
/// DocParamDoesNotMatchFunction. Both are empty for the other codes.
struct SemanticDiagnosticCode {
  SemanticDiagnosticTag tag = SemanticDiagnosticTag::ConstantCondition;
  std::string name;
  std::string function;

  friend bool operator==(const SemanticDiagnosticCode&, const SemanticDiagnosticCode&) = default;
};

/// Which check produced a diagnostic (all doc tag codes share one kind).
enum class SemanticDiagnosticKind : std::uint8_t {
  UnresolvedImportModule = 0,
  UnresolvedExportTarget = 1,
  InvalidExportTarget = 2,
  InvalidImportModuleType = 3,
  ConstantCondition = 4,
  UnresolvedName = 5,
  DuplicateDefinition = 6,
  DocTag = 7,
  UnusedSymbol = 8,
};

struct SemanticDiagnostic {
  std::string message;
  SemanticDiagnosticCode code;
  TextRange range;
  /// The statement, the earlier definition or the declaration.
  std::optional<TextRange> related_range;
  SemanticDiagnosticKind kind = SemanticDiagnosticKind::UnresolvedName;

  friend bool operator==(const SemanticDiagnostic&, const SemanticDiagnostic&) = default;
};

/// The kebab-case name of a code, such as "unused-symbol".
std::string_view code_name(SemanticDiagnosticTag tag);

/// The diagnostics of the file, check by check: unresolved import modules,
/// unresolved export targets, invalid import module types, invalid export
/// targets, constant conditions, unresolved names, duplicate definitions,
/// doc tags, unused symbols; within a check in table order. Linear in the
/// model apart from sorting and hashing.
std::vector<SemanticDiagnostic> diagnostics(const FileHir& hir);

/// True or false when the condition's value is fixed statically (literals,
/// `!`, `&&`, `||`, `==`, `!=`, parentheses, block tails and variables with
/// a single initializer and no assignment). `followed` holds the symbols
/// whose initializers are being followed; it is left as it was found.
std::optional<bool> static_bool_condition(const FileHir& hir, ExprId expr,
                                          std::vector<SymbolId>& followed);

/// The statically known type of an import module expression.
struct StaticModuleType {
  /// Empty for a string; otherwise the word naming the type, such as "int"
  /// or "object map".
  std::string_view word;

  bool is_string() const { return word.empty(); }
  friend bool operator==(const StaticModuleType&, const StaticModuleType&) = default;
};

/// The type of a module expression when it is known statically; none when
/// undetermined. `followed` as for `static_bool_condition`.
std::optional<StaticModuleType> static_import_module_type(const FileHir& hir, ExprId expr,
                                                          std::vector<SymbolId>& followed);
/// The same for a name resolved to `symbol`: its kind, then its annotation,
/// then its single initializer.
std::optional<StaticModuleType> static_import_module_type_for_symbol(
    const FileHir& hir, SymbolId symbol, std::vector<SymbolId>& followed);

/// Whether an unresolved name inside a fn item refers to `symbol` through
/// the caller's scope: walking out of the innermost function around the
/// name, the first same-named declaration visible at the name is `symbol`.
bool has_unresolved_caller_scope_reference(const FileHir& hir, SymbolId symbol_id,
                                           const Symbol& symbol);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, SemanticDiagnosticTag tag);
std::ostream& operator<<(std::ostream& os, const SemanticDiagnostic& diagnostic);

}  // namespace zarn_hir
