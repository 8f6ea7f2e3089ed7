// Call hierarchy items, incoming and outgoing calls across files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::offset_of;
using testing::WorkspaceFixture;
using zarn_hir::TextRange;

std::vector<std::string> item_names(const std::vector<LocatedCallHierarchyItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.identity.name);
  return out;
}

TEST(CallHierarchy, PrepareAtCursor) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"declaration name of a function", "fn $0f() { 1 }\n", {"f"}},
      {"callee of a local call", "fn g() { 1 }\nfn f() { $0g() }\n", {"g"}},
      {"call through a variable holding a function", "fn g() { 1 }\nlet h = g;\n$0h();\n", {"g"}},
      {"variable declaration", "let $0v = 1;\n", {}},
      {"parameter", "fn f($0p) { p }\n", {}},
      {"white space", "fn f() { 1 }\n $0\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture ws(c.source);
    DatabaseSnapshot snap = ws.snapshot();
    std::vector<LocatedCallHierarchyItem> items = snap.prepare_call_hierarchy(ws.cursor_file(), ws.cursor());
    EXPECT_EQ(item_names(items), c.items);
    for (const auto& item : items) {
      // The item is found again at its own focus range.
      auto again = snap.prepare_call_hierarchy(item.file_id, item.focus_range.start);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], item);
    }
  }
}

TEST(CallHierarchy, OutgoingGroupsCallsPerCalleeAndSkipsItself) {
  WorkspaceFixture ws(R"(//- /w/main.zarn
import "lib" as lib;
fn g() { 1 }
fn f(n) {
  $g[g$]();
  $g[g$]();
  $r[lib::remote$]();
  f(n - 1);
}
g();
//- /w/lib.zarn
fn remote() { 2 }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId main = ws.file("/w/main.zarn");
  auto items = snap.prepare_call_hierarchy(main, offset_of(snap, main, "fn f", 3));
  ASSERT_EQ(items.size(), 1u);
  auto outgoing = snap.outgoing_calls(items[0].identity);
  ASSERT_EQ(outgoing.size(), 2u);
  // Keys order by file: lib (stored first, by path) before main.
  EXPECT_EQ(outgoing[0].to.identity.name, "remote");
  EXPECT_EQ(outgoing[0].to.file_id, ws.file("/w/lib.zarn"));
  // Ranges lie in the expanded function's file.
  const auto r = ws.ranges("r")[0];
  EXPECT_EQ(*outgoing[0].ranges, (std::vector<TextRange>{TextRange{r.start, r.end}}));
  EXPECT_EQ(outgoing[1].to.identity.name, "g");
  std::vector<TextRange> g_ranges;
  for (const auto& range : ws.ranges("g")) g_ranges.push_back(TextRange{range.start, range.end});
  EXPECT_EQ(*outgoing[1].ranges, g_ranges);

  // A recursive function lists itself as a caller but not as a callee; a
  // call at file level is in no incoming list.
  auto incoming_f = snap.incoming_calls(items[0].identity);
  ASSERT_EQ(incoming_f.size(), 1u);
  EXPECT_EQ(incoming_f[0].from.identity.name, "f");
  auto g_items = snap.prepare_call_hierarchy(main, offset_of(snap, main, "fn g", 3));
  ASSERT_EQ(g_items.size(), 1u);
  auto incoming_g = snap.incoming_calls(g_items[0].identity);
  ASSERT_EQ(incoming_g.size(), 1u);
  EXPECT_EQ(incoming_g[0].from.identity.name, "f");
  EXPECT_EQ(*incoming_g[0].ranges, g_ranges);
}

TEST(CallHierarchy, IncomingAcrossFilesThroughAnAliasPath) {
  WorkspaceFixture ws(R"(//- /w/lib.zarn
fn remote() { 2 }
//- /w/main.zarn
import "lib" as lib;
fn caller() { $c[lib::remote$]() }
fn other() { 1 }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId lib = ws.file("/w/lib.zarn");
  auto items = snap.prepare_call_hierarchy(lib, offset_of(snap, lib, "remote"));
  ASSERT_EQ(items.size(), 1u);
  auto incoming = snap.incoming_calls(items[0].identity);
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0].from.identity.name, "caller");
  EXPECT_EQ(incoming[0].from.file_id, ws.file("/w/main.zarn"));
  const auto c = ws.ranges("c")[0];
  EXPECT_EQ(*incoming[0].ranges, (std::vector<TextRange>{TextRange{c.start, c.end}}));
  EXPECT_TRUE(snap.outgoing_calls(items[0].identity).empty());
}

TEST(CallHierarchy, ImportedMethodOnATypedReceiver) {
  WorkspaceFixture ws(R"(//- /w/lib.zarn
/// @return int
fn int.double() { this * 2 }
//- /w/main.zarn
import "lib" as lib;
fn use_it() { (4).double() }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId main = ws.file("/w/main.zarn");
  auto items = snap.prepare_call_hierarchy(main, offset_of(snap, main, "use_it"));
  ASSERT_EQ(items.size(), 1u);
  auto outgoing = snap.outgoing_calls(items[0].identity);
  ASSERT_EQ(outgoing.size(), 1u);
  EXPECT_EQ(outgoing[0].to.identity.name, "double");
  EXPECT_EQ(outgoing[0].to.file_id, ws.file("/w/lib.zarn"));
}

TEST(CallHierarchy, SameIdentityInTwoFilesMergesIntoTheLowestFile) {
  const char* body = "fn g() { 1 }\nfn h() { 2 }\nfn f() { g() }\n";
  WorkspaceFixture ws(std::string("//- /w/a.zarn\n") + body + "//- /w/b.zarn\n" + body);
  DatabaseSnapshot snap = ws.snapshot();
  const FileId b = ws.file("/w/b.zarn");
  auto items = snap.prepare_call_hierarchy(b, offset_of(snap, b, "fn f", 3));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].file_id, ws.file("/w/a.zarn"));
  auto outgoing = snap.outgoing_calls(items[0].identity);
  ASSERT_EQ(outgoing.size(), 1u);
  EXPECT_EQ(outgoing[0].to.file_id, ws.file("/w/a.zarn"));
  EXPECT_EQ(outgoing[0].ranges->size(), 1u);
}

TEST(CallHierarchy, LongCallChainsAnswer) {
  // Method-call chains of k and 2k steps and nested calls of k/30 and
  // 2k/30 levels (below the parser's nesting limit): every request answers,
  // and the counts grow with the nesting.
  for (int k : {15000, 30000}) {
    std::string text = "fn step(x) { x }\nfn chain(v) {\n  v";
    for (int i = 0; i < k; ++i) text += ".step()";
    text += ";\n  ";
    for (int i = 0; i < k / 30; ++i) text += "step(";
    text += "1";
    for (int i = 0; i < k / 30; ++i) text += ")";
    text += ";\n}\n";
    WorkspaceFixture ws(text);
    DatabaseSnapshot snap = ws.snapshot();
    const FileId f = ws.file("/main.zarn");
    auto items = snap.prepare_call_hierarchy(f, offset_of(snap, f, "fn step", 3));
    ASSERT_EQ(items.size(), 1u);
    auto incoming = snap.incoming_calls(items[0].identity);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].ranges->size(), static_cast<std::size_t>(k / 30));
    auto chain = snap.prepare_call_hierarchy(f, offset_of(snap, f, "fn chain", 3));
    ASSERT_EQ(chain.size(), 1u);
    auto outgoing = snap.outgoing_calls(chain[0].identity);
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing[0].ranges->size(), static_cast<std::size_t>(k / 30));
    (void)snap.goto_definition(f, offset_of(snap, f, ".step()", 1));
    (void)snap.find_references(f, offset_of(snap, f, "fn step", 3));
  }
}

}  // namespace
}  // namespace zarn_db::db
