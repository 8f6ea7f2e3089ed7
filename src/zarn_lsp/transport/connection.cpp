/*
 * Carries messages between two descriptors and the main thread, and runs the session's opening and
 * closing exchanges on top of that. A reader thread parses frames and offers them through
 * `incoming`; a writer thread takes messages from `outgoing` and writes them. Both threads and
 * both returned handles share one `Link`. A failing thread records its error there before it
 * closes its channel, so the main thread's "disconnected" error can name the cause. The
 * `Connection` must be gone before the threads are joined, since its destructor is what lets an
 * idle writer stop.
 */
#include "zarn_lsp/transport/connection.h"

#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/transport/channel.h"
#include "zarn_lsp/transport/framing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn_lsp::transport {

using zarn_base::Error;
using runtime::logging::LaunchLogLevel;

constexpr std::string_view log_target = "zarn_lsp::transport";

namespace detail {

// The descriptors are set before the threads start and stay unchanged after that, so they need no
// lock. The channels lock themselves; `error_mutex` guards just `io_error`.
struct Link {
  Channel<Message> incoming;
  Channel<Message> outgoing;
  int in_fd = -1;
  int out_fd = -1;
  bool owns_fds = false;
  std::mutex error_mutex;
  std::optional<Error> io_error;

  // `message`, followed by the I/O failure that closed the channel, if any.
  Error disconnected(std::string message) {
    // With a recorded failure, "disconnected channel" becomes "disconnected channel: failed to
    // read from the client: ...".
    std::lock_guard lock(error_mutex);
    if (io_error) message += ": " + io_error->message;
    return Error{std::move(message)};
  }

  void record_error(Error error) {
    std::lock_guard lock(error_mutex);
    // The first failure is kept: reader and writer may both fail, and the later error is often
    // just a consequence.
    if (!io_error) io_error = std::move(error);
  }

  // Runs when the last holder lets go, and each thread holds a share, so neither can still be
  // using a descriptor. A TCP stream has the same descriptor on both sides and is closed once.
  ~Link() {
    if (!owns_fds) return;
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0 && out_fd != in_fd) ::close(out_fd);
  }
};

}  // namespace detail

namespace {

void log_traffic(std::string_view direction, const Json& json) {
  if (!runtime::logging::log_enabled(LaunchLogLevel::Debug)) return;
  runtime::logging::log_event(LaunchLogLevel::Debug, log_target,
                              std::string(direction) + dump_json(json));
}

// Stops on a read failure, end of input, a closed `incoming` or after `exit`. Each way out leads
// to the close at the end, which is how the main thread's `receive` learns that nothing more will
// come.
void read_loop(detail::Link& link) {
  FrameReader reader(link.in_fd);
  while (true) {
    auto frame = reader.read_frame();
    if (!frame) {
      link.record_error(std::move(frame.error()));
      break;
    }
    // No frame and no error means the input ended between two messages, so there is nothing to
    // record.
    if (!*frame) break;
    auto parsed = parse_message(**frame);
    if (auto* malformed = std::get_if<MalformedMessage>(&parsed)) {
      // Answered here: the main thread only ever sees well-formed messages.
      link.outgoing.send(make_error_response(malformed->id, malformed->code, malformed->message));
      // The frame itself was complete, so the stream is still in step and the next one can be
      // read.
      continue;
    }
    Message message = std::get<Message>(std::move(parsed));
    log_traffic("< ", message_to_json(message));
    // Asked before the message is moved into the channel.
    bool is_exit = is_notification(message, "exit");
    if (!link.incoming.send(std::move(message))) break;
    // Nothing is read after `exit`: the session is over.
    if (is_exit) break;
  }
  link.incoming.close();
}

void write_loop(detail::Link& link) {
  while (auto message = link.outgoing.receive()) {
    // A large answer already written as text goes out from where it is.
    RenderedPieces rendered = render_message_pieces(*message);
    // These are views, so `message` and `rendered` must live until the write has returned.
    const std::string_view pieces[3] = {rendered.head, rendered.body, rendered.tail};
    if (runtime::logging::log_enabled(LaunchLogLevel::Debug)) {
      runtime::logging::log_event(LaunchLogLevel::Debug, log_target,
                                  "> " + rendered.head + std::string(rendered.body) + std::string(rendered.tail));
    }
    auto written = write_frame_pieces(link.out_fd, pieces);
    if (!written) {
      // Recorded before the close: closing wakes the blocked sender, which builds its error from
      // `io_error` at once.
      link.record_error(written.error());
      link.outgoing.close_and_discard();
      return;
    }
    // Releases the sender only now, so a successful `Connection::send` means the whole frame went
    // to the descriptor.
    link.outgoing.complete();
  }
}

}  // namespace

Connection::~Connection() {
  // A moved-from connection holds no link and must not close the channels its successor uses.
  if (!link_) return;
  // Nobody will take further messages, so a reader blocked on handing one over is released. The
  // outgoing side is only closed, letting the writer finish what is queued.
  link_->incoming.close_and_discard();
  link_->outgoing.close();
}

std::optional<Message> Connection::receive() {
  auto message = link_->incoming.receive();
  // Acknowledged on taking, not after handling, so the reader can fetch the next message while
  // this one is being worked on.
  if (message) link_->incoming.complete();
  return message;
}

zarn_base::Result<void> Connection::send(Message message) {
  if (!link_->outgoing.send(std::move(message))) return link_->disconnected("disconnected channel");
  return {};
}

zarn_base::Result<std::pair<Json, Json>> Connection::initialize_start() {
  while (true) {
    auto message = receive();
    if (!message) return link_->disconnected("disconnected channel");
    if (auto* request = std::get_if<Request>(&*message)) {
      if (request->method == "initialize") return std::pair{request->id, request->params};
      ZARN_TRY(send(make_error_response(request->id, error_codes::server_not_initialized,
                                        fmt::format("expected initialize request, got {}",
                                                    debug_render(*message)))));
      continue;
    }
    // A notification has no id to answer, so it is dropped. `exit`, or a message that is neither
    // request nor notification, ends the wait with an error.
    if (std::holds_alternative<Notification>(*message) && !is_notification(*message, "exit")) continue;
    return Error{fmt::format("expected initialize request, got {}", debug_render(*message))};
  }
}

zarn_base::Result<void> Connection::initialize_finish(Json id, Json result) {
  ZARN_TRY(send(make_result_response(std::move(id), std::move(result))));
  // Exactly one message is read here; even a valid request arriving before `initialized` fails the
  // exchange.
  auto message = receive();
  if (!message) return link_->disconnected("disconnected channel");
  if (!is_notification(*message, "initialized")) {
    return Error{fmt::format("expected initialized notification, got: {}", debug_render(*message))};
  }
  return {};
}

zarn_base::Result<bool> Connection::handle_shutdown(const Request& request) {
  if (request.method != "shutdown") return false;
  // A client that has gone is noticed by the wait below.
  (void)send(make_result_response(request.id, nullptr));
  // The clock starts after the answer has been written, because `send` blocks until then; a slow
  // write does not use up the exit timeout.
  auto deadline = std::chrono::steady_clock::now() + options_.exit_timeout;
  // Taken straight from the channel because `receive` has no deadline, so the acknowledgement has
  // to be made here too.
  auto [outcome, message] = link_->incoming.receive_until(deadline);
  switch (outcome) {
    case Channel<Message>::Wait::TimedOut:
      return Error{"timed out waiting for exit notification"};
    case Channel<Message>::Wait::Closed:
      return link_->disconnected("channel disconnected waiting for exit notification");
    case Channel<Message>::Wait::Item:
      break;
  }
  // Frees the reader, still blocked in its send; after `exit` it then leaves its loop.
  link_->incoming.complete();
  if (!is_notification(*message, "exit")) {
    return Error{fmt::format("unexpected message during shutdown: {}", debug_render(*message))};
  }
  return true;
}

// Destroying a joinable `std::thread` terminates the process. Detached threads keep their own
// share of the link, so it stays valid for them.
IoThreads::~IoThreads() {
  if (reader_.joinable()) reader_.detach();
  if (writer_.joinable()) writer_.detach();
}

zarn_base::Result<void> IoThreads::join() {
  // The reader may be waiting for input, so this can last until the client sends `exit` or closes
  // its end.
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(link_->error_mutex);
  if (link_->io_error) return *link_->io_error;
  return {};
}

OpenConnection open_fd_connection(int in_fd, int out_fd, bool owns_fds, ConnectionOptions options) {
  auto link = std::make_shared<detail::Link>();
  link->in_fd = in_fd;
  link->out_fd = out_fd;
  link->owns_fds = owns_fds;
  // Each thread captures the shared pointer by value, which keeps the link alive whatever the
  // caller does with the handles.
  std::thread reader([link] { read_loop(*link); });
  std::thread writer([link] { write_loop(*link); });
  return OpenConnection{Connection(link, options), IoThreads(link, std::move(reader), std::move(writer))};
}

OpenConnection open_stdio_connection(ConnectionOptions options) {
  // A pipe to the client holds a whole large answer where the system
  // allows: the writer then hands it over in a few calls instead of
  // waiting for the client to drain 64 KiB at a time. Nothing changes
  // when the output is no pipe or the size is refused.
  (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  return open_fd_connection(STDIN_FILENO, STDOUT_FILENO, false, options);
}

zarn_base::Result<OpenConnection> open_tcp_connection(std::string_view address,
                                                      ConnectionOptions options) {
  // The last colon separates the port, so "[::1]:9000" splits into "[::1]" and "9000".
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return Error{fmt::format("invalid socket address `{}`: expected host:port", address)};
  }
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  // The resolver would take an empty port as 0, skip blanks and wrap values
  // past 65535, listening on a port nobody asked for.
  bool port_ok = !port.empty() && port.size() <= 5 &&
                 std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                 std::stoul(port) <= 65535;
  // At most five digits reach `stoul`, so it cannot overflow: "70000" is converted and then
  // refused by the range check.
  if (!port_ok) {
    return Error{fmt::format("invalid socket address `{}`: invalid port `{}`", address, port)};
  }
  // The resolver wants an IPv6 address without brackets: "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return Error{fmt::format("failed to resolve `{}`: {}", address, ::gai_strerror(rc))};
  }
  int listener = -1;
  int last_errno = 0;
  // A name may resolve to several addresses; the first that can be bound and listened on wins, and
  // the last failure is reported if none can.
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
      listener = fd;
      break;
    }
    // Saved before `close`, which may overwrite `errno`.
    last_errno = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (listener < 0) {
    return Error{fmt::format("failed to listen on `{}`: {}", address, std::strerror(last_errno))};
  }
  int client = -1;
  do {
    client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (client < 0 && errno == EINTR);
  // Kept for the same reason; the listener goes either way, as one client is served.
  int accept_errno = errno;
  ::close(listener);
  if (client < 0) {
    return Error{fmt::format("failed to accept a client on `{}`: {}", address, std::strerror(accept_errno))};
  }
  // One descriptor serves both directions and is owned by the link.
  return open_fd_connection(client, client, true, options);
}

}  // namespace zarn_lsp::transport
