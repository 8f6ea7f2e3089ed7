// The request and notification tables the main loop dispatches through,
// and the server's fixed answer to `initialize` that announces them.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/error_codes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zarn_lsp::dispatch {

/// A request that cannot be answered; it becomes an error response and the
/// server goes on.
struct RequestError {
  std::int32_t code = transport::error_codes::internal_error;
  std::string message;
};

RequestError invalid_params(std::string message);
RequestError internal_error(std::string message);

/// A handler's outcome: the JSON result, or the error to answer with. The
/// result is held behind a pointer so that this header needs only the
/// declaration of `Json`.
class RequestResult {
 public:
  RequestResult(Json value);          // NOLINT: implicit by design
  RequestResult(RequestError error);  // NOLINT: implicit by design
  RequestResult(RequestResult&&) noexcept;
  RequestResult& operator=(RequestResult&&) noexcept;
  ~RequestResult();

  bool has_value() const { return value_ != nullptr; }
  /// Requires `has_value()`.
  Json& value() { return *value_; }
  /// Requires `!has_value()`.
  const RequestError& error() const { return error_; }

 private:
  std::unique_ptr<Json> value_;
  RequestError error_;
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
