#include "zarn_hir/lowering/doc_tags.h"

namespace zarn_hir::lowering {

std::optional<TypeRef> first_type_tag(const DocBlock& block) {
  for (const DocTag& tag : block.tags) {
    if (const auto* type = std::get_if<DocTag::Type>(&tag.value)) return type->type;
  }
  return std::nullopt;
}

std::optional<TypeRef> param_tag_type(const DocBlock& block, std::string_view name) {
  for (const DocTag& tag : block.tags) {
    const auto* param = std::get_if<DocTag::Param>(&tag.value);
    if (param != nullptr && param->name == name) return param->type;
  }
  return std::nullopt;
}

std::optional<TypeRef> function_annotation(const DocBlock& block,
                                           std::span<const std::string_view> params) {
  if (auto type = first_type_tag(block)) return type;
  std::optional<TypeRef> ret;
  bool has_signature_tag = false;
  for (const DocTag& tag : block.tags) {
    if (std::holds_alternative<DocTag::Param>(tag.value)) has_signature_tag = true;
    if (const auto* r = std::get_if<DocTag::Return>(&tag.value)) {
      has_signature_tag = true;
      if (!ret) ret = r->type;
    }
  }
  if (!has_signature_tag) return std::nullopt;
  FunctionTypeRef signature;
  signature.params.reserve(params.size());
  for (std::string_view name : params) {
    signature.params.push_back(param_tag_type(block, name).value_or(TypeRef::Unknown));
  }
  signature.ret = ret.value_or(TypeRef::Unknown);
  return TypeRef::function(std::move(signature));
}

}  // namespace zarn_hir::lowering
