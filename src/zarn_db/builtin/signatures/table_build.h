// Turning the constant catalog tables into typed signatures and overload
// documentation while the records are built.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "zarn_db/builtin/signatures/docs.h"
#include "zarn_db/builtin/signatures/tables.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin::signatures::tables {

/// The typed signature of a table signature.
zarn_hir::FunctionTypeRef function_type(const Signature& signature);

/// The documented parameters of an Overload row.
std::vector<docs::ParamDoc> param_docs(const ParamTexts& texts);

/// The example lines of a row or type, as a list.
std::vector<std::string_view> example_list(const ExampleLines& lines);

/// The Overload rows that follow the Overloaded row at `head`, as overload
/// documentation, in order.
std::vector<docs::BuiltinCallableOverloadDoc> overload_docs(std::span<const CallableRow> rows,
                                                            std::size_t head);

}  // namespace zarn_db::builtin::signatures::tables
