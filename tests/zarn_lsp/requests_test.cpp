#include "zarn_lsp/runtime/requests.h"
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

// A handler that changes the state only once it knows it will succeed.
dispatch::RequestResult set_roots(state::ServerState& state, const Json& params) {
  if (!params.is_object() || !params.contains("root")) return dispatch::invalid_params("missing field `root`");
  std::string root = params.at("root").get<std::string>();  // throws for a non-string
  state.workspace_roots = {root};
  return Json(root);
}

TEST(AnswerRequest, HandlerFailuresBecomeErrorResponsesAndLeaveTheStateAlone) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  timeval limit{5, 0};
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  transport::FrameReader client(fds[0]);
  auto open = transport::open_fd_connection(fds[1], fds[1], /*owns_fds=*/true);
  state::ServerState state;
  state.workspace_roots = {"/before"};

  struct Case {
    std::string_view name;
    Json params;
    dispatch::RequestHandler handler;
    Json reply;  // "result" or "error" member expected
  };
  const Case cases[] = {
      {"parameters that do not decode", Json::object(), set_roots,
       {{"error", {{"code", -32602}, {"message", "missing field `root`"}}}}},
      {"a throwing handler", {{"root", 7}}, set_roots, {{"error", {{"code", -32603}}}}},
      {"no handler", Json::object(), nullptr, {{"error", {{"code", -32601}, {"message", "unhandled method `m`"}}}}},
      {"success", {{"root", "/after"}}, set_roots, {{"result", "/after"}}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> before = state.workspace_roots;
    auto sent = answer_request(open.connection, state, transport::Request{++id, "m", c.params}, c.handler);
    ASSERT_TRUE(sent);
    auto frame = client.read_frame();
    ASSERT_TRUE(frame && *frame);
    Json reply = Json::parse(**frame);
    EXPECT_EQ(reply.at("id"), id);
    if (c.reply.contains("error")) {
      for (auto& [key, value] : c.reply.at("error").items()) EXPECT_EQ(reply.at("error").at(key), value) << key;
      EXPECT_EQ(state.workspace_roots, before);
    } else {
      EXPECT_EQ(reply.at("result"), c.reply.at("result"));
    }
  }
  EXPECT_EQ(state.workspace_roots, std::vector<std::string>{"/after"});
  { auto dropped = std::move(open.connection); }
  ::close(fds[0]);
  EXPECT_TRUE(open.io_threads.join());
}

}  // namespace
}  // namespace zarn_lsp::runtime::requests
