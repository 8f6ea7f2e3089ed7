#include "zarn_hir/slots.h"

#include <utility>

namespace zarn_hir {

void TypeSlotAssignments::set(std::uint32_t slot, TypeRef type) {
  if (slot >= slots.size()) slots.resize(static_cast<std::size_t>(slot) + 1);
  slots[slot] = std::move(type);
}

const TypeRef* TypeSlotAssignments::get(std::uint32_t slot) const {
  if (slot >= slots.size() || !slots[slot]) return nullptr;
  return &*slots[slot];
}

TypeSlotAssignments new_type_slot_assignments(const FileHir& hir) {
  TypeSlotAssignments out;
  out.slots.resize(hir.type_slots.size());
  return out;
}

void ExternalSignatureIndex::extend_from(
    const std::map<std::string, TypeRef, std::less<>>& entries) {
  for (const auto& [name, type] : entries) {
    auto it = signatures.find(name);
    if (it == signatures.end()) {
      signatures.emplace(name, type);
    } else {
      it->second = type;
    }
  }
}

const TypeRef* ExternalSignatureIndex::get(std::string_view name) const {
  auto it = signatures.find(name);
  return it == signatures.end() ? nullptr : &it->second;
}

}  // namespace zarn_hir
