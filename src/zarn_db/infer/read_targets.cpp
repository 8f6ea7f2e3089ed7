#include "zarn_db/infer/read_targets.h"

#include <utility>

namespace zarn_db::infer::helpers {

TypeRef nested_mutation_container_type(const zarn_hir::FileHir& hir,
                                       const zarn_hir::TypeSlotAssignments& slots,
                                       std::span<const zarn_hir::ReadPathSegment> segments,
                                       TypeRef value) {
  TypeRef current = std::move(value);
  for (std::size_t i = segments.size(); i-- > 0;) {
    const zarn_hir::ReadPathSegment& segment = segments[i];
    if (const auto* field = segment.as_field()) {
      current = TypeRef::object({zarn_hir::ObjectField{field->name, std::move(current)}});
      continue;
    }
    const zarn_hir::ExprInfo* index = hir.expr(segment.as_index()->index);
    const TypeRef* key = index ? slots.get(index->type_slot) : nullptr;
    if (key && key->kind() == zarn_hir::TypeKind::Int) {
      current = TypeRef::array(std::move(current));
    } else {
      current = TypeRef::map(key ? *key : TypeRef::Unknown, std::move(current));
    }
  }
  return current;
}

std::optional<TypeRef> infer_map_merge_result(const TypeRef*, const TypeRef*) {
  // FIXME(inference II): objects and maps merged key by key.
  return std::nullopt;
}

}  // namespace zarn_db::infer::helpers
