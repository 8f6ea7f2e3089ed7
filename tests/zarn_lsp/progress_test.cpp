/*
 * Drives work-done progress over a real socket pair and compares the JSON frames that reach the
 * client end. The server end sits in a connection with its own I/O threads, and the test reads the
 * other end frame by frame, so the order of sending is checked as well. ServerState holds the
 * client's support flag and the token counter, and the test sets both to pick its cases. The
 * connection is destroyed before the threads are joined.
 */
#include "zarn_lsp/runtime/progress.h"
#include "zarn_lsp/transport/framing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zarn_lsp::runtime::progress {
namespace {

using Json = nlohmann::json;

TEST(WorkDoneProgress, SequenceAndTokens) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // With this five-second receive timeout a missing frame fails the read instead of hanging the
  // test.
  timeval limit{5, 0};
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  transport::FrameReader client(fds[0]);
  auto open = transport::open_fd_connection(fds[1], fds[1], /*owns_fds=*/true);
  // The outer value tells whether reading worked and the inner one whether a frame came. Null JSON
  // is returned otherwise, so a failed read is never dereferenced.
  auto next = [&client] {
    auto frame = client.read_frame();
    EXPECT_TRUE(frame && *frame);
    return frame && *frame ? Json::parse(**frame) : Json();
  };

  state::ServerState state;
  // Without the client's support nothing is sent and the counter stays.
  auto none = WorkDoneProgressHandle::begin_workspace_warmup(open.connection, state);
  // No handle is still a success: the outer result holds, the inner optional is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(state.next_progress_token, 1u);

  state.work_done_progress_supported = true;
  auto begun = WorkDoneProgressHandle::begin_workspace_warmup(open.connection, state);
  ASSERT_TRUE(begun && *begun);
  const WorkDoneProgressHandle& handle = **begun;
  EXPECT_EQ(handle.token(), "zarn/workspace-warmup/1");
  // Token and request id share one counter: the token took 1, the create request took 2, so 3 is
  // next.
  EXPECT_EQ(state.next_progress_token, 3u);
  EXPECT_EQ(next(), (Json{{"jsonrpc", "2.0"},
                          {"id", 2},
                          {"method", "window/workDoneProgress/create"},
                          {"params", {{"token", "zarn/workspace-warmup/1"}}}}));
  EXPECT_EQ(next(), (Json{{"jsonrpc", "2.0"},
                          {"method", "$/progress"},
                          {"params",
                           {{"token", "zarn/workspace-warmup/1"},
                            {"value",
                             {{"kind", "begin"},
                              {"title", "Loading Zarn workspace"},
                              {"cancellable", false},
                              {"message", "Scanning workspace files..."},
                              {"percentage", 0}}}}}}));
  ASSERT_TRUE(handle.report(open.connection, "Loaded 0 Zarn files."));
  EXPECT_EQ(next().at("params").at("value"),
            (Json{{"kind", "report"}, {"cancellable", false}, {"message", "Loaded 0 Zarn files."}, {"percentage", 100}}));
  ASSERT_TRUE(handle.end(open.connection, "Zarn workspace is ready."));
  EXPECT_EQ(next().at("params"), (Json{{"token", "zarn/workspace-warmup/1"},
                                       {"value", {{"kind", "end"}, {"message", "Zarn workspace is ready."}}}}));

  // Numbers past the signed 32-bit range are held at its maximum.
  state.next_progress_token = 2147483647;
  auto late = WorkDoneProgressHandle::begin_workspace_warmup(open.connection, state);
  ASSERT_TRUE(late && *late);
  EXPECT_EQ((*late)->token(), "zarn/workspace-warmup/2147483647");
  // The token used up 2147483647, so the id would be 2147483648 and is held back at the maximum.
  EXPECT_EQ(next().at("id"), 2147483647);
  next();

  { auto dropped = std::move(open.connection); }
  ::close(fds[0]);
  EXPECT_TRUE(open.io_threads.join());
}

}  // namespace
}  // namespace zarn_lsp::runtime::progress
