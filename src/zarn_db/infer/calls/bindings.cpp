/*
 * Picks an item type from the kind of the iterated type and lets `loop_binding_types` lay out the
 * list. A union or ambiguous type recurses into its members, whose lists `join_binding_type_sets`
 * folds into one. An empty optional means the type gives no bindings, which is not the same as an
 * empty list.
 */
#include "zarn_db/infer/calls/bindings.h"

#include <utility>

#include "zarn_db/infer/helpers.h"

namespace zarn_db::infer::calls::bindings {

using zarn_hir::TypeKind;

std::optional<std::vector<TypeRef>> for_binding_types_from_iterable(const TypeRef& iterable,
                                                                   std::size_t count) {
  // Comes before the switch, so asking for no bindings succeeds for every type, even one that
  // cannot be iterated.
  if (count == 0) return std::vector<TypeRef>{};
  switch (iterable.kind()) {
    case TypeKind::Array:
      return loop_binding_types(iterable.element(), count, TypeRef::Int);
    case TypeKind::String:
      return loop_binding_types(TypeRef::Char, count, TypeRef::Int);
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
      return loop_binding_types(TypeRef::Int, count, TypeRef::Int);
    case TypeKind::Union:
    case TypeKind::Ambiguous: {
      // Stays empty until a member gives types. For two bindings, a union of an array of Int and a
      // Bool gives Int, Int: the Bool is skipped.
      std::optional<std::vector<TypeRef>> out;
      for (const TypeRef& member : iterable.members()) {
        auto types = for_binding_types_from_iterable(member, count);
        if (!types) continue;
        out = out ? join_binding_type_sets(std::move(*out), std::move(*types)) : std::move(types);
      }
      return out;
    }
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::Char:
    case TypeKind::Blob:
    case TypeKind::Timestamp:
    case TypeKind::FnPtr:
    case TypeKind::Unit:
    case TypeKind::Named:
    case TypeKind::Generic:
    case TypeKind::Object:
    case TypeKind::Map:
    case TypeKind::Nullable:
    case TypeKind::Function:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<TypeRef> loop_binding_types(const TypeRef& item, std::size_t count,
                                        const TypeRef& index) {
  std::vector<TypeRef> out(count, TypeRef::Unknown);
  if (count >= 1) out[0] = item;
  if (count >= 2) out[1] = index;
  return out;
}

std::vector<TypeRef> join_binding_type_sets(std::vector<TypeRef> first,
                                            std::vector<TypeRef> second) {
  // Joins into the longer list, so its extra entries survive unjoined; either way `first` stays
  // the left operand.
  if (first.size() < second.size()) {
    for (std::size_t i = 0; i < first.size(); ++i) {
      second[i] = helpers::join_types(first[i], second[i]);
    }
    return second;
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    first[i] = helpers::join_types(first[i], second[i]);
  }
  return first;
}

}  // namespace zarn_db::infer::calls::bindings
