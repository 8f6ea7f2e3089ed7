// The protocol connection: framed JSON-RPC over standard input/output or one
// accepted TCP stream, read by a reader thread and written by a writer
// thread, both joined to the main thread by rendezvous channels. Also the
// initialize and shutdown exchanges that every session begins and ends with.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/transport/message.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace zarn_lsp::transport {

struct ConnectionOptions {
  /// How long the shutdown exchange waits for `exit`.
  std::chrono::milliseconds exit_timeout = std::chrono::seconds(30);
};

namespace detail {
struct Link;
}  // namespace detail

/// The main thread's end of a connection. Dropping it closes both channels:
/// the writer finishes what it was given and stops; a reader waiting to hand
/// over a message stops.
class Connection {
 public:
  explicit Connection(std::shared_ptr<detail::Link> link, ConnectionOptions options)
      : link_(std::move(link)), options_(options) {}
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  /// Waits for `initialize` and returns its id and parameters. Other
  /// requests get -32002; notifications other than `exit` are skipped.
  zarn_base::Result<std::pair<Json, Json>> initialize_start();

  /// Answers `initialize` with `result`; the next message must be the
  /// `initialized` notification.
  zarn_base::Result<void> initialize_finish(Json id, Json result);

  /// False for any request but `shutdown`. For `shutdown`: answers null and
  /// waits up to the exit timeout for `exit` (true); anything else fails.
  zarn_base::Result<bool> handle_shutdown(const Request& request);

  /// The next message; none once the reader has stopped and everything it
  /// read has been taken.
  std::optional<Message> receive();

  /// Hands a message to the writer and waits until it has been written.
  zarn_base::Result<void> send(Message message);

 private:
  std::shared_ptr<detail::Link> link_;
  ConnectionOptions options_;
};

/// The reader and writer threads of a connection. Dropping it without
/// `join` detaches them (used only when the process is about to exit).
class IoThreads {
 public:
  IoThreads(std::shared_ptr<detail::Link> link, std::thread reader, std::thread writer)
      : link_(std::move(link)), reader_(std::move(reader)), writer_(std::move(writer)) {}
  IoThreads(IoThreads&&) noexcept = default;
  IoThreads& operator=(IoThreads&&) noexcept = delete;
  ~IoThreads();

  /// Joins both threads (call after the `Connection` is gone) and reports
  /// the first read or write failure.
  zarn_base::Result<void> join();

 private:
  std::shared_ptr<detail::Link> link_;
  std::thread reader_;
  std::thread writer_;
};

struct OpenConnection {
  Connection connection;
  IoThreads io_threads;
};

/// A connection over two file descriptors; with `owns_fds` they are closed
/// once both threads and the connection are gone.
OpenConnection open_fd_connection(int in_fd, int out_fd, bool owns_fds, ConnectionOptions options = {});

/// A connection over standard input and output.
OpenConnection open_stdio_connection(ConnectionOptions options = {});

/// Binds `address` ("host:port"), accepts one client, closes the listener
/// and connects over the accepted stream.
zarn_base::Result<OpenConnection> open_tcp_connection(std::string_view address,
                                                      ConnectionOptions options = {});

}  // namespace zarn_lsp::transport
