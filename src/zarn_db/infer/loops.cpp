/*
 * Folds the types already held in the working state into one result, reading the state without
 * changing it. An empty optional means nothing has given a type yet, which differs from unit,
 * unknown and never. The functions differ in how they treat an untyped expression: loop breaks
 * count it as unknown, while branches and function results skip it.
 */
#include "zarn_db/infer/loops.h"

#include "zarn_db/infer/helpers.h"

namespace zarn_db::infer::loops {

using helpers::join_types;

namespace {

void join_into(std::optional<TypeRef>& acc, const TypeRef& type) {
  // The first type is taken as it is, so no neutral starting type enters the join.
  acc = acc ? join_types(*acc, type) : type;
}

}  // namespace

std::optional<TypeRef> join_expr_types(const InferContext& ctx, const WorkingState& state,
                                       std::optional<ExprId> first, std::optional<ExprId> second) {
  std::optional<TypeRef> out;
  if (first) {
    if (const TypeRef* type = state.expr_type(ctx.hir, *first)) out = *type;
  }
  if (second) {
    if (const TypeRef* type = state.expr_type(ctx.hir, *second)) join_into(out, *type);
  }
  return out;
}

std::optional<TypeRef> infer_loop_like_expr_type(const InferContext& ctx,
                                                 const WorkingState& state, ExprId loop,
                                                 bool may_end_without_break) {
  auto body = ctx.index.link_of(loop);
  if (!body) return std::nullopt;
  std::optional<TypeRef> breaks;
  for (std::uint32_t value : ctx.index.breaks_of(BodyId(*body))) {
    if (value == FileIndex::none) {
      join_into(breaks, TypeRef::Unit);
      continue;
    }
    const TypeRef* type = state.expr_type(ctx.hir, ExprId(value));
    // Skipping an untyped break could make the loop look like never, as if nothing left it.
    join_into(breaks, type ? *type : TypeRef::Unknown);
  }
  if (may_end_without_break) return breaks ? join_types(*breaks, TypeRef::Unit) : TypeRef::Unit;
  if (breaks) return std::move(*breaks);
  return TypeRef::Never;
}

std::optional<TypeRef> function_like_body_result_type(const InferContext& ctx,
                                                      const WorkingState& state, BodyId body_id) {
  const zarn_hir::Body* body = ctx.hir.body(body_id);
  if (body == nullptr) return std::nullopt;
  std::optional<TypeRef> out;
  for (ExprId value : ctx.hir.flow_of(*body).returns) {
    if (const TypeRef* type = state.expr_type(ctx.hir, value)) join_into(out, *type);
  }
  // A tail counts only if control reaches the end. Falling through without a tail adds nothing
  // here, not even unit.
  if (body->falls_through && body->tail) {
    if (const TypeRef* type = state.expr_type(ctx.hir, *body->tail)) join_into(out, *type);
  }
  return out;
}

}  // namespace zarn_db::infer::loops
