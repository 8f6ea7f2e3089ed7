// Workspace symbol search: the global symbol list filtered by a free-text
// query, ASCII case-insensitively, on the name and the enclosing functions'
// names, best matches first.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "zarn_base/strings.h"
#include "zarn_db/db/navigation.h"

namespace zarn_db::db {

namespace navigation::workspace {

namespace {

using zarn_base::ascii_lowercase;

// Joins the path before lowercasing it, so a query that contains "::" can be found across
// neighbouring segments.
std::string joined_container(const zarn_hir::StableSymbolKey& key) {
  std::string out;
  for (std::size_t i = 0; i < key.container_path.size(); ++i) {
    if (i > 0) out += "::";
    out += key.container_path[i];
  }
  return ascii_lowercase(out);
}

}  // namespace

// Builds a sort key in which smaller is better: match quality, then exported before not exported,
// then the lowercased name. The query must already be lowercase, as only the symbol's side is
// folded here. For "map", the name "Map" ranks 0, "mapper" 1, "bitmap" 2, and a symbol inside
// "mapAll" whose own name lacks it 3; 4 means no match.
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
  // A query of white space alone becomes empty here and so matches every symbol.
  const std::string q = zarn_base::ascii_lowercase(zarn_base::trim_white_space(query));
  struct Match {
    std::tuple<std::uint8_t, std::uint8_t, std::string> key;
    // Points into the list that symbols() yields, which therefore has to outlive the copying loop
    // at the end.
    const LocatedWorkspaceSymbol* symbol;
  };
  std::vector<Match> matches;
  for (const LocatedWorkspaceSymbol& symbol : symbols()) {
    bool matched = q.empty() || zarn_base::ascii_lowercase(symbol.symbol.name).find(q) != std::string::npos;
    for (std::size_t i = 0; !matched && i < symbol.symbol.key.container_path.size(); ++i) {
      matched = zarn_base::ascii_lowercase(symbol.symbol.key.container_path[i]).find(q) != std::string::npos;
    }
    if (matched) matches.push_back(Match{ws::workspace_symbol_match_rank(symbol, q), &symbol});
  }
  // Each key is computed once; the sort then compares stored keys.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    // The key holds the lowercased name, so "Foo" and "foo" can tie on it; the original spelling
    // then puts "Foo" first. Symbols that also share the file keep their order in the list,
    // because the sort is stable.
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
