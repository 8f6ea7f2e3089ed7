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

/// Sends one `textDocument/publishDiagnostics` per update, in order, the
/// diagnostics converted against the open document's text, else the
/// database's text of the file (without either: an empty list). An update
/// identical to the last one published for its URI (same version, same
/// text, same diagnostics) is not sent again. Fails only when a message
/// cannot be sent.
zarn_base::Result<void> publish_diagnostics_updates(transport::Connection& connection, state::ServerState& state,
                                                    std::vector<state::DiagnosticUpdate> updates);
/// One update of `publish_diagnostics_updates`.
zarn_base::Result<void> publish_diagnostics_update(transport::Connection& connection, state::ServerState& state,
                                                   state::DiagnosticUpdate update);

/// `workspace/didRenameFiles`: each move in order; a URI that names no
/// local file stops there, and the moves before it are still published.
zarn_base::Result<void> did_rename_files(transport::Connection& connection, state::ServerState& state,
                                         protocol::params::DidRenameFilesParams params);

/// `workspace/didChangeWatchedFiles`: one crawl when any created, changed
/// or deleted file is not open in the editor.
zarn_base::Result<void> did_change_watched_files(transport::Connection& connection, state::ServerState& state,
                                                 protocol::params::DidChangeWatchedFilesParams params);

/// `workspace/didChangeWorkspaceFolders`: folders that name no local
/// directory are dropped; the roots change and the workspace is crawled.
zarn_base::Result<void> did_change_workspace_folders(transport::Connection& connection, state::ServerState& state,
                                                     protocol::params::DidChangeWorkspaceFoldersParams params);

/// `workspace/didChangeConfiguration`: the settings are replaced whole
/// (any value decodes; a bad one gives the defaults). Nothing is published.
zarn_base::Result<void> did_change_configuration(transport::Connection& connection, state::ServerState& state,
                                                 protocol::params::DidChangeConfigurationParams params);

}  // namespace zarn_lsp::runtime::notifications
