/*
 * Turns raw path bytes into one canonical spelling and answers questions about paths in that
 * spelling. `normalize_path` repairs the bytes with `lossy_utf8`, then passes them to
 * `normalize_lexical_path`, which rewrites separators, prefix and segments. The comparison, parent
 * and join helpers split on "/" alone and do not normalise, so they expect normalised input.
 * `parent` returns a view into its argument, which must outlive the result.
 */
#include "zarn_vfs/path.h"

#include <vector>

namespace zarn_vfs::path {

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // These bounds apply to the first continuation byte only. Raising `lo` after E0 or F0 rejects
    // overlong forms, lowering `hi` after ED rejects surrogates, and lowering it after F4 rejects
    // values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    // Counts the lead plus the continuation bytes accepted so far, so a truncated sequence becomes
    // one replacement: E2 82 41 gives U+FFFD, then "A". An invalid lead leaves `need` at 0 and
    // still consumes one byte.
    std::size_t len = 1;
    bool ok = need > 0;
    for (std::size_t k = 0; ok && k < need; ++k) {
      std::size_t at = i + 1 + k;
      unsigned char min = k == 0 ? lo : 0x80;
      unsigned char max = k == 0 ? hi : 0xBF;
      if (at >= text.size() || byte(at) < min || byte(at) > max) {
        ok = false;
      } else {
        ++len;
      }
    }
    if (ok) {
      out.append(text.substr(i, len));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += len;
  }
  return out;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The slash is required, so "C:x" counts as an ordinary relative segment.
bool has_drive(std::string_view text) {
  return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && text[2] == '/';
}

}  // namespace

std::string normalize_lexical_path(std::string_view input) {
  std::string text(input);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  enum class Prefix { None, Root, Drive } prefix = Prefix::None;
  std::size_t rest = 0;
  char drive = 0;
  if (!text.empty() && text[0] == '/') {
    prefix = Prefix::Root;
    while (rest < text.size() && text[rest] == '/') ++rest;
  } else if (has_drive(text)) {
    prefix = Prefix::Drive;
    drive = text[0] >= 'a' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
    rest = 3;
  }
  // Holds views into `text`, which must stay unchanged until `out` is built.
  std::vector<std::string_view> kept;
  std::string_view tail = std::string_view(text).substr(rest);
  while (true) {
    std::size_t slash = tail.find('/');
    std::string_view segment = tail.substr(0, slash);
    if (segment.empty() || segment == ".") {
      // skipped
    } else if (segment == "..") {
      // A kept ".." cannot be cancelled by another: "a/../../b" pops "a", keeps the second ".."
      // and gives "../b", while "/../b" gives "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (prefix == Prefix::None) {
        kept.push_back(segment);
      }
    } else {
      kept.push_back(segment);
    }
    // Must come before the step below, where `npos + 1` would wrap to 0 and repeat the last
    // segment forever.
    if (slash == std::string_view::npos) break;
    tail.remove_prefix(slash + 1);
  }
  std::string out;
  out.reserve(text.size() + 1);
  if (prefix == Prefix::Root) out.push_back('/');
  if (prefix == Prefix::Drive) {
    out.push_back(drive);
    out.append(":/");
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  if (!input.empty() && out.empty()) out.push_back('.');
  return out;
}

std::string normalize_path(std::string_view path) { return normalize_lexical_path(lossy_utf8(path)); }

// Comparing whole strings would put "a-b" before "a/b", because "-" is a smaller byte than "/". By
// component, "a" is a prefix of "a-b", so "a/b" comes first.
int compare_paths(std::string_view a, std::string_view b) {
  // The root is its own first component; it sorts before any name.
  bool a_root = !a.empty() && a[0] == '/';
  bool b_root = !b.empty() && b[0] == '/';
  if (a_root != b_root) return a_root ? -1 : 1;
  if (a_root) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (true) {
    if (a.empty() || b.empty()) {
      if (a.empty() && b.empty()) return 0;
      return a.empty() ? -1 : 1;
    }
    std::size_t ai = a.find('/');
    std::size_t bi = b.find('/');
    std::string_view ac = a.substr(0, ai);
    std::string_view bc = b.substr(0, bi);
    if (int c = ac.compare(bc); c != 0) return c < 0 ? -1 : 1;
    a = ai == std::string_view::npos ? std::string_view() : a.substr(ai + 1);
    b = bi == std::string_view::npos ? std::string_view() : b.substr(bi + 1);
  }
}

bool is_absolute(std::string_view path) { return (!path.empty() && path[0] == '/') || has_drive(path); }

std::string_view parent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Length of the root or drive, which must keep its slash: "C:/x" gives "C:/", "C:/" gives an
  // empty view, and "a/b" gives "a".
  std::size_t prefix = path[0] == '/' ? 1 : has_drive(path) ? 3 : 0;
  if (slash + 1 <= prefix) {
    // Only the root or drive is left: it is the parent unless the path is
    // that root alone.
    return path.size() > prefix ? path.substr(0, prefix) : std::string_view();
  }
  return path.substr(0, slash);
}

std::string join(std::string_view base, std::string_view rest) {
  if (base.empty() || is_absolute(rest)) return std::string(rest);
  std::string out(base);
  // A base such as "/" already ends in the separator.
  if (out.back() != '/') out.push_back('/');
  out.append(rest);
  return out;
}

}  // namespace zarn_vfs::path
