// Workspace symbol search: matching, ranking and case folding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_base/strings.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::WorkspaceFixture;

std::vector<std::string> names(const std::vector<LocatedWorkspaceSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(s.symbol.name);
  return out;
}

// Foo and foo differ only in case and lie in different files, Fooz is private, and inner is a
// local of foo, so a single query can meet each kind of match.
const char* const kWorkspace = R"(//- /w/a.zarn
fn foo() { const inner = 1; inner }
fn foobar() { 1 }
fn myFoo() { 1 }
private fn Fooz() { 1 }
const zed = 1;
//- /w/b.zarn
fn Foo() { 2 }
)";

// The first query is trimmed and folded to foo. Foo and foo match exactly, foobar and Fooz by
// prefix, myFoo inside its name, and inner only through its container foo.
TEST(WorkspaceSymbols, RanksExactPrefixSubstringThenContainer) {
  WorkspaceFixture ws(kWorkspace);
  DatabaseSnapshot snap = ws.snapshot();
  // Exported before not exported within a rank; names differing only in
  // ASCII case sort upper-case first.
  EXPECT_EQ(names(snap.workspace_symbols_matching("  Foo\t")),
            (std::vector<std::string>{"Foo", "foo", "foobar", "Fooz", "myFoo", "inner"}));
  EXPECT_EQ(names(snap.workspace_symbols_matching("INN")), (std::vector<std::string>{"inner"}));
}

TEST(WorkspaceSymbols, EmptyQueryListsEverythingExportedFirst) {
  WorkspaceFixture ws(kWorkspace);
  DatabaseSnapshot snap = ws.snapshot();
  // The bytes c2 a0 are a no-break space in UTF-8. It is trimmed like the plain spaces, which
  // leaves an empty query.
  std::vector<LocatedWorkspaceSymbol> all = snap.workspace_symbols_matching(" \xc2\xa0 ");
  EXPECT_EQ(all.size(), snap.symbols().size());
  EXPECT_EQ(names(snap.workspace_symbols_matching("")), names(all));
  bool seen_private = false;
  for (const auto& s : all) {
    if (!s.symbol.exported) seen_private = true;
    // After the first private symbol no exported one may follow; for that first symbol itself the
    // check holds trivially.
    if (seen_private) {
      EXPECT_FALSE(s.symbol.exported) << s.symbol.name;
    }
  }
}

TEST(WorkspaceSymbols, NonAsciiIsComparedUnchangedAndPathsSpanningSegmentsMatchNothing) {
  WorkspaceFixture ws(kWorkspace);
  DatabaseSnapshot snap = ws.snapshot();
  // Only the ASCII letters T and Z fold; the two-byte accented letters keep their bytes.
  EXPECT_EQ(zarn_base::ascii_lowercase("\xc3\x89T\xc3\xa9Z"), "\xc3\x89t\xc3\xa9z");
  EXPECT_TRUE(snap.workspace_symbols_matching("\xc3\x89").empty());
  // Only the query's outer white space goes; inner white space stays.
  EXPECT_TRUE(snap.workspace_symbols_matching("fo o").empty());
  // The container foo and the name inner are matched separately, so a query that spans both finds
  // neither.
  EXPECT_TRUE(snap.workspace_symbols_matching("foo::inner").empty());
}

TEST(WorkspaceSymbols, RankFunction) {
  namespace nw = navigation::workspace;
  LocatedWorkspaceSymbol s;
  s.symbol.name = "MyFoo";
  s.symbol.key.container_path = {"Outer", "Mid"};
  s.symbol.exported = false;
  struct Case {
    const char* query;
    std::uint8_t rank;
  };
  // The queries are already lower case. The container path is joined with :: before the search, so
  // r::m is found across the border in outer::mid. Rank 4 stands for no match, and an empty query
  // ranks as exact.
  for (const Case& c : std::vector<Case>{{"", 0}, {"myfoo", 0}, {"my", 1}, {"foo", 2}, {"outer", 3},
                                         {"outer::mid", 3}, {"r::m", 3}, {"zzz", 4}}) {
    SCOPED_TRACE(c.query);
    auto [rank, flag, lowered] = nw::workspace_symbol_match_rank(s, c.query);
    EXPECT_EQ(rank, c.rank);
    // The flag is 1 because the symbol is not exported, which sorts it after exported symbols of
    // equal rank.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(lowered, "myfoo");
  }
}

}  // namespace
}  // namespace zarn_db::db
