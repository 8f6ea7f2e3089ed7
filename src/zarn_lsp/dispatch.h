// The request and notification tables the main loop dispatches through,
// and the server's fixed answer to `initialize` that announces them.
#pragma once

#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/message.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zarn_lsp::dispatch {

using transport::Json;

/// A request that cannot be answered; it becomes an error response and the
/// server goes on.
struct RequestError {
  std::int32_t code = transport::error_codes::internal_error;
  std::string message;
};

RequestError invalid_params(std::string message);
RequestError internal_error(std::string message);

/// A handler's outcome: the JSON result, or the error to answer with.
class RequestResult {
 public:
  RequestResult(Json value) : outcome_(std::move(value)) {}
  RequestResult(RequestError error) : outcome_(std::move(error)) {}

  bool has_value() const { return outcome_.index() == 0; }
  Json& value() { return std::get<0>(outcome_); }
  const RequestError& error() const { return std::get<1>(outcome_); }

 private:
  std::variant<Json, RequestError> outcome_;
};

/// A request handler. On an error it must leave the state as it found it.
using RequestHandler = RequestResult (*)(state::ServerState& state, const Json& params);

/// A notification handler; its error ends the server.
using NotificationHandler = zarn_base::Result<void> (*)(state::ServerState& state, const Json& params);

/// The handler of a request method (exact, case-sensitive), or null.
RequestHandler find_request_handler(std::string_view method);

/// The handler of a notification method, or null when it is ignored.
NotificationHandler find_notification_handler(std::string_view method);

}  // namespace zarn_lsp::dispatch
