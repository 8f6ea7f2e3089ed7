/*
 * Builds the builtin types, globals and global signatures once, on the first request, and hands
 * out the same constant object afterwards.
 */
#include "zarn_db/builtin/catalog.h"

#include "zarn_db/builtin/signatures/globals.h"
#include "zarn_db/builtin/signatures/types.h"

namespace zarn_db::builtin {
namespace {

BuiltinCatalog build_catalog() {
  BuiltinCatalog catalog;
  catalog.types = signatures::types::builtin_host_types();
  // Fills `catalog.global_signatures` through its argument while returning the function list, so
  // one call sets both members.
  catalog.globals = signatures::globals::register_builtin_global_functions(catalog.global_signatures);
  return catalog;
}

}  // namespace

const BuiltinCatalog& builtin_catalog() {
  static const BuiltinCatalog catalog = build_catalog();
  return catalog;
}

}  // namespace zarn_db::builtin
