#include "zarn_db/infer/calls/receivers.h"

namespace zarn_db::infer::objects {

using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

bool receiver_matches_method_type(const TypeRef& receiver, const TypeRef& declared) {
  // Types are bounded in depth, so the recursion over union members and
  // generic arguments is bounded too.
  const TypeRef* r = &receiver;
  while (true) {
    if (*r == declared) return true;
    if (r->kind() != TypeKind::Nullable) break;
    r = &r->inner();
  }
  const TypeKind kind = r->kind();
  if (kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
      kind == TypeKind::Dynamic) {
    return true;
  }
  if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
    for (const TypeRef& member : r->members()) {
      if (receiver_matches_method_type(member, declared)) return true;
    }
    return false;
  }
  if (kind == TypeKind::Generic) {
    if (declared.kind() == TypeKind::Named) return declared.name() == r->name();
    if (declared.kind() != TypeKind::Generic || declared.name() != r->name() ||
        declared.args().size() != r->args().size()) {
      return false;
    }
    for (std::size_t i = 0; i < r->args().size(); ++i) {
      if (!receiver_matches_method_type(r->args()[i], declared.args()[i])) return false;
    }
    return true;
  }
  if (kind == TypeKind::Named) {
    return declared.kind() == TypeKind::Generic && declared.name() == r->name();
  }
  // Scalars, objects, arrays, maps and functions match only when equal.
  return false;
}

}  // namespace zarn_db::infer::objects
