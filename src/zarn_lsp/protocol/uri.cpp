#include "zarn_lsp/protocol/uri.h"

#include "zarn_vfs/path.h"

#include <fmt/format.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zarn_lsp::protocol::uri {
namespace {

using zarn_base::Error;

// uriparser marks a component as a pair of pointers, null when the component is absent, which
// becomes an empty view here. The view borrows the parsed text, so it must not outlive it.
std::string_view range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

// The -1 for a non-hex character is what lets `percent_decode` tell an escape from a plain `%`.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass and never rescans its output: `%2541` becomes `%41`, not `A`. A `%` without
// two hex digits after it is copied as it stands. In `a%20b` the digits give 2 * 16 + 0 = 32, a
// space.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // Skips the two digits; the loop's own increment steps over the `%`.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Owns a parsed URI so every path frees it.
struct ParsedUri {
  UriUriA uri{};
  // Set only after a successful parse. uriparser releases its own partial result when a parse
  // fails, so the destructor has nothing to free then.
  bool parsed = false;
  ~ParsedUri() {
    if (parsed) uriFreeUriMembersA(&uri);
  }
};

// Parses `text` as an absolute URI; on failure returns the reason.
std::optional<std::string> parse_uri(std::string_view text, ParsedUri& out) {
  const char* error_pos = nullptr;
  const char* first = text.data();
  const char* after_last = text.data() + text.size();
  if (text.empty()) return "empty input";
  if (uriParseSingleUriExA(&out.uri, first, after_last, &error_pos) != URI_SUCCESS) {
    // `error_pos` points into `text`, so the difference is a byte offset; without a position the
    // message reports byte 0.
    auto at = error_pos != nullptr ? static_cast<std::size_t>(error_pos - first) : 0;
    return fmt::format("syntax error at byte {}", at);
  }
  // Must come before the scheme check: a relative reference parses successfully, so its members
  // need freeing although this function reports a failure.
  out.parsed = true;
  if (out.uri.scheme.first == nullptr) return "relative URL without a base";
  return std::nullopt;
}

// Every byte that may not stand raw in a URI path segment. `[`, `]`, `^`
// and `|` are legal in file names but not in a URI path: printed raw they
// would make the URI unparsable and the path unnameable.
bool needs_encoding(unsigned char c) {
  // Covers control bytes, DEL and every byte of a multi-byte UTF-8 character, so `é` (C3 A9) is
  // printed as `%C3%A9`.
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
    case '%': case '\\': case '[': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

zarn_base::Result<std::string> path_from_uri(std::string_view uri) {
  ParsedUri parsed;
  if (auto failure = parse_uri(uri, parsed)) {
    return Error{fmt::format("invalid URI `{}`: {}", uri, *failure)};
  }
  const UriUriA& u = parsed.uri;
  Error not_file{fmt::format("expected a file:// URI, got `{}`", uri)};
  // Tested by pointer, not by length, because a host can be present and empty, and the check below
  // accepts that.
  bool has_authority = u.hostText.first != nullptr;
  if (has_authority) {
    std::string_view host = range_text(u.hostText);
    bool is_ip = u.hostData.ip4 != nullptr || u.hostData.ip6 != nullptr ||
                 u.hostData.ipFuture.first != nullptr;
    if (is_ip || !(host.empty() || equals_ignoring_ascii_case(host, "localhost"))) return not_file;
  } else if (u.absolutePath == URI_FALSE) {
    // No authority and no leading "/": an opaque path such as an untitled
    // buffer's name.
    return not_file;
  }
  std::string path;
  // Segments are decoded after the split, so escapes cannot change where the parser divided the
  // path. `/a%20b/c` gives `/a b/c`.
  for (const UriPathSegmentA* segment = u.pathHead; segment != nullptr; segment = segment->next) {
    path.push_back('/');
    path.append(percent_decode(range_text(segment->text)));
  }
  if (path.empty()) path.push_back('/');
  // A NUL byte cannot be part of a file-system path; accepting one would
  // silently name a different file.
  if (path.find('\0') != std::string::npos) return not_file;
  return zarn_vfs::path::normalize_path(path);
}

zarn_base::Result<std::string> file_uri_from_path(std::string_view path) {
  if (path.empty() || path[0] != '/') {
    return Error{fmt::format("failed to build file:// URI from `{}`", path)};
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The leading slash is dropped because each pass of the loop writes its own.
  std::string_view rest = path.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    out.push_back('/');
    for (char ch : segment) {
      // Where `char` is signed, bytes from 0x80 up would be negative and index outside `hex`.
      auto c = static_cast<unsigned char>(ch);
      if (needs_encoding(c)) {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
      } else {
        out.push_back(ch);
      }
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  ParsedUri check;
  if (auto failure = parse_uri(out, check)) {
    return Error{fmt::format("failed to build file:// URI from `{}`: {}", path, *failure)};
  }
  return out;
}

}  // namespace zarn_lsp::protocol::uri
