// End-to-end: the built server over one TCP connection.
#include "lsp_client.h"
#include "temp_workspace.h"

#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn_lsp_test {
namespace {

// Starts the server as a child process with its tcp transport and drives it through one loopback
// connection. start_tcp_server picks a port, launches the process and connects, and three tests
// then work through the process it returns: handshake, requests or document events, exit, and in
// two of them a look at which output stream got the log. The captured output is compared after the
// exit wait. The last test skips that helper, since there the server must refuse its address and
// exit by itself.
bool can_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A null process marks a failed start, so callers assert on it before they use the port or the
// address. The struct owns the process.
struct TcpServer {
  std::unique_ptr<ServerProcess> process;
  int port = -1;
  std::string address;
};

// Starts the server at info level on a port that was free when picked.
// Another process may take the port before the server binds it; the server
// then fails to listen and a new port is tried. A connection counts only
// once the server has logged that it listens on that address, so a foreign
// listener on the port is never taken for the server.
TcpServer start_tcp_server(const std::vector<std::string>& extra_args = {}) {
  // Each attempt builds a fresh struct, so a process that failed to connect or to log its address
  // is dropped before the next port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    TcpServer server;
    server.port = pick_free_port();
    if (server.port <= 0) continue;
    server.address = "127.0.0.1:" + std::to_string(server.port);
    std::vector<std::string> args{"--transport", "tcp", "--tcp-listen", server.address, "--log-level", "info"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    server.process = std::make_unique<ServerProcess>(args);
    if (server.process->connect_tcp(server.port) &&
        server.process->wait_for_log("zarn-lsp is listening address=" + server.address)) {
      return server;
    }
  }
  // ADD_FAILURE is used because a fatal ASSERT cannot return from a function with a result. The
  // empty struct then stops the caller at its own assertion.
  ADD_FAILURE() << "no server could be started on a free port";
  return {};
}

TEST(Tcp, ServesOneClientAndLogsToStandardOutput) {
  TcpServer started = start_tcp_server();
  ASSERT_TRUE(started.process);
  ServerProcess& server = *started.process;
  const int port = started.port;
  const std::string& address = started.address;

  Json result = server.initialize();
  zarn_test_support::expect_golden(std::string(ZARN_TEST_DATA_DIR) + "/initialize_result.json", result.dump(2) + "\n");
  // The listener was closed once the first client was accepted.
  EXPECT_FALSE(can_connect(port));

  // -32601 is the JSON-RPC code for an unknown method. The next message is framed correctly but
  // its body is not JSON, which gives -32700, and the connection must survive both for the
  // shutdown below to be answered.
  server.request(2, "zarn/unknownRequest");
  EXPECT_EQ(server.read_message()->at("error").at("code"), -32601);
  server.write_raw(frame("{oops"));
  EXPECT_EQ(server.read_message()->at("error").at("code"), -32700);

  server.request(3, "shutdown", nullptr);
  EXPECT_EQ(server.read_message()->at("result"), nullptr);
  server.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();

  const std::string& out = server.stdout_text();
  // Each expected entry ends in a newline, so extra text after the address would make the search
  // fail.
  for (std::string line : {" INFO zarn_lsp::runtime::stdio: starting zarn-lsp over tcp address=" + address + "\n",
                           " INFO zarn_lsp::runtime::stdio: zarn-lsp is listening address=" + address + "\n",
                           std::string(" INFO zarn_lsp::runtime::stdio: zarn-lsp main loop exited\n")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(server.stderr_text(), "");
}

TEST(Tcp, LoadsTheWorkspaceAndPublishesDiagnostics) {
  TempWorkspace ws;
  ws.write("a.zarn", "let = 1;\n");
  TcpServer started = start_tcp_server();
  ASSERT_TRUE(started.process);
  ServerProcess& server = *started.process;
  server.initialize({{"capabilities", {{"window", {{"workDoneProgress", true}}}}},
                     {"workspaceFolders", {{{"uri", ws.uri()}, {"name", "ws"}}}}});
  auto loaded = server.read_diagnostics(ws.uri("a.zarn"));
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->at("diagnostics").empty());
  auto end = server.read_notification("$/progress");
  // The loop body is empty because the step reads the next notification. It ends at the "end"
  // value or when nothing more arrives, and the assertion below tells the two apart.
  for (; end && end->at("params").at("value").at("kind") != "end"; end = server.read_notification("$/progress")) {
  }
  ASSERT_TRUE(end);
  EXPECT_EQ(end->at("params").at("value").at("message"), "Zarn workspace is ready.");
  // The buffer is empty while the file on disk holds a broken line, so an empty list with version
  // 4 shows that the open text replaced the disk text.
  server.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", ws.uri("a.zarn")}, {"languageId", "zarn"}, {"version", 4}, {"text", ""}}}});
  auto opened = server.read_diagnostics(ws.uri("a.zarn"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->at("version"), 4);
  EXPECT_TRUE(opened->at("diagnostics").empty());
  // No shutdown or exit is sent here: the end of input alone must also lead to exit code 0.
  server.close_input();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(Tcp, LogTargetStderrOverridesAuto) {
  TcpServer started = start_tcp_server({"--log-target", "stderr"});
  ASSERT_TRUE(started.process);
  ServerProcess& server = *started.process;
  server.initialize();
  server.close_input();
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_NE(server.stderr_text().find("zarn-lsp is listening"), std::string::npos) << server.stderr_text();
  EXPECT_EQ(server.stdout_text(), "");
}

TEST(Tcp, BadAddressesFailWithAnError) {
  // The port in addr stays zero, so the system picks one at bind and getsockname writes it back.
  // The socket stays open until after the loop, which keeps that address taken.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string in_use = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // Only in_use is a well-formed address, and it fails because the port is occupied. The others
  // fail on the port text: missing, not a number, empty, above 65535, with a leading space, or
  // negative.
  for (std::string address : {std::string("no-port-here"), std::string("127.0.0.1:notaport"), in_use,
                              std::string("127.0.0.1:"), std::string("127.0.0.1:99999"),
                              std::string("127.0.0.1: 80"), std::string("127.0.0.1:-1")}) {
    SCOPED_TRACE(address);
    ServerProcess server({"--transport", "tcp", "--tcp-listen", address});
    EXPECT_EQ(server.wait_exit(), 1);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(server.stderr_text().rfind("Error: ", 0), 0u) << server.stderr_text();
    EXPECT_NE(server.stderr_text().find(address), std::string::npos) << server.stderr_text();
  }
  ::close(busy);
}

}  // namespace
}  // namespace zarn_lsp_test
