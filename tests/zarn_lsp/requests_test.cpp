/*
 * Checks how a request becomes a reply on the wire, and which methods the dispatch tables know.
 * Each case passes a request and a route to answer_request over a socket pair, then reads the
 * frame back and compares id and body with the expected ones. One ServerState is shared by the
 * whole loop, so the cases also show that a failed request leaves the workspace roots as they
 * were. A second test looks up routes directly, without a connection.
 */
#include "zarn_lsp/runtime/requests.h"
#include "zarn_lsp/protocol/params.h"
#include "zarn_lsp/transport/framing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zarn_lsp::runtime::requests {
namespace {

using Json = nlohmann::json;

// A route over a typed handler that changes the state only on success.
dispatch::RequestResult set_roots(state::ServerState& state, std::string_view /*method*/, const Json& params) {
  // WorkspaceSymbolParams serves here as a record with a required string field, `query`, which
  // gives both a missing-field and a wrong-type failure.
  auto decoded = protocol::params::decode<protocol::params::WorkspaceSymbolParams>(params);
  if (!decoded) return dispatch::invalid_params(decoded.error().message);
  if (decoded->query.empty()) return dispatch::internal_error("empty root");
  // The state is written after both failure returns, so an error leaves the old roots in place.
  state.workspace_roots = {decoded->query};
  return Json(decoded->query);
}

TEST(AnswerRequest, DecodeAndHandlerFailuresBecomeErrorResponsesAndLeaveTheStateAlone) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  timeval limit{5, 0};
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  transport::FrameReader client(fds[0]);
  auto open = transport::open_fd_connection(fds[1], fds[1], /*owns_fds=*/true);
  state::ServerState state;
  state.workspace_roots = {"/before"};

  // One request with the route to run it through. The route is given by hand, so the made-up
  // method `m` needs no table entry, and a null route stands for an unhandled method.
  struct Case {
    std::string_view name;
    std::string_view method;
    Json params;
    dispatch::RequestRoute route;
    Json reply;  // "result" or "error" member expected
  };
  // The success case comes last because it replaces the roots that the failing cases expect to
  // find unchanged.
  const Case cases[] = {
      {"parameters that do not decode", "m", Json::object(), set_roots,
       {{"error", {{"code", -32602}, {"message", "params.query: missing field"}}}}},
      {"a field of the wrong type", "m", {{"query", 7}}, set_roots,
       {{"error", {{"code", -32602}, {"message", "params.query: expected string"}}}}},
      {"a failing handler", "m", {{"query", ""}}, set_roots,
       {{"error", {{"code", -32603}, {"message", "empty root"}}}}},
      {"no route", "m", Json::object(), nullptr, {{"error", {{"code", -32601}, {"message", "unhandled method `m`"}}}}},
      // A method of the table: its params are checked before its handler
      // runs.
      {"table method, bad params", "textDocument/hover", {{"textDocument", {{"uri", 1}}}},
       dispatch::find_request_route("textDocument/hover"),
       {{"error", {{"code", -32602}, {"message", "params.textDocument.uri: expected string"}}}}},
      {"table method, good params, handler error", "textDocument/definition",
       {{"textDocument", {{"uri", "file:///a.zarn"}}}, {"position", {{"line", 0}, {"character", 0}}}},
       dispatch::find_request_route("textDocument/definition"),
       {{"error", {{"code", -32603}, {"message", "document `file:///a.zarn` is not open"}}}}},
      {"a document that is not open", "textDocument/hover",
       {{"textDocument", {{"uri", "file:///a.zarn"}}}, {"position", {{"line", 0}, {"character", 0}}}},
       dispatch::find_request_route("textDocument/hover"),
       {{"error", {{"code", -32603}, {"message", "document `file:///a.zarn` is not open"}}}}},
      {"success", "m", {{"query", "/after"}}, set_roots, {{"result", "/after"}}},
  };
  // Ids run from 1 to 8, one per case, so a reply left over from an earlier case would fail the id
  // check.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> before = state.workspace_roots;
    auto sent = answer_request(open.connection, state, transport::Request{++id, std::string(c.method), c.params}, c.route);
    ASSERT_TRUE(sent);
    auto frame = client.read_frame();
    ASSERT_TRUE(frame && *frame);
    Json reply = Json::parse(**frame);
    EXPECT_EQ(reply.at("id"), id);
    if (c.reply.contains("error")) {
      // Just the listed members are compared. Further members in the error object would not fail
      // the case.
      for (auto& [key, value] : c.reply.at("error").items()) EXPECT_EQ(reply.at("error").at(key), value) << key;
      EXPECT_EQ(state.workspace_roots, before);
    } else {
      EXPECT_EQ(reply.at("result"), c.reply.at("result"));
    }
  }
  // The roots went from "/before" to "/after" through the last case alone.
  EXPECT_EQ(state.workspace_roots, std::vector<std::string>{"/after"});
  { auto dropped = std::move(open.connection); }
  ::close(fds[0]);
  EXPECT_TRUE(open.io_threads.join());
}

}  // namespace
}  // namespace zarn_lsp::runtime::requests

namespace zarn_lsp::dispatch {
namespace {

TEST(DispatchTables, RouteEveryMethodOfTheProtocolSurface) {
  // These sizes are fixed on purpose: adding or removing a method in a table means changing the
  // number here too.
  EXPECT_EQ(request_methods().size(), 28u);
  EXPECT_EQ(notification_methods().size(), 7u);
  for (std::string_view method : request_methods()) EXPECT_NE(find_request_route(method), nullptr) << method;
  // Lookup is case-sensitive, and `initialize` has no entry in the request table. An unknown name
  // gives a null route, which answer_request turns into error -32601.
  EXPECT_EQ(find_request_route("textDocument/Hover"), nullptr);
  EXPECT_EQ(find_request_route("initialize"), nullptr);
  EXPECT_EQ(find_notification_route("textDocument/didSave"), nullptr);
}

}  // namespace
}  // namespace zarn_lsp::dispatch
