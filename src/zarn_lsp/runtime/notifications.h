// Notification dispatch: notifications change state and never answer.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/params.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

#include <string>
#include <vector>

namespace zarn_lsp::runtime::notifications {

/// Runs the notification's handler; unknown notifications (`exit`,
/// `initialized`, `$/cancelRequest`, ...) are dropped, and so are those
/// whose parameters do not decode (logged at DEBUG). A handler's error is
/// returned and ends the server.
zarn_base::Result<void> handle_notification(transport::Connection& connection, state::ServerState& state,
                                            transport::Notification notification);

/// Applies content changes in order to `text`: a ranged change replaces the
/// bytes of its range in the text as changed so far, one without a range
/// replaces the whole text. Fails with the first change that cannot apply.
zarn_base::Result<std::string> apply_content_changes(std::string text,
                                                     const std::vector<protocol::params::ContentChange>& changes);

/// `textDocument/didOpen`. A URI that names no local file (an untitled
/// buffer) is not tracked: logged at DEBUG and ignored.
zarn_base::Result<void> did_open(transport::Connection& connection, state::ServerState& state,
                                 protocol::params::DidOpenParams params);

/// `textDocument/didChange`. Ignored for a URI that names no local file;
/// an error for a file that is not open or a change that cannot apply.
zarn_base::Result<void> did_change(transport::Connection& connection, state::ServerState& state,
                                   protocol::params::DidChangeParams params);

/// `textDocument/didClose`. Ignored for a URI that names no local file.
zarn_base::Result<void> did_close(transport::Connection& connection, state::ServerState& state,
                                  protocol::params::DidCloseParams params);

/// `workspace/didChangeConfiguration`: the settings are replaced whole
/// (any value decodes; a bad one gives the defaults). Nothing is published.
zarn_base::Result<void> did_change_configuration(transport::Connection& connection, state::ServerState& state,
                                                 protocol::params::DidChangeConfigurationParams params);

}  // namespace zarn_lsp::runtime::notifications
