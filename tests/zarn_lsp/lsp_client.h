// A test client for the built server: spawns `zarn-lsp` with pipes, speaks
// framed JSON-RPC to it over its standard streams or one TCP connection, and
// never blocks past a deadline (the child is killed when the test ends).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zarn_lsp_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

/// "Content-Length: N\r\n\r\n" followed by `body`.
std::string frame(std::string_view body);

/// A free TCP port on 127.0.0.1 (bound once, then released).
int pick_free_port();

class ServerProcess {
 public:
  /// Starts the built server with `args`; `env` entries ("NAME=value") are
  /// added to the environment. A non-empty `working_directory` is the
  /// server's working directory (else the test's).
  explicit ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         const std::string& working_directory = {});
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  /// Switches the protocol to a TCP connection to `port`, retrying until the
  /// server accepts or the deadline passes.
  bool connect_tcp(int port, std::chrono::milliseconds timeout = 10s);

  /// Writes without ever blocking past `timeout`: the child's output is
  /// drained meanwhile, so a server waiting for its own output to be read
  /// cannot stall the test.
  void write_raw(std::string_view bytes, std::chrono::milliseconds timeout = 10s);
  void send(const Json& message);
  void request(int id, std::string_view method, Json params = Json::object());
  void notify(std::string_view method, Json params = Json::object());
  /// Sends `initialize` (with `params`), checks its answer and sends
  /// `initialized`. Returns the initialize result.
  Json initialize(Json params = Json{{"capabilities", Json::object()}});

  /// The next framed message from the server, or none at end of output or
  /// when the deadline passes.
  std::optional<Json> read_message(std::chrono::milliseconds timeout = 10s);

  /// The next message matching `match`; the messages read past it are kept,
  /// in order, for the next reads.
  template <typename Match>
  std::optional<Json> read_matching(Match&& match, std::chrono::milliseconds timeout = 10s) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (match(*it)) {
        Json found = std::move(*it);
        held_.erase(it);
        return found;
      }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto message = read_fresh(left);
      if (!message) return std::nullopt;
      if (match(*message)) return message;
      held_.push_back(std::move(*message));
    }
  }
  /// The response to request `id`, reading past (and keeping) the rest.
  std::optional<Json> read_response(const Json& id, std::chrono::milliseconds timeout = 10s);
  /// The next notification of `method`, reading past (and keeping) the rest.
  std::optional<Json> read_notification(std::string_view method, std::chrono::milliseconds timeout = 10s);
  /// The next `textDocument/publishDiagnostics` params for `uri`.
  std::optional<Json> read_diagnostics(std::string_view uri, std::chrono::milliseconds timeout = 10s);
  /// Drops every kept message and whatever arrives within `quiet`.
  std::vector<Json> drain(std::chrono::milliseconds quiet = 300ms);

  /// Waits until `text` appears in the server's log output (standard error,
  /// and standard output in TCP mode). False at the deadline or once those
  /// streams have ended without it.
  bool wait_for_log(std::string_view text, std::chrono::milliseconds timeout = 10s);

  /// Closes the stream the client writes to (end of input for the server).
  void close_input();

  /// Stops reading the server's protocol output: its writes then fail.
  void close_output();

  /// The exit status once the process has ended; kills it and returns -1
  /// when it is still running at the deadline.
  int wait_exit(std::chrono::milliseconds timeout = 10s);

  /// Everything the server wrote to standard error, and to standard output
  /// outside the protocol (TCP mode), so far.
  const std::string& stderr_text() const { return stderr_; }
  const std::string& stdout_text() const { return stdout_; }
  /// Unparsed bytes of the protocol stream (standard output over pipes).
  const std::string& protocol_output() const { return protocol_in_; }

 private:
  // Reads whatever is available on the child's streams for up to `wait`.
  void pump(std::chrono::milliseconds wait);
  std::optional<Json> take_frame();
  std::optional<Json> read_fresh(std::chrono::milliseconds timeout);

  std::vector<Json> held_;  // messages read past by read_matching

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int socket_fd_ = -1;
  bool tcp_mode_ = false;  // the protocol runs over socket_fd_, logs on stdout
  bool exited_ = false;
  int status_ = -1;
  std::string protocol_in_;  // bytes received on the protocol stream
  bool protocol_eof_ = false;
  std::string stdout_;       // non-protocol standard output (TCP mode)
  std::string stderr_;
};

}  // namespace zarn_lsp_test
