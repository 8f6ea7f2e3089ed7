/*
 * Reads types out of a doc block by scanning its tags in order, keeping the first match for a tag
 * kind or parameter name. The `@param` map is built separately and passed in to the signature
 * builder, which looks parameters up by name. The block must outlive the map, whose keys and
 * values point into it.
 */
#include "zarn_hir/lowering/doc_tags.h"

namespace zarn_hir::lowering {

std::optional<TypeRef> first_type_tag(const DocBlock& block) {
  for (const DocTag& tag : block.tags) {
    if (const auto* type = std::get_if<DocTag::Type>(&tag.value)) return type->type;
  }
  return std::nullopt;
}

std::unordered_map<std::string_view, const TypeRef*> first_param_tag_types(const DocBlock& block) {
  std::unordered_map<std::string_view, const TypeRef*> types;
  for (const DocTag& tag : block.tags) {
    if (const auto* param = std::get_if<DocTag::Param>(&tag.value)) {
      types.try_emplace(param->name, &param->type);
    }
  }
  return types;
}

std::optional<TypeRef> function_annotation(
    const DocBlock& block, std::span<const std::string_view> params,
    const std::unordered_map<std::string_view, const TypeRef*>& param_types) {
  if (auto type = first_type_tag(block)) return type;
  std::optional<TypeRef> ret;
  bool has_signature_tag = false;
  for (const DocTag& tag : block.tags) {
    // A `@param` tag counts even if its name matches no parameter: a lone `@param z` on parameters
    // (a, b) gives a function type with both parameters and the return type unknown.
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
    auto it = param_types.find(name);
    signature.params.push_back(it != param_types.end() ? *it->second : TypeRef::Unknown);
  }
  signature.ret = ret.value_or(TypeRef::Unknown);
  return TypeRef::function(std::move(signature));
}

}  // namespace zarn_hir::lowering
