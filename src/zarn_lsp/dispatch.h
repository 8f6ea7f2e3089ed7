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
#include <utility>
#include <variant>
#include <vector>

namespace zarn_lsp::transport {
class Connection;
}  // namespace zarn_lsp::transport

namespace zarn_lsp::dispatch {

/// A request that cannot be answered; it becomes an error response and the
/// server goes on.
struct RequestError {
  std::int32_t code = transport::error_codes::internal_error;
  std::string message;
};

RequestError invalid_params(std::string message);
RequestError internal_error(std::string message);

/// A value, or the error response a handler answers with. Works with
/// `ZARN_TRY_ASSIGN` inside a handler (the error converts to its
/// `RequestResult`).
template <typename T>
class RequestValue {
 public:
  RequestValue(T value) : data_(std::in_place_index<0>, std::move(value)) {}        // NOLINT: implicit by design
  RequestValue(RequestError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const T& value() const& { return std::get<0>(data_); }
  const RequestError& error() const { return std::get<1>(data_); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }

 private:
  std::variant<T, RequestError> data_;
};

/// A `zarn_base::Result` as a request value whose error answers `code`.
template <typename T>
RequestValue<T> or_error_code(zarn_base::Result<T> result, std::int32_t code) {
  if (!result) return RequestError{code, std::move(result.error().message)};
  return std::move(result).value();
}

/// Errors of bad positions, ranges, parameters and payloads: -32602.
template <typename T>
RequestValue<T> or_invalid_params(zarn_base::Result<T> result) {
  return or_error_code(std::move(result), transport::error_codes::invalid_params);
}

/// Any other failure: -32603.
template <typename T>
RequestValue<T> or_internal_error(zarn_base::Result<T> result) {
  return or_error_code(std::move(result), transport::error_codes::internal_error);
}

/// A result already written as compact JSON text (large answers).
struct RenderedResult {
  std::string text;
};

/// A handler's outcome: the JSON result, or the error to answer with. The
/// result is held behind a pointer so that this header needs only the
/// declaration of `Json`.
class RequestResult {
 public:
  RequestResult(Json value);              // NOLINT: implicit by design
  RequestResult(RenderedResult rendered);  // NOLINT: implicit by design
  RequestResult(RequestError error);      // NOLINT: implicit by design
  RequestResult(RequestResult&&) noexcept;
  RequestResult& operator=(RequestResult&&) noexcept;
  ~RequestResult();

  bool has_value() const { return value_ != nullptr || rendered_ != nullptr; }
  /// Requires `has_value()`. A rendered result is parsed on first use.
  Json& value();
  /// The result as JSON text when it was rendered so, else null.
  std::string* rendered() { return rendered_.get(); }
  /// Requires `!has_value()`.
  const RequestError& error() const { return error_; }

 private:
  std::unique_ptr<Json> value_;
  std::unique_ptr<std::string> rendered_;
  RequestError error_;
};

/// A request handler over its decoded parameters. On an error it must leave
/// the state as it found it.
template <typename Params>
using TypedRequestHandler = RequestResult (*)(state::ServerState& state, Params params);

/// A notification handler over its decoded parameters; its error ends the
/// server.
template <typename Params>
using TypedNotificationHandler = zarn_base::Result<void> (*)(transport::Connection& connection,
                                                             state::ServerState& state, Params params);

/// A row of the request table: decodes `params` and runs the method's
/// handler. Parameters that do not decode are answered -32602 with the path
/// of the bad field.
using RequestRoute = RequestResult (*)(state::ServerState& state, std::string_view method, const Json& params);

/// A row of the notification table: decodes `params` and runs the handler.
/// Parameters that do not decode are logged at DEBUG and the notification is
/// dropped: nothing can be answered to it.
using NotificationRoute = zarn_base::Result<void> (*)(transport::Connection& connection,
                                                      state::ServerState& state, std::string_view method,
                                                      const Json& params);

RequestError method_not_found(std::string_view method);

/// The route of a request method (exact, case-sensitive), or null.
RequestRoute find_request_route(std::string_view method);

/// The route of a notification method, or null when it is ignored.
NotificationRoute find_notification_route(std::string_view method);

/// The methods of the request and notification tables, in table order.
std::vector<std::string_view> request_methods();
std::vector<std::string_view> notification_methods();

}  // namespace zarn_lsp::dispatch
