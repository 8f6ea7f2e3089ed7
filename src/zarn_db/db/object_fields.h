// Lookup tables of a file's object-map literal fields, built once per
// snapshot and file: the field at an offset, every field's owner and the
// fields by value expression.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zarn_hir/model.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {

struct ObjectFieldIndex {
  /// The first field in table order whose range holds an offset.
  zarn_hir::FirstContainingIndex fields;
  /// Per field: `object_field_owner` of its range.
  std::vector<std::optional<zarn_hir::SymbolId>> owners;
  /// Per value expression: the fields with that value, in table order.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_value;
};

ObjectFieldIndex build_object_field_index(const zarn_hir::FileHir& hir);

}  // namespace zarn_db::db
