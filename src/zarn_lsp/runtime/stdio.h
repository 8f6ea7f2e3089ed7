// The process's life: the command line, logging set-up, opening the
// transport, the initialize exchange and the main loop over one connection;
// and the client settings read from `initializationOptions`.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/runtime/logging.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace zarn_lsp::transport {
class Connection;
}  // namespace zarn_lsp::transport

namespace zarn_lsp::runtime::stdio {

using logging::LaunchLogLevel;

enum class LaunchTransport : std::uint8_t { Stdio = 0, Tcp = 1 };
enum class LaunchLogTarget : std::uint8_t { Auto = 0, Stdout = 1, Stderr = 2 };

/// The parsed command line.
struct LaunchOptions {
  LaunchTransport transport = LaunchTransport::Stdio;
  std::string tcp_listen = "127.0.0.1:9257";
  LaunchLogLevel log_level = LaunchLogLevel::Warn;
  LaunchLogTarget log_target = LaunchLogTarget::Auto;

  friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

/// What the command line asks for: run with options, or exit at once with
/// a status after the parser has printed help or a usage error.
struct ExitNow {
  int status = 0;
};

/// Parses `argv`; prints help (status 0) or a usage error (status 2).
std::variant<LaunchOptions, ExitNow> parse_command_line(int argc, const char* const* argv);

enum class InitializeContainerLayoutStyle : std::uint8_t { Auto = 0, PreferSingleLine = 1, PreferMultiLine = 2 };
enum class InitializeImportSortOrder : std::uint8_t { Preserve = 0, ModulePath = 1 };

struct InitializeInlayHintOptions {
  bool variables = true;
  bool parameters = true;
  bool return_types = true;

  friend bool operator==(const InitializeInlayHintOptions&, const InitializeInlayHintOptions&) = default;
};

struct InitializeFormattingOptions {
  std::uint64_t max_line_length = 100;
  bool trailing_commas = true;
  bool final_newline = true;
  InitializeContainerLayoutStyle container_layout = InitializeContainerLayoutStyle::Auto;
  InitializeImportSortOrder import_sort_order = InitializeImportSortOrder::Preserve;

  friend bool operator==(const InitializeFormattingOptions&, const InitializeFormattingOptions&) = default;
};

/// The editor's settings for the server.
struct InitializeOptions {
  InitializeInlayHintOptions inlay_hints;
  InitializeFormattingOptions formatting;

  friend bool operator==(const InitializeOptions&, const InitializeOptions&) = default;
};

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const InitializeOptions& options);

/// Reads settings from a JSON value (its "zarn" entry when it is an object
/// with one). Never fails: any decoding error gives the defaults for every
/// field.
InitializeOptions server_settings_from_value(const Json& value);

/// Serves one client over `connection` until `exit` or end of input.
zarn_base::Result<void> run_connection(transport::Connection connection);

/// The whole process after `main`: parse, log, open the transport, serve.
/// An `ExitNow` is returned when the command line ended the process.
std::variant<zarn_base::Result<void>, ExitNow> run_from_env(int argc, const char* const* argv);

}  // namespace zarn_lsp::runtime::stdio
