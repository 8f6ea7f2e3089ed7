#include "zarn_db/builtin/signatures/table_build.h"

#include <string>

namespace zarn_db::builtin::signatures::tables {

zarn_hir::FunctionTypeRef parse_signature(std::string_view text) {
  std::string annotation = "fun";
  annotation += text;
  std::optional<zarn_hir::TypeRef> parsed = zarn_hir::parse_type_ref(annotation);
  if (!parsed || parsed->kind() != zarn_hir::TypeKind::Function) {
    return zarn_hir::FunctionTypeRef{{}, zarn_hir::TypeRef::Unknown};
  }
  return parsed->signature();
}

std::vector<docs::ParamDoc> param_docs(const ParamTexts& texts) {
  std::vector<docs::ParamDoc> params;
  for (std::size_t i = 0; i + 1 < texts.size() && !texts[i].empty(); i += 2) {
    params.push_back(docs::ParamDoc{texts[i], texts[i + 1]});
  }
  return params;
}

std::vector<std::string_view> example_list(const ExampleLines& lines) {
  std::span<const std::string_view> present = used(lines);
  return std::vector<std::string_view>(present.begin(), present.end());
}

std::vector<docs::BuiltinCallableOverloadDoc> overload_docs(std::span<const CallableRow> rows,
                                                            std::size_t head) {
  std::vector<docs::BuiltinCallableOverloadDoc> overloads;
  for (std::size_t i = head + 1; i < rows.size() && rows[i].kind == RowKind::Overload; ++i) {
    const CallableRow& row = rows[i];
    overloads.push_back(docs::BuiltinCallableOverloadDoc{
        parse_signature(row.signature), row.summary, param_docs(row.params),
        example_list(row.examples)});
  }
  return overloads;
}

}  // namespace zarn_db::builtin::signatures::tables
