// Annotations read from a declaration's doc block: the first `@type` tag,
// a parameter's `@param` tag, and a fn item's signature from its tags.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "zarn_hir/docs.h"
#include "zarn_hir/ty.h"

namespace zarn_hir::lowering {

/// The type of the first `@type` tag.
std::optional<TypeRef> first_type_tag(const DocBlock& block);

/// The type of the first `@param` tag of each name, for looking up many
/// parameters without scanning the tags once per parameter. The map points
/// into `block`.
std::unordered_map<std::string_view, const TypeRef*> first_param_tag_types(const DocBlock& block);

/// A fn item's declared type: its first `@type` tag; else, when the block
/// has a `@param` or `@return` tag, the function type of the parameters in
/// order (each from its first `@param` tag, unknown without one) returning
/// the first `@return` type (unknown without one); else none.
std::optional<TypeRef> function_annotation(
    const DocBlock& block, std::span<const std::string_view> params,
    const std::unordered_map<std::string_view, const TypeRef*>& param_types);

}  // namespace zarn_hir::lowering
