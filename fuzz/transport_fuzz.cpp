// Fuzz target for the protocol transport: one input is the byte stream a
// client sends. It is read frame by frame and every body decoded (a decoded
// message must survive a round trip through its JSON text); then a whole
// server session runs over the same bytes, held in a memory file, and every
// frame the server wrote back must decode as a message. A session whose
// `initialize` names a workspace root that exists on this machine is not
// run: the server would crawl the machine's own files (all of them for
// `file:///`), which no run can repeat and whose cost has no bound.
#include "fuzz_check.h"

#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/transport/connection.h"
#include "zarn_lsp/transport/framing.h"
#include "zarn_lsp/transport/message.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>
#include <variant>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using zarn_fuzz::check;
using namespace zarn_lsp::transport;

/// A memory file holding `bytes`, positioned at its start.
int memory_file(std::string_view bytes) {
  int fd = ::memfd_create("zarn-fuzz", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create failed");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    check(n > 0, "write to memory file failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  check(::lseek(fd, 0, SEEK_SET) == 0, "lseek failed");
  return fd;
}

/// Decodes one body; a message must read back the same from its own JSON.
void check_body(const std::string& body) {
  auto parsed = parse_message(body);
  auto* message = std::get_if<Message>(&parsed);
  if (message == nullptr) return;
  Json json = message_to_json(*message);
  (void)debug_render(*message);
  auto again = parse_message(dump_json(json));
  auto* reread = std::get_if<Message>(&again);
  check(reread != nullptr, "a message's own JSON does not decode");
  check(message_to_json(*reread) == json, "a message changes through its JSON");
}

/// Whether `uri` is a string naming a path that exists here.
bool names_existing_path(const Json& uri) {
  if (!uri.is_string()) return false;
  auto path = zarn_lsp::protocol::uri::path_from_uri(uri.get_ref<const std::string&>());
  if (!path) return false;
  std::error_code error;
  return std::filesystem::exists(*path, error) || error;
}

/// Whether the body is an `initialize` request with a root the server would
/// read from this machine's disk.
bool names_local_root(const std::string& body) {
  auto parsed = parse_message(body);
  auto* message = std::get_if<Message>(&parsed);
  auto* request = message == nullptr ? nullptr : std::get_if<Request>(message);
  if (request == nullptr || request->method != "initialize" || !request->params.is_object()) return false;
  const Json& params = request->params;
  if (auto root = params.find("rootUri"); root != params.end() && names_existing_path(*root)) return true;
  if (auto folders = params.find("workspaceFolders"); folders != params.end() && folders->is_array()) {
    for (const Json& folder : *folders) {
      if (!folder.is_object()) continue;
      if (auto uri = folder.find("uri"); uri != folder.end() && names_existing_path(*uri)) return true;
    }
  }
  return false;
}

/// Reads every frame and checks its body; true when a session over the same
/// bytes would crawl a root that exists here.
bool read_frames(std::string_view input) {
  int fd = memory_file(input);
  FrameReader reader(fd);
  bool local_root = false;
  while (true) {
    auto frame = reader.read_frame();
    if (!frame || !*frame) break;
    check_body(**frame);
    local_root = local_root || names_local_root(**frame);
  }
  ::close(fd);
  return local_root;
}

void run_session(std::string_view input) {
  int in = memory_file(input);
  int out = memory_file({});
  ConnectionOptions options;
  options.exit_timeout = std::chrono::milliseconds(100);
  auto open = open_fd_connection(in, out, /*owns_fds=*/false, options);
  // Errors are expected from most inputs; only crashes and hangs count.
  (void)zarn_lsp::runtime::stdio::run_connection(std::move(open.connection));
  (void)open.io_threads.join();

  check(::lseek(out, 0, SEEK_SET) == 0, "lseek failed");
  FrameReader replies(out);
  while (true) {
    auto frame = replies.read_frame();
    check(frame.has_value(), "the server wrote a broken frame");
    if (!*frame) break;
    check(std::holds_alternative<Message>(parse_message(**frame)), "the server wrote a malformed message");
  }
  ::close(in);
  ::close(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!read_frames(input)) run_session(input);
  return 0;
}
