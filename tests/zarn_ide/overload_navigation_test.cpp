// Overloaded functions: rename, references, highlights and the call
// hierarchy follow the overload each call reaches, and a rename never
// changes which function any call reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/inference_view.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_ide/navigation/call_hierarchy.h"
#include "zarn_ide/navigation/highlights.h"

namespace zarn_ide {
namespace {

using testing::WorkspaceFixture;
using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_db::LocatedReference;

/// Per call of the file (table order): the functions its inferred targets
/// name, each as its position among the file's functions by declaration
/// start. Renaming keeps declarations and calls in place, so the lists of
/// two versions of a text compare call by call.
std::vector<std::vector<std::size_t>> reached_per_call(std::string_view text) {
  // A fresh database holding just this one text keeps the result independent of any fixture. The
  // text before a rename and the text after it are each analysed from nothing, so no cached
  // inference can carry over between them.
  zarn_db::db::AnalyzerDatabase db;
  zarn_db::ChangeReport report;
  report.changes.push_back(zarn_db::FileChange{"/w/main.zarn", std::string(text), 1});
  (void)db.apply_change_report(std::move(report));
  const zarn_db::db::DatabaseSnapshot snapshot = db.snapshot();
  const zarn_vfs::FileId file = *snapshot.file_id("/w/main.zarn");
  const auto hir = snapshot.hir(file);
  std::vector<zarn_hir::SymbolId> functions;
  for (std::size_t i = 0; i < hir->symbols.size(); ++i) {
    const auto id = zarn_hir::SymbolId::from_index(i);
    if (hir->symbols[id].kind == zarn_hir::SymbolKind::Function) functions.push_back(id);
  }
  // Ordering by declaration start turns a symbol into a position that does not depend on its name.
  // With `fn f(a)` at the top and `fn f(a, b)` below it the positions are 0 and 1, and they stay 0
  // and 1 when the second becomes `g`, although symbol ids and names may differ.
  std::stable_sort(functions.begin(), functions.end(), [&](zarn_hir::SymbolId a, zarn_hir::SymbolId b) {
    return hir->symbols[a].range.start < hir->symbols[b].range.start;
  });
  zarn_db::db::InferenceView view(snapshot, file, false);
  std::vector<std::vector<std::size_t>> out;
  for (const zarn_hir::CallSite& call : hir->calls) {
    std::vector<std::size_t> reached;
    // When the view is not valid the call still gets its entry, an empty list. The outer vector
    // therefore has one entry per call site whatever inference yields, which the comparison by
    // index relies on.
    if (view.valid()) {
      for (const auto& target :
           zarn_db::infer::calls::targets::callable_targets_for_call(view.ctx(), view.state(), call, nullptr)) {
        // Targets without a symbol, and targets whose symbol is not one of this file's functions,
        // have no position to report and are left out. A call with only such targets ends up with
        // an empty list.
        if (!target.symbol) continue;
        auto at = std::find(functions.begin(), functions.end(), *target.symbol);
        if (at != functions.end()) reached.push_back(static_cast<std::size_t>(at - functions.begin()));
      }
    }
    // The targets are compared as a set, so their order and repeats must not matter: 1, 0, 1
    // becomes 0, 1. `std::unique` drops only neighbouring repeats, hence the sort before it.
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    out.push_back(std::move(reached));
  }
  return out;
}

// Returns the text with every range replaced by the name. It works on one text and ignores the
// file id of the edits, so callers pass plans that stay within a single file. The ranges must not
// overlap.
std::string apply_plan(std::string text, const std::vector<LocatedReference>& edits, const std::string& name) {
  std::vector<LocatedReference> sorted = edits;
  std::sort(sorted.begin(), sorted.end(),
            [](const LocatedReference& a, const LocatedReference& b) { return a.range.start < b.range.start; });
  // Replacing from the last range to the first keeps the earlier offsets valid. Turning `f` into
  // `renamed` adds six characters, which would shift every later range if the work ran forwards.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    text.replace(it->range.start, it->range.end - it->range.start, name);
  }
  return text;
}

// Renders ranges as text so that a failed comparison prints readable offsets: the single range
// from 3 to 4 becomes `3..4 `.
std::string show(const std::vector<TextRange>& ranges) {
  std::ostringstream out;
  for (const TextRange& r : ranges) out << r.start << ".." << r.end << " ";
  return out.str();
}

// One row of the table. The expected results are built from the markers and compared exactly, so a
// name left unmarked must not show up in them: the third `f` of the "three overloads" row would
// fail the test if a rename of either marked overload touched it.
struct Shape {
  const char* name;
  /// Overload N's declaration is marked `$dN[ $]`, every name that reaches
  /// it `$uN[ $]` and the text of every `Fn("...")` literal reaching it
  /// `$lN[ $]` (N is 1 or 2).
  const char* source;
};

const Shape kShapes[] = {
    {"by arity", "fn $d1[f$](a) { 1 }\nfn $d2[f$](a, b) { 2 }\n$u1[f$](1);\n$u2[f$](1, 2);\n"},
    {"declared in the other order", "fn $d2[f$](a, b) { 2 }\nfn $d1[f$](a) { 1 }\n$u1[f$](1);\n$u2[f$](1, 2);\n"},
    {"calls above the declarations",
     "$u2[f$](1, 2);\n$u1[f$](1);\nfn $d1[f$](a) { 1 }\nfn $d2[f$](a, b) { 2 }\n$u1[f$](3);\n"},
    {"calls inside functions and recursion",
     "fn $d1[f$](a) { $u1[f$](a) }\nfn $d2[f$](a, b) { $u2[f$](a, b) + $u1[f$](b) }\n"
     "fn user() { $u2[f$](1, 2) + $u1[f$](3) }\n"},
    {"call! of the name",
     "fn $d1[f$](a) { 1 }\nfn $d2[f$](a, b) { 2 }\ncall!($u1[f$], 1);\ncall!($u2[f$], 1, 2);\n$u1[f$](1);\n"},
    {"call! of Fn(\"f\")",
     "fn $d1[f$](a) { 1 }\nfn $d2[f$](a, b) { 2 }\ncall!(Fn(\"$l1[f$]\"), 1);\ncall!(Fn(\"$l2[f$]\"), 1, 2);\n"
     "$u2[f$](3, 4);\n"},
    {"Fn(\"f\") held by a variable",
     "fn $d1[f$](a) { 1 }\nfn other(a, b) { 2 }\nlet p = Fn(\"$l1[f$]\");\np(1);\n$u1[f$](2);\n"},
    {"three overloads",
     "fn $d1[f$]() { 0 }\nfn $d2[f$](a) { 1 }\nfn f(a, b) { 2 }\n$u1[f$]();\n$u2[f$](1);\nf(1, 2);\n"},
};

// Converts the fixture's ranges for one marker name. A row may leave a marker out, as the "held by
// a variable" row does with `d2`, and the result is then empty.
std::vector<TextRange> ranges_of(const WorkspaceFixture& w, std::string_view name) {
  std::vector<TextRange> out;
  for (const auto& r : w.fixture.ranges_named(name)) out.push_back(TextRange{r.start, r.end});
  return out;
}

TEST(OverloadNavigation, EveryPositionFollowsTheOverloadItReaches) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    WorkspaceFixture w(shape.source);
    const std::string& text = w.fixture.text();
    // The baseline is taken once from the unedited text. Each rename below is applied to that same
    // text, not to the result of the one before.
    const std::vector<std::vector<std::size_t>> before = reached_per_call(text);
    for (const char* overload : {"1", "2"}) {
      const std::vector<TextRange> declaration = ranges_of(w, std::string("d") + overload);
      // Without a declaration marker there is nothing to expect for this overload, and
      // `declaration[0]` below would read past the end.
      if (declaration.empty()) continue;
      const std::vector<TextRange> uses = ranges_of(w, std::string("u") + overload);
      const std::vector<TextRange> literals = ranges_of(w, std::string("l") + overload);
      std::vector<TextRange> expected_uses = uses;
      expected_uses.insert(expected_uses.end(), literals.begin(), literals.end());
      std::sort(expected_uses.begin(), expected_uses.end(),
                [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
      // The last member is 0 for the declaration and 1 for every use. The list is then sorted by
      // start because a use can come before the declaration, as in the rows that call first and
      // declare later.
      std::vector<LocatedReference> expected{LocatedReference{w.file, declaration[0], 0}};
      for (const TextRange& r : expected_uses) expected.push_back(LocatedReference{w.file, r, 1});
      std::sort(expected.begin(), expected.end(), [](const LocatedReference& a, const LocatedReference& b) {
        return a.range.start < b.range.start;
      });
      // Requests start at the declaration and at each plain name. The names inside `Fn("...")` are
      // expected in every result, but no request starts from them.
      std::vector<TextRange> positions = declaration;
      positions.insert(positions.end(), uses.begin(), uses.end());
      for (const TextRange& at : positions) {
        SCOPED_TRACE(std::string("overload ") + overload + " at " + std::to_string(at.start));
        auto references = w.snapshot.find_references(w.file, at.start);
        ASSERT_TRUE(references);
        ASSERT_EQ(references->declarations.size(), 1u);
        // The same declaration has to come back from each start position. This is what ties a call
        // to its overload, since all overloads share one name.
        EXPECT_EQ(references->declarations[0].identity.range, declaration[0]);
        EXPECT_EQ(references->references, expected);

        auto plan = w.snapshot.rename_plan(w.file, at.start, "renamed");
        ASSERT_TRUE(plan);
        // The streamed message is evaluated only when the expectation fails, which means there is
        // at least one issue, so `front()` is not reached on an empty list.
        EXPECT_TRUE(plan->issues.empty()) << plan->issues.front().message;
        // The edits must equal the reference list exactly, order included. A rename thus touches
        // what find-references shows and nothing else.
        EXPECT_EQ(plan->edits, expected);
        // The edited program reaches the same functions from every call.
        EXPECT_EQ(reached_per_call(apply_plan(text, plan->edits, "renamed")), before);

        // The declaration is expected as a write and each use as a read. The list is built with
        // the declaration first, wherever it stands in the text, so it goes through
        // `dedupe_document_highlights` before it is compared.
        std::vector<navigation::highlights::DocumentHighlight> highlights{
            {declaration[0], navigation::highlights::DocumentHighlightKind::Write}};
        for (const TextRange& r : expected_uses) {
          highlights.push_back({r, navigation::highlights::DocumentHighlightKind::Read});
        }
        EXPECT_EQ(navigation::highlights::document_highlights(w.snapshot, w.file, at.start),
                  navigation::highlights::dedupe_document_highlights(highlights));

        auto items = navigation::call_hierarchy::prepare_call_hierarchy(w.snapshot, w.file, at.start);
        // One item, not one per overload, has to come back even when the request starts at a call.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].focus_range, declaration[0]);
      }
    }
  }
}

TEST(OverloadNavigation, TheReportedRenameEditsOnlyTheCallsOfTheOverload) {
  // Renaming `f(a, b)` from `f(1, 2)` used to edit `f(1)` too, which then
  // reached nothing; references at `f(1)` listed only the declaration.
  const std::string text = "fn f(a) { 1 }\nfn f(a, b) { 2 }\nf(1);\nf(1, 2);\n";
  WorkspaceFixture w(text);
  // The search for `f(1, 2)` cannot stop at `f(1)`, which has a parenthesis where this one has a
  // comma. The offset is 37: 14 characters for the first declaration's line, 17 for the second and
  // 6 for `f(1);`.
  const std::uint32_t two = static_cast<std::uint32_t>(text.find("f(1, 2)"));
  auto plan = w.snapshot.rename_plan(w.file, two, "g");
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->issues.empty());
  EXPECT_EQ(apply_plan(text, plan->edits, "g"), "fn f(a) { 1 }\nfn g(a, b) { 2 }\nf(1);\ng(1, 2);\n");

  const std::uint32_t one = static_cast<std::uint32_t>(text.find("f(1)"));
  auto references = w.snapshot.find_references(w.file, one);
  ASSERT_TRUE(references);
  std::vector<TextRange> sites;
  for (const auto& r : references->references) sites.push_back(r.range);
  // The range 3 to 4 is the `f` after `fn ` in the first declaration, and `one` is 31, the start
  // of `f(1)`. The call `f(1, 2)` must be missing, because it reaches the other overload.
  EXPECT_EQ(show(sites), show({TextRange{3, 4}, TextRange{one, one + 1}}));
}

// A refused rename still returns a plan; the refusal is carried by its issues. Each case lists
// where those issues must start, in order, so both a missing and a surplus refusal fail.
TEST(OverloadNavigation, RenamesThatWouldChangeWhatANameReachesAreRefused) {
  struct Case {
    const char* name;
    /// The rename starts at `$0`.
    const char* source;
    const char* new_name;
    /// The names the refusal points at.
    std::vector<std::string> at;
  };
  // Refusals come from two sides. A use of the old name may need both overloads, as `let p = f`
  // does, and would lose one. Or the new name may capture something: `g(3)` fits no `g` while `g`
  // takes two arguments, but the renamed `f(a)` would take it, so the refusal points at a name the
  // rename does not edit. In the nested case `f(1)` would become `g(1)` and reach the inner
  // `g(x)`.
  const std::vector<Case> cases = {
      {"a value naming both overloads", "fn $0f(a) { 1 }\nfn f(a, b) { 2 }\nlet p = f;\np(1);\np(1, 2);\n", "g",
       {"f;"}},
      {"Fn(\"f\") naming both overloads", "fn $0f(a) { 1 }\nfn f(a, b) { 2 }\nlet p = Fn(\"f\");\np(1);\n", "g",
       {"f\")"}},
      {"a call that reaches both overloads", "/// @param a int\nfn $0f(a) { 1 }\n/// @param a string\nfn f(a) { 2 }\n"
       "fn user(x) { f(x) }\n", "g", {"f(x)"}},
      {"a call of the new name and the same arity", "fn $0f(a) { 1 }\nfn g(a, b) { 2 }\ng(1, 2);\ng(3);\n", "g",
       {"g(3)"}},
      {"a value of the function where the new name has overloads",
       "fn $0f(a) { 1 }\nfn g(a, b) { 2 }\nlet q = f;\nq(1);\n", "g", {"f;"}},
      {"a nearer function of the new name takes a call that chose the overload",
       "fn f(a, b) { 2 }\nfn $0f(a) { 1 }\nfn outer() {\n  fn g(x) { 0 }\n  f(1) + f(1, 2)\n}\n", "g", {"f(1)"}},
      {"a host function of the new name", "fn $0f(a) { 1 }\nf(2);\nparse_float(\"3\");\n", "parse_float",
       {"parse_float("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture w(c.source);
    const std::string& text = w.fixture.text();
    auto plan = w.snapshot.rename_plan(w.file, w.cursor(), c.new_name);
    ASSERT_TRUE(plan);
    std::vector<std::uint32_t> got;
    for (const auto& issue : plan->issues) {
      // Top-level functions are exported: a new name that the module
      // exports already is refused on that ground too.
      if (issue.kind != zarn_hir::RenamePreflightIssueKind::ChangedResolution) continue;
      EXPECT_EQ(issue.message, "renaming `f` to `" + std::string(c.new_name) +
                                   "` would change resolution at one or more references");
      got.push_back(issue.range.start);
    }
    std::vector<std::uint32_t> expected;
    // Each needle is located by its first occurrence, so it has to be long enough to skip
    // declarations. `f")` begins inside the quotes, because the refusal points at the name and not
    // at the whole literal.
    for (const std::string& needle : c.at) expected.push_back(static_cast<std::uint32_t>(text.find(needle)));
    EXPECT_EQ(got, expected);
  }
  // Other arities of the new name are no obstacle (inside a function,
  // where nothing is exported).
  WorkspaceFixture fine("fn main() {\n  fn $0f(a) { 1 }\n  fn g(a, b) { 2 }\n  g(1, 2);\n  f(3)\n}\n");
  auto plan = fine.snapshot.rename_plan(fine.file, fine.cursor(), "g");
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->issues.empty()) << plan->issues.front().message;
  // The two edits are the declaration of `f(a)` and the call `f(3)`; `g(1, 2)` keeps its target.
  EXPECT_EQ(plan->edits.size(), 2u);
}

TEST(OverloadNavigation, AModulePathNamesEveryOverloadOfItsName) {
  const char* source = R"(//- /w/lib.zarn
fn $0f(a) { 1 }
fn f(a, b) { 2 }
//- /w/main.zarn
import "lib" as lib;
lib::f(1, 2);
)";
  WorkspaceFixture w(source);
  const zarn_vfs::FileId main = w.id("/w/main.zarn");
  // Offset of the `f` after `lib::` within main.zarn. The cursor marker stands in lib.zarn, so
  // `w.file` is the library, and requests from the path have to name `main` explicitly.
  const TextSize path_f = static_cast<TextSize>(w.text_of("/w/main.zarn").find("f(1, 2)"));
  // One overload alone: the path would lose the other.
  auto one = w.snapshot.rename_plan(w.file, w.cursor(), "g");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->issues.size(), 1u);
  EXPECT_EQ(one->issues[0].kind, zarn_hir::RenamePreflightIssueKind::ChangedResolution);
  // The refusal is reported where the path stands, in the importing file, although the rename was
  // requested in the library.
  EXPECT_EQ(one->issues[0].file_id, main);
  EXPECT_EQ(one->issues[0].range, (TextRange{path_f, path_f + 1}));
  // From the path: every overload, with no refusal.
  auto all = w.snapshot.rename_plan(main, path_f, "g");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->issues.empty());
  EXPECT_EQ(all->identities.size(), 2u);
  // Two declarations in lib.zarn and the single path in main.zarn, which serves both overloads.
  EXPECT_EQ(all->edits.size(), 3u);
}

TEST(OverloadNavigation, CallHierarchyListsTheOverloadEachCallReaches) {
  WorkspaceFixture w(
      "fn f() { 0 }\nfn f(a) { 1 }\nfn f(a, b) { 2 }\n"
      "fn user() { f(1) + f() + f(1, 2) + call!(f, 4) + call!(Fn(\"f\"), 5, 6) }\n");
  const std::string& text = w.fixture.text();
  // Gives the first occurrence, so each needle carries enough of its surroundings to be
  // unambiguous: `f() { 0` is the declaration, while a bare `f()` would also match the call.
  auto at = [&](std::string_view needle) { return static_cast<std::uint32_t>(text.find(needle)); };
  auto user = navigation::call_hierarchy::prepare_call_hierarchy(w.snapshot, w.file, at("user"));
  ASSERT_EQ(user.size(), 1u);
  // Keyed by the start of the callee's declared name, with the starts of the calls that reach it
  // as values.
  std::map<std::uint32_t, std::vector<std::uint32_t>> outgoing;
  for (const auto& call : navigation::call_hierarchy::outgoing_calls(w.snapshot, user[0])) {
    for (const TextRange& r : call.ranges) outgoing[call.to.focus_range.start].push_back(r.start);
  }
  const std::uint32_t none = at("f() { 0"), one = at("f(a) { 1"), two = at("f(a, b)");
  const std::uint32_t pointer = at("call!(f"), literal = at("call!(Fn");
  // A `call!` range starts at `call!`, not at the name it passes. The overload follows from the
  // arguments after that name: `call!(f, 4)` passes one and reaches `f(a)`, and `call!(Fn("f"), 5,
  // 6)` passes two and reaches `f(a, b)`. The `+ 2` steps over the plus sign and the space in
  // front of `f()`.
  EXPECT_EQ(outgoing, (std::map<std::uint32_t, std::vector<std::uint32_t>>{
                          {none, {at("+ f()") + 2}}, {one, {at("f(1)"), pointer}}, {two, {at("f(1, 2)"), literal}}}));
  for (std::uint32_t declaration : {none, one, two}) {
    auto items = navigation::call_hierarchy::prepare_call_hierarchy(w.snapshot, w.file, declaration);
    ASSERT_EQ(items.size(), 1u);
    auto incoming = navigation::call_hierarchy::incoming_calls(w.snapshot, items[0]);
    ASSERT_EQ(incoming.size(), 1u);
    std::vector<std::uint32_t> starts;
    for (const TextRange& r : incoming[0].ranges) starts.push_back(r.start);
    // Incoming calls must mirror the outgoing ones: `user` is the sole caller of each overload,
    // with the same call starts in the same order.
    EXPECT_EQ(starts, outgoing[declaration]);
  }
}

}  // namespace
}  // namespace zarn_ide

namespace zarn_ide {
namespace {

/// A program of overloaded functions and calls of every shape, with the
/// ranges of the names a rename can start from.
struct Program {
  std::string text;
  // Offsets into `text` in ascending order. They include the names inside `Fn("f")`, since a quote
  // counts as a boundary.
  std::vector<std::uint32_t> starts;
};

// Builds the program as separate one-line items, shuffles them, and only then records name
// offsets, because the shuffle decides where each name lands. Declarations of `f` and `g` are
// drawn independently of the calls, so a call may find no overload of its arity.
Program generate_program(std::mt19937& rng) {
  // Yields 0 to n - 1, so n must not be zero.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::vector<std::string> names{"f", "g"};
  std::vector<std::string> items;
  for (const std::string& name : names) {
    for (std::size_t arity = 0; arity < 3; ++arity) {
      // Each of the six combinations of name and arity is dropped one time in three, which varies
      // the overload sets and can leave a name without any declaration.
      if (pick(3) == 0) continue;
      std::string params;
      for (std::size_t i = 0; i < arity; ++i) params += (i ? ", p" : "p") + std::to_string(i);
      items.push_back("fn " + name + "(" + params + ") { " + std::to_string(items.size()) + " }\n");
    }
  }
  auto args = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? ", " : "") + std::to_string(i + 1);
    return out;
  };
  const std::size_t statements = 3 + pick(6);
  for (std::size_t k = 0; k < statements; ++k) {
    const std::string& name = names[pick(names.size())];
    const std::size_t n = pick(3);
    std::string call;
    // Out of eight equally likely draws, three give a direct call, two `call!` with the name, and
    // one each `call!` with a literal, a variable holding a literal and a variable holding the
    // name itself.
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:
        call = name + "(" + args(n) + ")";
        break;
      case 3:
      case 4:
        call = "call!(" + name + (n ? ", " + args(n) : "") + ")";
        break;
      case 5:
        call = "call!(Fn(\"" + name + "\")" + (n ? ", " + args(n) : "") + ")";
        break;
      case 6:
        // The variable is an item of its own, so the shuffle may place it after the call that uses
        // it. The suffix `k` keeps the variables and the `user` functions of different statements
        // apart.
        items.push_back("let p" + std::to_string(k) + " = Fn(\"" + name + "\");\n");
        call = "p" + std::to_string(k) + "(" + args(n) + ")";
        break;
      default:
        items.push_back("let q" + std::to_string(k) + " = " + name + ";\n");
        call = "q" + std::to_string(k) + "(" + args(n) + ")";
        break;
    }
    if (pick(2) == 0) {
      items.push_back("fn user" + std::to_string(k) + "() { " + call + " }\n");
    } else {
      items.push_back(call + ";\n");
    }
  }
  std::shuffle(items.begin(), items.end(), rng);
  Program out;
  for (const std::string& item : items) out.text += item;
  // Every `f` or `g` standing alone as a name.
  for (std::size_t i = 0; i < out.text.size(); ++i) {
    const char c = out.text[i];
    // The neighbours decide whether the letter is a whole name: the `f` of `fn` is followed by `n`
    // and is skipped. Letters and digits are the only neighbours tested, which is enough because
    // the generated text has no underscores.
    if (c != 'f' && c != 'g') continue;
    const bool alone_before = i == 0 || !std::isalnum(static_cast<unsigned char>(out.text[i - 1]));
    const bool alone_after = i + 1 >= out.text.size() || !std::isalnum(static_cast<unsigned char>(out.text[i + 1]));
    if (alone_before && alone_after) out.starts.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

TEST(OverloadNavigation, ARenameNeverChangesWhichFunctionACallReaches) {
  // The fixed seed makes the sequence of draws repeatable. `std::shuffle` may use those draws
  // differently in another standard library, so the programs can still differ between platforms.
  std::mt19937 rng(2871);
  std::size_t applied = 0, refused = 0;
  for (int round = 0; round < 200; ++round) {
    const Program program = generate_program(rng);
    if (program.starts.empty()) continue;
    SCOPED_TRACE(program.text);
    WorkspaceFixture w(program.text);
    const std::vector<std::vector<std::size_t>> before = reached_per_call(program.text);
    const std::uint32_t start = program.starts[rng() % program.starts.size()];
    // `h` occurs in no generated program, whereas `f` and `g` may equal the present name or clash
    // with the other set of overloads.
    const std::string new_name = std::vector<std::string>{"f", "g", "h"}[rng() % 3];
    SCOPED_TRACE("rename at " + std::to_string(start) + " to " + new_name);
    auto plan = w.snapshot.rename_plan(w.file, start, new_name);
    // A start without a plan counts as neither applied nor refused, so the two totals need not add
    // up to the number of rounds.
    if (!plan) continue;
    if (!plan->issues.empty()) {
      ++refused;
      continue;
    }
    ++applied;
    EXPECT_EQ(reached_per_call(apply_plan(program.text, plan->edits, new_name)), before);
  }
  // Most renames go through; the property is not held by refusing them.
  EXPECT_GT(applied, 50u);
  // At least one refusal shows that the generator does produce conflicting renames, so the
  // comparison above is not passing merely on easy programs.
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace zarn_ide
