#include "zarn_lsp/runtime/notifications.h"

#include "zarn_lsp/dispatch.h"

#include <fmt/format.h>

#include <exception>

namespace zarn_lsp::runtime::notifications {

zarn_base::Result<void> handle_notification(transport::Connection& /*connection*/, state::ServerState& state,
                                            transport::Notification notification) {
  dispatch::NotificationHandler handler = dispatch::find_notification_handler(notification.method);
  if (handler == nullptr) return {};
  try {
    return handler(state, notification.params);
  } catch (const std::exception& failure) {
    return zarn_base::Error{fmt::format("failed to handle `{}`: {}", notification.method, failure.what())};
  }
}

}  // namespace zarn_lsp::runtime::notifications
