// The main loop: one message at a time, in arrival order.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

namespace zarn_lsp::runtime::event_loop {

/// Takes messages until the shutdown exchange completes or the connection
/// closes (both a normal end). Requests go to request dispatch, `shutdown`
/// to the shutdown exchange, notifications to notification dispatch;
/// responses from the client are dropped.
zarn_base::Result<void> event_loop(transport::Connection& connection, state::ServerState& state);

}  // namespace zarn_lsp::runtime::event_loop
