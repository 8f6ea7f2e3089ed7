/*
 * Runs the server's connection loop on a second thread and talks to it in framed JSON-RPC, to
 * check how a session ends after shutdown. The tests go through initialize, initialized and
 * shutdown in that order, then either send exit or stay silent, and read the loop's result from a
 * future. The last test is separate and needs no session: it checks how workspace root paths are
 * sorted and merged.
 */
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"
#include "zarn_lsp/transport/framing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <string>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zarn_lsp {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A server session in this process over a socket pair, with the test as
// the client. Reads time out instead of hanging.
struct InProcessSession {
  int client = -1;
  std::optional<transport::FrameReader> reader;
  std::optional<transport::IoThreads> io_threads;
  std::future<zarn_base::Result<void>> outcome;

  explicit InProcessSession(transport::ConnectionOptions options) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client = fds[0];
    reader.emplace(client);
    // Five seconds per read. A read that runs out ends up as the "no message" value in receive, so
    // the test fails instead of blocking.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A socket pair carries data both ways, so one descriptor serves as input and output. The
    // connection side owns it, and this struct closes just the client end.
    auto open = transport::open_fd_connection(fds[1], fds[1], /*owns_fds=*/true, options);
    io_threads.emplace(std::move(open.io_threads));
    // The async policy forces a thread of its own. A deferred task would not start until get, and
    // wait_for would never report it ready.
    outcome = std::async(std::launch::async, [connection = std::move(open.connection)]() mutable {
      return runtime::stdio::run_connection(std::move(connection));
    });
  }

  // The order matters: closing the client end gives the server end of input, which lets a session
  // still running finish before the waits below. The future is no longer valid once a test has
  // called get.
  ~InProcessSession() {
    ::close(client);
    if (outcome.valid()) outcome.wait();
    if (io_threads) (void)io_threads->join();  // only its ending matters here
  }

  void send(const Json& message) {
    std::string body = message.dump();
    // Content-Length counts the bytes of the body, not its characters.
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }

  Json receive() {
    auto frame = reader->read_frame();
    if (!frame || !*frame) return Json("no message");
    return Json::parse(**frame);
  }
};

TEST(ShutdownExchange, WaitsForExitOnlyUntilTheTimeout) {
  InProcessSession session(transport::ConnectionOptions{50ms});
  session.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
  EXPECT_TRUE(session.receive().contains("result"));
  session.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
  session.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  EXPECT_EQ(session.receive(), (Json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", nullptr}}));
  // No exit is sent, so the 50 ms limit must end the session; ten seconds leaves ample room for a
  // slow machine.
  ASSERT_EQ(session.outcome.wait_for(10s), std::future_status::ready);
  auto result = session.outcome.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "timed out waiting for exit notification");
}

TEST(ShutdownExchange, ExitWithinTheWaitEndsNormally) {
  InProcessSession session(transport::ConnectionOptions{10s});
  session.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
  EXPECT_TRUE(session.receive().contains("result"));
  session.send({{"jsonrpc", "2.0"}, {"method", "initialized"}});
  session.send({{"jsonrpc", "2.0"}, {"id", "s"}, {"method", "shutdown"}});
  // A request id may be a string, and the reply must return it unchanged.
  EXPECT_EQ(session.receive().at("id"), "s");
  session.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  ASSERT_EQ(session.outcome.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(session.outcome.get());
}

TEST(WorkspaceRoots, OrderComponentByComponent) {
  EXPECT_EQ(state::ordered_path_set({"/z", "/a/b", "/a"}), (std::vector<std::string>{"/a", "/a/b", "/z"}));
  // As plain strings "/a-b" would come first, because '-' sorts before '/'. By components "a" is a
  // prefix of "a-b", so "/a/b" leads. The trailing slash and the repeated path collapse, leaving
  // three of five.
  EXPECT_EQ(state::ordered_path_set({"/w/b", "/a-b", "/a/b", "/w/b/", "/a/b"}),
            (std::vector<std::string>{"/a/b", "/a-b", "/w/b"}));
}

}  // namespace
}  // namespace zarn_lsp
