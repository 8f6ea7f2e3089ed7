/*
 * Finds the route for a request's method, runs it on the server state and sends the outcome in one
 * of three forms: an error, a result already rendered as text, or a JSON value.
 */
#include "zarn_lsp/runtime/requests.h"

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/runtime/util.h"
#include "zarn_lsp/transport/connection.h"
#include "zarn_lsp/transport/message.h"

namespace zarn_lsp::runtime::requests {

zarn_base::Result<void> handle_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request) {
  // Looked up in its own statement because the next one moves the request away, and the order in
  // which arguments are evaluated is not fixed.
  dispatch::RequestRoute route = dispatch::find_request_route(request.method);
  return answer_request(connection, state, std::move(request), route);
}

zarn_base::Result<void> answer_request(transport::Connection& connection, state::ServerState& state,
                                       transport::Request request, dispatch::RequestRoute route) {
  // A null route becomes an ordinary error outcome, so it leaves through the same branch as a
  // handler's error.
  dispatch::RequestResult outcome = route == nullptr ? dispatch::RequestResult(dispatch::method_not_found(request.method))
                                                     : route(state, request.method, request.params);
  if (!outcome.has_value()) {
    const dispatch::RequestError& error = outcome.error();
    return util::send_error(connection, std::move(request.id), error.code, error.message);
  }
  if (std::string* rendered = outcome.rendered()) {
    return connection.send(transport::make_rendered_result_response(std::move(request.id), std::move(*rendered)));
  }
  return util::send_ok(connection, std::move(request.id), std::move(outcome.value()));
}

}  // namespace zarn_lsp::runtime::requests
