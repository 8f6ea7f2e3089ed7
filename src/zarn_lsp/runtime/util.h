// What every handler shares: position conversion on the request and
// notification side, and putting messages on the connection.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/params.h"
#include "zarn_lsp/protocol/text.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn_lsp::runtime::util {

using protocol::text::position_to_offset_in_text;

/// The byte offset of `position` in the server's copy of the open document
/// `uri`. Fails with "document `{}` is not open", "position is outside
/// document `{}`" or "document offset does not fit in u32".
zarn_base::Result<std::uint32_t> position_to_offset_for_uri(const state::ServerState& state, std::string_view uri,
                                                            protocol::text::Position position);

/// The request side of `position_to_offset_for_uri`: a document that is
/// not open answers -32603, a position outside it -32602.
dispatch::RequestValue<std::uint32_t> request_offset(const state::ServerState& state, std::string_view uri,
                                                     protocol::text::Position position);

/// The snapshot and file of the open document `uri`: -32603 with "document
/// `{}` is not open" or "document `{}` is not loaded in the analysis host".
dispatch::RequestValue<std::pair<state::Analysis, state::FileId>> analysis_for_open_document(
    const state::ServerState& state, std::string_view uri);

/// Work at a document position: converts the position against the server's
/// copy of the document (before any snapshot is taken), takes a snapshot and
/// runs `compute(analysis, file, offset)`; the snapshot is dropped before
/// this returns. Errors answer as in `request_offset` and
/// `analysis_for_open_document`.
template <typename Compute>
auto with_text_document_position(const state::ServerState& state,
                                 const protocol::params::TextDocumentPositionParams& params, Compute&& compute)
    -> dispatch::RequestValue<decltype(compute(std::declval<const state::Analysis&>(), state::FileId{},
                                               std::uint32_t{}))> {
  auto offset = request_offset(state, params.uri, params.position);
  if (!offset) return offset.error();
  auto opened = analysis_for_open_document(state, params.uri);
  if (!opened) return opened.error();
  auto& [analysis, file] = *opened;
  return compute(static_cast<const state::Analysis&>(analysis), file, *offset);
}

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
