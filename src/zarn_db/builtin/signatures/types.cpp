/*
 * Assembles the records of the builtin types from their constant tables. Each builtin_*_type
 * function pairs a table with a type name and passes both to build_host_type, which renders the
 * type's documentation and then walks the rows, adding one method per Single or Overloaded row.
 * builtin_host_types collects the results in catalog order. The functions share no mutable state
 * and can be called in any order.
 */
#include "zarn_db/builtin/signatures/types.h"

#include "zarn_db/builtin/signatures/docs.h"
#include "zarn_db/builtin/signatures/helpers.h"
#include "zarn_db/builtin/signatures/table_build.h"
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures::types {
namespace {

/// Builds one type record from its table under `name`, which is also the
/// receiver type name of every method's documentation.
HostType build_host_type(const tables::TypeTable& table, std::string_view name) {
  HostType type;
  type.name = std::string(name);
  // Uses the `name` argument, not table.name, so that one table can serve two types, as range and
  // range= do.
  type.docs = docs::builtin_type_docs(name, table.summary, tables::used(table.examples), table.page);
  const std::span<const tables::CallableRow> rows = table.methods;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const tables::CallableRow& row = rows[i];
    switch (row.kind) {
      case tables::RowKind::Single: {
        std::vector<zarn_hir::FunctionTypeRef> signatures{tables::function_type(row.signature)};
        // Must run before the call below, which moves `signatures` away and leaves nothing to
        // render from.
        std::string rendered = docs::builtin_method_docs(
            name, row.name, signatures, row.summary, tables::used(row.examples), table.page);
        type.methods.push_back(
            helpers::builtin_method(row.name, std::move(signatures), std::move(rendered)));
        break;
      }
      case tables::RowKind::Overloaded:
        // Gets all rows and the head's index, so that overload_docs can read on from i + 1. The
        // loop does not skip ahead; it meets those Overload rows next and passes over them.
        type.methods.push_back(helpers::builtin_documented_overloaded_method(
            name, row.name, row.summary, tables::overload_docs(rows, i), table.page));
        break;
      case tables::RowKind::Overload:
        break;  // taken with its Overloaded head
    }
  }
  return type;
}

}  // namespace

std::vector<HostType> builtin_host_types() {
  std::vector<HostType> types;
  // Matches the ten push_back calls below. It is only a capacity, so a new type also needs its own
  // call.
  types.reserve(10);
  types.push_back(builtin_int_type());
  types.push_back(builtin_float_type());
  types.push_back(builtin_char_type());
  types.push_back(builtin_string_type());
  types.push_back(builtin_array_type());
  types.push_back(builtin_map_type());
  types.push_back(builtin_blob_type());
  types.push_back(builtin_timestamp_type());
  types.push_back(builtin_range_type("range"));
  types.push_back(builtin_range_type("range="));
  return types;
}

HostType builtin_int_type() { return build_host_type(tables::int_table(), "int"); }
HostType builtin_float_type() { return build_host_type(tables::float_table(), "float"); }
HostType builtin_char_type() { return build_host_type(tables::char_table(), "char"); }
HostType builtin_string_type() { return build_host_type(tables::string_table(), "string"); }
HostType builtin_array_type() { return build_host_type(tables::array_table(), "array"); }
HostType builtin_map_type() { return build_host_type(tables::map_table(), "map"); }
HostType builtin_blob_type() { return build_host_type(tables::blob_table(), "blob"); }
HostType builtin_timestamp_type() {
  return build_host_type(tables::timestamp_table(), "timestamp");
}
// The name is not checked, and it is copied into the record, so the caller's text need not outlive
// the call.
HostType builtin_range_type(std::string_view name) {
  return build_host_type(tables::range_table(), name);
}

}  // namespace zarn_db::builtin::signatures::types
