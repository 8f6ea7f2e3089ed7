/*
 * Turns log events into single text lines and writes them to one process-wide descriptor. The
 * level and descriptor are atomics that `init_logging` sets once; `log_event` tests the level
 * first, builds the line without a lock and takes the mutex only for the write.
 */
#include "zarn_lsp/runtime/logging.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace zarn_lsp::runtime::logging {
namespace {

// Level value above every event level: nothing passes until installed.
constexpr int not_installed = 6;

std::atomic<int> max_level{not_installed};
std::atomic<int> output_fd{STDERR_FILENO};
std::once_flag installed;
// Held for a whole line, so the partial writes of one event cannot mix with those of another
// thread.
std::mutex write_mutex;

std::string_view level_word(LaunchLogLevel level) {
  switch (level) {
    case LaunchLogLevel::Trace: return "TRACE";
    case LaunchLogLevel::Debug: return "DEBUG";
    case LaunchLogLevel::Info: return " INFO";
    case LaunchLogLevel::Warn: return " WARN";
    case LaunchLogLevel::Error: return "ERROR";
    case LaunchLogLevel::Off: return "  OFF";
  }
  return "?????";
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal interrupted the call before any byte was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // A log stream that cannot be written is not worth failing the server.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void init_logging(LaunchLogLevel level, LogStream stream) {
  std::call_once(installed, [&] {
    // The descriptor is stored before the level: an event from another thread that passes the new
    // level then already finds the chosen stream.
    output_fd.store(stream == LogStream::Stdout ? STDOUT_FILENO : STDERR_FILENO);
    max_level.store(static_cast<int>(level));
  });
}

bool log_enabled(LaunchLogLevel level) {
  // Higher values are more severe: with a maximum of Warn (3), Error (4) passes and Info (2) does
  // not. `Off` is excluded by name, since 5 >= 5 would let it through.
  return level != LaunchLogLevel::Off && static_cast<int>(level) >= max_level.load();
}

std::string format_log_line(LaunchLogLevel level, std::string_view target, std::string_view message,
                            std::initializer_list<LogField> fields) {
  std::string line;
  line.append(level_word(level));
  line.push_back(' ');
  line.append(target);
  line.append(": ");
  line.append(message);
  for (const LogField& field : fields) {
    line.push_back(' ');
    line.append(field.name);
    line.push_back('=');
    line.append(field.value);
  }
  return line;
}

void log_event(LaunchLogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  if (!log_enabled(level)) return;
  std::string line = format_log_line(level, target, message, fields);
  line.push_back('\n');
  std::lock_guard lock(write_mutex);
  write_all(output_fd.load(), line);
}

}  // namespace zarn_lsp::runtime::logging
