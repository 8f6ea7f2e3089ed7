#include "zarn_lsp/runtime/notifications.h"

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/runtime/util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zarn_lsp::runtime::notifications {

using logging::LaunchLogLevel;
using logging::log_event;
using zarn_base::Error;

constexpr std::string_view log_target = "zarn_lsp::runtime::notifications";

namespace {

std::string debug_uri(std::string_view uri) { return transport::dump_json(transport::Json(std::string(uri))); }

// Untitled buffers and other URIs without a local path are never tracked.
bool is_untracked(std::string_view uri, std::string_view method) {
  if (protocol::uri::path_from_uri(uri)) return false;
  log_event(LaunchLogLevel::Debug, log_target, "ignoring document that is not a local file",
            {{"method", std::string(method)}, {"uri", debug_uri(uri)}});
  return true;
}

}  // namespace

zarn_base::Result<void> handle_notification(transport::Connection& connection, state::ServerState& state,
                                            transport::Notification notification) {
  dispatch::NotificationRoute route = dispatch::find_notification_route(notification.method);
  if (route == nullptr) return {};
  return route(connection, state, notification.method, notification.params);
}

zarn_base::Result<std::string> apply_content_changes(std::string text,
                                                     const std::vector<protocol::params::ContentChange>& changes) {
  for (const auto& change : changes) {
    if (!change.range) {
      text = change.text;
      continue;
    }
    const auto& range = *change.range;
    auto start = util::position_to_offset_in_text(text, range.start.line, range.start.character);
    if (!start) return Error{"change start is outside the current document"};
    auto end = util::position_to_offset_in_text(text, range.end.line, range.end.character);
    if (!end) return Error{"change end is outside the current document"};
    if (*start > *end || *end > text.size()) return Error{"change range is invalid for the current document"};
    text.replace(*start, *end - *start, change.text);
  }
  return text;
}

zarn_base::Result<void> did_open(transport::Connection& /*connection*/, state::ServerState& state,
                                 protocol::params::DidOpenParams params) {
  if (is_untracked(params.uri, "textDocument/didOpen")) return {};
  log_event(LaunchLogLevel::Debug, log_target, "opening document",
            {{"uri", debug_uri(params.uri)}, {"version", std::to_string(params.version)}});
  // FIXME(analysis-host): hand the text to the database and publish the
  // diagnostics of the change once the analysis host exists.
  return state.upsert_document(std::move(params.uri), params.version, std::move(params.text));
}

zarn_base::Result<void> did_change(transport::Connection& /*connection*/, state::ServerState& state,
                                   protocol::params::DidChangeParams params) {
  const state::ManagedDocument* document = state.document(params.uri);
  if (document == nullptr && is_untracked(params.uri, "textDocument/didChange")) return {};
  log_event(LaunchLogLevel::Debug, log_target, "changing document",
            {{"uri", debug_uri(params.uri)}, {"version", std::to_string(params.version)}});
  if (document == nullptr) return Error{fmt::format("document `{}` is not open", params.uri)};
  // An empty change list keeps the text and the old version.
  if (params.changes.empty()) return {};
  // The changes work on a copy, stored only once all of them applied.
  ZARN_TRY_ASSIGN(std::string text, apply_content_changes(*document->text, params.changes));
  return state.upsert_document(std::move(params.uri), params.version, std::move(text));
}

zarn_base::Result<void> did_close(transport::Connection& /*connection*/, state::ServerState& state,
                                  protocol::params::DidCloseParams params) {
  if (state.document(params.uri) == nullptr && is_untracked(params.uri, "textDocument/didClose")) return {};
  log_event(LaunchLogLevel::Debug, log_target, "closing document", {{"uri", debug_uri(params.uri)}});
  state.close_document(params.uri);
  return {};
}

zarn_base::Result<void> did_change_configuration(transport::Connection& /*connection*/, state::ServerState& state,
                                                 protocol::params::DidChangeConfigurationParams params) {
  log_event(LaunchLogLevel::Debug, log_target, "updating server settings");
  state.settings = params.settings.has_value() ? stdio::server_settings_from_value(params.settings.json())
                                                : stdio::InitializeOptions{};
  return {};
}

}  // namespace zarn_lsp::runtime::notifications
