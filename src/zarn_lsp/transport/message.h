// JSON-RPC messages as the connection layer hands them over: requests,
// responses and notifications, with their JSON form.
#pragma once

#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/transport/error_codes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zarn_lsp::transport {

using zarn_lsp::Json;

/// A request: `id` is an integer or a string; `params` is null when absent.
struct Request {
  Json id;
  std::string method;
  Json params;
};

/// A response to a request the server sent. `id` may be null.
/// `result_text`, when set, is the result as compact JSON text, written out
/// as is in place of `result` (large answers skip building a JSON value).
struct Response {
  Json id;
  std::optional<Json> result;
  std::optional<Json> error;
  std::optional<std::string> result_text = std::nullopt;
};

struct Notification {
  std::string method;
  Json params;
};

using Message = std::variant<Request, Response, Notification>;

/// A body that is JSON but not a message, or not JSON at all: what the
/// peer gets back instead.
struct MalformedMessage {
  std::int32_t code = error_codes::invalid_request;
  std::string message;
  Json id;  // null unless the body carried a usable id
};

/// Reads a message from a frame's body. Never throws.
std::variant<Message, MalformedMessage> parse_message(std::string_view body);

/// The JSON form of a message, with "jsonrpc": "2.0".
Json message_to_json(const Message& message);

/// The compact JSON text of `message_to_json(message)`, written without
/// building or copying that value.
std::string render_message(const Message& message);

/// `render_message(message)` in up to three pieces, written one after
/// another: a response whose result is already text keeps that text where
/// it is (`body` points into `message`) instead of copying it.
struct RenderedPieces {
  std::string head;
  std::string_view body;
  std::string_view tail;
};
RenderedPieces render_message_pieces(const Message& message);

/// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown.
std::string dump_json(const Json& value);

/// A readable one-line rendering for error texts and logs.
std::string debug_render(const Message& message);

Message make_result_response(Json id, Json result);
/// A response whose result is already compact JSON text.
Message make_rendered_result_response(Json id, std::string result_text);
Message make_error_response(Json id, std::int32_t code, std::string message);

bool is_notification(const Message& message, std::string_view method);

}  // namespace zarn_lsp::transport
