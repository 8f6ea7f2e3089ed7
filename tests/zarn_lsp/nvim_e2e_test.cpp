// End-to-end: headless Neovim, set up with exactly the Lua snippet of the
// README's "Editor set-up" section, edits a file of a temporary workspace
// with the built server on its PATH. A driver script records what the
// editor saw; the process is killed at a hard deadline.
#include "zarn_test_support/golden.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn_lsp_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string rest = path;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = rest.find(':', at);
    if (end == std::string::npos) end = rest.size();
    fs::path candidate = fs::path(rest.substr(at, end - at)) / name;
    if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

// The Lua block that follows the Neovim heading of the editor section.
std::string readme_neovim_snippet() {
  std::string readme = zarn_test_support::read_file(std::string(ZARN_SOURCE_DIR) + "/README.md");
  auto section = readme.find("## Editor set-up");
  auto heading = readme.find("**Neovim**", section == std::string::npos ? 0 : section);
  auto open = readme.find("```lua\n", heading == std::string::npos ? 0 : heading);
  if (section == std::string::npos || heading == std::string::npos || open == std::string::npos) return {};
  auto body = open + 7;
  auto close = readme.find("```", body);
  if (close == std::string::npos) return {};
  return readme.substr(body, close - body);
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs `argv` in `cwd` with extra environment entries; kills it at the
// deadline. Returns the exit status, or -1 when it had to be killed.
int run_with_deadline(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
                      const fs::path& log, std::chrono::seconds deadline) {
  pid_t pid = ::fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    int null_fd = ::open("/dev/null", O_RDONLY);
    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || log_fd < 0) ::_exit(126);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    for (const auto& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Neovim and the server it started share the process group.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zarn-nvim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A workspace file with an unresolved name (a diagnostic), a call to hover,
// a prefix to complete and spacing the formatter changes.
constexpr const char* workspace_source =
    "fn add(a, b) { a + b }\n"
    "let total=add(1,   2);\n"
    "let shown = missing_name + tot;\n";

TEST(NeovimClient, ReadmeSnippetDrivesTheServer) {
  auto nvim = find_on_path("nvim");
  if (!nvim) GTEST_SKIP() << "nvim is not installed";
  std::string snippet = readme_neovim_snippet();
  ASSERT_FALSE(snippet.empty()) << "README.md has no Lua snippet under the Neovim heading of \"Editor set-up\"";

  TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  fs::path workspace = temp.path() / "ws";
  fs::path home = temp.path() / "home";
  fs::create_directories(workspace);
  fs::create_directories(home);
  write_file(workspace / "a.zarn", workspace_source);
  write_file(temp.path() / "init.lua", snippet);

  // The snippet starts plain `zarn-lsp`: the built one comes first on PATH.
  std::string path_env = "PATH=" + fs::path(ZARN_LSP_BINARY).parent_path().string() + ":" +
                         std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  std::vector<std::string> env{path_env,
                               "HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "XDG_DATA_HOME=" + (home / "data").string(),
                               "XDG_STATE_HOME=" + (home / "state").string(),
                               "XDG_CACHE_HOME=" + (home / "cache").string()};
  std::string driver = std::string(ZARN_TEST_DATA_DIR) + "/nvim/driver.lua";
  int status = run_with_deadline({nvim->string(), "--headless", "-n", "-i", "NONE", "--noplugin", "-u",
                                  (temp.path() / "init.lua").string(), "-c", "luafile " + driver},
                                 workspace, env, temp.path() / "nvim.log", std::chrono::seconds(90));
  std::string log = zarn_test_support::read_file((temp.path() / "nvim.log").string());
  ASSERT_EQ(status, 0) << "Neovim did not finish (status " << status << "): " << log;
  ASSERT_TRUE(fs::exists(workspace / "result.json")) << log;
  Json result = Json::parse(zarn_test_support::read_file((workspace / "result.json").string()), nullptr, false);
  ASSERT_TRUE(result.is_object()) << log;
  SCOPED_TRACE(result.dump(2));
  if (std::getenv("ZARN_NVIM_SHOW") != nullptr) std::cout << result.dump(2) << "\n";

  EXPECT_FALSE(result.contains("failure"));
  EXPECT_EQ(result["filetype"], "zarn");
  ASSERT_EQ(result["attached"], true);
  EXPECT_EQ(result["server_name"], "zarn-lsp");
  EXPECT_EQ(result["hover_provider"], true);

  // Diagnostics arrive for the opened file.
  EXPECT_EQ(result["diagnostics_arrived"], true);
  bool unresolved = false;
  for (const auto& d : result["diagnostics"]) {
    if (d["line"] == 2 && d["message"] == "unresolved name `missing_name`") unresolved = true;
  }
  EXPECT_TRUE(unresolved);

  // Hover at the call shows the function's signature.
  ASSERT_TRUE(result["hover"].is_object());
  EXPECT_EQ(result["hover"]["result"]["contents"]["kind"], "markdown");
  EXPECT_NE(result["hover"]["result"]["contents"]["value"].get<std::string>().find("fn add("), std::string::npos);

  // Completion after "tot" offers `total` first.
  const Json& items = result["completion"]["result"]["items"];
  ASSERT_TRUE(items.is_array() && !items.empty());
  EXPECT_EQ(items[0]["label"], "total");

  // Formatting applied by Neovim (four spaces per level).
  EXPECT_EQ(result["formatted"],
            "fn add(a, b) {\n    a + b\n}\n\nlet total = add(1, 2);\nlet shown = missing_name + tot;");
  EXPECT_EQ(result["steps"].size(), 5u);
}

}  // namespace
}  // namespace zarn_lsp_test
