// Drives the built server end to end over pipes on a generated workspace
// on disk and prints the figures that matter to an editor: time from
// `initialize` to the end of the warm-up progress, time from a one-character
// `didChange` to its `publishDiagnostics` in a file with many importers,
// hover latency, and peak resident memory per source byte.
//
//   lsp_e2e_driver [--server PATH] [--files N] [--edits N] [--hovers N]
//
// With `--scenario keystroke` it measures typing instead: a workspace of
// modules of about 300 lines importing two others, plus one 10,000-line file
// importing three of them; keystrokes in one of those three, alternately
// retyping an annotated constant's value and typing or deleting a letter of
// a doc comment, then the same in a module 50 files import. Each keystroke
// is timed from `didChange` to the edited document's `publishDiagnostics`.
//
//   lsp_e2e_driver --scenario keystroke [--server PATH] [--files N] [--edits N]
#include "corpus.h"
#include "workspace_corpus.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A message with its arrival time as taken by the reader thread, so that a latency leaves out the
// time the message then lay in the queue.
struct Received {
  Clock::time_point at;
  Json message;
};

// Owns the child process, the two pipes to it and the thread that reads its output. The calling
// thread writes frames through `send`, the reader turns the output into queued messages, and
// `wait_for` takes them out. Because the reader drains the pipe all the time, the server does not
// block on a full output pipe while the driver is busy elsewhere.
class Server {
 public:
  explicit Server(const std::string& binary) {
    int in[2];
    int out[2];
    // In each pair, index 0 is the read end and index 1 the write end: `in` becomes the child's
    // standard input, `out` its standard output.
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(2);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      // The server's log output is discarded, so it does not mix with the printed figures.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      // Reached only when `execl` fails. `_Exit` skips the exit handlers and stream buffers that
      // the child inherited from the driver.
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed in this process by now. Were `out[1]` still open here,
    // `read_loop` would not see end of file when the server exits, and the join in the destructor
    // would hang.
    write_fd_ = in[1];
    read_fd_ = out[0];
    // Started last, in the constructor's body: the thread uses `read_fd_` and the members declared
    // after `reader_`, all of which must be set up first.
    reader_ = std::thread([this] { read_loop(); });
  }
  // The order matters: closing the write end gives the server end of input, then its exit is
  // awaited, which closes its output and lets the reader finish. The read end is closed after the
  // join because the thread reads from it until then.
  ~Server() {
    ::close(write_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reader_.join();
    ::close(read_fd_);
  }

  pid_t pid() const { return pid_; }

  // Sends one protocol frame: a header with the body's length in bytes, a blank line, the body. A
  // body of `{}` goes out as `Content-Length: 2`, two line ends and the two bytes.
  void send(const Json& message) {
    std::string body = message.dump();
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const char* p = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
      // A write to a pipe may take part of the data, so the loop goes on from where the last one
      // stopped; an error ends the driver with status 3.
      ssize_t n = ::write(write_fd_, p, left);
      if (n <= 0) std::exit(3);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // The caller picks the id and looks for the same id with `wait_for`; nothing here keeps track of
  // open requests.
  void request(int id, const std::string& method, Json params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  }
  void notify(const std::string& method, Json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }

  // The first message `match` accepts; earlier ones are dropped.
  template <typename Match>
  Received wait_for(Match match) {
    std::unique_lock lock(mutex_);
    while (true) {
      while (!queue_.empty()) {
        Received r = std::move(queue_.front());
        queue_.pop_front();
        // The messages behind this one stay queued for the next call, while those rejected before
        // it are gone. Waits must therefore be made in the order in which their messages arrive.
        if (match(r.message)) return r;
      }
      // Looked at only once the queue is empty, so messages that came in before the server closed
      // its output can still match.
      if (closed_) {
        std::fprintf(stderr, "server closed its output\n");
        std::exit(4);
      }
      // Gives up the mutex while asleep, which lets the reader push. The outer loop then looks at
      // the queue again, so a wake-up without a message does no harm.
      ready_.wait(lock);
    }
  }

 private:
  // Runs on `reader_`. It collects raw bytes in `buffer` and cuts complete frames off its front;
  // the lock is taken only to hand over a parsed message, not while reading or parsing.
  void read_loop() {
    std::string buffer;
    char chunk[1 << 16];
    while (true) {
      ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One read can bring several frames or just a piece of one, so frames are cut off until the
      // rest is incomplete.
      while (true) {
        auto header_end = buffer.find("\r\n\r\n");
        if (header_end == std::string::npos) break;
        auto length_at = buffer.find("Content-Length: ");
        // 16 is the length of `Content-Length: `. For the header `Content-Length: 52`, `length_at`
        // is 0 and `header_end` is 18, which leaves the two characters `52`.
        std::size_t length = std::stoul(buffer.substr(length_at + 16, header_end - length_at - 16));
        // The 4 bytes are the line ends that close the header. While the body is incomplete the
        // buffer is left as it is, and the header is parsed again after the next read.
        if (buffer.size() < header_end + 4 + length) break;
        // Stamped when the whole frame is in, before this client parses it.
        auto arrived = Clock::now();
        Json message = Json::parse(buffer.substr(header_end + 4, length));
        buffer.erase(0, header_end + 4 + length);
        std::lock_guard lock(mutex_);
        queue_.push_back({arrived, std::move(message)});
        ready_.notify_all();
      }
    }
    // Reached at end of file or on a read error. Without this flag and wake-up, a `wait_for` whose
    // message is not coming would sleep forever.
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

  pid_t pid_ = -1;
  int write_fd_ = -1;
  int read_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Received> queue_;
  // Guarded by `mutex_`, like `queue_`.
  bool closed_ = false;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy to sort and picks the nearest rank without interpolating. With 200 values, p
// 0.5 gives 0.5 * 199 + 0.5 = 100, the value at index 100, and p 0.99 gives 197.51, index 197. The
// empty case returns first because `size() - 1` would wrap around.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Reads the kernel's high-water mark of resident memory, given in KiB. The offset 6 skips
// `VmHWM:`, and `strtol` passes over the blanks and stops at the unit. The result is -1 when the
// line is not found, as for a process that has ended.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Writes `files` under `root` ("/w" becomes the root), dated an hour ago as
// an existing workspace; returns the total bytes and lines.
std::pair<std::size_t, std::size_t> write_workspace(const std::string& root,
                                                    const std::vector<zarn_bench::WorkspaceFile>& files) {
  std::size_t bytes = 0;
  std::size_t lines = 0;
  for (const auto& file : files) {
    // Drops the leading `/w`: `/w/big/large.zarn` lands in `big/large.zarn` under the root.
    std::filesystem::path path = root + file.path.substr(2);
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement. The times must be set after
    // that, since a later flush would date the file to now again.
    std::ofstream(path, std::ios::binary) << file.text;
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    bytes += file.text.size();
    lines += static_cast<std::size_t>(std::count(file.text.begin(), file.text.end(), '\n'));
  }
  return {bytes, lines};
}

// The top-level functions of a generated module that another file may call.
std::vector<zarn_bench::PublicFunction> top_level_functions(const std::string& text) {
  // Works on the text line by line, without a parser: a function counts when `fn ` stands at the
  // very start of a line, so indented ones are passed over.
  std::vector<zarn_bench::PublicFunction> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (line.rfind("fn ", 0) == 0) {
      std::size_t open = line.find('(');
      std::size_t close = line.find(')', open);
      if (open != std::string_view::npos && close != std::string_view::npos) {
        std::string_view params = line.substr(open + 1, close - open - 1);
        // Counts commas: `(a, b)` has one and gives 2. The search for a non-blank character keeps
        // `()` and `( )` at 0, where the comma count plus one would give 1.
        std::size_t arity = params.find_first_not_of(' ') == std::string_view::npos
                                ? 0
                                : static_cast<std::size_t>(std::count(params.begin(), params.end(), ',')) + 1;
        std::string name(line.substr(3, open - 3));
        // A function its own file calls with caller scope reads that scope:
        // another file cannot call it plainly.
        if (text.find(name + "!(") == std::string::npos) out.push_back(zarn_bench::PublicFunction{name, arity});
      }
    }
    // Also ends the loop for a last line without a line break: `end` is then the text's size, and
    // `at` moves past it.
    at = end + 1;
  }
  return out;
}

// Keystrokes in the open document `uri` (text `text`, opened at version 1),
// alternately retyping the last digit of the annotated constant on line
// `constant_line` and typing or deleting a letter at the start of the doc
// comment on line `doc_line`; the time of each to its own publication.
std::vector<double> type_keystrokes(Server& server, const std::string& uri, const std::string& text, int edits,
                                    int constant_line, int doc_line) {
  server.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "zarn"}, {"version", 1}, {"text", text}}}});
  // Matches on the version as well as the document, so a late publication for an earlier edit is
  // not taken for the answer to this one. A publication without a version reads as -1 and is
  // rejected.
  auto published_for = [&](int version) {
    return [&, version](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m.at("params").at("uri") == uri &&
             m.at("params").value("version", -1) == version;
    };
  };
  server.wait_for(published_for(1));
  // The length of the text before the last digit is that digit's column: 15, the `0` of `60`.
  const int value_column = static_cast<int>(std::string_view("const LIMIT = 6").size());
  std::vector<double> out;
  for (int k = 0; k < edits; ++k) {
    // The document was opened as version 1, so the edits are versions 2, 3 and so on.
    const int version = k + 2;
    Json change;
    if (k % 2 == 0) {
      // 60 -> 61 -> 60 ...
      change = {{"range", {{"start", {{"line", constant_line}, {"character", value_column}}},
                           {"end", {{"line", constant_line}, {"character", value_column + 1}}}}},
                {"text", (k / 2) % 2 == 0 ? "1" : "0"}};
    } else {
      // Column 4 is just behind `/// `. Edits 1, 5, 9 insert the letter and edits 3, 7, 11 delete
      // it, so with the digit's two states the text is back to its start after every four edits.
      const bool insert = (k / 2) % 2 == 0;
      change = {{"range", {{"start", {{"line", doc_line}, {"character", 4}}},
                           {"end", {{"line", doc_line}, {"character", insert ? 4 : 5}}}}},
                {"text", insert ? "x" : ""}};
    }
    // Taken before the message is serialised, so the time includes building and writing the frame.
    auto sent = Clock::now();
    server.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {change}}});
    auto got = server.wait_for(published_for(version));
    out.push_back(ms(got.at - sent));
  }
  return out;
}

// Builds the workspace on disk, starts the server on it, waits for the load to finish and then
// types in two modules in turn. Returns 2 if the temporary directory cannot be made.
int run_keystroke_scenario(const std::string& binary, std::size_t module_count, int edits) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zarn-lsp-keys-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const std::string root = pattern;
  zarn_bench::WorkspaceShape shape;
  shape.files = module_count;
  shape.bytes_per_file = 7000;  // about 300 lines
  shape.hub_importers = 50;
  shape.imports_per_file = 2;
  std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace(shape);
  // The typed-in block, after each edited module's imports: a documented,
  // annotated constant.
  const std::string block = "/// The largest batch size.\n/// @type int\nconst LIMIT = 60;\n\n";
  // Inserts the block behind the first empty line, or at the top if there is none, and returns the
  // 0-based line of its doc comment, as the protocol counts. With one import line and an empty
  // line before it, two line breaks precede the block and the result is 2.
  auto add_block = [&](zarn_bench::WorkspaceFile& file) {
    std::size_t at = file.text.find("\n\n");
    at = at == std::string::npos ? 0 : at + 2;
    file.text.insert(at, block);
    int doc_line = static_cast<int>(std::count(file.text.begin(), file.text.begin() + static_cast<long>(at), '\n'));
    return doc_line;
  };
  // A module from the middle of the list; with two or more modules it is not `files[0]`, which
  // serves as the hub.
  const std::size_t edited = std::min<std::size_t>(module_count - 1, module_count / 2);
  const int edited_doc_line = add_block(files[edited]);
  const int hub_doc_line = add_block(files[0]);
  // The large file, importing the edited module and the two after it.
  std::vector<zarn_bench::ImportedModule> imports;
  std::string header = "// A large file.\n";
  for (std::size_t k = 0; k < 3; ++k) {
    // Near the end of the list the last module is taken again: with four modules, `edited` is 2
    // and the targets are 2, 3 and 3.
    const auto& target = files[std::min(edited + k, files.size() - 1)];
    std::string alias = "big" + std::to_string(k);
    // Cuts off `/w/src` (6 characters) and `.zarn` (5): `/w/src/a.zarn` is imported as `../src/a`,
    // relative to the `big` directory the large file is in.
    header += "import \"../src" + target.path.substr(6, target.path.size() - 6 - 5) + "\" as " + alias + ";\n";
    imports.push_back(zarn_bench::ImportedModule{alias, top_level_functions(target.text)});
  }
  header += "\n";
  std::string large = header;
  for (std::uint64_t seed = 1; static_cast<std::size_t>(std::count(large.begin(), large.end(), '\n')) < 10000; ++seed) {
    large += zarn_bench::generate_declared_source(64 << 10, 1000 + seed, imports);
    // Keeps the next piece from continuing this one's last line.
    if (large.back() != '\n') large += '\n';
  }
  // This may move the elements, so references into `files` must be taken after it, as `module` is
  // below.
  files.push_back(zarn_bench::WorkspaceFile{"/w/big/large.zarn", large});
  auto [source_bytes, lines] = write_workspace(root, files);

  Server server(binary);
  server.request(1, "initialize", {{"capabilities", Json::object()}, {"workspaceFolders", {{{"uri", "file://" + root}, {"name", "w"}}}}});
  // A request from the server may carry the id 1 too; requiring a result tells the reply apart
  // from it.
  server.wait_for([](const Json& m) { return m.value("id", Json()) == 1 && m.contains("result"); });
  server.notify("initialized", Json::object());
  // Loaded once every file has its first publication.
  const std::string last_uri = "file://" + root + "/big/large.zarn";
  server.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m.at("params").at("uri") == last_uri;
  });
  // Answered once the load and its publications are done.
  server.request(2, "zarn/sync", nullptr);
  // Goes by the id alone, so an error reply ends the wait as well.
  server.wait_for([](const Json& m) { return m.value("id", Json()) == 2; });

  const auto& module = files[edited];
  // The constant is the third line of the inserted block, hence the doc comment's line plus 2.
  std::vector<double> module_ms = type_keystrokes(server, "file://" + root + module.path.substr(2), module.text, edits,
                                                  edited_doc_line + 2, edited_doc_line);
  std::vector<double> hub_ms =
      type_keystrokes(server, "file://" + root + files[0].path.substr(2), files[0].text, edits, hub_doc_line + 2, hub_doc_line);

  server.request(9999, "shutdown", nullptr);
  server.wait_for([](const Json& m) { return m.value("id", Json()) == 9999; });
  server.notify("exit", Json::object());
  std::printf("workspace: %zu files, %zu lines, %zu bytes; %s imported by the 10,000-line big/large.zarn\n",
              files.size(), lines, source_bytes, module.path.c_str());
  std::printf("keystroke didChange to own publishDiagnostics, module imported by the large file (%d edits): "
              "p50 %.2f ms, p95 %.2f ms, p99 %.2f ms\n",
              edits, percentile(module_ms, 0.5), percentile(module_ms, 0.95), percentile(module_ms, 0.99));
  std::printf("keystroke didChange to own publishDiagnostics, hub imported by %zu files (%d edits): "
              "p50 %.2f ms, p95 %.2f ms, p99 %.2f ms\n",
              shape.hub_importers, edits, percentile(hub_ms, 0.5), percentile(hub_ms, 0.95), percentile(hub_ms, 0.99));
  // With an error code the removal does not throw, so a failed clean-up does not change the
  // outcome of a finished run.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = ZARN_LSP_BINARY;
  zarn_bench::WorkspaceShape shape;
  int edits = 200;
  int hovers = 200;
  int completions = 200;
  int big_requests = 20;
  std::size_t big_lines = 10000;
  std::string scenario = "hub";
  // Flags are read in pairs with their values. A last flag without a value is ignored, and an
  // unknown one is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--server") binary = argv[i + 1];
    else if (flag == "--scenario") scenario = argv[i + 1];
    else if (flag == "--files") shape.files = std::strtoul(argv[i + 1], nullptr, 10);
    else if (flag == "--edits") edits = std::atoi(argv[i + 1]);
    else if (flag == "--hovers") hovers = std::atoi(argv[i + 1]);
    else if (flag == "--completions") completions = std::atoi(argv[i + 1]);
    else if (flag == "--big-requests") big_requests = std::atoi(argv[i + 1]);
    else if (flag == "--big-lines") big_lines = std::strtoul(argv[i + 1], nullptr, 10);
  }

  // This scenario takes over just the binary, the file count and the edit count. Any other name
  // runs the measurements below.
  if (scenario == "keystroke") return run_keystroke_scenario(binary, shape.files, edits);

  // The workspace on disk.
  std::string pattern = (std::filesystem::temp_directory_path() / "zarn-lsp-e2e-XXXXXX").string();
  // Replaces the `XXXXXX` in place, which is why `pattern` is not const.
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const std::string root = pattern;
  auto files = zarn_bench::generate_workspace(shape);
  const auto [source_bytes, lines] = write_workspace(root, files);
  const std::string hub_path = root + files[0].path.substr(2);
  const std::string hub_uri = "file://" + hub_path;
  std::string hub_text = files[0].text;

  Server server(binary);
  auto started = Clock::now();
  // The client has to announce `workDoneProgress` for the server to report its progress; both
  // waits for `$/progress` below rely on it.
  server.request(1, "initialize",
                 {{"capabilities", {{"window", {{"workDoneProgress", true}}}}},
                  {"workspaceFolders", {{{"uri", "file://" + root}, {"name", "w"}}}}});
  server.wait_for([](const Json& m) { return m.value("id", Json()) == 1 && m.contains("result"); });
  server.notify("initialized", Json::object());
  // Takes the first report; further ones are dropped while waiting for the end.
  auto loaded = server.wait_for([](const Json& m) {
    return m.value("method", "") == "$/progress" && m.at("params").at("value").value("kind", "") == "report";
  });
  auto ready = server.wait_for([](const Json& m) {
    return m.value("method", "") == "$/progress" && m.at("params").at("value").value("kind", "") == "end";
  });
  double initialize_ms = ms(ready.at - started);

  server.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", hub_uri}, {"languageId", "zarn"}, {"version", 1}, {"text", hub_text}}}});
  auto published_for = [&](int version) {
    return [&, version](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m.at("params").at("uri") == hub_uri &&
             m.at("params").value("version", -1) == version;
    };
  };
  server.wait_for(published_for(1));

  // One character typed and removed again at the end of the first line.
  const auto first_line_end = static_cast<int>(hub_text.find('\n'));
  std::vector<double> change_ms;
  for (int k = 0; k < edits; ++k) {
    int version = k + 2;
    bool insert = k % 2 == 0;
    // An insertion has an empty range, a deletion covers the one character typed before. An odd
    // number of edits leaves the `x` in place, which moves no line that the later requests use.
    Json range = {{"start", {{"line", 0}, {"character", first_line_end}}},
                  {"end", {{"line", 0}, {"character", first_line_end + (insert ? 0 : 1)}}}};
    auto sent = Clock::now();
    server.notify("textDocument/didChange", {{"textDocument", {{"uri", hub_uri}, {"version", version}}},
                                             {"contentChanges", {{{"range", range}, {"text", insert ? "x" : ""}}}}});
    auto got = server.wait_for(published_for(version));
    change_ms.push_back(ms(got.at - sent));
  }

  // Hovers over names spread through the hub.
  std::vector<double> hover_ms;
  int line_count = static_cast<int>(std::count(hub_text.begin(), hub_text.end(), '\n'));
  for (int k = 0; k < hovers; ++k) {
    int id = 1000 + k;
    // Steps through the lines from 3 on and wraps around: with 303 lines, k = 50 gives 3 + 350 %
    // 300 = 53. The `max` keeps the divisor above zero in a very short file.
    int line = 3 + (k * 7) % std::max(1, line_count - 3);
    auto sent = Clock::now();
    server.request(id, "textDocument/hover",
                   {{"textDocument", {{"uri", hub_uri}}}, {"position", {{"line", line}, {"character", 4}}}});
    auto got = server.wait_for([id](const Json& m) { return m.value("id", Json()) == id; });
    hover_ms.push_back(ms(got.at - sent));
  }

  // Completions at the same kind of places.
  std::vector<double> completion_ms;
  std::size_t completion_items = 0;
  for (int k = 0; k < completions; ++k) {
    int id = 3000 + k;
    int line = 3 + (k * 11) % std::max(1, line_count - 3);
    auto sent = Clock::now();
    server.request(id, "textDocument/completion",
                   {{"textDocument", {{"uri", hub_uri}}}, {"position", {{"line", line}, {"character", 4}}}});
    auto got = server.wait_for([id](const Json& m) { return m.value("id", Json()) == id; });
    completion_ms.push_back(ms(got.at - sent));
    // Counts items in the list-object form of the answer; a null or a bare array adds nothing to
    // the average.
    if (got.message.contains("result") && got.message["result"].is_object()) {
      completion_items += got.message["result"].value("items", Json::array()).size();
    }
  }

  // A large document of its own: semantic tokens of it, and formatting it
  // with every line's indentation stripped (so the formatter rewrites it).
  std::string big_text;
  // Appends whole generated files until the line count is reached, so the document usually ends up
  // somewhat longer than asked.
  for (std::uint64_t seed = 1; static_cast<std::size_t>(std::count(big_text.begin(), big_text.end(), '\n')) < big_lines;
       ++seed) {
    big_text += zarn_bench::generate_source(16 << 10, seed);
    if (!big_text.empty() && big_text.back() != '\n') big_text += '\n';
  }
  // Whole generated files only: a cut inside a construct would be a syntax
  // error, which the formatter leaves alone.
  const auto big_line_count = static_cast<std::size_t>(std::count(big_text.begin(), big_text.end(), '\n'));
  std::string messy;
  for (std::size_t at = 0; at < big_text.size();) {
    std::size_t end = big_text.find('\n', at);
    if (end == std::string::npos) end = big_text.size();
    // The search stops at a line break, so a line of blanks gives `first == end` and stays as an
    // empty line. The check below covers a search that finds nothing up to the end of the text.
    std::size_t first = big_text.find_first_not_of(" \t", at);
    if (first > end) first = end;
    messy.append(big_text, first, end - first);
    messy += '\n';
    at = end + 1;
  }
  // This document is not written to disk; the server knows it from `didOpen` alone.
  const std::string big_uri = "file://" + root + "/big_document.zarn";
  // Opening it pays its analysis and diagnostics; the requests below are
  // timed once that is done, so the open is reported on its own.
  auto open_sent = Clock::now();
  server.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", big_uri}, {"languageId", "zarn"}, {"version", 1}, {"text", messy}}}});
  auto opened = server.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m.at("params").at("uri") == big_uri;
  });
  double open_ms = ms(opened.at - open_sent);
  std::vector<double> tokens_ms;
  std::vector<double> format_ms;
  std::size_t token_numbers = 0;
  std::size_t format_edits = 0;
  for (int k = 0; k < big_requests; ++k) {
    // Each round uses two ids, the even one for the tokens and the next for formatting.
    int id = 5000 + 2 * k;
    auto sent = Clock::now();
    server.request(id, "textDocument/semanticTokens/full", {{"textDocument", {{"uri", big_uri}}}});
    auto got = server.wait_for([id](const Json& m) { return m.value("id", Json()) == id; });
    tokens_ms.push_back(ms(got.at - sent));
    if (got.message.contains("result") && got.message["result"].is_object()) {
      // Kept from the latest round, not summed, since the document does not change: the edits that
      // formatting returns are not applied. The protocol encodes each token as five numbers.
      token_numbers = got.message["result"].value("data", Json::array()).size();
    }
    sent = Clock::now();
    server.request(id + 1, "textDocument/formatting",
                   {{"textDocument", {{"uri", big_uri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
    got = server.wait_for([id](const Json& m) { return m.value("id", Json()) == id + 1; });
    format_ms.push_back(ms(got.at - sent));
    if (got.message.contains("result") && got.message["result"].is_array()) format_edits = got.message["result"].size();
    if (k == 0 && !got.message.contains("result")) std::printf("formatting answered: %s\n", got.message.dump().substr(0, 300).c_str());
  }

  // Read before the shutdown, because the memory figures in `/proc` go away with the process.
  long rss_kib = peak_rss_kib(server.pid());
  // The protocol wants `exit` sent after the reply to `shutdown`; the destructor of `server` then
  // waits for the process to end.
  server.request(9999, "shutdown", nullptr);
  server.wait_for([](const Json& m) { return m.value("id", Json()) == 9999; });
  server.notify("exit", Json::object());

  std::printf("workspace: %zu files, %zu lines, %zu bytes\n", files.size(), lines, source_bytes);
  std::printf("initialize to progress end: %.1f ms (files loaded and analysed at %.1f ms, then their diagnostics)\n",
              initialize_ms, ms(loaded.at - started));
  std::printf("didChange to publishDiagnostics (%d edits, hub with %zu importers): p50 %.2f ms, p99 %.2f ms\n",
              edits, shape.hub_importers, percentile(change_ms, 0.5), percentile(change_ms, 0.99));
  std::printf("hover (%d requests): p50 %.2f ms, p99 %.2f ms\n", hovers, percentile(hover_ms, 0.5),
              percentile(hover_ms, 0.99));
  std::printf("completion (%d requests, %.0f items on average): p50 %.2f ms, p99 %.2f ms\n", completions,
              completions > 0 ? static_cast<double>(completion_items) / completions : 0.0, percentile(completion_ms, 0.5),
              percentile(completion_ms, 0.99));
  std::printf("didOpen of a %zu-line document to its publishDiagnostics: %.1f ms\n", big_line_count, open_ms);
  std::printf("semantic tokens, full, of that document (%d requests, %zu numbers): p50 %.2f ms, p99 %.2f ms\n",
              big_requests, token_numbers, percentile(tokens_ms, 0.5), percentile(tokens_ms, 0.99));
  std::printf("formatting of that document, indentation stripped (%d requests, %zu edits): p50 %.2f ms, p99 %.2f ms\n",
              big_requests, format_edits, percentile(format_ms, 0.5), percentile(format_ms, 0.99));
  // The divisor is the workspace on disk, without the big document: 102400 KiB for 10,485,760
  // source bytes prints as 10.0.
  std::printf("peak RSS: %ld KiB, %.1f bytes per source byte\n", rss_kib,
              static_cast<double>(rss_kib) * 1024.0 / static_cast<double>(source_bytes));
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
