/*
 * Sends client notifications straight to handle_notification and checks what each one does to the
 * server state. A Session holds a Unix socket pair: one end becomes the connection given to the
 * handler, while a background thread reads the other end and throws the bytes away, so published
 * output cannot fill the socket and block the test. Each test uses one Session throughout, so a
 * step starts from the state the previous step left, and moving a step changes the values expected
 * later.
 */
#include "zarn_lsp/runtime/notifications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace zarn_lsp::runtime::notifications {
namespace {

using Json = nlohmann::json;

// A connection whose peer only drains what the server publishes.
struct Session {
  Session() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The same descriptor is given twice because a stream socket carries both directions. The
    // connection side owns fds[1], so the destructor closes only fds[0].
    open.emplace(transport::open_fd_connection(fds[1], fds[1], /*owns_fds=*/true));
    drain = std::thread([fd = fds[0]] {
      char buffer[4096];
      // The loop ends when read returns 0 at end of stream or -1 on error; the shutdown in the
      // destructor brings this about.
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  // The order matters. The connection is moved into a local and dropped first, then the shutdown
  // wakes the drain thread out of its blocking read; without it the join could wait forever.
  // fds[0] is closed only after that join, so the thread cannot read from a descriptor number that
  // has been reused. The I/O threads are joined last.
  ~Session() {
    { auto dropped = std::move(open->connection); }
    ::shutdown(fds[0], SHUT_RDWR);
    drain.join();
    ::close(fds[0]);
    EXPECT_TRUE(open->io_threads.join());
  }
  // The handler runs on the calling thread, so state can be inspected as soon as this returns. A
  // true result means no error, which includes notifications that were ignored.
  zarn_base::Result<void> notify(std::string method, Json params) {
    return handle_notification(open->connection, state, transport::Notification{std::move(method), std::move(params)});
  }

  int fds[2] = {-1, -1};
  std::thread drain;
  // Optional because the connection can be opened only after the constructor body has filled fds.
  std::optional<transport::OpenConnection> open;
  state::ServerState state;
};

Json did_open(std::string_view uri, int version, std::string_view text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "zarn"}, {"version", version}, {"text", text}}}};
}

TEST(Notifications, DocumentEventsChangeTheTableOrLeaveItAlone) {
  Session s;
  const std::string uri = "file:///w/a.zarn";
  ASSERT_TRUE(s.notify("textDocument/didOpen", did_open(uri, 1, "ab\n")));
  ASSERT_TRUE(s.notify("textDocument/didChange",
                       {{"textDocument", {{"uri", uri}, {"version", 2}}},
                        {"contentChanges",
                         {{{"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 0}}}}},
                           {"text", "c"}}}}}));
  EXPECT_EQ(*s.state.document(uri)->text, "ab\nc");
  EXPECT_EQ(s.state.document(uri)->version, 2);

  // No change at all: neither the text nor the version moves.
  ASSERT_TRUE(s.notify("textDocument/didChange",
                       {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", Json::array()}}));
  EXPECT_EQ(s.state.document(uri)->version, 2);

  // A failing change keeps the stored document as it was.
  auto failed = s.notify("textDocument/didChange",
                         {{"textDocument", {{"uri", uri}, {"version", 4}}},
                          {"contentChanges", {{{"text", "whole"}},
                                              {{"range", {{"start", {{"line", 5}, {"character", 0}}},
                                                          {"end", {{"line", 5}, {"character", 0}}}}},
                                               {"text", "x"}}}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "change start is outside the current document");
  // The first change of that batch, a full replacement by "whole", was valid but is not kept
  // either: a batch is stored entirely or not at all.
  EXPECT_EQ(*s.state.document(uri)->text, "ab\nc");
  EXPECT_EQ(s.state.document(uri)->version, 2);

  // Untitled buffers and undecodable params: ignored, nothing stored.
  EXPECT_TRUE(s.notify("textDocument/didOpen", did_open("untitled:Untitled-1", 1, "x")));
  EXPECT_TRUE(s.notify("textDocument/didChange", {{"textDocument", {{"uri", "untitled:Untitled-1"}, {"version", 2}}},
                                                  {"contentChanges", {{{"text", "y"}}}}}));
  EXPECT_TRUE(s.notify("textDocument/didClose", {{"textDocument", {{"uri", "untitled:Untitled-1"}}}}));
  EXPECT_TRUE(s.notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///w/b.zarn"}}}}));
  // Only a.zarn is in the table. The last didOpen had just a `uri`, so it failed to decode, yet it
  // was still answered with success.
  EXPECT_EQ(s.state.documents.size(), 1u);

  // Reopening replaces text and version.
  ASSERT_TRUE(s.notify("textDocument/didOpen", did_open(uri, 9, "new")));
  EXPECT_EQ(*s.state.document(uri)->text, "new");
  EXPECT_EQ(s.state.document(uri)->version, 9);

  ASSERT_TRUE(s.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}));
  EXPECT_TRUE(s.state.documents.empty());
  // Unlike the ignored cases above, a well-formed change to a file that is not in the table is an
  // error.
  auto not_open = s.notify("textDocument/didChange",
                           {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", {{{"text", "z"}}}}});
  ASSERT_FALSE(not_open);
  EXPECT_EQ(not_open.error().message, "document `file:///w/a.zarn` is not open");
}

TEST(Notifications, ConfigurationChangesReplaceTheSettings) {
  Session s;
  ASSERT_TRUE(s.notify("workspace/didChangeConfiguration",
                       {{"settings", {{"zarn", {{"formatting", {{"maxLineLength", 80}}}}}}}}));
  EXPECT_EQ(s.state.settings.formatting.max_line_length, 80u);
  // Without `settings` the notification does not decode and changes nothing.
  ASSERT_TRUE(s.notify("workspace/didChangeConfiguration", Json::object()));
  EXPECT_EQ(s.state.settings.formatting.max_line_length, 80u);
  // Null settings are the defaults.
  ASSERT_TRUE(s.notify("workspace/didChangeConfiguration", {{"settings", nullptr}}));
  EXPECT_EQ(s.state.settings, stdio::InitializeOptions{});
  // Case matters in method names.
  ASSERT_TRUE(s.notify("workspace/DidChangeConfiguration",
                       {{"settings", {{"formatting", {{"maxLineLength", 70}}}}}}));
  // The value 70 would show up here if the method with the capital D had been handled.
  EXPECT_EQ(s.state.settings, stdio::InitializeOptions{});
}

}  // namespace
}  // namespace zarn_lsp::runtime::notifications
