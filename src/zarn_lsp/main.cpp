// zarn-lsp: the language server's entry point.
#include "zarn_lsp/runtime/stdio.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// Writes the one error report and ends the process at once: I/O threads of
// a failed session may still be blocked on the peer and are not waited for.
[[noreturn]] void fail(std::string_view message) {
  std::string report = "Error: ";
  report.append(message);
  report.push_back('\n');
  std::string_view rest = report;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarn_lsp::runtime::stdio;
  try {
    auto outcome = run_from_env(argc, argv);
    if (auto* exit_now = std::get_if<ExitNow>(&outcome)) return exit_now->status;
    auto& result = std::get<zarn_base::Result<void>>(outcome);
    if (!result) fail(result.error().message);
    return 0;
  } catch (const std::exception& failure) {
    fail(failure.what());
  }
}
