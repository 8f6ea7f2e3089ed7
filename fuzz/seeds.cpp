// Writes the starting corpora and dictionaries of the fuzz targets:
//   <out>/source/     generated files and every .zarn file of the test data
//   <out>/transport/  framed sessions, from a well-formed one that opens
//                     test files to broken framing and malformed bodies
//   <out>/source.dict, <out>/transport.dict
// Usage: zarn_fuzz_seeds <out dir> <source tree>
#include "corpus.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Binary mode keeps "\r\n" and bytes outside UTF-8 as they are, and truncation lets a new run
// replace old seeds. If the file cannot be opened the stream is already in a failed state, so the
// write does nothing and the result is false.
bool write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The .zarn files of the test data, sorted so the seed names are stable.
std::vector<fs::path> test_sources(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  // With the error code overloads, a missing `tests` directory gives an empty list instead of an
  // exception, and an error while advancing ends the walk with the files found so far.
  for (fs::recursive_directory_iterator it(root / "tests", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".zarn") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

/// A dictionary entry: the bytes in quotes, with quotes, backslashes and
/// non-printable bytes escaped.
std::string dict_entry(std::string_view word) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits: 0xC3
  // becomes \xC3. A negative char would fall into the `< 0x20` test and print sign-extended.
  for (unsigned char c : word) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Room for the backslash, the x, two digits and the terminator.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"\n";
}

std::string source_dict() {
  std::string out = "# Zarn keywords, punctuation and operators, then comment, literal and directive forms.\n";
// The included table expands this macro once per token kind. Kinds with an empty text have no
// spelling to offer and are left out.
#define ZARN_TOKEN_KIND(Name, Text) \
  if (std::string_view(Text).size() > 0) out += dict_entry(Text);
#include "zarn_syntax/syntax/token_kind.def"
  // Besides whole forms, the list has openers without their closers, multi-byte UTF-8 sequences,
  // and the byte 0xFF, which never occurs in valid UTF-8.
  for (std::string_view word :
       {"//", "///", "//!", "/*", "*/", "/**", "#!", "\n", "\r\n", "\"", "'", "`", "r\"", "r#\"", "\"#",
        "\\n", "\\u{", "0x", "0o", "0b", "1e5", "1.5", "_", "@param", "@return", "@field", "@type",
        "zarn: module ", "zarn: extern ", "zarn: allow unresolved ", "zarn: allow unresolved-import ",
        "zarn-fmt: skip", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xFF"}) {
    out += dict_entry(word);
  }
  return out;
}

std::string transport_dict() {
  std::string out = "# Framing, JSON-RPC and protocol words.\n";
  // JSON strings carry their own quotes, so inserting one word yields a complete string;
  // `dict_entry` then escapes those quotes. The last entries are edge values: the largest signed
  // 64-bit integer, a number beyond the range of a double, an escaped NUL and a lone surrogate.
  for (std::string_view word :
       {"Content-Length: ", "Content-Type: ", "\r\n", "\r\n\r\n", "{", "}", "[", "]", ":", ",", "null",
        "true", "false", "\"jsonrpc\"", "\"2.0\"", "\"id\"", "\"method\"", "\"params\"", "\"result\"",
        "\"error\"", "\"code\"", "\"message\"", "\"initialize\"", "\"initialized\"", "\"shutdown\"",
        "\"exit\"", "\"$/cancelRequest\"", "\"$/setTrace\"", "\"textDocument/didOpen\"",
        "\"textDocument/didChange\"", "\"textDocument/didClose\"", "\"textDocument/didSave\"",
        "\"textDocument/completion\"", "\"completionItem/resolve\"", "\"textDocument/hover\"",
        "\"textDocument/signatureHelp\"", "\"textDocument/definition\"", "\"textDocument/references\"",
        "\"textDocument/documentSymbol\"", "\"textDocument/formatting\"", "\"textDocument/rename\"",
        "\"textDocument/prepareRename\"", "\"textDocument/semanticTokens/full\"",
        "\"textDocument/inlayHint\"", "\"textDocument/codeAction\"", "\"workspace/symbol\"",
        "\"workspace/didChangeConfiguration\"", "\"workspace/didChangeWorkspaceFolders\"",
        "\"capabilities\"", "\"initializationOptions\"", "\"workspaceFolders\"", "\"rootUri\"",
        "\"rootPath\"", "\"processId\"", "\"clientInfo\"", "\"window\"", "\"workDoneProgress\"", "\"zarn\"",
        "\"inlayHints\"", "\"formatting\"", "\"maxLineLength\"", "\"containerLayout\"",
        "\"importSortOrder\"", "\"textDocument\"", "\"uri\"", "\"file:///w/a.zarn\"", "\"languageId\"",
        "\"version\"", "\"text\"", "\"contentChanges\"", "\"position\"", "\"range\"", "\"line\"",
        "\"character\"", "\"start\"", "\"end\"", "-32700", "9223372036854775807", "1e400", "\"\\u0000\"",
        "\"\\ud800\""}) {
    out += dict_entry(word);
  }
  return out;
}

// The length counts bytes, not characters, and the blank line ends the header: "{}" becomes
// "Content-Length: 2\r\n\r\n{}".
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string framed(const std::vector<Json>& messages) {
  std::string out;
  // Test files may hold invalid UTF-8, on which a default `dump` throws; `replace` substitutes
  // U+FFFD instead. `frame` measures the dumped text, so the length still fits.
  for (const Json& m : messages) out += frame(m.dump(-1, ' ', false, Json::error_handler_t::replace));
  return out;
}

// A null `params` is sent as an explicit null, not left out.
Json request(int id, std::string_view method, Json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// The absent `id` is what makes it a notification in JSON-RPC: no reply is due.
Json notification(std::string_view method, Json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

/// A whole session that opens `text` and asks about it.
std::string session(std::string_view text, bool with_options) {
  Json init = {{"capabilities", Json::object()}, {"rootUri", "file:///w"}};
  if (with_options) {
    init["initializationOptions"] = {
        {"zarn",
         {{"inlayHints", {{"variables", false}}}, {"formatting", {{"maxLineLength", 80}}}}}};
    init["workspaceFolders"] = Json::array({{{"uri", "file:///w"}, {"name", "w"}}});
  }
  Json doc = {{"uri", "file:///w/a.zarn"}};
  // Positions count from zero, so in "let x = 1;" character 4 is the `x`.
  Json position = {{"textDocument", doc}, {"position", {{"line", 0}, {"character", 4}}}};
  // The order follows the protocol's life cycle, with request ids rising from 1 to 5. The change
  // has no range, so it replaces the whole document, and the symbol request after it concerns the
  // new text, not `text`.
  return framed({request(1, "initialize", init), notification("initialized", Json::object()),
                 notification("textDocument/didOpen",
                              {{"textDocument",
                                {{"uri", "file:///w/a.zarn"}, {"languageId", "zarn"}, {"version", 1},
                                 {"text", text}}}}),
                 request(2, "textDocument/hover", position), request(3, "textDocument/definition", position),
                 notification("textDocument/didChange",
                              {{"textDocument", {{"uri", "file:///w/a.zarn"}, {"version", 2}}},
                               {"contentChanges", Json::array({{{"text", "let x = 1;"}}})}}),
                 request(4, "textDocument/documentSymbol", {{"textDocument", doc}}),
                 request(5, "shutdown", nullptr), notification("exit", nullptr)});
}

void write_transport_seeds(const fs::path& dir, const std::vector<fs::path>& sources) {
  int n = 0;
  auto put = [&](std::string_view bytes) {
    // Numbers follow the order of the calls, so a `put` added in the middle renames all later
    // seeds.
    write_file(dir / ("seed-" + std::to_string(n++)), bytes);
  };
  put(session("let x = 1;\nfn f(a) { a + x }\n", false));
  put(session("", true));
  // At most eight test files become sessions, the even-numbered ones with options and workspace
  // folders.
  for (std::size_t i = 0; i < sources.size() && i < 8; ++i) put(session(read_file(sources[i]), i % 2 == 0));
  Json init = request(1, "initialize", {{"capabilities", Json::object()}});
  // A well-formed opening, put before most of the broken input below so that it arrives after
  // initialization and not in place of it.
  std::string start = framed({init, notification("initialized", nullptr)});
  put(framed({request(1, "textDocument/hover", nullptr), init}));                 // before initialize
  // The frame is correct but its JSON stops short; the valid shutdown behind it exercises carrying
  // on after a bad body.
  put(start + frame("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":") + framed({request(3, "shutdown", nullptr)}));
  // Valid JSON that is no proper message: an array of numbers, an id of the wrong type, and an id
  // with neither method nor result.
  put(start + frame("[1,2,3]") + frame("{\"id\":[],\"method\":\"x\"}") + frame("{\"id\":7}"));
  // A response to a request the session never saw, then 600 unclosed brackets for deep nesting.
  put(start + frame("{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":null}") + frame(std::string(600, '[')));
  // The header is repeated with the same value, and the length is right: "null\n" is five bytes.
  put(start + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nnull\n");
  // Varies the header's form only: another field first, a lower-case name and extra spaces around
  // a correct length.
  put(start + "Content-Type: application/json\r\ncontent-length:  2 \r\n\r\n{}");
  // Twenty nines do not fit in 64 bits, whose unsigned maximum is about 1.8e19.
  put(start + "Content-Length: 99999999999999999999\r\n\r\n");
  put(start + "no header here\r\n\r\n");
  put(start + framed({notification("exit", nullptr)}) + frame("{}"));
  // `workspaceFolders` is a string where the protocol has an array or null.
  put(framed({request(1, "initialize", {{"capabilities", Json::object()}, {"workspaceFolders", "file:///w"}})}));
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a directory or file could not be made, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <out dir> <source tree>\n", argv[0]);
    return 2;
  }
  fs::path out = argv[1];
  fs::path root = argv[2];
  std::error_code ec;
  // Directories that already exist are not an error, so the tool can be run again over its own
  // output.
  fs::create_directories(out / "source", ec);
  fs::create_directories(out / "transport", ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<fs::path> sources = test_sources(root);
  bool ok = true;
  int n = 0;
  // `&=` does not short-circuit: after one failed write the remaining files are still written, and
  // the failure shows up in the exit code at the end.
  for (const fs::path& path : sources) ok &= write_file(out / "source" / ("test-" + std::to_string(n++)), read_file(path));
  // Three sizes with four seeds each give twelve files, gen-128-1 to gen-2048-4, named by their
  // parameters so that a rerun overwrites them.
  for (std::size_t bytes : {128u, 512u, 2048u}) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      ok &= write_file(out / "source" / ("gen-" + std::to_string(bytes) + "-" + std::to_string(seed)),
                       zarn_bench::generate_source(bytes, seed));
    }
  }
  write_transport_seeds(out / "transport", sources);
  ok &= write_file(out / "source.dict", source_dict());
  ok &= write_file(out / "transport.dict", transport_dict());
  if (!ok) {
    std::fprintf(stderr, "failed to write the seeds under %s\n", out.c_str());
    return 1;
  }
  return 0;
}
