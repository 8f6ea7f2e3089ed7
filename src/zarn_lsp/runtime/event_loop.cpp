/*
 * Receives messages and runs each handler to its end before taking the next, so handlers see the
 * state left by earlier messages. An error from the shutdown exchange or from either dispatcher
 * leaves the loop at once and goes to the caller.
 */
#include "zarn_lsp/runtime/event_loop.h"

#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/runtime/notifications.h"
#include "zarn_lsp/runtime/requests.h"

namespace zarn_lsp::runtime::event_loop {

using logging::LaunchLogLevel;
using logging::log_event;

constexpr std::string_view log_target = "zarn_lsp::runtime::event_loop";

zarn_base::Result<void> event_loop(transport::Connection& connection, state::ServerState& state) {
  while (auto message = connection.receive()) {
    if (auto* request = std::get_if<transport::Request>(&*message)) {
      log_event(LaunchLogLevel::Debug, log_target, "received lsp request", {{"method", request->method}});
      // Shutdown is tried before dispatch, and before `*request` is moved away below.
      ZARN_TRY_ASSIGN(bool shut_down, connection.handle_shutdown(*request));
      if (shut_down) {
        log_event(LaunchLogLevel::Debug, log_target, "received shutdown request");
        break;
      }
      ZARN_TRY(requests::handle_request(connection, state, std::move(*request)));
    } else if (auto* response = std::get_if<transport::Response>(&*message)) {
      // The level is checked here because dumping the id to JSON would otherwise cost time for a
      // line that is then discarded.
      if (logging::log_enabled(LaunchLogLevel::Trace)) {
        log_event(LaunchLogLevel::Trace, log_target, "received lsp response",
                  {{"id", transport::dump_json(response->id)}});
      }
    } else {
      auto& notification = std::get<transport::Notification>(*message);
      log_event(LaunchLogLevel::Debug, log_target, "received lsp notification",
                {{"method", notification.method}});
      ZARN_TRY(notifications::handle_notification(connection, state, std::move(notification)));
    }
  }
  return {};
}

}  // namespace zarn_lsp::runtime::event_loop
