/*
 * Runs the server from the command line to the end of its one session. The entry point parses
 * options, sets up signals and logging, and opens stdio or TCP; both transports then pass through
 * the same serving step, which joins the I/O threads after a successful session. The session
 * itself reads the initialize parameters, answers them, fills a fresh server state, loads the
 * workspace when there are roots, and only then enters the event loop. Failures travel up as
 * results.
 */
#include "zarn_lsp/runtime/stdio.h"

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/event_loop.h"
#include "zarn_lsp/runtime/notifications.h"
#include "zarn_lsp/runtime/progress.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <optional>

namespace zarn_lsp::runtime::stdio {

using logging::log_event;
using transport::Json;
using zarn_base::Error;

constexpr std::string_view log_target = "zarn_lsp::runtime::stdio";

namespace {

// What start-up reads of the initialize parameters.
struct ClientAnnouncement {
  // Stays false when the client leaves out `window` or the flag, and then no progress is sent.
  bool work_done_progress = false;
  // Stays JSON null when the client sends no options, which leaves the state's own settings in
  // place.
  Json initialization_options;
  std::vector<std::string> folder_uris;
  std::optional<std::string> root_uri;
};

// A `processId` of "abc" gives "invalid type: string, expected an integer at `processId`".
std::string type_error(const Json& value, std::string_view expected, std::string_view where) {
  return fmt::format("invalid type: {}, expected {} at `{}`", value.type_name(), expected, where);
}

// Checks the shape of the initialize parameters for the fields the
// protocol defines and the server reads or may meet; other fields pass.
zarn_base::Result<ClientAnnouncement> decode_initialize_params(const Json& params) {
  if (!params.is_object()) return Error{type_error(params, "InitializeParams", "params")};
  ClientAnnouncement out;
  // Treats a missing key and an explicit null alike, returning a null pointer for both. The
  // pointer otherwise refers into `object`, so it is valid only as long as that value is.
  auto optional_field = [&](const Json& object, std::string_view key) -> const Json* {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  };
  if (const Json* pid = optional_field(params, "processId"); pid && !pid->is_number_integer()) {
    return Error{type_error(*pid, "an integer", "processId")};
  }
  for (std::string_view key : {"rootUri", "rootPath", "locale"}) {
    if (const Json* v = optional_field(params, key); v && !v->is_string()) {
      return Error{type_error(*v, "a string", key)};
    }
  }
  if (const Json* trace = optional_field(params, "trace")) {
    if (!trace->is_string() || (*trace != "off" && *trace != "messages" && *trace != "verbose")) {
      return Error{fmt::format("invalid value {} at `trace`, expected off, messages or verbose",
                               transport::dump_json(*trace))};
    }
  }
  if (const Json* info = optional_field(params, "clientInfo")) {
    auto name = info->is_object() ? info->find("name") : info->end();
    // The tests run in this order so that `name` is dereferenced only once it is known to point at
    // an entry.
    if (!info->is_object() || name == info->end() || !name->is_string()) {
      return Error{type_error(*info, "an object with a string `name`", "clientInfo")};
    }
  }
  // The one field that must be present. It is looked up directly, so a null here is a type error
  // and does not count as absent.
  auto caps = params.find("capabilities");
  if (caps == params.end()) return Error{"missing field `capabilities`"};
  if (!caps->is_object()) return Error{type_error(*caps, "ClientCapabilities", "capabilities")};
  if (const Json* window = optional_field(*caps, "window")) {
    if (!window->is_object()) return Error{type_error(*window, "an object", "capabilities.window")};
    if (const Json* flag = optional_field(*window, "workDoneProgress")) {
      if (!flag->is_boolean()) {
        return Error{type_error(*flag, "a boolean", "capabilities.window.workDoneProgress")};
      }
      out.work_done_progress = flag->get<bool>();
    }
  }
  if (const Json* folders = optional_field(params, "workspaceFolders")) {
    if (!folders->is_array()) return Error{type_error(*folders, "a list of folders", "workspaceFolders")};
    // One malformed folder fails the whole decoding, unlike a well-formed folder whose URI names
    // no local path, which is dropped later.
    for (const Json& folder : *folders) {
      auto uri = folder.is_object() ? folder.find("uri") : folder.end();
      auto name = folder.is_object() ? folder.find("name") : folder.end();
      if (!folder.is_object() || uri == folder.end() || !uri->is_string() || name == folder.end() ||
          !name->is_string()) {
        return Error{type_error(folder, "a folder with a string `uri` and `name`", "workspaceFolders")};
      }
      out.folder_uris.push_back(uri->get<std::string>());
    }
  }
  // The loop above has already checked that this is a string, so the conversion cannot throw.
  if (const Json* root = optional_field(params, "rootUri")) out.root_uri = root->get<std::string>();
  if (const Json* options = optional_field(params, "initializationOptions")) {
    out.initialization_options = *options;
  }
  return out;
}

std::vector<std::string> workspace_roots(const ClientAnnouncement& client) {
  std::vector<std::string> roots;
  for (const std::string& uri : client.folder_uris) {
    // A folder that names no local directory is dropped silently.
    if (auto path = protocol::uri::path_from_uri(uri)) roots.push_back(std::move(*path));
  }
  // The root URI counts only when no folder gave a path. That covers a client that sent no folders
  // and also one whose folders were all dropped above.
  if (roots.empty() && client.root_uri) {
    if (auto path = protocol::uri::path_from_uri(*client.root_uri)) roots.push_back(std::move(*path));
  }
  return state::ordered_path_set(std::move(roots));
}

}  // namespace

zarn_base::Result<void> run_connection(transport::Connection connection) {
  state::ServerState state;
  Json initialize_result = state::ServerState::initialize_result();
  log_event(LaunchLogLevel::Info, log_target, "waiting for client initialization");
  ZARN_TRY_ASSIGN(auto start, connection.initialize_start());
  // Decoded before the handshake is finished, so bad parameters end the session without the
  // initialize result being passed on.
  ZARN_TRY_ASSIGN(ClientAnnouncement client, decode_initialize_params(start.second));
  ZARN_TRY(connection.initialize_finish(std::move(start.first), std::move(initialize_result)));
  log_event(LaunchLogLevel::Info, log_target, "client initialization completed");

  // Has to be set before the warm-up below, which reads it to decide whether to send progress at
  // all.
  state.work_done_progress_supported = client.work_done_progress;
  if (!client.initialization_options.is_null()) {
    state.settings = server_settings_from_value(client.initialization_options);
  }
  std::vector<std::string> roots = workspace_roots(client);
  // Without roots there is no crawl, no progress and nothing to publish; the session goes straight
  // to the event loop.
  if (!roots.empty()) {
    log_event(LaunchLogLevel::Info, log_target, "loading workspace zarn files",
              {{"roots", transport::dump_json(Json(roots))}});
    ZARN_TRY_ASSIGN(auto progress, progress::WorkDoneProgressHandle::begin_workspace_warmup(connection, state));
    // Runs to completion before the event loop starts, so messages the client sends meanwhile are
    // handled only afterwards.
    state::CrawlOutcome loaded = state.load_workspace_roots(roots);
    // The handle is empty when the client does not support progress; loading and publishing go on
    // without it.
    if (progress) ZARN_TRY(progress->report(connection, fmt::format("Loaded {} Zarn files.", loaded.file_count)));
    ZARN_TRY(notifications::publish_diagnostics_updates(connection, state, std::move(loaded.updates)));
    // Sent after the diagnostics, so the progress stays open until they have been handed to the
    // connection.
    if (progress) ZARN_TRY(progress->end(connection, "Zarn workspace is ready."));
  }

  ZARN_TRY(event_loop::event_loop(connection, state));
  log_event(LaunchLogLevel::Info, log_target, "zarn-lsp main loop exited");
  return {};
}

// ---- Process ---------------------------------------------------------------

namespace {

zarn_base::Result<void> serve(transport::OpenConnection open) {
  auto outcome = run_connection(std::move(open.connection));
  // After a failed session the I/O threads may be blocked on the peer; the
  // process ends without waiting for them.
  if (!outcome) return outcome;
  // The connection was moved into the session's parameter, which is already destroyed when this
  // waits for the threads. A failure to join becomes the result of the whole run.
  return open.io_threads.join();
}

zarn_base::Result<void> run_stdio() {
  log_event(LaunchLogLevel::Info, log_target, "starting zarn-lsp over stdio");
  return serve(transport::open_stdio_connection());
}

zarn_base::Result<void> run_tcp_listen(const std::string& address) {
  log_event(LaunchLogLevel::Info, log_target, "starting zarn-lsp over tcp", {{"address", address}});
  auto open = transport::open_tcp_connection(address);
  if (!open) return open.error();
  log_event(LaunchLogLevel::Info, log_target, "zarn-lsp is listening", {{"address", address}});
  return serve(std::move(*open));
}

}  // namespace

std::variant<zarn_base::Result<void>, ExitNow> run_from_env(int argc, const char* const* argv) {
  auto parsed = parse_command_line(argc, argv);
  // Tested before signals, logging or a transport are touched, so asking for help has no other
  // effect.
  if (auto* exit_now = std::get_if<ExitNow>(&parsed)) return *exit_now;
  const LaunchOptions& options = std::get<LaunchOptions>(parsed);

  // A vanished client must surface as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  logging::LogStream stream = logging::LogStream::Stderr;
  switch (options.log_target) {
    case LaunchLogTarget::Auto:
      // With stdio the protocol itself uses stdout, where a log line would corrupt the message
      // stream, so logs go to stderr. With tcp stdout is free for them.
      stream = options.transport == LaunchTransport::Stdio ? logging::LogStream::Stderr
                                                           : logging::LogStream::Stdout;
      break;
    case LaunchLogTarget::Stdout: stream = logging::LogStream::Stdout; break;
    case LaunchLogTarget::Stderr: stream = logging::LogStream::Stderr; break;
  }
  // Comes before the transport is opened because both run functions log as their first step.
  logging::init_logging(options.log_level, stream);

  switch (options.transport) {
    case LaunchTransport::Stdio: return run_stdio();
    case LaunchTransport::Tcp: return run_tcp_listen(options.tcp_listen);
  }
  // Reached only if the transport holds neither enumerator, as the switch has no default case.
  return zarn_base::Result<void>(Error{"unknown transport"});
}

}  // namespace zarn_lsp::runtime::stdio
