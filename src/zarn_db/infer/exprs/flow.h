// The type of a symbol at a place in the source, from the writes that can
// have happened before it, and narrowing by the conditions around it.
#pragma once

#include <cstdint>
#include <optional>

#include "zarn_db/infer/context.h"
#include "zarn_db/infer/read_targets.h"

namespace zarn_db::infer::exprs {

/// Whether a write or mutation at `range` comes wholly before the offset.
/// A source whose range holds the offset is the write the read stands in:
/// the read sees the value from before it (`x = [x]`).
inline bool before_offset(zarn_hir::TextRange range, zarn_hir::TextSize offset) {
  return range.start < offset && range.end <= offset;
}

/// `flow_sensitive_symbol_type_view_at_offset` for a symbol that is
/// annotated, written more than once or mutated: the walk over its writes.
const TypeRef* flow_sensitive_symbol_type_view_by_writes(const InferContext& ctx,
                                                         const WorkingState& state,
                                                         SymbolId symbol,
                                                         const zarn_hir::Symbol& info,
                                                         zarn_hir::TextSize offset,
                                                         std::optional<TypeRef>& held);

/// The symbol's type at the offset from the writes, nested mutations and
/// complete overwrites before it, lent for reading: a pointer to the stored
/// type when one write decides (valid while the state's types stay as they
/// are), else to `held`, which receives the worked-out type; null when
/// there is none. Inline: most names and member paths read a variable
/// written once, and nothing else is looked at then.
/// As below, for a symbol of the file whose entry `info` the caller has at
/// hand.
inline const TypeRef* flow_sensitive_symbol_type_view_at_offset(const InferContext& ctx,
                                                                const WorkingState& state,
                                                                SymbolId symbol,
                                                                const zarn_hir::Symbol& info,
                                                                zarn_hir::TextSize offset,
                                                                std::optional<TypeRef>& held) {
  const FlowIndex& flow = ctx.index.flow;
  const auto writes = flow.writes_of(symbol);
  if (writes.size() <= 1 && flow.mutations_of(symbol).empty() && !info.annotation) {
    // One write and nothing else: no overwrite, and one candidate decides.
    if (writes.empty()) return nullptr;
    const zarn_hir::SymbolWrite& write = ctx.hir.writes[writes.front()];
    if (!before_offset(write.range, offset)) return nullptr;
    return state.expr_type(ctx.hir, write.expr);
  }
  return flow_sensitive_symbol_type_view_by_writes(ctx, state, symbol, info, offset, held);
}

inline const TypeRef* flow_sensitive_symbol_type_view_at_offset(const InferContext& ctx,
                                                                const WorkingState& state,
                                                                SymbolId symbol,
                                                                zarn_hir::TextSize offset,
                                                                std::optional<TypeRef>& held) {
  const zarn_hir::Symbol* info = ctx.hir.symbol(symbol);
  if (info == nullptr) return nullptr;
  return flow_sensitive_symbol_type_view_at_offset(ctx, state, symbol, *info, offset, held);
}

/// The same type, owned; none when nothing gives one.
inline std::optional<TypeRef> flow_sensitive_symbol_type_at_offset(const InferContext& ctx,
                                                                   const WorkingState& state,
                                                                   SymbolId symbol,
                                                                   zarn_hir::TextSize offset) {
  std::optional<TypeRef> held;
  const TypeRef* type = flow_sensitive_symbol_type_view_at_offset(ctx, state, symbol, offset, held);
  if (type == nullptr) return std::nullopt;
  if (held && type == &*held) return held;
  return *type;
}

/// What a condition says of a place in one of its branches.
enum class NullabilityVerdict : std::uint8_t { NotNull = 0, Null = 1, Unknown = 2 };

/// The type without its nullable wrappers and unit union members; never
/// when nothing is left.
TypeRef strip_nullable(const TypeRef& type);

/// The nullish part of a type: unit for unit and nullable types, the unit
/// members of a union; none otherwise.
std::optional<TypeRef> nullish_only_type(const TypeRef& type);

/// Whether narrowing can change the type at all: only nullable types and
/// unions or ambiguous types have members to drop.
inline bool narrowing_may_change(const TypeRef& type) noexcept {
  const zarn_hir::TypeKind kind = type.kind();
  return kind == zarn_hir::TypeKind::Nullable || kind == zarn_hir::TypeKind::Union ||
         kind == zarn_hir::TypeKind::Ambiguous;
}

/// The narrowest flow container (`is_flow_container`) at or around the
/// expression at the offset, where narrowing starts looking (`none` of the
/// flow index without one). `place`, when given, is a name, member or
/// index expression of a symbol's read starting at the offset: no flow
/// container lies inside it there, so its containers are those of the
/// smallest expression at the offset, found without the model's offset
/// index (which a whole-file inference need not build).
std::uint32_t narrowing_start_container(const InferContext& ctx, zarn_hir::TextSize offset,
                                        std::optional<zarn_hir::ExprId> place);

/// The type narrowed by the conditions and switches enclosing the offset
/// (the type itself when `narrowing_may_change` says no); `place` as for
/// `narrowing_start_container`.
TypeRef refined_target_type_at_offset(const InferContext& ctx, const WorkingState& state,
                                      TypeRef type, const helpers::ReadTargetKey& target,
                                      zarn_hir::TextSize offset,
                                      std::optional<zarn_hir::ExprId> place = std::nullopt);

}  // namespace zarn_db::infer::exprs
