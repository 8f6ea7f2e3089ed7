/*
 * Turns the constant table rows into the run-time objects that the records are built from.
 * function_type maps the enum values of a signature to type references, while param_docs and
 * example_list cut the fixed-size text arrays at their first unused entry. overload_docs applies
 * all three to a run of Overload rows. No state is kept between calls.
 */
#include "zarn_db/builtin/signatures/table_build.h"


namespace zarn_db::builtin::signatures::tables {

namespace {

// Compound types are single enum values and get their structure back here: ArrayArrayAny becomes
// array(array(Any)). A new SignatureType needs a case here as well as a name in
// detail::signature_type.
zarn_hir::TypeRef type_ref(SignatureType type) {
  using zarn_hir::TypeRef;
  switch (type) {
    case SignatureType::Int:
      return TypeRef::Int;
    case SignatureType::Float:
      return TypeRef::Float;
    case SignatureType::Decimal:
      return TypeRef::Decimal;
    case SignatureType::Bool:
      return TypeRef::Bool;
    case SignatureType::String:
      return TypeRef::String;
    case SignatureType::Char:
      return TypeRef::Char;
    case SignatureType::Blob:
      return TypeRef::Blob;
    case SignatureType::Timestamp:
      return TypeRef::Timestamp;
    case SignatureType::FnPtr:
      return TypeRef::FnPtr;
    case SignatureType::Unit:
      return TypeRef::Unit;
    case SignatureType::Range:
      return TypeRef::Range;
    case SignatureType::RangeInclusive:
      return TypeRef::RangeInclusive;
    case SignatureType::Any:
      return TypeRef::Any;
    case SignatureType::Dynamic:
      return TypeRef::Dynamic;
    case SignatureType::ArrayInt:
      return TypeRef::array(TypeRef::Int);
    case SignatureType::ArrayBool:
      return TypeRef::array(TypeRef::Bool);
    case SignatureType::ArrayChar:
      return TypeRef::array(TypeRef::Char);
    case SignatureType::ArrayString:
      return TypeRef::array(TypeRef::String);
    case SignatureType::ArrayBlob:
      return TypeRef::array(TypeRef::Blob);
    case SignatureType::ArrayAny:
      return TypeRef::array(TypeRef::Any);
    case SignatureType::ArrayArrayAny:
      return TypeRef::array(TypeRef::array(TypeRef::Any));
    case SignatureType::MapStringAny:
      return TypeRef::map(TypeRef::String, TypeRef::Any);
    case SignatureType::IntOrFloat:
      return TypeRef::union_of({TypeRef::Int, TypeRef::Float});
    case SignatureType::AnyOrUnit:
      return TypeRef::union_of({TypeRef::Any, TypeRef::Unit});
    case SignatureType::CharOrUnit:
      return TypeRef::union_of({TypeRef::Char, TypeRef::Unit});
  }
  // Reached only by a value that is none of the enumerators.
  return TypeRef::Unknown;
}

}  // namespace

// The empty body is enough, as the effect comes from not being constexpr. If it were, an unknown
// type name would compile as Unit.
void detail::signature_text_outside_the_notation() {}

zarn_hir::FunctionTypeRef function_type(const Signature& signature) {
  zarn_hir::FunctionTypeRef out{{}, type_ref(signature.ret)};
  out.params.reserve(signature.param_count);
  // Unused slots hold Int, the zero value of the enum, so param_count must bound the loop: "(int,
  // bool) -> int" is stored as Int, Bool, Int with a count of 2, and the last Int is no parameter.
  for (std::size_t i = 0; i < signature.param_count && i < signature.params.size(); ++i) {
    out.params.push_back(type_ref(signature.params[i]));
  }
  return out;
}

std::vector<docs::ParamDoc> param_docs(const ParamTexts& texts) {
  std::vector<docs::ParamDoc> params;
  // Steps over name and description pairs and ends at the first empty name. With two pairs it
  // stops at i = 4; with all six slots used it stops at i = 6 because i + 1 is past the end.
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
  // Expects `head` to be the index of an Overloaded row. The run ends at the first row of another
  // kind or at the end of the table, so overloads must stand directly below their head.
  for (std::size_t i = head + 1; i < rows.size() && rows[i].kind == RowKind::Overload; ++i) {
    const CallableRow& row = rows[i];
    overloads.push_back(docs::BuiltinCallableOverloadDoc{
        function_type(row.signature), row.summary, param_docs(row.params),
        example_list(row.examples)});
  }
  return overloads;
}

}  // namespace zarn_db::builtin::signatures::tables
