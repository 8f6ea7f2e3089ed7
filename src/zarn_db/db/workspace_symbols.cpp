// Workspace symbol search: the global symbol list filtered by a free-text
// query, ASCII case-insensitively, on the name and the enclosing functions'
// names, best matches first.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "zarn_db/db/navigation.h"

namespace zarn_db::db {

namespace navigation::workspace {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

std::string joined_container(const zarn_hir::StableSymbolKey& key) {
  std::string out;
  for (std::size_t i = 0; i < key.container_path.size(); ++i) {
    if (i > 0) out += "::";
    out += key.container_path[i];
  }
  return ascii_lowercase(out);
}

/// The length of the white-space character at the start (`from_end` false)
/// or the end of `text`; 0 when there is none. White space is Unicode's.
std::size_t white_space_at(std::string_view text, bool from_end) {
  if (text.empty()) return 0;
  auto is_space = [](std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  // Try every encoded length: one byte, then the two- and three-byte forms
  // (the white-space characters above need no more).
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    std::string_view piece = from_end ? text.substr(text.size() - len) : text.substr(0, len);
    const auto b0 = static_cast<unsigned char>(piece[0]);
    std::uint32_t c = 0;
    if (len == 1 && b0 < 0x80) {
      c = b0;
    } else if (len == 2 && (b0 & 0xE0) == 0xC0 && (static_cast<unsigned char>(piece[1]) & 0xC0) == 0x80) {
      c = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(piece[1]) & 0x3Fu);
    } else if (len == 3 && (b0 & 0xF0) == 0xE0 && (static_cast<unsigned char>(piece[1]) & 0xC0) == 0x80 &&
               (static_cast<unsigned char>(piece[2]) & 0xC0) == 0x80) {
      c = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(piece[1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(piece[2]) & 0x3Fu);
    } else {
      continue;
    }
    return is_space(c) ? len : 0;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_at(text, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_at(text, true)) text.remove_suffix(n);
  return text;
}

}  // namespace

std::tuple<std::uint8_t, std::uint8_t, std::string> workspace_symbol_match_rank(const LocatedWorkspaceSymbol& symbol,
                                                                                std::string_view query) {
  std::string name = ascii_lowercase(symbol.symbol.name);
  std::uint8_t rank = 4;
  if (query.empty() || name == query) {
    rank = 0;
  } else if (name.starts_with(query)) {
    rank = 1;
  } else if (name.find(query) != std::string::npos) {
    rank = 2;
  } else if (joined_container(symbol.symbol.key).find(query) != std::string::npos) {
    rank = 3;
  }
  return {rank, symbol.symbol.exported ? std::uint8_t{0} : std::uint8_t{1}, std::move(name)};
}

}  // namespace navigation::workspace

std::vector<LocatedWorkspaceSymbol> DatabaseSnapshot::workspace_symbols_matching(std::string_view query) const {
  namespace ws = navigation::workspace;
  const std::string q = ws::ascii_lowercase(ws::trim_white_space(query));
  struct Match {
    std::tuple<std::uint8_t, std::uint8_t, std::string> key;
    const LocatedWorkspaceSymbol* symbol;
  };
  std::vector<Match> matches;
  for (const LocatedWorkspaceSymbol& symbol : symbols()) {
    bool matched = q.empty() || ws::ascii_lowercase(symbol.symbol.name).find(q) != std::string::npos;
    for (std::size_t i = 0; !matched && i < symbol.symbol.key.container_path.size(); ++i) {
      matched = ws::ascii_lowercase(symbol.symbol.key.container_path[i]).find(q) != std::string::npos;
    }
    if (matched) matches.push_back(Match{ws::workspace_symbol_match_rank(symbol, q), &symbol});
  }
  // Each key is computed once; the sort then compares stored keys.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.symbol->symbol.name != b.symbol->symbol.name) return a.symbol->symbol.name < b.symbol->symbol.name;
    return a.symbol->file_id < b.symbol->file_id;
  });
  std::vector<LocatedWorkspaceSymbol> out;
  out.reserve(matches.size());
  for (const Match& m : matches) out.push_back(*m.symbol);
  return out;
}

}  // namespace zarn_db::db
