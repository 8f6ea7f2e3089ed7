// Request dispatch: every request but `shutdown` gets exactly one response.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

namespace zarn_lsp::runtime::requests {

/// Runs the request's handler and sends its response. An unknown method
/// gets -32601; a handler's failure (or exception) becomes an error
/// response and the server goes on. Only a failure to send is returned.
zarn_base::Result<void> handle_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request);

/// Answers `request` with `handler` (null: -32601). A handler's error or
/// exception becomes an error response; only a failure to send is returned.
zarn_base::Result<void> answer_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request, dispatch::RequestHandler handler);

}  // namespace zarn_lsp::runtime::requests
