// Notification dispatch: notifications change state and never answer.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

namespace zarn_lsp::runtime::notifications {

/// Runs the notification's handler; unknown notifications (`exit`,
/// `initialized`, `$/cancelRequest`, ...) are dropped. A handler's error is
/// returned and ends the server.
zarn_base::Result<void> handle_notification(transport::Connection& connection, state::ServerState& state,
                                            transport::Notification notification);

}  // namespace zarn_lsp::runtime::notifications
