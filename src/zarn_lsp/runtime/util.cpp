/*
 * Turns client positions into byte offsets, fetches analysis snapshots for requests, and puts the
 * server's messages on the connection. The conversion itself reports plain errors, so notification
 * handlers can use it too; the request functions wrap it and the state lookup, choosing between an
 * internal error and invalid params. The send functions each build one message and return what the
 * connection's `send` reports, so a failed send is left to the caller.
 */
#include "zarn_lsp/runtime/util.h"

#include "zarn_lsp/state.h"

#include <fmt/format.h>

#include <limits>

namespace zarn_lsp::runtime::util {

zarn_base::Result<std::uint32_t> position_to_offset_for_uri(const state::ServerState& state, std::string_view uri,
                                                            protocol::text::Position position) {
  auto text = protocol::text::open_document_text_by_uri(state, uri);
  if (text == nullptr) return zarn_base::Error{fmt::format("document `{}` is not open", uri)};
  // An absent offset means the position lies outside the text; offset 0, the document's start, is
  // a valid result.
  auto offset = position_to_offset_in_text(*text, position.line, position.character);
  if (!offset) return zarn_base::Error{fmt::format("position is outside document `{}`", uri)};
  // 4294967295 still passes; 4294967296 is refused, as the cast below would wrap it to 0.
  if (*offset > std::numeric_limits<std::uint32_t>::max()) {
    return zarn_base::Error{"document offset does not fit in u32"};
  }
  return static_cast<std::uint32_t>(*offset);
}

dispatch::RequestValue<std::uint32_t> request_offset(const state::ServerState& state, std::string_view uri,
                                                     protocol::text::Position position) {
  // Tested here first because the next line turns every conversion failure into invalid params.
  // With a closed document already answered, that leaves a position outside the text or an offset
  // too large for u32.
  if (state.document(uri) == nullptr) return dispatch::internal_error(fmt::format("document `{}` is not open", uri));
  return dispatch::or_invalid_params(position_to_offset_for_uri(state, uri, position));
}

dispatch::RequestValue<std::pair<state::Analysis, state::FileId>> analysis_for_open_document(
    const state::ServerState& state, std::string_view uri) {
  return dispatch::or_internal_error(state.analysis_for_open_document(uri));
}

zarn_base::Result<void> send_ok(transport::Connection& connection, transport::Json id, transport::Json result) {
  return connection.send(transport::make_result_response(std::move(id), std::move(result)));
}

zarn_base::Result<void> send_error(transport::Connection& connection, transport::Json id, std::int32_t code,
                                   std::string message) {
  return connection.send(transport::make_error_response(std::move(id), code, std::move(message)));
}

zarn_base::Result<void> send_request(transport::Connection& connection, transport::Json id, std::string method,
                                     transport::Json params) {
  return connection.send(transport::Request{std::move(id), std::move(method), std::move(params)});
}

zarn_base::Result<void> send_notification(transport::Connection& connection, std::string method,
                                          transport::Json params) {
  return connection.send(transport::Notification{std::move(method), std::move(params)});
}

}  // namespace zarn_lsp::runtime::util
