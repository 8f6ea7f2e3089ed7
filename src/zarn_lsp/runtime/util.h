// Position conversion on the request and notification side.
#pragma once

#include "zarn_lsp/protocol/text.h"

namespace zarn_lsp::runtime::util {

using protocol::text::position_to_offset_in_text;

}  // namespace zarn_lsp::runtime::util
