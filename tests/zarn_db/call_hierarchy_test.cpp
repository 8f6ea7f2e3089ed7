// Call hierarchy items, incoming and outgoing calls across files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/call_query.h"

namespace zarn_db::db {
namespace {

using testing::offset_of;
using testing::WorkspaceFixture;
using zarn_hir::TextRange;

// Keeps the order of the result, so comparing the names also checks how many items came back and
// in what order.
std::vector<std::string> item_names(const std::vector<LocatedCallHierarchyItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.identity.name);
  return out;
}

// Each source marks the cursor with `$0`. An empty `items` means that nothing may be returned
// there: a variable whose value is no function, a parameter, and white space all give an empty
// list. For `$0h()` the expected name is `g`, the function that `h` holds, and not the variable's
// own name.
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
      // This has to stop the test when the size is wrong, because the next line reads the first
      // element and an empty vector has none.
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], item);
    }
  }
}

// In `f` there are four calls to three different functions: two to `g`, one to `lib::remote` and
// one to `f` itself. Two groups are expected, since calls to the same callee share one group and
// the recursive call is left out. The `$g[...$]` and `$r[...$]` markers name the ranges that
// `ws.ranges` hands back for the comparison.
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
  // The offset 3 moves past `fn ` to the function's name, so the request starts on `f` and not on
  // the keyword.
  auto items = snap.prepare_call_hierarchy(main, offset_of(snap, main, "fn f", 3));
  ASSERT_EQ(items.size(), 1u);
  auto outgoing = snap.outgoing_calls(items[0].identity);
  ASSERT_EQ(outgoing.size(), 2u);
  // Keys order by file: lib (stored first, by path) before main.
  EXPECT_EQ(outgoing[0].to.identity.name, "remote");
  EXPECT_EQ(outgoing[0].to.file_id, ws.file("/w/lib.zarn"));
  // Ranges lie in the expanded function's file.
  const auto r = ws.ranges("r")[0];
  // The range covers the callee path `lib::remote` and stops before the parentheses, just as the
  // marker does.
  EXPECT_EQ(*outgoing[0].ranges, (std::vector<TextRange>{TextRange{r.start, r.end}}));
  EXPECT_EQ(outgoing[1].to.identity.name, "g");
  // The marked ranges are rebuilt as `TextRange` to compare them as one vector. The same vector
  // serves again for the incoming side below, since both directions must report the same two
  // calls.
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
  // `g` is called twice in `f` and once at file level. One caller with exactly the two marked
  // ranges shows that the file-level call adds neither a group nor a range.
  ASSERT_EQ(incoming_g.size(), 1u);
  EXPECT_EQ(incoming_g[0].from.identity.name, "f");
  EXPECT_EQ(*incoming_g[0].ranges, g_ranges);
}

// The request starts at the declaration in `lib.zarn`, which does not mention `main.zarn`, so the
// caller has to be found from the importing side. `other` calls nothing and must not show up.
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
  // The body of `remote` is a plain literal, so it has no callees, and the result is an empty
  // list.
  EXPECT_TRUE(snap.outgoing_calls(items[0].identity).empty());
}

// The three call texts hold one, one and two marked calls. Both directions must resolve them to
// `int.double` in the other file. In the chained form the second receiver is the result of the
// first call, whose type comes from the `@return int` line.
TEST(CallHierarchy, ImportedMethodOnATypedReceiver) {
  // A receiver without references, and a variable receiver (whose name is
  // the callee's first reference, not the method's).
  for (const char* call : {"(4).$c[double$]()", "n.$c[double$]()", "n.$c[double$]().$c[double$]()"}) {
    SCOPED_TRACE(call);
    // The raw string ends inside the open body of `use_it`, after `n` has been set to 4. The call
    // text is put there and the last piece closes the body.
    WorkspaceFixture ws(std::string(R"(//- /w/lib.zarn
/// @return int
fn int.double() { this * 2 }
fn unrelated() { 1 }
//- /w/main.zarn
import "lib" as lib;
fn use_it() { let n = 4; )") + call + " }\n");
    DatabaseSnapshot snap = ws.snapshot();
    const FileId main = ws.file("/w/main.zarn");
    auto items = snap.prepare_call_hierarchy(main, offset_of(snap, main, "use_it"));
    ASSERT_EQ(items.size(), 1u);
    auto outgoing = snap.outgoing_calls(items[0].identity);
    // The chained form also gives one group, because both of its calls go to the same callee.
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing[0].to.identity.name, "double");
    EXPECT_EQ(outgoing[0].to.file_id, ws.file("/w/lib.zarn"));
    const FileId lib = ws.file("/w/lib.zarn");
    auto doubles = snap.prepare_call_hierarchy(lib, offset_of(snap, lib, "double"));
    ASSERT_EQ(doubles.size(), 1u);
    auto incoming = snap.incoming_calls(doubles[0].identity);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].from.identity.name, "use_it");
    // The count of markers is the expected count of ranges, so the chained call must report two
    // ranges under one caller and the other forms one.
    EXPECT_EQ(incoming[0].ranges->size(), ws.ranges("c").size());
  }
}

// Both files hold the same text, so each function has the same name and offsets in `a.zarn` and
// `b.zarn`. The request is made in `b.zarn`, yet the item and its callee must be located in
// `a.zarn`. `h` is never called and must not appear.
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
  // The call to `g` stands at the same offsets in both copies, and it must be reported once, not
  // once per file.
  EXPECT_EQ(outgoing[0].ranges->size(), 1u);
}

// With k = 15000 the nested part is 500 levels deep, with k = 30000 it is 1000. The definition and
// reference requests at the end only have to return, so their results are dropped.
TEST(CallHierarchy, LongCallChainsAnswer) {
  // Method-call chains of k and 2k steps and nested calls of k/30 and
  // 2k/30 levels (below the parser's nesting limit): every request answers,
  // and the counts grow with the nesting.
  for (int k : {15000, 30000}) {
    // The body of `chain` gets two statements: `v.step().step()...` with k steps, then
    // `step(step(...1...))` with k / 30 levels.
    std::string text = "fn step(x) { x }\nfn chain(v) {\n  v";
    for (int i = 0; i < k; ++i) text += ".step()";
    text += ";\n  ";
    for (int i = 0; i < k / 30; ++i) text += "step(";
    text += "1";
    for (int i = 0; i < k / 30; ++i) text += ")";
    text += ";\n}\n";
    WorkspaceFixture ws(text);
    DatabaseSnapshot snap = ws.snapshot();
    // A source without a `//- ` header line is found under the path `/main.zarn`.
    const FileId f = ws.file("/main.zarn");
    auto items = snap.prepare_call_hierarchy(f, offset_of(snap, f, "fn step", 3));
    ASSERT_EQ(items.size(), 1u);
    auto incoming = snap.incoming_calls(items[0].identity);
    ASSERT_EQ(incoming.size(), 1u);
    // Only the nested calls count. The `.step()` links have the receiver `v` and do not resolve to
    // the plain function `step`, so k = 15000 gives 500 ranges and not 15500.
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

namespace zarn_db::db {
namespace {

// `FunctionIdentities` is built once for the file and passed to each target lookup. The lookup
// with it must equal the lookup without it for every call in the file, whether or not the call has
// a target.
TEST(CallHierarchy, BatchedFunctionIdentitiesGiveTheSameTargets) {
  std::string lib = "fn shared(x) { x }\n";
  std::string main = "import \"lib\" as lib;\n";
  for (int i = 0; i < 30; ++i) {
    // Thirty rounds share seven names, so `f0` and `f1` are declared five times and `f2` to `f6`
    // four times. Repeated names are where an identity could be given to the wrong declaration.
    const std::string n = std::to_string(i % 7);
    // Each `f` calls the next one round the ring: for i = 6 the text declares `f6`, which calls
    // `f0`.
    main += "fn f" + n + "(x) { f" + std::to_string((i + 1) % 7) + "(x) + lib::shared(x) }\n";
    // Every `g` has its own nested `inner`, so that name occurs thirty times in different scopes.
    // The `.m` methods are declared in neither file, which adds calls that have no such
    // declaration to find.
    main += "fn g" + std::to_string(i) + "() { fn inner() { f" + n + "(1) } inner() + (1).m" + n + "() }\n";
  }
  testing::WorkspaceFixture ws("//- /w/lib.zarn\n" + lib + "//- /w/main.zarn\n" + main);
  DatabaseSnapshot snap = ws.snapshot();
  const FileId file = ws.file("/w/main.zarn");
  auto hir = snap.hir(file);
  const navigation::call_hierarchy::FunctionIdentities functions(*hir);
  // Counts the calls that do have targets. Two lookups that both returned nothing would agree too,
  // so the bound after the loop keeps the comparison meaningful.
  std::size_t with_targets = 0;
  for (const zarn_hir::CallSite& call : hir->calls) {
    auto plain = navigation::call_hierarchy::call_target_items(snap, file, *hir, call);
    EXPECT_EQ(navigation::call_hierarchy::call_target_items(snap, file, *hir, call, functions), plain);
    if (!plain.empty()) ++with_targets;
  }
  EXPECT_GT(with_targets, 30u);
  // Walks all symbols and not just functions, because `find` must also give null for variables,
  // parameters and the like.
  for (std::size_t i = 0; i < hir->symbols.size(); ++i) {
    const auto symbol = zarn_hir::SymbolId::from_index(i);
    const zarn_hir::FileBackedSymbolIdentity* found = functions.find(symbol);
    if (hir->symbols[symbol].kind == zarn_hir::SymbolKind::Function) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, zarn_hir::file_backed_symbol_identity(*hir, symbol));
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

/// Incoming calls exactly as defined: every call of every analysed file.
std::vector<LocatedIncomingCall> literal_incoming_calls(const DatabaseSnapshot& snap,
                                                       const zarn_hir::FileBackedSymbolIdentity& identity) {
  // The map's key order, by file, then full range, then name, is the order of the returned list.
  // The comparison with `incoming_calls` is element by element, so the order is part of what is
  // checked.
  std::map<std::tuple<FileId, std::uint32_t, std::uint32_t, std::string>,
           std::pair<LocatedCallHierarchyItem, std::vector<TextRange>>>
      groups;
  for (const auto& [file, a] : snap.analyses()) {
    const zarn_hir::FileHir& hir = *a->hir;
    for (const zarn_hir::CallSite& call : hir.calls) {
      auto caller = zarn_hir::enclosing_function_symbol_at(hir, call.range.start);
      // A call outside any function has no caller to report, and an enclosing symbol of another
      // kind is not a caller either.
      if (!caller || hir.symbols[*caller].kind != zarn_hir::SymbolKind::Function) continue;
      auto items = navigation::call_hierarchy::call_target_items(snap, file, hir, call);
      // A call may have several targets. One with the wanted identity is enough, and the call is
      // still recorded once.
      if (std::none_of(items.begin(), items.end(), [&](const auto& item) { return item.identity == identity; })) continue;
      auto from = snap.call_hierarchy_item_from_identity(zarn_hir::file_backed_symbol_identity(hir, *caller));
      if (!from) continue;
      // The key comes from the located item and not from the file being scanned, so callers that
      // share an identity across files fall into one group.
      auto key = std::make_tuple(from->file_id, from->full_range.start, from->full_range.end, from->identity.name);
      // When the key is already present, `try_emplace` leaves the group alone and returns it, so
      // the range below is appended in both cases.
      auto [at, inserted] = groups.try_emplace(key, *from, std::vector<TextRange>{});
      (void)inserted;
      at->second.second.push_back(navigation::call_hierarchy::call_range(call));
    }
  }
  std::vector<LocatedIncomingCall> out;
  for (auto& [key, group] : groups) {
    auto& ranges = group.second;
    // `std::unique` drops only neighbouring duplicates, so the ranges must be sorted first. Equal
    // ranges can arise when copies of a caller in different files share one group.
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange& x, const TextRange& y) { return std::tie(x.start, x.end) < std::tie(y.start, y.end); });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    out.push_back(LocatedIncomingCall{group.first, std::make_shared<const std::vector<TextRange>>(ranges)});
  }
  return out;
}

// Builds five pseudo-random workspaces and checks `incoming_calls` for every function that has an
// item against the plain scan above. The generated text mixes import cycles, export aliases,
// repeated names, methods and recursion.
TEST(CallHierarchy, IncomingCallsMatchTheLiteralWorkspaceScan) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    // Unsigned arithmetic wraps, so a seed always gives the same sequence of numbers. `next` drops
    // the low eight bits, which repeat quickly in a generator of this form.
    std::uint32_t state = seed * 2654435761u;
    auto next = [&](std::uint32_t bound) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % bound;
    };
    const int files = 7;
    std::string text;
    for (int f = 0; f < files; ++f) {
      text += "//- /w/m" + std::to_string(f) + ".zarn\n";
      for (int k = 0; k < 2; ++k) {
        // A file may import itself or take part in a cycle. About one import in six is named
        // `global` in place of `a0` or `a1`, which leaves paths through the missing alias without
        // an import in that file.
        text += "import \"m" + std::to_string(next(files)) + "\" as " +
                (next(6) == 0 ? std::string("global") : "a" + std::to_string(k)) + ";\n";
      }
      // Seven files share three names: `f0` is declared in m0, m3 and m6, `f1` in m1 and m4, `f2`
      // in m2 and m5.
      text += "fn f" + std::to_string(f % 3) + "(x) { x }\n";
      text += "/// @return int\nfn int.twice() { this * 2 }\n";
      // `a1::a0::g` goes through two imports, first this file's `a1` and then the `a0` of the file
      // it names.
      text += "fn g(x) { a0::f" + std::to_string(next(3)) + "(x) + a1::a0::g(x) + f" + std::to_string(next(3)) +
              "(1) + (2).twice() }\n";
      // `g` can be reached from outside as `h0` or `h1`, so a path such as `a0::h0` finds it only
      // where the imported file drew that alias.
      text += "export g as h" + std::to_string(next(2)) + ";\n";
      text += "fn k() { a0::h0(1) + a1::h1(2) + global::f0(3) + g(1); fn inner() { k() } }\n";
      // A call at file level, which must not turn up as a caller.
      text += "f" + std::to_string(next(3)) + "(9);\n";
    }
    testing::WorkspaceFixture ws(text);
    DatabaseSnapshot snap = ws.snapshot();
    std::size_t with_callers = 0;
    for (int f = 0; f < files; ++f) {
      const FileId file = ws.file("/w/m" + std::to_string(f) + ".zarn");
      auto hir = snap.hir(file);
      for (std::size_t i = 0; i < hir->symbols.size(); ++i) {
        const auto symbol = zarn_hir::SymbolId::from_index(i);
        if (hir->symbols[symbol].kind != zarn_hir::SymbolKind::Function) continue;
        auto item = snap.call_hierarchy_item_from_identity(zarn_hir::file_backed_symbol_identity(*hir, symbol));
        if (!item) continue;
        auto got = snap.incoming_calls(item->identity);
        ASSERT_EQ(got, literal_incoming_calls(snap, item->identity)) << "m" << f << " " << item->identity.name;
        if (!got.empty()) ++with_callers;
      }
    }
    // Guards against a run in which both sides agree only because nearly every list is empty.
    EXPECT_GT(with_callers, 5u);
  }
}

}  // namespace
}  // namespace zarn_db::db
