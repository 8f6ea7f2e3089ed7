// Reading the command line into launch options.
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/runtime/stdio_names.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace zarn_lsp::runtime::stdio {

namespace {

// Both the check of an option and the later conversion read these tables, so a new entry (with the
// array size raised to match) is accepted and mapped without touching the parser.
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

// Takes what follows the last slash: "/usr/bin/zarn-lsp" gives "zarn-lsp". An absent argument, or
// a path that ends in a slash, falls back to the fixed name.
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
  // These four defaults repeat those of `LaunchOptions`, and they win, because every field is
  // overwritten from them at the end. Change both places together.
  std::string transport = "stdio";
  std::string tcp_listen = "127.0.0.1:9257";
  std::string level = "warn";
  std::string target = "auto";
  // The parser writes into the local through a reference and leaves it alone when the option is
  // absent. The default string given to the option is only the text shown in the help.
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
    // CLI11 reports `--help` by throwing too, with exit code 0, so help and real errors arrive in
    // the same handler.
    if (error.get_exit_code() == 0) {
      std::cout << app.help() << std::flush;
      return ExitNow{0};
    }
    std::cerr << "error: " << error.what() << "\n\nUsage: " << name
              << " [OPTIONS]\n\nFor more information, try '--help'.\n"
              << std::flush;
    // Every usage error ends with 2, whatever exit code the library gave it.
    return ExitNow{2};
  }
  LaunchOptions options;
  // The checks above admit only names of the tables.
  options.transport = lookup(transport_names, transport).value_or(LaunchTransport::Stdio);
  // Filled in whatever the transport is; only the tcp path reads it.
  options.tcp_listen = tcp_listen;
  options.log_level = lookup(level_names, level).value_or(LaunchLogLevel::Warn);
  options.log_target = lookup(target_names, target).value_or(LaunchLogTarget::Auto);
  return options;
}

}  // namespace zarn_lsp::runtime::stdio
