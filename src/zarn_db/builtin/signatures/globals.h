// The builtin global functions of Zarn (blob, timestamp, Fn, type_of,
// print, ...): their records with documented overloads, and one function
// type per name for callers that type a call by its callee's name alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zarn_db/types.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin::signatures::globals {

/// One function type per builtin global name, in catalog order. For an
/// overloaded function the entry is a chosen signature, not always the first
/// overload (blob's takes one int).
std::vector<std::pair<std::string, zarn_hir::TypeRef>> builtin_global_signature_entries();

/// The 15 builtin global function records in catalog order.
std::vector<HostFunction> builtin_global_functions();

/// Inserts the entries of `builtin_global_signature_entries` into `signatures`
/// (an ordered map from name to `TypeRef`), replacing entries of the same
/// names and leaving all others alone, and returns the 15 records.
template <class NameMap>
std::vector<HostFunction> register_builtin_global_functions(NameMap& signatures) {
  for (auto& [name, type] : builtin_global_signature_entries()) {
    signatures.insert_or_assign(std::move(name), std::move(type));
  }
  return builtin_global_functions();
}

}  // namespace zarn_db::builtin::signatures::globals
