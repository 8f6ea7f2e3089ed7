/*
 * Turns the model's enumerators into text and prints model records in a compact one-line form.
 * Each enum has a constant table expanded from a .def list, and the kind_name and operator_text
 * overloads pick the table by argument type and read it through one bounds-checked lookup. The
 * stream operators build on kind_name, so printed kinds and looked-up names agree. Since lookup is
 * by position, each enum's values must run from zero in the order of its list; a mismatch would
 * still compile and give wrong names.
 */
#include "zarn_hir/model.h"

#include <cstddef>

#include "zarn_syntax/syntax/kinds.h"

namespace zarn_hir {

namespace {

/// The name of an enumerator in a table generated from its list; "?" for a
/// value outside the list.
template <class Enum, std::size_t N>
std::string_view name_in(const std::string_view (&names)[N], Enum value) {
  // With N entries the valid indexes are 0 to N - 1, so a value equal to N already yields "?". A
  // negative value would convert to a huge unsigned index and fail the same test, which is why one
  // comparison is enough.
  auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view("?");
}

// Only one list macro is defined before the include, so this relies on the .def file making its
// other lists expand to nothing. The comma ending each entry is legal after the last one too.
constexpr std::string_view scope_kind_names[] = {
#define ZARN_SCOPE_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view symbol_kind_names[] = {
#define ZARN_SYMBOL_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view reference_kind_names[] = {
#define ZARN_REFERENCE_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view body_kind_names[] = {
#define ZARN_BODY_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view exit_kind_names[] = {
#define ZARN_EXIT_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view conditional_region_kind_names[] = {
#define ZARN_CONDITIONAL_REGION_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view symbol_write_kind_names[] = {
#define ZARN_SYMBOL_WRITE_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view import_module_kind_names[] = {
#define ZARN_IMPORT_MODULE_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
// Expression kinds come from the syntax library's list of variants. Only the variant column is
// used, so reordering that list must keep ExprKind in step.
constexpr std::string_view expr_kind_names[] = {
#define ZARN_AST_EXPR(variant, wrapper, kind) #variant,
#include "zarn_syntax/ast/variants.def"
};
constexpr std::string_view literal_kind_names[] = {
#define ZARN_LITERAL_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};
constexpr std::string_view do_condition_kind_names[] = {
#define ZARN_DO_CONDITION_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};

constexpr std::string_view value_flow_kind_names[] = {
#define ZARN_VALUE_FLOW_KIND(name) #name,
#include "zarn_hir/model_kinds.def"
};

// Operators show their source spelling, taken from the token column, rather than the enumerator
// name. The table is constexpr, so token_text must stay usable in constant expressions.
constexpr std::string_view unary_operator_texts[] = {
#define ZARN_UNARY_OPERATOR(name, token) zarn_syntax::token_text(zarn_syntax::TokenKind::token),
#include "zarn_hir/operators.def"
};
constexpr std::string_view binary_operator_texts[] = {
#define ZARN_BINARY_OPERATOR(name, token) zarn_syntax::token_text(zarn_syntax::TokenKind::token),
#include "zarn_hir/operators.def"
};
constexpr std::string_view assign_operator_texts[] = {
#define ZARN_ASSIGN_OPERATOR(name, token) zarn_syntax::token_text(zarn_syntax::TokenKind::token),
#include "zarn_hir/operators.def"
};

}  // namespace

// The returned view refers to a string literal, including the "?" fallback, so callers may keep it
// without owning a copy.
std::string_view kind_name(ScopeKind kind) { return name_in(scope_kind_names, kind); }
std::string_view kind_name(SymbolKind kind) { return name_in(symbol_kind_names, kind); }
std::string_view kind_name(ReferenceKind kind) { return name_in(reference_kind_names, kind); }
std::string_view kind_name(BodyKind kind) { return name_in(body_kind_names, kind); }
std::string_view kind_name(ExitKind kind) { return name_in(exit_kind_names, kind); }
std::string_view kind_name(ConditionalRegionKind kind) {
  return name_in(conditional_region_kind_names, kind);
}
std::string_view kind_name(SymbolWriteKind kind) { return name_in(symbol_write_kind_names, kind); }
std::string_view kind_name(ImportModuleKind kind) {
  return name_in(import_module_kind_names, kind);
}
std::string_view kind_name(ExprKind kind) { return name_in(expr_kind_names, kind); }
std::string_view kind_name(LiteralKind kind) { return name_in(literal_kind_names, kind); }
std::string_view kind_name(DoConditionKind kind) { return name_in(do_condition_kind_names, kind); }

std::string_view kind_name(SymbolValueFlow::Kind kind) {
  return name_in(value_flow_kind_names, kind);
}

std::string_view operator_text(UnaryOperator op) { return name_in(unary_operator_texts, op); }
std::string_view operator_text(BinaryOperator op) { return name_in(binary_operator_texts, op); }
std::string_view operator_text(AssignOperator op) { return name_in(assign_operator_texts, op); }

std::ostream& operator<<(std::ostream& os, ScopeKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, SymbolKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, ReferenceKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, BodyKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, ExprKind kind) { return os << kind_name(kind); }

// A segment that is not a field is taken to be an index and dereferenced untested, so a third
// alternative would need its own branch first. A field a followed by index 2 prints as ".a[2]".
std::ostream& operator<<(std::ostream& os, const ReadPathSegment& segment) {
  if (const auto* field = segment.as_field()) return os << '.' << field->name;
  return os << '[' << segment.as_index()->index << ']';
}

std::ostream& operator<<(std::ostream& os, const Reference& reference) {
  os << kind_name(reference.kind) << " '" << reference.name << "' " << reference.range << " in "
     << reference.scope;
  // The target is optional and must be tested before it is dereferenced; an unresolved reference
  // simply ends after its scope.
  if (reference.target) os << " -> " << *reference.target;
  return os;
}

std::ostream& operator<<(std::ostream& os, const Symbol& symbol) {
  return os << kind_name(symbol.kind) << " '" << symbol.name << "' " << symbol.range << " in "
            << symbol.scope;
}

std::ostream& operator<<(std::ostream& os, const ExprInfo& expr) {
  return os << kind_name(expr.kind) << ' ' << expr.range << " in " << expr.scope;
}

}  // namespace zarn_hir
