/*
 * Answers cursor questions by reading a FileHir without changing it. Offset queries first find the
 * innermost call, then derive the active argument and, for a callee that is a function symbol of
 * the model, a full hint. The cursor variants pass the whole offset query to at_cursor, so a miss
 * at any stage counts as a miss. Separate queries resolve a callee's signature and climb the scope
 * chain to the enclosing function and its receiver type. Absent or unusable data gives an empty
 * optional.
 */
#include "zarn_hir/call_query.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace zarn_hir {
namespace {

// Half-open: for a range 5..8, offsets 5 to 7 are inside and 8 is not.
bool contains(TextRange range, TextSize offset) {
  return range.start <= offset && offset < range.end;
}

}  // namespace

std::optional<CallId> call_at_offset(const FileHir& hir, TextSize offset) {
  return call_index_at_offset(hir, offset);
}

std::optional<CallId> call_at_cursor(const FileHir& hir, TextSize offset) {
  return at_cursor(hir, offset, [&](TextSize o) { return call_at_offset(hir, o); });
}

std::optional<std::uint32_t> active_parameter_index(
    const IdVector<ReferenceId, Reference>& references, const CallSite& call, TextSize offset) {
  const auto& args = call.arg_ranges;
  // Returns before the shift is worked out, so an empty `call!()` also gives 0 rather than none.
  if (args.empty()) return 0;
  std::size_t shift = 0;
  if (call.caller_scope && call.callee_reference) {
    const Reference* callee = references.get(*call.callee_reference);
    if (callee && callee->name == "call") shift = 1;
  }
  // The guard keeps the unsigned subtraction from wrapping. With a shift of 1, raw index 0 gives
  // none and raw index 2 gives 1.
  auto shifted = [&](std::size_t i) -> std::optional<std::uint32_t> {
    if (i < shift) return std::nullopt;
    return static_cast<std::uint32_t>(i - shift);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (contains(args[i], offset)) return shifted(i);
    // The end of an argument already belongs to the gap: with arguments 5..8 and 10..12, offsets 8
    // and 9 both select index 1.
    if (i + 1 < args.size() && args[i].end <= offset && offset < args[i + 1].start) {
      return shifted(i + 1);
    }
  }
  // Reached only before the first argument or from the end of the last one on. With 5..8 and
  // 10..12, offset 4 keeps index 0 and offset 12 gives 1.
  std::size_t last = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].start <= offset) last = i;
  }
  return shifted(last);
}

std::optional<std::uint32_t> active_parameter_at_offset(const FileHir& hir, TextSize offset) {
  auto call = call_at_offset(hir, offset);
  if (!call) return std::nullopt;
  return active_parameter_index(hir.references, hir.calls[*call], offset);
}

std::optional<std::uint32_t> active_parameter_at_cursor(const FileHir& hir, TextSize offset) {
  return at_cursor(hir, offset, [&](TextSize o) { return active_parameter_at_offset(hir, o); });
}

std::optional<ParameterHint> parameter_hint_at(const FileHir& hir, TextSize offset) {
  auto call_index = call_at_offset(hir, offset);
  if (!call_index) return std::nullopt;
  const CallSite& call = hir.calls[*call_index];
  if (!call.callee_symbol) return std::nullopt;
  const Symbol* function = hir.symbol(*call.callee_symbol);
  if (function == nullptr || function->kind != SymbolKind::Function) return std::nullopt;
  auto active = active_parameter_index(hir.references, call, offset);
  // On the function pointer of a `call!` there is no active parameter, and so no hint at all.
  if (!active) return std::nullopt;

  ParameterHint hint;
  hint.name = function->name;
  for (SymbolId param : function_parameters(hir, *call.callee_symbol)) {
    const Symbol* p = hir.symbol(param);
    if (p == nullptr) continue;
    hint.parameters.push_back(ParameterHintParameter{p->name, p->annotation, param});
  }
  if (function->annotation && function->annotation->kind() == TypeKind::Function) {
    hint.return_type = function->annotation->signature().ret;
  }
  hint.function = SymbolLocation{*call.callee_symbol, function->range, function->range,
                                 function->kind};
  // Not clamped to the parameter count: a third argument to a two-parameter function gives 2.
  hint.active_parameter = *active;
  hint.call = *call_index;
  return hint;
}

std::optional<ParameterHint> parameter_hint_at_cursor(const FileHir& hir, TextSize offset) {
  return at_cursor(hir, offset, [&](TextSize o) { return parameter_hint_at(hir, o); });
}

std::optional<FunctionTypeRef> call_signature(const FileHir& hir, CallId call_index,
                                              const ExternalSignatureIndex* external) {
  const CallSite* call = hir.call(call_index);
  if (call == nullptr) return std::nullopt;
  auto from_index = [&](std::string_view name) -> std::optional<FunctionTypeRef> {
    if (external == nullptr) return std::nullopt;
    const TypeRef* entry = external->get(name);
    if (entry == nullptr || entry->kind() != TypeKind::Function) return std::nullopt;
    return entry->signature();
  };
  // A resolved symbol settles the answer: a symbol id missing from the model gives none without
  // trying the reference's name.
  if (call->callee_symbol) {
    const Symbol* callee = hir.symbol(*call->callee_symbol);
    if (callee == nullptr) return std::nullopt;
    if (callee->annotation) {
      // A non-function annotation ends the lookup; the external index is consulted only when there
      // is no annotation.
      if (callee->annotation->kind() != TypeKind::Function) return std::nullopt;
      return callee->annotation->signature();
    }
    return from_index(callee->name);
  }
  if (call->callee_reference) {
    const Reference* ref = hir.reference(*call->callee_reference);
    if (ref != nullptr) return from_index(ref->name);
  }
  return std::nullopt;
}

std::optional<SymbolId> enclosing_function_symbol_at(const FileHir& hir, TextSize offset) {
  std::optional<ScopeId> current = innermost_scope_at(hir, offset);
  // The parent chain of a well-formed model is short and acyclic; the count
  // only bounds a malformed one.
  for (std::size_t steps = 0; current && steps <= hir.scopes.size(); ++steps) {
    const Scope* s = hir.scope(*current);
    if (s == nullptr || s->kind == ScopeKind::File) return std::nullopt;
    if (s->kind == ScopeKind::Function) {
      // The first body opening this scope that has an owner; the scope
      // lists its bodies in creation order.
      for (BodyId id : s->bodies) {
        const Body* body = hir.body(id);
        if (body != nullptr && body->scope == *current && body->owner) return body->owner;
      }
      // A function scope without an owned body stops the climb, so an outer function is not
      // reported instead.
      return std::nullopt;
    }
    current = s->parent;
  }
  return std::nullopt;
}

std::optional<TypeRef> this_type_at(const FileHir& hir, TextSize offset) {
  auto function = enclosing_function_symbol_at(hir, offset);
  if (!function) return std::nullopt;
  const FunctionInfo* info = function_info(hir, *function);
  // A function without an info record is treated like one without a receiver type.
  if (info == nullptr || !info->this_type) return TypeRef::Unknown;
  return info->this_type;
}

// Stars the active parameter, as in `f(a, *b) [call 3, active 1]`; an index past the last
// parameter stars none.
std::ostream& operator<<(std::ostream& os, const ParameterHint& hint) {
  os << hint.name << '(';
  for (std::size_t i = 0; i < hint.parameters.size(); ++i) {
    if (i > 0) os << ", ";
    if (i == hint.active_parameter) os << '*';
    os << hint.parameters[i].name;
    if (hint.parameters[i].ty) os << ": " << *hint.parameters[i].ty;
  }
  os << ')';
  if (hint.return_type) os << " -> " << *hint.return_type;
  return os << " [call " << hint.call.value << ", active " << hint.active_parameter << ']';
}

}  // namespace zarn_hir
