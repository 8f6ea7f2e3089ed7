#include "zarn_lsp/runtime/requests.h"

#include "zarn_lsp/dispatch.h"

#include <fmt/format.h>

#include <exception>

namespace zarn_lsp::runtime::requests {

using transport::Json;

zarn_base::Result<void> handle_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request) {
  dispatch::RequestHandler handler = dispatch::find_request_handler(request.method);
  return answer_request(connection, state, std::move(request), handler);
}

zarn_base::Result<void> answer_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request, dispatch::RequestHandler handler) {
  if (handler == nullptr) {
    return connection.send(transport::make_error_response(
        std::move(request.id), transport::error_codes::method_not_found,
        fmt::format("unhandled method `{}`", request.method)));
  }
  std::optional<dispatch::RequestResult> outcome;
  try {
    outcome.emplace(handler(state, request.params));
  } catch (const std::exception& failure) {
    // Third-party code (JSON access, the standard library) may throw; the
    // request fails, the server does not.
    outcome.emplace(dispatch::internal_error(failure.what()));
  }
  if (!outcome->has_value()) {
    const dispatch::RequestError& error = outcome->error();
    return connection.send(transport::make_error_response(std::move(request.id), error.code, error.message));
  }
  return connection.send(transport::make_result_response(std::move(request.id), std::move(outcome->value())));
}

}  // namespace zarn_lsp::runtime::requests
