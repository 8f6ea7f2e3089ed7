// Whether a method declared for one receiver type applies to a receiver of
// another: typed script methods and imported methods are matched by it.
#pragma once

#include "zarn_hir/ty.h"

namespace zarn_db::infer::objects {

/// True when a method declared for `declared` may be called on a value of
/// type `receiver`: equal types, vague receivers, unions or ambiguous types
/// with a matching member, and generic applications of the same name.
bool receiver_matches_method_type(const zarn_hir::TypeRef& receiver,
                                  const zarn_hir::TypeRef& declared);

}  // namespace zarn_db::infer::objects
