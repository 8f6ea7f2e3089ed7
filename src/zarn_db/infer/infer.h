// Type inference of one file: the inferred type of every expression slot and
// of every symbol, computed by rounds of expression typing and propagation
// until the state settles. The records that carry what a file sees through
// its imports live here too, so callers need only this header.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zarn_db/types.h"
#include "zarn_hir/model.h"
#include "zarn_hir/slots.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {

/// Inferred symbol types by symbol id.
using SymbolTypeMap = std::unordered_map<zarn_hir::SymbolId, zarn_hir::TypeRef>;

/// The inferred types of one file. During inference the same record is the
/// working state every step reads and writes; afterwards it is immutable.
struct FileTypeInference {
  /// One optional type per expression type slot, indexed by
  /// `ExprInfo::type_slot`; an empty entry means no type is known.
  zarn_hir::TypeSlotAssignments expr_types;
  /// The inferred type of each symbol that has one; a symbol without an
  /// entry has no inferred type.
  SymbolTypeMap symbol_types;
  /// The number of inference rounds that ran (at least 1 for any model).
  std::uint32_t rounds = 0;

  friend bool operator==(const FileTypeInference&, const FileTypeInference&) = default;
};

/// A method signature visible to a file through its imports.
struct ImportedMethodSignature {
  std::string name;
  /// Parameters without the receiver, and the return type.
  zarn_hir::FunctionTypeRef signature;
  /// The receiver type the method is declared for.
  zarn_hir::TypeRef receiver;

  friend bool operator==(const ImportedMethodSignature&, const ImportedMethodSignature&) = default;
};

/// One member reachable through an imported module.
struct ImportedModuleMember {
  /// The alias and the nested aliases or module segments before the member,
  /// outermost first.
  std::vector<std::string> module_path;
  std::string name;
  zarn_hir::TypeRef ty;

  friend bool operator==(const ImportedModuleMember&, const ImportedModuleMember&) = default;
};

/// Infers the types of one file. All inputs are read only and borrowed for
/// the call: the file's model, the signatures supplied from outside the file,
/// the host global functions and host types of the project, the methods and
/// module members visible through imports, and seed types for symbols
/// (joined with their annotations). Never fails; the result owns its data.
FileTypeInference infer_file_types(const zarn_hir::FileHir& hir,
                                   const zarn_hir::ExternalSignatureIndex& external,
                                   std::span<const HostFunction> host_functions,
                                   std::span<const HostType> host_types,
                                   std::span<const ImportedMethodSignature> imported_methods,
                                   std::span<const ImportedModuleMember> imported_members,
                                   const SymbolTypeMap& seed);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const ImportedMethodSignature& method);
std::ostream& operator<<(std::ostream& os, const ImportedModuleMember& member);

}  // namespace zarn_db::infer
