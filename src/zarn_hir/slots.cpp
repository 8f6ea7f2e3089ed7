/*
 * Sizes a file's empty type slots from its model, and merges and finds external signatures by
 * name.
 */
#include "zarn_hir/slots.h"

#include <utility>

namespace zarn_hir {

TypeSlotAssignments new_type_slot_assignments(const FileHir& hir) {
  return TypeSlotAssignments(hir.type_slot_count);
}

void ExternalSignatureIndex::extend_from(
    const std::map<std::string, TypeRef, std::less<>>& entries) {
  for (const auto& [name, type] : entries) {
    auto it = signatures.find(name);
    if (it == signatures.end()) {
      signatures.emplace(name, type);
    } else {
      // Assigning in place keeps the map node, so pointers from `get` stay valid and see the new
      // type.
      it->second = type;
    }
  }
}

const TypeRef* ExternalSignatureIndex::get(std::string_view name) const {
  auto it = signatures.find(name);
  return it == signatures.end() ? nullptr : &it->second;
}

}  // namespace zarn_hir
