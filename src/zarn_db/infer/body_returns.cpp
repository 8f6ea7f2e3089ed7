#include "zarn_db/infer/body_returns.h"

#include <algorithm>
#include <utility>

#include "zarn_db/infer/infer.h"

namespace zarn_db::infer {

namespace {

using zarn_hir::BodyId;
using zarn_hir::FileHir;
using zarn_hir::SymbolId;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

// The type shown for a function symbol: the inferred one (none when it
// tells nothing), else its annotation.
const TypeRef* owner_type(const FileHir& hir, const FileTypeInference& inference, SymbolId owner) {
  if (const TypeRef* type = inference.symbol_types.find(owner))
    return tells_nothing(*type) ? nullptr : type;
  const zarn_hir::Symbol* symbol = hir.symbol(owner);
  return symbol != nullptr && symbol->annotation ? &*symbol->annotation : nullptr;
}

}  // namespace

BodyReturnTable build_body_return_table(const FileHir& hir, const FileTypeInference& inference) {
  BodyReturnTable table;
  table.model = FilledFrom::of(hir);
  table.parameter_scopes.assign((hir.scopes.size() + 63) / 64, 0);
  auto mark = [&](const zarn_hir::Body& body) {
    const std::size_t scope = body.scope.index();
    if (hir.scope(body.scope) != nullptr && scope < hir.scopes.size()) {
      table.parameter_scopes[scope >> 6] |= std::uint64_t{1} << (scope & 63);
    }
  };
  auto add = [&](const zarn_hir::Body& body, TypeRef type) {
    table.starts.push_back(body.range.start);
    table.types.push_back(std::move(type));
  };

  // Functions: each owner's first body, in body id order. The bodies that
  // have an owner are listed by lowering; a model without the list has
  // them found among all bodies.
  std::vector<bool> owner_met(hir.symbols.size(), false);
  auto function_body = [&](BodyId id) {
    const zarn_hir::Body* body = hir.body(id);
    if (body == nullptr || !body->owner) return;
    const SymbolId owner = *body->owner;
    if (owner.index() >= owner_met.size() || owner_met[owner.index()]) return;
    owner_met[owner.index()] = true;
    if (hir.symbol(owner)->kind != zarn_hir::SymbolKind::Function) return;
    mark(*body);
    if (body->kind != zarn_hir::BodyKind::Function) return;
    const TypeRef* type = owner_type(hir, inference, owner);
    if (type == nullptr || type->kind() != TypeKind::Function || tells_nothing(type->signature().ret))
      return;
    add(*body, type->signature().ret);
  };
  if (!hir.owned_bodies.empty()) {
    for (BodyId id : hir.owned_bodies) function_body(id);
  } else {
    for (std::uint32_t i = 0; i < hir.bodies.size(); ++i) function_body(BodyId{i});
  }

  // Closures: the distinct informative types of the returned values, then
  // of the tail when control reaches the end, in first-seen order.
  std::vector<TypeRef> returned;
  auto consider = [&](zarn_hir::ExprId expr) {
    if (hir.expr(expr) == nullptr) return;
    const TypeRef* type = inference.expr_types.get(zarn_hir::type_slot_of(expr));
    if (type == nullptr || tells_nothing(*type)) return;
    if (std::find(returned.begin(), returned.end(), *type) == returned.end())
      returned.push_back(*type);
  };
  for (const zarn_hir::ClosureExprInfo& closure : hir.closures) {
    const zarn_hir::Body* body = hir.body(closure.body);
    if (body == nullptr) continue;
    mark(*body);
    returned.clear();
    for (zarn_hir::ExprId value : hir.flow_of(*body).returns) consider(value);
    if (body->falls_through && body->tail) consider(*body->tail);
    if (returned.empty()) continue;
    if (returned.size() == 1) {
      add(*body, std::move(returned.front()));
    } else {
      add(*body, TypeRef::union_of(std::move(returned)));
      returned = {};
    }
  }
  table.starts.shrink_to_fit();
  table.types.shrink_to_fit();
  return table;
}

}  // namespace zarn_db::infer
