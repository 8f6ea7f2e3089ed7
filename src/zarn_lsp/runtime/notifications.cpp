/*
 * Applies the client's document, file, folder and settings notifications to the server state and
 * publishes the diagnostics that result. `handle_notification` finds a route by method name; the
 * `did_*` functions change the state and pass the updates it yields to
 * `publish_diagnostics_update`. That function converts each update to protocol form, sends it and
 * records it in `state.published`, which later updates are compared against. Errors from the state
 * or from sending are returned to the caller.
 */
#include "zarn_lsp/runtime/notifications.h"

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/diagnostics.h"
#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/runtime/util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>
#include <memory>

namespace zarn_lsp::runtime::notifications {

using logging::LaunchLogLevel;
using logging::log_event;
using zarn_base::Error;

constexpr std::string_view log_target = "zarn_lsp::runtime::notifications";

namespace {

// Dumping the URI as a JSON string quotes and escapes it, which keeps odd characters from breaking
// up the log line.
std::string debug_uri(std::string_view uri) { return transport::dump_json(transport::Json(std::string(uri))); }

// Untitled buffers and other URIs without a local path are never tracked.
bool is_untracked(std::string_view uri, std::string_view method) {
  // Only the path matters, because `path_from_uri` does not examine the scheme:
  // `untitled:Untitled-1` has no leading slash and is untracked, while another scheme with a
  // hierarchical path and no remote host is tracked.
  if (protocol::uri::path_from_uri(uri)) return false;
  log_event(LaunchLogLevel::Debug, log_target, "ignoring document that is not a local file",
            {{"method", std::string(method)}, {"uri", debug_uri(uri)}});
  return true;
}

}  // namespace

zarn_base::Result<void> handle_notification(transport::Connection& connection, state::ServerState& state,
                                            transport::Notification notification) {
  dispatch::NotificationRoute route = dispatch::find_notification_route(notification.method);
  // An unknown method is ignored and counts as success; a notification has no reply that could
  // carry an error.
  if (route == nullptr) return {};
  return route(connection, state, notification.method, notification.params);
}

// Applies the changes in order, each range being read against the text left by the changes before
// it. With `abc`, deleting 0:0-0:1 leaves `bc`; replacing 0:0-0:1 by `X` then gives `Xc`. The
// first range that does not fit fails the whole list.
zarn_base::Result<std::string> apply_content_changes(std::string text,
                                                     const std::vector<protocol::params::ContentChange>& changes) {
  for (const auto& change : changes) {
    // A change without a range carries the full new text and discards the result of earlier
    // changes.
    if (!change.range) {
      text = change.text;
      continue;
    }
    const auto& range = *change.range;
    // Offsets are worked out afresh for each change, since the previous one may have moved the
    // lines.
    auto start = util::position_to_offset_in_text(text, range.start.line, range.start.character);
    if (!start) return Error{"change start is outside the current document"};
    auto end = util::position_to_offset_in_text(text, range.end.line, range.end.character);
    if (!end) return Error{"change end is outside the current document"};
    // A start after the end must be caught here, or the unsigned length `*end - *start` below
    // would wrap around.
    if (*start > *end || *end > text.size()) return Error{"change range is invalid for the current document"};
    text.replace(*start, *end - *start, change.text);
  }
  return text;
}

zarn_base::Result<void> publish_diagnostics_updates(transport::Connection& connection, state::ServerState& state,
                                                    std::vector<state::DiagnosticUpdate> updates) {
  for (state::DiagnosticUpdate& update : updates) {
    // The first failure to publish returns at once, and the updates after it are not sent.
    ZARN_TRY(publish_diagnostics_update(connection, state, std::move(update)));
  }
  return {};
}

zarn_base::Result<void> publish_diagnostics_update(transport::Connection& connection, state::ServerState& state,
                                                   state::DiagnosticUpdate update) {
  log_event(LaunchLogLevel::Debug, log_target, "publishing diagnostics",
            {{"uri", debug_uri(update.uri)}, {"count", std::to_string(update.diagnostics.size())}});
  std::shared_ptr<const std::string> text;
  // An empty list needs no positions, so `text` stays null. Two clearing updates in a row for one
  // URI then also compare equal on text.
  if (!update.diagnostics.empty()) {
    // The open document comes first because it can hold edits not yet saved; the database serves
    // files that are not open.
    text = protocol::text::open_document_text_by_uri(state, update.uri);
    if (text == nullptr) text = protocol::text::file_text_by_uri(state, update.uri);
  }
  // The editor already shows exactly these diagnostics: an importer that
  // a change re-analysed without changing its problems is not re-sent.
  auto last = state.published.find(update.uri);
  // Version and text count as well as the list, because the same byte ranges can fall on other
  // lines once the text differs. The texts are compared as shared pointers, so an equal text held
  // in another object counts as a change.
  if (last != state.published.end() && last->second.version == update.version && last->second.text == text &&
      last->second.diagnostics == update.diagnostics) {
    return {};
  }
  transport::Json converted = transport::Json::array();
  if (text != nullptr) {
    // Built once and shared by all diagnostics of the update, instead of scanning the text for
    // each.
    auto starts = protocol::text::line_start_offsets(*text);
    for (const state::Diagnostic& diagnostic : update.diagnostics) {
      // A diagnostic that yields no protocol form is left out of the message, but stays in the
      // recorded list.
      if (auto lsp = protocol::diagnostics::diagnostic_to_lsp(*text, starts, diagnostic)) {
        converted.push_back(std::move(*lsp));
      }
    }
  }
  // An empty array is sent too: in the protocol each publish replaces the previous list, so this
  // is how old problems are cleared. The URI is copied because it is still needed as the key
  // below.
  transport::Json params = {{"uri", update.uri}, {"diagnostics", std::move(converted)}};
  if (update.version) params["version"] = *update.version;
  // Sending comes before recording. If it fails, `state.published` keeps the old entry and a retry
  // is not mistaken for something already shown.
  ZARN_TRY(connection.send(transport::Notification{"textDocument/publishDiagnostics", std::move(params)}));
  state.published.insert_or_assign(std::move(update.uri), state::PublishedDiagnostics{update.version, std::move(text),
                                                                                     std::move(update.diagnostics)});
  return {};
}

zarn_base::Result<void> did_open(transport::Connection& connection, state::ServerState& state,
                                 protocol::params::DidOpenParams params) {
  if (is_untracked(params.uri, "textDocument/didOpen")) return {};
  log_event(LaunchLogLevel::Debug, log_target, "opening document",
            {{"uri", debug_uri(params.uri)}, {"version", std::to_string(params.version)}});
  // A text past the u32 offset range cannot be analysed: the document is
  // refused and not tracked.
  if (params.text.size() > std::numeric_limits<std::uint32_t>::max()) {
    log_event(LaunchLogLevel::Error, log_target, "refusing document too large for u32 offsets",
              {{"uri", debug_uri(params.uri)}});
    // Returns success, so one oversized document is not reported to the caller as a failure.
    return {};
  }
  ZARN_TRY_ASSIGN(auto updates, state.upsert_document(std::move(params.uri), params.version, std::move(params.text)));
  return publish_diagnostics_updates(connection, state, std::move(updates));
}

zarn_base::Result<void> did_change(transport::Connection& connection, state::ServerState& state,
                                   protocol::params::DidChangeParams params) {
  const state::ManagedDocument* document = state.document(params.uri);
  // The URI is examined only when no document is open under it. A URI without a local path is then
  // ignored quietly, while a local file that was never opened is an error below.
  if (document == nullptr && is_untracked(params.uri, "textDocument/didChange")) return {};
  log_event(LaunchLogLevel::Debug, log_target, "changing document",
            {{"uri", debug_uri(params.uri)}, {"version", std::to_string(params.version)}});
  if (document == nullptr) return Error{fmt::format("document `{}` is not open", params.uri)};
  // An empty change list keeps the text and the old version.
  if (params.changes.empty()) return {};
  // The changes work on a copy, stored only once all of them applied.
  ZARN_TRY_ASSIGN(std::string text, apply_content_changes(*document->text, params.changes));
  // Each update goes out as soon as it is known: the edited file's problems
  // need not wait for those of all its importers.
  return state.upsert_document_publishing(std::move(params.uri), params.version, std::move(text),
                                          [&](state::DiagnosticUpdate update) {
                                            return publish_diagnostics_update(connection, state, std::move(update));
                                          });
}

zarn_base::Result<void> did_close(transport::Connection& connection, state::ServerState& state,
                                  protocol::params::DidCloseParams params) {
  // Unlike `did_change`, a local file that is not open raises no error here; it goes on to
  // `close_document`.
  if (state.document(params.uri) == nullptr && is_untracked(params.uri, "textDocument/didClose")) return {};
  log_event(LaunchLogLevel::Debug, log_target, "closing document", {{"uri", debug_uri(params.uri)}});
  return publish_diagnostics_updates(connection, state, state.close_document(params.uri));
}

zarn_base::Result<void> did_rename_files(transport::Connection& connection, state::ServerState& state,
                                         protocol::params::DidRenameFilesParams params) {
  // Collected over all renames and published once at the end, so that updates for the same file
  // can be merged first.
  std::vector<state::DiagnosticUpdate> updates;
  for (const auto& file : params.files) {
    log_event(LaunchLogLevel::Debug, log_target, "workspace file renamed",
              {{"old_uri", debug_uri(file.old_uri)}, {"new_uri", debug_uri(file.new_uri)}});
    auto renamed = state.rename_workspace_file(file.old_uri, file.new_uri);
    if (!renamed) {
      // The entries before this one are applied and published; the rest of
      // the notification is dropped.
      log_event(LaunchLogLevel::Warn, log_target, "stopping at a file rename that cannot be applied",
                {{"error", renamed.error().message}});
      // Leaves the loop instead of returning the error, so the updates gathered so far still reach
      // the editor.
      break;
    }
    std::move(renamed->begin(), renamed->end(), std::back_inserter(updates));
  }
  return publish_diagnostics_updates(connection, state, state::dedupe_diagnostic_updates(std::move(updates)));
}

zarn_base::Result<void> did_change_watched_files(transport::Connection& connection, state::ServerState& state,
                                                 protocol::params::DidChangeWatchedFilesParams params) {
  // One crawl covers every change of the notification.
  bool crawl = false;
  for (const auto& change : params.changes) {
    log_event(LaunchLogLevel::Debug, log_target, "workspace file changed",
              {{"uri", debug_uri(change.uri)}, {"kind", std::to_string(change.type)}});
    // Types 1 to 3 are the protocol's created, changed and deleted; other values are only logged.
    // Open documents do not count, since their text comes from the editor and not from disk. A
    // change of type 2 to a closed file therefore sets `crawl`, and the same change to an open one
    // does not. The loop runs on after a hit so that every change is logged.
    if (change.type >= 1 && change.type <= 3 && state.document(change.uri) == nullptr) crawl = true;
  }
  if (!crawl) return {};
  return publish_diagnostics_updates(connection, state,
                                     state::dedupe_diagnostic_updates(state.refresh_preloaded_files().updates));
}

zarn_base::Result<void> did_change_workspace_folders(transport::Connection& connection, state::ServerState& state,
                                                     protocol::params::DidChangeWorkspaceFoldersParams params) {
  auto paths_of = [](const std::vector<protocol::params::WorkspaceFolder>& folders) {
    std::vector<std::string> paths;
    for (const auto& folder : folders) {
      // Folders whose URI names no local path are skipped without an error, so the result can be
      // shorter than the input.
      if (auto path = protocol::uri::path_from_uri(folder.uri)) paths.push_back(std::move(*path));
    }
    return paths;
  };
  std::vector<std::string> added = paths_of(params.added);
  std::vector<std::string> removed = paths_of(params.removed);
  log_event(LaunchLogLevel::Debug, log_target, "updating workspace folders",
            {{"added", transport::dump_json(transport::Json(added))},
             {"removed", transport::dump_json(transport::Json(removed))}});
  // Additions and removals go to the state in one call, which yields one set of updates for the
  // whole notification.
  return publish_diagnostics_updates(connection, state, state.update_workspace_folders(added, removed).updates);
}

zarn_base::Result<void> did_change_configuration(transport::Connection& /*connection*/, state::ServerState& state,
                                                 protocol::params::DidChangeConfigurationParams params) {
  log_event(LaunchLogLevel::Debug, log_target, "updating server settings");
  // Replaces the settings as a whole and merges nothing: a notification without settings puts the
  // defaults back. No diagnostics are published from here.
  state.settings = params.settings.has_value() ? stdio::server_settings_from_value(params.settings.json())
                                                : stdio::InitializeOptions{};
  return {};
}

}  // namespace zarn_lsp::runtime::notifications
