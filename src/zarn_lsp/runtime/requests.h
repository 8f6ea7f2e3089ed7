// Request dispatch: every request but `shutdown` gets exactly one response.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

namespace zarn_lsp::runtime::requests {

/// Routes the request by its method and sends its response. An unknown
/// method gets -32601, parameters that do not decode -32602; a handler's
/// error becomes an error response and the server goes on. Only a failure
/// to send is returned.
zarn_base::Result<void> handle_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request);

/// Answers `request` through `route` (null: -32601). Only a failure to send
/// is returned.
zarn_base::Result<void> answer_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request, dispatch::RequestRoute route);

}  // namespace zarn_lsp::runtime::requests
