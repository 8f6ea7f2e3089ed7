#include "zarn_db/infer/infer.h"

namespace zarn_db::infer {

FileTypeInference infer_file_types(const zarn_hir::FileHir& hir,
                                   const zarn_hir::ExternalSignatureIndex& /*external*/,
                                   std::span<const HostFunction> /*host_functions*/,
                                   std::span<const HostType> /*host_types*/,
                                   std::span<const ImportedMethodSignature> /*imported_methods*/,
                                   std::span<const ImportedModuleMember> /*imported_members*/,
                                   const SymbolTypeMap& seed) {
  FileTypeInference state;
  state.expr_types = zarn_hir::new_type_slot_assignments(hir);
  state.symbol_types = seed;
  state.rounds = 1;
  return state;
}

std::ostream& operator<<(std::ostream& os, const ImportedMethodSignature& method) {
  return os << method.receiver << "." << method.name << ": " << method.signature;
}

std::ostream& operator<<(std::ostream& os, const ImportedModuleMember& member) {
  for (const std::string& part : member.module_path) os << part << "::";
  return os << member.name << ": " << member.ty;
}

}  // namespace zarn_db::infer
