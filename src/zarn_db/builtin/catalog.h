// The builtin catalog as one immutable value: the builtin host types, the
// builtin global functions and their name index, built on first use and
// shared read-only for the rest of the process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zarn_db/types.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin {

struct BuiltinCatalog {
  /// The ten builtin types in catalog order (int ... range=).
  std::vector<HostType> types;
  /// The builtin global functions in catalog order.
  std::vector<HostFunction> globals;
  /// One function type per builtin global name.
  std::map<std::string, zarn_hir::TypeRef> global_signatures;
};

/// The process-wide catalog. The first call builds it (thread-safe); every
/// later call returns the same value, which is never changed.
const BuiltinCatalog& builtin_catalog();

}  // namespace zarn_db::builtin
