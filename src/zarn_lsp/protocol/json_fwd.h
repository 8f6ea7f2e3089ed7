// The JSON value of the protocol, declared but not defined. Headers that only
// name it (handler signatures, results passed through) include this instead
// of <nlohmann/json.hpp>; the files that read or build JSON include that.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zarn_lsp {

using Json = nlohmann::json;

}  // namespace zarn_lsp
