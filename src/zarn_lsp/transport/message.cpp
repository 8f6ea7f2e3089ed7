/*
 * Turns a frame's body into a typed message and turns messages back into compact JSON text.
 * Parsing checks nesting depth first, then JSON syntax, then which members are present, and a
 * failure at any step gives a `MalformedMessage` to answer with. Output has two routes that must
 * agree: `message_to_json` builds a value, while `render_message` and `render_message_pieces`
 * write the text directly with keys in sorted order. In all of them a response's `error` wins over
 * `result_text`, which wins over `result`.
 */
#include "zarn_lsp/transport/message.h"

#include "zarn_lsp/transport/json_text.h"

namespace zarn_lsp::transport {
namespace {

// Deeper bodies are refused before parsing: rendering and copying JSON
// recurse once per level. Protocol messages stay far below this.
constexpr std::size_t max_nesting = 512;

// One pass over the bytes that counts open brackets outside strings: 512 levels pass, and the
// 513th opening bracket returns true. It does not match bracket kinds; the parser does that
// afterwards.
bool nests_too_deep(std::string_view body) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : body) {
    if (in_string) {
      // The byte after a backslash is skipped, so in `"a\"["` the escaped quote does not end the
      // string and the `[` is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_nesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The `depth > 0` guard keeps a stray closing bracket from wrapping the unsigned count; such
      // a body goes on to the parser, which rejects it.
      --depth;
    }
  }
  return false;
}

// Integers of either sign pass, but 1.0 is a floating-point value to the JSON library and is
// refused, as is null.
bool is_valid_id(const Json& id) { return id.is_number_integer() || id.is_string(); }

}  // namespace

std::variant<Message, MalformedMessage> parse_message(std::string_view body) {
  if (nests_too_deep(body)) {
    return MalformedMessage{error_codes::invalid_request,
                            "Invalid Request: message nests deeper than 512 levels", nullptr};
  }
  // With exceptions off, a syntax error yields a discarded value, which the next check turns into
  // a parse error.
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return MalformedMessage{error_codes::parse_error, "Parse error: message body is not valid JSON",
                            nullptr};
  }
  if (!value.is_object()) {
    return MalformedMessage{error_codes::invalid_request, "Invalid Request: message is not a JSON object",
                            nullptr};
  }
  auto id_it = value.find("id");
  // The id echoed in error replies: the peer's own when usable, otherwise null. `invalid` below
  // captures it by reference.
  Json id = id_it != value.end() && is_valid_id(*id_it) ? *id_it : Json(nullptr);
  auto invalid = [&](std::string text) {
    return MalformedMessage{error_codes::invalid_request, "Invalid Request: " + std::move(text), id};
  };
  auto method_it = value.find("method");
  auto params_it = value.find("params");
  Json params = params_it != value.end() ? *params_it : Json(nullptr);
  // `method` decides first, so an object holding both `method` and `result` is never read as a
  // response.
  if (method_it != value.end()) {
    if (!method_it->is_string()) return invalid("`method` is not a string");
    std::string method = method_it->get<std::string>();
    // Only a missing `id` makes a notification; `"id": null` beside a method falls through to the
    // error below.
    if (id_it == value.end()) return Message{Notification{std::move(method), std::move(params)}};
    if (!is_valid_id(*id_it)) return invalid("`id` is neither an integer nor a string");
    return Message{Request{*id_it, std::move(method), std::move(params)}};
  }
  auto result_it = value.find("result");
  auto error_it = value.find("error");
  if (id_it == value.end() || (result_it == value.end() && error_it == value.end())) {
    return invalid("neither a request, a notification nor a response");
  }
  // Unlike a request, a response may carry a null id.
  if (!id_it->is_null() && !is_valid_id(*id_it)) return invalid("`id` is neither an integer nor a string");
  Response response{*id_it, std::nullopt, std::nullopt, std::nullopt};
  if (result_it != value.end()) response.result = *result_it;
  if (error_it != value.end()) response.error = *error_it;
  return Message{std::move(response)};
}

Json message_to_json(const Message& message) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  if (const auto* request = std::get_if<Request>(&message)) {
    out["id"] = request->id;
    out["method"] = request->method;
    // Null params are left out, mirroring `parse_message`, which reads absent params as null.
    if (!request->params.is_null()) out["params"] = request->params;
  } else if (const auto* response = std::get_if<Response>(&message)) {
    out["id"] = response->id;
    if (response->error) {
      out["error"] = *response->error;
    } else if (response->result_text) {
      out["result"] = Json::parse(*response->result_text, nullptr, /*allow_exceptions=*/false);
    } else {
      out["result"] = response->result ? *response->result : Json(nullptr);
    }
  } else {
    const auto& notification = std::get<Notification>(message);
    out["method"] = notification.method;
    if (!notification.params.is_null()) out["params"] = notification.params;
  }
  return out;
}

// For id 7 and result text `[1]`, head is `{"id":7,"jsonrpc":"2.0","result":`, body is `[1]` and
// tail is `}`. The message must outlive the pieces and stay unchanged while they are in use. Other
// messages are rendered whole into `head`.
RenderedPieces render_message_pieces(const Message& message) {
  const auto* response = std::get_if<Response>(&message);
  if (response == nullptr || response->error || !response->result_text) return {render_message(message), {}, {}};
  // The same keys and order as `render_message`.
  RenderedPieces pieces;
  pieces.head = "{";
  append_json_key(pieces.head, "id", true);
  pieces.head += dump_json(response->id);
  pieces.head += ",\"jsonrpc\":\"2.0\"";
  append_json_key(pieces.head, "result");
  pieces.body = *response->result_text;
  pieces.tail = "}";
  return pieces;
}

std::string render_message(const Message& message) {
  // Keys in the order the JSON value keeps them: sorted.
  std::string out = "{";
  auto value = [&](std::string_view key, const Json& json, bool first) {
    append_json_key(out, key, first);
    out += dump_json(json);
  };
  if (const auto* request = std::get_if<Request>(&message)) {
    value("id", request->id, true);
    out += ",\"jsonrpc\":\"2.0\"";
    append_json_key(out, "method");
    append_json_string(out, request->method);
    if (!request->params.is_null()) value("params", request->params, false);
  } else if (const auto* response = std::get_if<Response>(&message)) {
    if (response->error) {
      // `error` sorts before `id`, so here it is the key written without a leading comma.
      value("error", *response->error, true);
      value("id", response->id, false);
      out += ",\"jsonrpc\":\"2.0\"";
    } else {
      value("id", response->id, true);
      out += ",\"jsonrpc\":\"2.0\"";
      append_json_key(out, "result");
      if (response->result_text) {
        // Spliced in unchecked, so the text must already be valid compact JSON.
        out += *response->result_text;
      } else if (response->result) {
        out += dump_json(*response->result);
      } else {
        out += "null";
      }
    }
  } else {
    const auto& notification = std::get<Notification>(message);
    out += "\"jsonrpc\":\"2.0\"";
    append_json_key(out, "method");
    append_json_string(out, notification.method);
    if (!notification.params.is_null()) value("params", notification.params, false);
  }
  out += '}';
  return out;
}

std::string dump_json(const Json& value) {
  // An indent of -1 keeps everything on one line. `append_json_string` falls back to this function
  // for invalid UTF-8, so both give the same replacement.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string debug_render(const Message& message) {
  std::string kind = std::holds_alternative<Request>(message)    ? "request "
                     : std::holds_alternative<Response>(message) ? "response "
                                                                 : "notification ";
  return kind + dump_json(message_to_json(message));
}

Message make_result_response(Json id, Json result) {
  return Response{std::move(id), std::move(result), std::nullopt, std::nullopt};
}

// Leaves `result` empty, so the renderers take the text branch.
Message make_rendered_result_response(Json id, std::string result_text) {
  return Response{std::move(id), std::nullopt, std::nullopt, std::move(result_text)};
}

Message make_error_response(Json id, std::int32_t code, std::string message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::move(message);
  return Response{std::move(id), std::nullopt, std::move(error), std::nullopt};
}

// A request with the same method name gives false.
bool is_notification(const Message& message, std::string_view method) {
  const auto* notification = std::get_if<Notification>(&message);
  return notification != nullptr && notification->method == method;
}

}  // namespace zarn_lsp::transport
