// End-to-end: the built server over one TCP connection.
#include "lsp_client.h"

#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn_lsp_test {
namespace {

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

TEST(Tcp, ServesOneClientAndLogsToStandardOutput) {
  int port = pick_free_port();
  ASSERT_GT(port, 0);
  std::string address = "127.0.0.1:" + std::to_string(port);
  ServerProcess server({"--transport", "tcp", "--tcp-listen", address, "--log-level", "info"});
  ASSERT_TRUE(server.connect_tcp(port));

  Json result = server.initialize();
  zarn_test_support::expect_golden(std::string(ZARN_TEST_DATA_DIR) + "/initialize_result.json", result.dump(2) + "\n");
  // The listener was closed once the first client was accepted.
  EXPECT_FALSE(can_connect(port));

  server.request(2, "textDocument/hover");
  EXPECT_EQ(server.read_message()->at("error").at("code"), -32601);
  server.write_raw(frame("{oops"));
  EXPECT_EQ(server.read_message()->at("error").at("code"), -32700);

  server.request(3, "shutdown", nullptr);
  EXPECT_EQ(server.read_message()->at("result"), nullptr);
  server.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();

  const std::string& out = server.stdout_text();
  for (std::string line : {" INFO zarn_lsp::runtime::stdio: starting zarn-lsp over tcp address=" + address + "\n",
                           " INFO zarn_lsp::runtime::stdio: zarn-lsp is listening address=" + address + "\n",
                           std::string(" INFO zarn_lsp::runtime::stdio: zarn-lsp main loop exited\n")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(server.stderr_text(), "");
}

TEST(Tcp, LogTargetStderrOverridesAuto) {
  int port = pick_free_port();
  ServerProcess server({"--transport", "tcp", "--tcp-listen", "127.0.0.1:" + std::to_string(port), "--log-level",
                        "info", "--log-target", "stderr"});
  ASSERT_TRUE(server.connect_tcp(port));
  server.initialize();
  server.close_input();
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_NE(server.stderr_text().find("zarn-lsp is listening"), std::string::npos) << server.stderr_text();
  EXPECT_EQ(server.stdout_text(), "");
}

TEST(Tcp, BadAddressesFailWithAnError) {
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string in_use = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  for (std::string address : {std::string("no-port-here"), std::string("127.0.0.1:notaport"), in_use}) {
    SCOPED_TRACE(address);
    ServerProcess server({"--transport", "tcp", "--tcp-listen", address});
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text().rfind("Error: ", 0), 0u) << server.stderr_text();
    EXPECT_NE(server.stderr_text().find(address), std::string::npos) << server.stderr_text();
  }
  ::close(busy);
}

}  // namespace
}  // namespace zarn_lsp_test
