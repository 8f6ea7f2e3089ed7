// The builders from which every builtin method and global function record
// is made: they render the documentation once and copy it into each overload.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/builtin/signatures/docs.h"
#include "zarn_db/types.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin::signatures::helpers {

/// One overload per signature, in order, each holding a copy of `docs`.
HostFunction builtin_method(std::string_view name,
                            std::vector<zarn_hir::FunctionTypeRef> signatures,
                            std::optional<std::string> docs);

/// A global function with one summary; renders its single-form document.
HostFunction builtin_global_function(std::string_view name,
                                     std::vector<zarn_hir::FunctionTypeRef> signatures,
                                     std::string_view summary,
                                     std::span<const std::string_view> examples,
                                     std::string_view reference);

/// A method documented overload by overload; the overload summaries and
/// parameter descriptions live only in the rendered document.
HostFunction builtin_documented_overloaded_method(
    std::string_view receiver, std::string_view name, std::string_view summary,
    std::vector<docs::BuiltinCallableOverloadDoc> overloads, std::string_view reference);

/// A global function documented overload by overload.
HostFunction builtin_documented_overloaded_global_function(
    std::string_view name, std::string_view summary,
    std::vector<docs::BuiltinCallableOverloadDoc> overloads, std::string_view reference);

}  // namespace zarn_db::builtin::signatures::helpers
