#include "zarn_lsp/runtime/stdio.h"

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/event_loop.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>

namespace zarn_lsp::runtime::stdio {

using logging::log_event;
using transport::Json;
using zarn_base::Error;

constexpr std::string_view log_target = "zarn_lsp::runtime::stdio";

// ---- Command line ----------------------------------------------------------

namespace {

template <typename E, std::size_t N>
using NameTable = std::array<std::pair<std::string_view, E>, N>;

constexpr NameTable<LaunchTransport, 2> transport_names{{{"stdio", LaunchTransport::Stdio},
                                                         {"tcp", LaunchTransport::Tcp}}};
constexpr NameTable<LaunchLogLevel, 6> level_names{{{"trace", LaunchLogLevel::Trace},
                                                    {"debug", LaunchLogLevel::Debug},
                                                    {"info", LaunchLogLevel::Info},
                                                    {"warn", LaunchLogLevel::Warn},
                                                    {"error", LaunchLogLevel::Error},
                                                    {"off", LaunchLogLevel::Off}}};
constexpr NameTable<LaunchLogTarget, 3> target_names{{{"auto", LaunchLogTarget::Auto},
                                                      {"stdout", LaunchLogTarget::Stdout},
                                                      {"stderr", LaunchLogTarget::Stderr}}};

template <typename E, std::size_t N>
std::vector<std::string> names_of(const NameTable<E, N>& table) {
  std::vector<std::string> names;
  for (const auto& [name, value] : table) names.emplace_back(name);
  return names;
}

template <typename E, std::size_t N>
std::optional<E> lookup(const NameTable<E, N>& table, std::string_view name) {
  for (const auto& [entry, value] : table) {
    if (entry == name) return value;
  }
  return std::nullopt;
}

std::string program_name(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr) return "zarn-lsp";
  std::string_view path = argv[0];
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? "zarn-lsp" : std::string(name);
}

}  // namespace

std::variant<LaunchOptions, ExitNow> parse_command_line(int argc, const char* const* argv) {
  std::string name = program_name(argc, argv);
  CLI::App app{"Zarn language server", name};
  std::string transport = "stdio";
  std::string tcp_listen = "127.0.0.1:9257";
  std::string level = "warn";
  std::string target = "auto";
  app.add_option("--transport", transport, "Transport to serve the protocol over")
      ->type_name("<TRANSPORT>")
      ->check(CLI::IsMember(names_of(transport_names)))
      ->default_str(transport);
  app.add_option("--tcp-listen", tcp_listen, "Address to listen on with the tcp transport")
      ->type_name("<TCP_LISTEN>")
      ->default_str(tcp_listen);
  app.add_option("--log-level", level, "Most verbose level of log lines to write")
      ->type_name("<LOG_LEVEL>")
      ->check(CLI::IsMember(names_of(level_names)))
      ->default_str(level);
  app.add_option("--log-target", target, "Stream for log lines (auto: stderr with stdio, stdout with tcp)")
      ->type_name("<LOG_TARGET>")
      ->check(CLI::IsMember(names_of(target_names)))
      ->default_str(target);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      std::cout << app.help() << std::flush;
      return ExitNow{0};
    }
    std::cerr << "error: " << error.what() << "\n\nUsage: " << name
              << " [OPTIONS]\n\nFor more information, try '--help'.\n"
              << std::flush;
    return ExitNow{2};
  }
  LaunchOptions options;
  // The checks above admit only names of the tables.
  options.transport = lookup(transport_names, transport).value_or(LaunchTransport::Stdio);
  options.tcp_listen = tcp_listen;
  options.log_level = lookup(level_names, level).value_or(LaunchLogLevel::Warn);
  options.log_target = lookup(target_names, target).value_or(LaunchLogTarget::Auto);
  return options;
}

// ---- Client settings -------------------------------------------------------

namespace {

using FieldDecoder = std::function<bool(const Json&)>;

struct Field {
  std::string_view key;
  FieldDecoder decode;
};

// An object is read by key (unknown keys ignored, missing keys keep their
// defaults); an array by position in field order, without surplus entries.
bool decode_record(const Json& value, const std::vector<Field>& fields) {
  if (value.is_object()) {
    for (const Field& field : fields) {
      auto it = value.find(field.key);
      if (it != value.end() && !field.decode(*it)) return false;
    }
    return true;
  }
  if (value.is_array()) {
    if (value.size() > fields.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!fields[i].decode(value[i])) return false;
    }
    return true;
  }
  return false;
}

FieldDecoder bool_into(bool& out) {
  return [&out](const Json& v) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  };
}

FieldDecoder u64_into(std::uint64_t& out) {
  return [&out](const Json& v) {
    if (v.is_number_unsigned()) {
      out = v.get<std::uint64_t>();
      return true;
    }
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      out = static_cast<std::uint64_t>(v.get<std::int64_t>());
      return true;
    }
    return false;
  };
}

// A name of the table, as a string or as a one-entry object whose value is
// null.
template <typename E, std::size_t N>
FieldDecoder enum_into(const NameTable<E, N>& table, E& out) {
  return [&table, &out](const Json& v) {
    const std::string* name = nullptr;
    if (v.is_string()) {
      name = v.get_ptr<const std::string*>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
      name = &v.begin().key();
    }
    if (name == nullptr) return false;
    auto found = lookup(table, *name);
    if (!found) return false;
    out = *found;
    return true;
  };
}

constexpr NameTable<InitializeContainerLayoutStyle, 3> layout_names{
    {{"auto", InitializeContainerLayoutStyle::Auto},
     {"preferSingleLine", InitializeContainerLayoutStyle::PreferSingleLine},
     {"preferMultiLine", InitializeContainerLayoutStyle::PreferMultiLine}}};
constexpr NameTable<InitializeImportSortOrder, 2> sort_order_names{
    {{"preserve", InitializeImportSortOrder::Preserve}, {"modulePath", InitializeImportSortOrder::ModulePath}}};

bool decode_options(const Json& value, InitializeOptions& out) {
  auto hints = [&out](const Json& v) {
    auto& h = out.inlay_hints;
    return decode_record(v, {{"variables", bool_into(h.variables)},
                             {"parameters", bool_into(h.parameters)},
                             {"returnTypes", bool_into(h.return_types)}});
  };
  auto formatting = [&out](const Json& v) {
    auto& f = out.formatting;
    return decode_record(v, {{"maxLineLength", u64_into(f.max_line_length)},
                             {"trailingCommas", bool_into(f.trailing_commas)},
                             {"finalNewline", bool_into(f.final_newline)},
                             {"containerLayout", enum_into(layout_names, f.container_layout)},
                             {"importSortOrder", enum_into(sort_order_names, f.import_sort_order)}});
  };
  return decode_record(value, {{"inlayHints", hints}, {"formatting", formatting}});
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const InitializeOptions& o) {
  return os << "InitializeOptions{hints=" << o.inlay_hints.variables << o.inlay_hints.parameters
            << o.inlay_hints.return_types << " max_line_length=" << o.formatting.max_line_length
            << " trailing_commas=" << o.formatting.trailing_commas
            << " final_newline=" << o.formatting.final_newline
            << " container_layout=" << static_cast<int>(o.formatting.container_layout)
            << " import_sort_order=" << static_cast<int>(o.formatting.import_sort_order) << "}";
}

InitializeOptions server_settings_from_value(const Json& value) {
  auto zarn = value.is_object() ? value.find("zarn") : value.end();
  const Json& source = value.is_object() && zarn != value.end() ? *zarn : value;
  InitializeOptions decoded;
  if (!decode_options(source, decoded)) return InitializeOptions{};
  return decoded;
}

// ---- Initialize exchange ---------------------------------------------------

namespace {

// What start-up reads of the initialize parameters.
struct ClientAnnouncement {
  bool work_done_progress = false;
  Json initialization_options;
  std::vector<std::string> folder_uris;
  std::optional<std::string> root_uri;
};

std::string type_error(const Json& value, std::string_view expected, std::string_view where) {
  return fmt::format("invalid type: {}, expected {} at `{}`", value.type_name(), expected, where);
}

// Checks the shape of the initialize parameters for the fields the
// protocol defines and the server reads or may meet; other fields pass.
zarn_base::Result<ClientAnnouncement> decode_initialize_params(const Json& params) {
  if (!params.is_object()) return Error{type_error(params, "InitializeParams", "params")};
  ClientAnnouncement out;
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
    if (!info->is_object() || name == info->end() || !name->is_string()) {
      return Error{type_error(*info, "an object with a string `name`", "clientInfo")};
    }
  }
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
  ZARN_TRY_ASSIGN(ClientAnnouncement client, decode_initialize_params(start.second));
  ZARN_TRY(connection.initialize_finish(std::move(start.first), std::move(initialize_result)));
  log_event(LaunchLogLevel::Info, log_target, "client initialization completed");

  state.work_done_progress_supported = client.work_done_progress;
  if (!client.initialization_options.is_null()) {
    state.settings = server_settings_from_value(client.initialization_options);
  }
  std::vector<std::string> roots = workspace_roots(client);
  if (!roots.empty()) {
    log_event(LaunchLogLevel::Info, log_target, "loading workspace zarn files",
              {{"roots", transport::dump_json(Json(roots))}});
    // FIXME(workspace-load): crawl the roots, report warm-up progress and
    // publish the loaded files' diagnostics once the analysis host exists.
    state.workspace_roots = std::move(roots);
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
  if (auto* exit_now = std::get_if<ExitNow>(&parsed)) return *exit_now;
  const LaunchOptions& options = std::get<LaunchOptions>(parsed);

  // A vanished client must surface as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  logging::LogStream stream = logging::LogStream::Stderr;
  switch (options.log_target) {
    case LaunchLogTarget::Auto:
      stream = options.transport == LaunchTransport::Stdio ? logging::LogStream::Stderr
                                                           : logging::LogStream::Stdout;
      break;
    case LaunchLogTarget::Stdout: stream = logging::LogStream::Stdout; break;
    case LaunchLogTarget::Stderr: stream = logging::LogStream::Stderr; break;
  }
  logging::init_logging(options.log_level, stream);

  switch (options.transport) {
    case LaunchTransport::Stdio: return run_stdio();
    case LaunchTransport::Tcp: return run_tcp_listen(options.tcp_listen);
  }
  return zarn_base::Result<void>(Error{"unknown transport"});
}

}  // namespace zarn_lsp::runtime::stdio
