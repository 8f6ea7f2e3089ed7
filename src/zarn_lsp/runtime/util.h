// What every handler shares: position conversion on the request and
// notification side, and putting messages on the connection.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_lsp/transport/connection.h"

#include <cstdint>
#include <string>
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

/// Sends a success response; an absent result is sent as null.
zarn_base::Result<void> send_ok(transport::Connection& connection, transport::Json id, transport::Json result);

/// Sends an error response (`code`, `message`, no `data`).
zarn_base::Result<void> send_error(transport::Connection& connection, transport::Json id, std::int32_t code,
                                   std::string message);

/// Sends a request of the server's own; its answer is never awaited.
zarn_base::Result<void> send_request(transport::Connection& connection, transport::Json id, std::string method,
                                     transport::Json params);

/// Sends a notification of the server's own.
zarn_base::Result<void> send_notification(transport::Connection& connection, std::string method,
                                          transport::Json params);

}  // namespace zarn_lsp::runtime::util
