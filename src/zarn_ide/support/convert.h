// The type and declaration texts under the names the editor features call
// them by; the renderers live in zarn_ide/types.h.
#pragma once

#include "zarn_ide/types.h"

namespace zarn_ide::support::convert {

using zarn_ide::format_symbol_signature;
using zarn_ide::format_type_ref;

}  // namespace zarn_ide::support::convert
