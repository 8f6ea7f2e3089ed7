// The methods every Zarn value has, whatever its type: tag, is_shared and
// type_of. They belong to no host type and are looked up by name alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zarn_hir/ty.h"

namespace zarn_db::builtin::signatures::methods {

/// The signature of a universal method (no parameters); none for any other
/// name. Names compare exactly and case-sensitively.
std::optional<zarn_hir::FunctionTypeRef> builtin_universal_method_signature(std::string_view name);

/// The Markdown documentation of a universal method, rendered on each call;
/// none for any other name.
std::optional<std::string> builtin_universal_method_docs(std::string_view name);

}  // namespace zarn_db::builtin::signatures::methods
