// The process-wide logging facility: one text line per event, written to
// standard output or standard error, filtered by a maximum level. Lines have
// no timestamp and no colour: level (right-aligned in five characters),
// target, message, then ` name=value` for each field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zarn_lsp::runtime::logging {

/// Severity, most verbose first; `Off` as a maximum keeps nothing.
enum class LaunchLogLevel : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

/// Where log lines go, after `auto` has been resolved.
enum class LogStream : std::uint8_t { Stdout = 1, Stderr = 2 };

struct LogField {
  std::string_view name;
  std::string value;
};

/// Installs the facility with `level` as the most verbose level kept. A
/// second call keeps the first installation. Until it is called nothing is
/// logged.
void init_logging(LaunchLogLevel level, LogStream stream);

/// True when an event of `level` would be written; lets callers skip
/// building expensive fields.
bool log_enabled(LaunchLogLevel level);

/// Writes one event when its level passes the filter. Safe from any thread.
void log_event(LaunchLogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

/// The line for one event, without the trailing newline.
std::string format_log_line(LaunchLogLevel level, std::string_view target, std::string_view message,
                            std::initializer_list<LogField> fields = {});

}  // namespace zarn_lsp::runtime::logging
