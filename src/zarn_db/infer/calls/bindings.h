// The types of the loop variables of a `for`, from the type of what it
// iterates: the item first, then the position.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_db::infer::calls::bindings {

using zarn_hir::TypeRef;

/// One type per binding; none when the iterable gives no binding types
/// (maps, objects, blobs, nullable types, scalars, functions).
std::optional<std::vector<TypeRef>> for_binding_types_from_iterable(const TypeRef& iterable,
                                                                   std::size_t count);

/// `count` entries: the item, then the index, then unknown.
std::vector<TypeRef> loop_binding_types(const TypeRef& item, std::size_t count,
                                        const TypeRef& index);

/// Entry-wise joins, as long as the longer list.
std::vector<TypeRef> join_binding_type_sets(std::vector<TypeRef> first,
                                            std::vector<TypeRef> second);

}  // namespace zarn_db::infer::calls::bindings
