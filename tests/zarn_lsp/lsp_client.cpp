/*
 * Runs the server binary as a child process and talks to it through non-blocking writes and short
 * polls. Every wait is a deadline loop around pump(), which appends whatever has arrived to the
 * protocol or log buffers; take_frame() then cuts whole messages from the protocol buffer.
 * Messages a search passes over go to held_, which later reads consult before the stream. A
 * descriptor of -1 means closed, and tcp_mode_ decides whether standard output carries the
 * protocol or plain logs, so connect_tcp() has to come before any protocol traffic meant for the
 * socket.
 */
#include "lsp_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarn_lsp_test {
namespace {

// Resetting to -1 makes a repeated close harmless and is what the other methods test to see
// whether a stream is still open.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The length counts bytes, not characters: a body of "{}" gives "Content-Length: 2", a blank line,
// then the body.
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

int pick_free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& working_directory) {
  // The test process writes to pipes whose reader may be gone.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, while the dup2 copies below
  // survive the exec. If the child inherited the write end of its own input, it would never see
  // end of input after close_input().
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  std::vector<std::string> argv_text{ZARN_LSP_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which therefore must not change until the spawn is done;
  // envp depends on env_text in the same way.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, ZARN_LSP_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // With the child's ends closed above, reads can reach end of file once the child is gone. Input
  // is non-blocking so that a full pipe gives write_raw() EAGAIN instead of a sleep without a
  // deadline.
  stdin_fd_ = in[1];
  ::fcntl(stdin_fd_, F_SETFL, ::fcntl(stdin_fd_, F_GETFL) | O_NONBLOCK);
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  // posix_spawn returns its error number, so rc is reported rather than errno. A pid_ of -1 keeps
  // the destructor and wait_exit() from signalling anything.
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
  }
}

ServerProcess::~ServerProcess() {
  // Once exited_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(socket_fd_);
}

bool ServerProcess::connect_tcp(int port, std::chrono::milliseconds timeout) {
  // Set before the first attempt, because pump() runs between attempts and must already file
  // standard output under logs. It stays set on failure, after which write_raw() finds no socket
  // and does nothing.
  tcp_mode_ = true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      socket_fd_ = fd;
      return true;
    }
    ::close(fd);
    // Not listening yet: keep the child's streams drained meanwhile.
    pump(10ms);
  }
  return false;
}

void ServerProcess::write_raw(std::string_view bytes, std::chrono::milliseconds timeout) {
  int fd = tcp_mode_ ? socket_fd_ : stdin_fd_;
  if (fd < 0) return;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may accept only part of the data; the loop goes on with the remainder.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the server stopped reading its input";
        return;
      }
      pump(5ms);
      continue;
    }
    return;  // the server has gone; the test checks its status
  }
}

bool ServerProcess::wait_for_log(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The whole log so far is searched and nothing is consumed, so text logged before the call
    // counts, and a second wait for the same text succeeds at once.
    if (stderr_.find(text) != std::string::npos || stdout_.find(text) != std::string::npos) return true;
    bool logs_open = stderr_fd_ >= 0 || (tcp_mode_ && stdout_fd_ >= 0);
    if (!logs_open || std::chrono::steady_clock::now() >= deadline) return false;
    pump(20ms);
  }
}

void ServerProcess::send(const Json& message) { write_raw(frame(message.dump())); }

void ServerProcess::request(int id, std::string_view method, Json params) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
}

void ServerProcess::notify(std::string_view method, Json params) {
  send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// Uses request id 1. Without a reply the expectation fails but the call still sends `initialized`
// and returns a null value.
Json ServerProcess::initialize(Json params) {
  request(1, "initialize", std::move(params));
  auto reply = read_response(Json(1));
  EXPECT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
  notify("initialized");
  return reply ? reply->value("result", Json()) : Json();
}

void ServerProcess::close_input() {
  // Over TCP only the sending half is shut, so replies can still be read.
  if (tcp_mode_) {
    ::shutdown(socket_fd_, SHUT_WR);
  } else {
    close_fd(stdin_fd_);
  }
}

void ServerProcess::close_output() {
  if (tcp_mode_) {
    ::shutdown(socket_fd_, SHUT_RD);
  } else {
    close_fd(stdout_fd_);
  }
  // Ends waiting in read_fresh(), though complete frames already buffered are still handed out.
  protocol_eof_ = true;
}

// Does one poll and at most one read per ready stream, so callers loop until they have what they
// need.
void ServerProcess::pump(std::chrono::milliseconds wait) {
  bool tcp = tcp_mode_;
  int protocol_fd = tcp ? socket_fd_ : stdout_fd_;
  struct Source {
    int* fd;
    std::string* into;
    bool protocol;
  };
  std::vector<Source> sources;
  if (protocol_fd >= 0 && !protocol_eof_) sources.push_back({tcp ? &socket_fd_ : &stdout_fd_, &protocol_in_, true});
  if (tcp && stdout_fd_ >= 0) sources.push_back({&stdout_fd_, &stdout_, false});
  if (stderr_fd_ >= 0) sources.push_back({&stderr_fd_, &stderr_, false});
  if (sources.empty()) {
    // With nothing to poll, sleeping keeps the callers' deadline loops from spinning.
    std::this_thread::sleep_for(wait);
    return;
  }
  std::vector<pollfd> fds;
  for (auto& s : sources) fds.push_back({*s.fd, POLLIN, 0});
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  if (ready <= 0) return;
  char buffer[65536];
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Any event counts, not just POLLIN: a hang-up may be reported alone, and only the read
    // returning 0 records the end of the stream.
    if (fds[i].revents == 0) continue;
    ssize_t n = ::read(*sources[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      sources[i].into->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The protocol descriptor is only flagged, since a socket may still be written to; a log
      // stream is closed, which drops it from later polls.
      if (sources[i].protocol) {
        protocol_eof_ = true;
      } else {
        close_fd(*sources[i].fd);
      }
    }
  }
}

std::optional<Json> ServerProcess::take_frame() {
  auto header_end = protocol_in_.find("\r\n\r\n");
  if (header_end == std::string::npos) return std::nullopt;
  auto at = protocol_in_.find("Content-Length: ");
  if (at == std::string::npos || at > header_end) {
    ADD_FAILURE() << "bad frame from server: " << protocol_in_.substr(0, 200);
    protocol_in_.clear();
    return std::nullopt;
  }
  // 16 is the length of "Content-Length: ". For "Content-Length: 2" header_end is 17, so one digit
  // is parsed, and the frame is complete at 17 + 4 + 2 = 23 bytes. Parsing stops at the first
  // non-digit, so a header line after this one is ignored.
  std::size_t length = std::stoul(protocol_in_.substr(at + 16, header_end - at - 16));
  // An incomplete body leaves the buffer untouched, and the next call starts again from the
  // header.
  if (protocol_in_.size() < header_end + 4 + length) return std::nullopt;
  std::string body = protocol_in_.substr(header_end + 4, length);
  protocol_in_.erase(0, header_end + 4 + length);
  return Json::parse(body);
}

std::optional<Json> ServerProcess::read_message(std::chrono::milliseconds timeout) {
  if (!held_.empty()) {
    Json first = std::move(held_.front());
    held_.erase(held_.begin());
    return first;
  }
  return read_fresh(timeout);
}

std::optional<Json> ServerProcess::read_response(const Json& id, std::chrono::milliseconds timeout) {
  // A request from the server also carries an id, possibly the same number, so a message with a
  // method is never taken for the response.
  return read_matching(
      [&](const Json& m) { return !m.contains("method") && m.contains("id") && m.at("id") == id; }, timeout);
}

std::optional<Json> ServerProcess::read_notification(std::string_view method, std::chrono::milliseconds timeout) {
  return read_matching([&](const Json& m) { return !m.contains("id") && m.value("method", "") == method; },
                       timeout);
}

std::optional<Json> ServerProcess::read_diagnostics(std::string_view uri, std::chrono::milliseconds timeout) {
  auto found = read_matching(
      [&](const Json& m) {
        return m.value("method", "") == "textDocument/publishDiagnostics" && m.at("params").value("uri", "") == uri;
      },
      timeout);
  if (!found) return std::nullopt;
  return found->at("params");
}

// The quiet period restarts after each message, so this ends at the first gap of that length, not
// after a fixed total time.
std::vector<Json> ServerProcess::drain(std::chrono::milliseconds quiet) {
  std::vector<Json> out = std::move(held_);
  held_.clear();
  while (auto message = read_fresh(quiet)) out.push_back(std::move(*message));
  return out;
}

std::optional<Json> ServerProcess::read_fresh(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Buffered frames are tried before the end-of-stream and deadline checks, so messages sent
    // just before the server exited are still delivered. held_ is left alone here, or
    // read_matching() would meet again the messages it has just set aside.
    if (auto message = take_frame()) return message;
    if (protocol_eof_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pump(20ms);
  }
}

int ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exited_) return status_;
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Draining comes first because a child blocked on a full output pipe could not exit.
    pump(20ms);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      // Collect what the process wrote before it ended.
      for (int i = 0; i < 100 && (stderr_fd_ >= 0 || (tcp_mode_ ? stdout_fd_ >= 0 : !protocol_eof_)); ++i) pump(1ms);
      // Death by signal follows the shell convention: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
  }
  ADD_FAILURE() << "server still running at the deadline; killed";
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // The child is reaped, so later calls return the initial status_ of -1 and the destructor leaves
  // the pid alone.
  exited_ = true;
  return -1;
}

}  // namespace zarn_lsp_test
