// Position conversion on the request and notification side.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/text.h"

#include <cstdint>
#include <string_view>

namespace zarn_lsp::state {
struct ServerState;
}  // namespace zarn_lsp::state

namespace zarn_lsp::runtime::util {

using protocol::text::position_to_offset_in_text;

/// The byte offset of `position` in the server's copy of the open document
/// `uri`. Fails with "document `{}` is not open", "position is outside
/// document `{}`" or "document offset does not fit in u32".
zarn_base::Result<std::uint32_t> position_to_offset_for_uri(const state::ServerState& state, std::string_view uri,
                                                            protocol::text::Position position);

}  // namespace zarn_lsp::runtime::util
