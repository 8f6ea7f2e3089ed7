#include "zarn_db/infer/objects.h"

#include "zarn_hir/query.h"

namespace zarn_db::infer::objects {

using zarn_hir::ExprKind;
using zarn_hir::LiteralKind;
using zarn_hir::TypeKind;

namespace {

std::optional<std::string_view> quoted_text(const zarn_hir::LiteralInfo& literal) {
  if (literal.kind != LiteralKind::String || !literal.text) return std::nullopt;
  std::string_view text = *literal.text;
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

/// Seen through parentheses with `inner`; unit-like as defined above.
template <class Inner>
bool unit_like(const FileHir& hir, const TypeSlotAssignments& slots, ExprId expr, Inner inner) {
  ExprId current = expr;
  // Each step goes to a strictly smaller expression; the bound only guards
  // a malformed model.
  for (std::size_t steps = 0; steps <= hir.exprs.size(); ++steps) {
    const zarn_hir::ExprInfo* info = hir.expr(current);
    if (info == nullptr) return false;
    if (info->kind != ExprKind::Paren) {
      const TypeRef* type = slots.get(info->type_slot);
      return type != nullptr && type->kind() == TypeKind::Unit;
    }
    std::optional<ExprId> next = inner(current);
    if (!next) return true;
    current = *next;
  }
  return false;
}

}  // namespace

std::optional<ExprId> largest_inner_expr(const FileHir& hir, ExprId expr) {
  return zarn_hir::largest_inner_expr(hir, expr);
}

std::optional<std::string_view> string_literal_value(const FileHir& hir, ExprId expr) {
  const zarn_hir::LiteralInfo* literal = zarn_hir::literal(hir, expr);
  if (literal == nullptr) return std::nullopt;
  return quoted_text(*literal);
}

std::optional<std::string_view> string_literal_value(const InferContext& ctx, ExprId expr) {
  const zarn_hir::ExprInfo* info = ctx.hir.expr(expr);
  if (info == nullptr || info->kind != ExprKind::Literal) return std::nullopt;
  auto record = ctx.index.record_of(expr);
  if (!record) return std::nullopt;
  return quoted_text(ctx.hir.literals[*record]);
}

bool expr_is_unit_like(const FileHir& hir, const TypeSlotAssignments& slots, ExprId expr) {
  return unit_like(hir, slots, expr, [&](ExprId paren) { return objects::largest_inner_expr(hir, paren); });
}

bool expr_is_unit_like(const InferContext& ctx, const TypeSlotAssignments& slots, ExprId expr) {
  return unit_like(ctx.hir, slots, expr, [&](ExprId paren) -> std::optional<ExprId> {
    auto inner = ctx.index.link_of(paren);
    if (!inner) return std::nullopt;
    return ExprId(*inner);
  });
}

std::optional<BodyId> direct_loop_body(const FileHir& hir, ExprId expr) {
  const zarn_hir::ExprInfo* outer = hir.expr(expr);
  if (outer == nullptr) return std::nullopt;
  std::optional<BodyId> best;
  for (const BodyId b : hir.bodies.ids()) {
    const zarn_hir::Body& body = hir.bodies[b];
    const zarn_hir::Scope* scope = hir.scope(body.scope);
    if (scope == nullptr || scope->kind != zarn_hir::ScopeKind::Loop) continue;
    if (!outer->range.contains_range(body.range) || body.range == outer->range) continue;
    if (!best || body.range.len() >= hir.bodies[*best].range.len()) {
      best = b;
    }
  }
  return best;
}

std::optional<TypeRef> infer_symbol_read_type(const InferContext&, const WorkingState&, ExprId) {
  // FIXME(inference II): read the place through its flow-sensitive root type
  // and member segments, narrowed at the read.
  return std::nullopt;
}

std::optional<TypeRef> infer_member_type_from_expr(const InferContext&, const WorkingState&,
                                                   ExprId, std::string_view) {
  // FIXME(inference II): field value expressions, documented fields and the
  // receiver type's member.
  return std::nullopt;
}

std::optional<TypeRef> inferred_object_value_union(std::span<const ObjectField>) {
  // FIXME(inference II): the join of the field types in name order.
  return std::nullopt;
}

bool type_supports_field_method_ambiguity(const TypeRef&) {
  // FIXME(inference II): objects, maps, and unions or ambiguous types with one.
  return false;
}

std::optional<FunctionTypeRef> host_method_signature_for_expr(const InferContext&,
                                                              const WorkingState&, ExprId,
                                                              const ArgTypeList*) {
  // FIXME(inference II): host type methods with the array and map
  // specialisations, chosen by the argument types.
  return std::nullopt;
}

std::optional<TypeRef> imported_module_member_type_for_expr(const InferContext&, ExprId) {
  // FIXME(inference II): the member of the imported module the path names.
  return std::nullopt;
}

}  // namespace zarn_db::infer::objects
