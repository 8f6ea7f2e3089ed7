// Definitions, type definitions and references across a workspace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {
namespace {

using testing::offset_of;
using testing::WorkspaceFixture;
using zarn_hir::TextRange;

// A position given by path instead of FileId, so that answers can be compared with the fixture's
// markers and read in a failure message. Equality is memberwise, so path, start and end must all
// agree.
struct Site {
  std::string path;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Site&, const Site&) = default;
};

// GoogleTest picks this operator up when it prints a mismatch; without it a Site would show as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Site& site) {
  return os << site.path << "@" << site.start << ".." << site.end;
}

// A file without a path becomes "?", which matches no marked path, so the comparison fails instead
// of dereferencing an empty optional.
std::string path_of(const DatabaseSnapshot& snap, FileId file) { return snap.normalized_path(file).value_or("?"); }

// Compares the focus range, which in these tests is the name or literal itself, and keeps the
// answer order because the expected vector is compared element by element.
std::vector<Site> focus_sites(const DatabaseSnapshot& snap, const std::vector<LocatedNavigationTarget>& targets) {
  std::vector<Site> out;
  for (const auto& t : targets) out.push_back(Site{path_of(snap, t.file_id), t.focus_range.start, t.focus_range.end});
  return out;
}

/// The fixture's `$[ ... $]` ranges (optionally of one name), as sites.
std::vector<Site> expected_sites(const WorkspaceFixture& ws, std::string_view name = "") {
  std::vector<Site> out;
  for (const auto& r : ws.ranges(name)) out.push_back(Site{r.path, r.start, r.end});
  return out;
}

// Runs goto_definition at the `$0` cursor of each case. A case without `$[ ... $]` markers expects
// an empty answer, as for white space or a name declared only after the function that uses it.
TEST(GotoDefinition, Sources) {
  struct Case {
    const char* name;
    const char* source;
  };
  // Each case marks the expected targets with $[ ... $], in answer order.
  const std::vector<Case> cases = {
      {"module string jumps to the first outline entry", R"(//- /w/main.zarn
import "li$0b" as lib;
//- /w/lib.zarn
fn $[first$]() { 1 }
fn second() { 2 }
)"},
      {"callee of a local call", R"(//- /w/main.zarn
fn $[helper$](a) { a }
let x = hel$0per(1);
)"},
      {"overload chosen by arity", R"(//- /w/main.zarn
fn $[f$](a) { a }
fn f(a, b) { a }
let x = $0f(1);
)"},
      {"the overload call! is given, by arity", R"(//- /w/main.zarn
fn f(a, b) { a }
fn $[f$](a) { a }
fn f() { 0 }
call!($0f, 1);
)"},
      {"a function used as a value: every overload", R"(//- /w/main.zarn
fn $[f$](a) { a }
fn $[f$](a, b) { a }
let g = $0f;
)"},
      {"the function a variable holds", R"(//- /w/main.zarn
fn two(a) { a }
fn $[one$](a) { a }
let g = one;
let x = $0g(1);
)"},
      {"module path through an alias", R"(//- /w/main.zarn
import "lib" as lib;
let x = lib::tw$0o();
//- /w/lib.zarn
fn first() { 1 }
fn $[two$]() { 2 }
)"},
      {"outer-scope let seen from inside a function", R"(//- /w/main.zarn
let $[limit$] = 10;
fn check(a) { a < lim$0it }
)"},
      {"a function of the outer scope resolves lexically", R"(//- /w/main.zarn
fn $[limit$]() { 10 }
fn check(a) { a < lim$0it() }
)"},
      {"a name declared after the function is not found", R"(//- /w/main.zarn
fn check(a) { a < lim$0it }
let limit = 10;
)"},
      {"unresolved builtin-like name", R"(//- /w/main.zarn
let x = no_such_thing$0;
)"},
      {"white space", "let x = 1;\n   $0\n"},
      {"declaration itself", "let $[ab$0c$] = 1;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture ws(c.source);
    DatabaseSnapshot snap = ws.snapshot();
    // Vector equality makes this strict both ways: a missing target, an extra one and a different
    // order all fail. The two overloads of the function used as a value therefore have to come in
    // source order.
    EXPECT_EQ(focus_sites(snap, snap.goto_definition(ws.cursor_file(), ws.cursor())), expected_sites(ws));
  }
}

// A module string leads to the first outline entry of the linked file. A file holding just a
// comment has no such entry, so the answer must be empty even though the import does link.
TEST(GotoDefinition, ModuleStringOfAFileWithoutSymbolsFallsThrough) {
  WorkspaceFixture ws(R"(//- /w/main.zarn
import "em$0pty" as e;
//- /w/empty.zarn
// nothing here
)");
  DatabaseSnapshot snap = ws.snapshot();
  EXPECT_TRUE(snap.goto_definition(ws.cursor_file(), ws.cursor()).empty());
}

TEST(GotoDefinition, MethodCallsOnAVariableReceiver) {
  // The receiver's name leads to the variable, the method's name to the
  // method (the call's first reference is the receiver's).
  WorkspaceFixture ws(R"(//- /w/main.zarn
fn int.$m[double$]() { this * 2 }
fn $f[f$]() { 1 }
let $n[n$] = 4;
let v = n.double();
fn user() { f.double() }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.file("/w/main.zarn");
  // Takes the first range of the marker name; `at(0)` throws if the marker is missing, so a typo
  // in a name cannot pass as an empty expectation.
  auto site = [&](std::string_view name) {
    const auto r = ws.ranges(name).at(0);
    return std::vector<Site>{Site{r.path, r.start, r.end}};
  };
  EXPECT_EQ(focus_sites(snap, snap.goto_definition(f, offset_of(snap, f, "n.double"))), site("n"));
  // The extra 2 skips `n.`, which puts the offset on the `d` of `double` instead of on the
  // receiver.
  EXPECT_EQ(focus_sites(snap, snap.goto_definition(f, offset_of(snap, f, "n.double", 2))), site("m"));
  EXPECT_EQ(focus_sites(snap, snap.goto_definition(f, offset_of(snap, f, "f.double"))), site("f"));
  // The function used as a receiver is not called.
  auto items = snap.prepare_call_hierarchy(f, ws.ranges("f")[0].start);
  // This has to be an ASSERT, since the next line indexes the first item.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(snap.incoming_calls(items[0].identity).empty());
}

// The call names no alias: `n` is an int by its initialiser, and the method on `int` has to be
// found through the import of `lib` alone.
TEST(GotoDefinition, ImportedMethodOnATypedReceiver) {
  WorkspaceFixture ws(R"(//- /w/main.zarn
import "lib" as lib;
let n = 5;
let y = n.dou$0ble();
//- /w/lib.zarn
/// @return int
fn int.$[double$]() { this * 2 }
)");
  DatabaseSnapshot snap = ws.snapshot();
  EXPECT_EQ(focus_sites(snap, snap.goto_definition(ws.cursor_file(), ws.cursor())), expected_sites(ws));
}

// Type definitions lead to the expressions that give a value its type, not to a name. With several
// sources, such as the branches of an `if`, one target per literal is expected in order of
// position; with only a documented type, the doc block is the target.
TEST(GotoTypeDefinition, Sources) {
  struct Case {
    const char* name;
    const char* source;
  };
  const std::vector<Case> cases = {
      {"variable initialised with an object literal", R"(
let p = $[#{ x: 1, y: 2 }$];
let q = $0p;
)"},
      {"variable written from an if with two arrays, by position", R"(
let c = true;
let v = if c { $[[1, 2]$] } else { $[[3]$] };
$0v;
)"},
      {"through parentheses, blocks and a switch", R"(
let k = 1;
let v = (switch k { 1 => $[[1]$], _ => { $[#{ a: 1 }$] } });
$0v;
)"},
      {"closure held by a variable, from its declaration", R"(
let $0f = $[|x| x + 1$];
)"},
      {"only a documented type: the doc block", R"(
$[/// @type int$]
let $0n;
)"},
      {"an expression without a name", R"(
let v = $0$[[1, 2]$];
)"},
      {"outer-scope variable from inside a function", R"(
let p = $[#{ a: 1 }$];
fn f() { $0p }
)"},
      {"self-referential write", R"(
let a = $[[1]$];
a = a;
$0a;
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These sources have no `//-` header, in which case the fixture stores the text as
    // `/main.zarn`.
    WorkspaceFixture ws(c.source);
    DatabaseSnapshot snap = ws.snapshot();
    std::vector<Site> got = focus_sites(snap, snap.goto_type_definition(ws.cursor_file(), ws.cursor()));
    EXPECT_EQ(got, expected_sites(ws));
  }
}

// Covers a source expression that is not bound to a variable: the array in `g([1])` is an
// argument, so no owner symbol exists for it.
TEST(TypeSources, OwnerAndSymbolZeroWithoutOwner) {
  WorkspaceFixture ws(R"(
fn g(x) { x }
let v = g([1]);
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.file("/main.zarn");
  auto hir = snap.hir(f);
  std::optional<zarn_hir::ExprId> array = zarn_hir::expr_at_offset(*hir, offset_of(snap, f, "[1]"));
  ASSERT_TRUE(array);
  EXPECT_FALSE(navigation::type_sources::owner_symbol_for_expr(*hir, *array));
  // The same expression is passed twice and must give one target, so duplicates are dropped on the
  // way.
  auto targets = snap.navigation_targets_for_type_source_exprs(f, *hir, {*array, *array}, std::nullopt);
  ASSERT_EQ(targets.size(), 1u);
  // With no owner the target carries symbol 0 and kind Variable as a filler. Code that reads these
  // targets must not take that id as proof that a declaration was found.
  EXPECT_EQ(targets[0].symbol, zarn_hir::SymbolId(0));
  EXPECT_EQ(targets[0].kind, zarn_hir::SymbolKind::Variable);
}

// `share` in `unrelated.zarn` has the same name but no import ties it to `lib`, so neither its
// declaration nor its call may appear. The references are matched by what they resolve to, not by
// text.
TEST(FindReferences, AcrossFilesThroughImportAliases) {
  WorkspaceFixture ws(R"(//- /w/lib.zarn
fn $decl[sh$0are$](a) { a }
fn other() { $use[share$](1) }
//- /w/main.zarn
import "lib" as lib;
let x = lib::$use[share$](1);
let y = lib::$use[share$](2);
//- /w/unrelated.zarn

fn share(a) { a }
let z = share(3);
)");
  DatabaseSnapshot snap = ws.snapshot();
  std::optional<ProjectReferences> refs = snap.find_references(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(refs);
  // One declaration is required before the lines below may index it.
  ASSERT_EQ(refs->declarations.size(), 1u);
  EXPECT_EQ(refs->declarations[0].identity.name, "share");
  EXPECT_EQ(refs->declarations[0].file_id, ws.file("/w/lib.zarn"));

  std::vector<LocatedReference> expected;
  // The last field is the kind: 0 marks a declaration and 1 a use.
  for (const auto& r : ws.ranges("decl")) expected.push_back(LocatedReference{ws.file(r.path), TextRange{r.start, r.end}, 0});
  for (const auto& r : ws.ranges("use")) expected.push_back(LocatedReference{ws.file(r.path), TextRange{r.start, r.end}, 1});
  // The markers are collected by name, declarations first, which is not the order of the answer.
  // Sorting by file id, start and kind gives the order that collected references have, without
  // relying on how ids follow the text.
  std::sort(expected.begin(), expected.end(), [](const LocatedReference& a, const LocatedReference& b) {
    return std::tie(a.file_id, a.range.start, a.kind) < std::tie(b.file_id, b.range.start, b.kind);
  });
  EXPECT_EQ(refs->references, expected);

  // The same answer from a use in the importing file.
  const FileId main = ws.file("/w/main.zarn");
  // `share(2)` occurs just once in main, so this picks the second use there; the result must not
  // depend on which reference the search starts from.
  std::optional<ProjectReferences> from_use = snap.find_references(main, offset_of(snap, main, "share(2)"));
  ASSERT_TRUE(from_use);
  EXPECT_EQ(from_use->references, expected);
}

// The use in `f` reaches the outer `limit` by the outer-scope rule. The one in `g` is unmarked,
// because a local `let` of the same name shadows it.
TEST(FindReferences, OuterScopeUsesAndNothingOnWhiteSpace) {
  WorkspaceFixture ws(R"(
let $decl[lim$0it$] = 3;
fn f(a) { a + $use[limit$] }
fn g() { let limit = 1; limit }
let b = $use[limit$];
   
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.cursor_file();
  std::optional<ProjectReferences> refs = snap.find_references(f, ws.cursor());
  ASSERT_TRUE(refs);
  std::vector<LocatedReference> expected;
  for (const auto& r : ws.ranges("decl")) expected.push_back(LocatedReference{f, TextRange{r.start, r.end}, 0});
  for (const auto& r : ws.ranges("use")) expected.push_back(LocatedReference{f, TextRange{r.start, r.end}, 1});
  EXPECT_EQ(refs->references, expected);
  // The text ends in a line of blanks and a newline, so size - 1 is the newline and size - 2 the
  // last blank, where no name can be touched.
  const std::uint32_t blank = static_cast<std::uint32_t>(snap.file_text(f)->size() - 2);
  EXPECT_FALSE(snap.find_references(f, blank));
  EXPECT_TRUE(snap.goto_definition(f, blank).empty());
}

// Each row checks one rule of the lookup that runs for a name which its own function does not
// resolve. It searches outwards from the enclosing function, prefers the newest earlier
// declaration, and gives up when a function of that name is met.
TEST(OuterScope, RuleTable) {
  struct Case {
    const char* name;
    const char* source;
    // An empty optional means that the lookup must find nothing.
    std::optional<const char*> found;  // text at the expected declaration
  };
  const std::vector<Case> cases = {
      {"let outside", "let v = 1;\nfn f() { v$0 }\n", "v = 1"},
      {"parameter of an enclosing function", "fn o(p) { fn i() { p$0 } }\n", "p) {"},
      {"constant outside", "const C = 1;\nfn f() { C$0 }\n", "C = 1"},
      {"nearest enclosing scope, newest first", "let v = 1;\nlet v = 2;\nfn f() { v$0 }\n", "v = 2"},
      {"function of that name stops the search", "fn v() { 1 }\nfn f() { v$0 }\n", std::nullopt},
      {"declared after the use", "fn f() { v$0 }\nlet v = 1;\n", std::nullopt},
      {"not inside a function", "w$0;\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture ws(c.source);
    DatabaseSnapshot snap = ws.snapshot();
    const FileId f = ws.cursor_file();
    auto hir = snap.hir(f);
    // The marker stands right after the name, so the cursor is one past its last character;
    // stepping back by one lands on the name itself.
    std::optional<zarn_hir::ReferenceId> ref = zarn_hir::reference_at_offset(*hir, ws.cursor() - 1);
    ASSERT_TRUE(ref);
    // The lookup is called directly and not through goto_definition, so a fallback in the larger
    // query cannot hide a wrong answer here.
    std::optional<zarn_hir::SymbolId> got = navigation::outer_scope::resolve_unresolved_name_in_outer_scope(*hir, *ref);
    if (!c.found) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    // Two declarations can share a name, so the position is compared. With `let v = 1;` and `let v
    // = 2;` on two lines, "v = 2" is found at offset 15, which the first `v` at offset 4 would not
    // match.
    EXPECT_EQ(hir->symbols[*got].range.start, offset_of(snap, f, *c.found));
  }
}

// The reference tables are lookups by reference index; this test recomputes each entry with a scan
// over the whole HIR and requires equal results, on text that mixes well-formed and broken code.
TEST(ReferenceTables, MatchPlainScans) {
  // Generated files of calls, member accesses and module paths.
  std::string text = "import \"lib\" as lib;\nlet o = #{ a: 1 };\n";
  // The moduli differ so that the odd shapes fall on different rounds and meet varying neighbours;
  // round 0 gets all of them at once. Several lines are unfinished on purpose, like `(o.;`, so
  // that the tables are also checked on recovered syntax.
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    text += "fn f" + n + "(x) { x }\n";
    text += "let v" + n + " = f" + n + "(o.a) + lib::g" + n + "() + o.a.b" + n + "(lib::k::z);\n";
    if (i % 7 == 0) text += "f" + n + "(f" + n + "(1)(2))(3);\n";
    if (i % 11 == 0) text += "let broken" + n + " = (o.;\n";
    if (i % 13 == 0) text += "global::c" + n + "; lib:: ; ::x" + n + "; lib::(1)::y; (lib)::z" + n + "; global::;\n";
    if (i % 17 == 0) text += "lib::a::b::c" + n + "(lib::d)::e.f(global::g::h);\n";
  }
  WorkspaceFixture ws(text);
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.file("/main.zarn");
  auto hir = snap.hir(f);
  ReferenceTables tables = build_reference_tables(*hir);
  // The cached tables must equal freshly built ones, as queries may be served from either.
  EXPECT_EQ(*cached_reference_tables(snap, f), tables);
  for (std::size_t i = 0; i < hir->references.size(); ++i) {
    const zarn_hir::ReferenceId r = zarn_hir::ReferenceId::from_index(i);
    std::uint32_t access = ReferenceTables::none;
    for (std::size_t k = 0; k < hir->member_accesses.size(); ++k) {
      if (hir->member_accesses[k].name == r) {
        access = static_cast<std::uint32_t>(k);
        // Stopping at the first hit defines the rule the table has to follow: the lowest access
        // index wins, and `none` stays if no access has this name reference.
        break;
      }
    }
    EXPECT_EQ(tables.member_access_of_name[i], access);
    std::uint32_t call = ReferenceTables::none;
    for (std::size_t k = 0; k < hir->calls.size(); ++k) {
      // The callee's name reference comes from the same helper that the navigation code offers, so
      // this loop checks the inverse mapping from reference to call, not the helper.
      if (callee_name_reference(*hir, hir->calls[zarn_hir::CallId::from_index(k)]) == r) {
        call = static_cast<std::uint32_t>(k);
        break;
      }
    }
    EXPECT_EQ(tables.call_of_callee[i], call);
  }
  std::vector<zarn_hir::ReferenceId> paths;
  for (std::size_t i = 0; i < hir->references.size(); ++i) {
    // A reference counts as a path reference when the expression at its start offset is a Path;
    // one whose offset hits no expression is skipped.
    auto e = zarn_hir::expr_at_offset(*hir, hir->references[zarn_hir::ReferenceId::from_index(i)].range.start);
    if (e && hir->exprs[*e].kind == zarn_hir::ExprKind::Path) paths.push_back(zarn_hir::ReferenceId::from_index(i));
  }
  // A stable sort keeps references with equal starts in index order, which makes the expected
  // order unique.
  std::stable_sort(paths.begin(), paths.end(), [&](auto a, auto b) {
    return hir->references[a].range.start < hir->references[b].range.start;
  });
  EXPECT_EQ(tables.path_refs_by_start, paths);
  // Without this check two empty lists would agree and the comparison above would prove nothing.
  EXPECT_FALSE(paths.empty());
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

/// The references of the targets exactly as defined: every reference of
/// every analysed file is resolved as a module path.
std::vector<LocatedReference> literal_project_references(const DatabaseSnapshot& snap,
                                                         const std::vector<LocatedSymbolIdentity>& targets) {
  std::vector<LocatedReference> out;
  for (const LocatedSymbolIdentity& target : targets) {
    const CachedFileAnalysis* a = snap.analysis(target.file_id);
    // A target in a file that is not analysed adds nothing, not even its declaration.
    if (a == nullptr) continue;
    const zarn_hir::FileHir& hir = *a->hir;
    out.push_back(LocatedReference{target.file_id, target.identity.range, 0});
    if (const zarn_hir::Symbol* symbol = hir.symbol(target.identity.symbol)) {
      for (zarn_hir::ReferenceId r : symbol->references) {
        out.push_back(LocatedReference{target.file_id, hir.references[r].range, 1});
      }
      // Names inside functions that refer to an outer declaration carry no target of their own, so
      // they are missing from the symbol's reference list and have to be resolved one by one.
      for (std::size_t i = 0; i < hir.references.size(); ++i) {
        const auto r = zarn_hir::ReferenceId::from_index(i);
        const zarn_hir::Reference& ref = hir.references[r];
        // References that already have a target were added through the symbol's list or belong to
        // another symbol, so only unresolved ones with the same name go through the slower lookup.
        if (ref.kind != zarn_hir::ReferenceKind::Name || ref.target || ref.name != symbol->name) continue;
        if (navigation::outer_scope::resolve_unresolved_name_in_outer_scope(hir, r) == target.identity.symbol) {
          out.push_back(LocatedReference{target.file_id, ref.range, 1});
        }
      }
    }
    // The target's own file is scanned too, since a module may import itself or be reached again
    // through a cycle.
    for (const auto& [file, other] : snap.analyses()) {
      for (std::size_t i = 0; i < other->hir->references.size(); ++i) {
        const auto r = zarn_hir::ReferenceId::from_index(i);
        for (const LocatedSymbolIdentity& found : snap.linked_import_targets_for_path_reference(file, *other->hir, r)) {
          if (found.identity == target.identity) {
            out.push_back(LocatedReference{file, other->hir->references[r].range, 1});
            // A path can have several linked targets; one match is enough, and going on could add
            // the same reference twice.
            break;
          }
        }
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const LocatedReference& a, const LocatedReference& b) {
    return std::tie(a.file_id, a.range.start, a.kind) < std::tie(b.file_id, b.range.start, b.kind);
  });
  // `unique` only removes equal neighbours, so it depends on the sort before it. Repeats arise
  // when two targets share a use.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(FindReferences, MatchesTheLiteralWorkspaceScan) {
  // Generated modules that export functions and constants under plain and
  // `export ... as` names, import each other (nested aliases, cycles,
  // `global` aliases) and use every export through alias paths.
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // Each seed starts its own sequence, and the SCOPED_TRACE above names the seed of a failing
    // workspace so it can be rebuilt.
    std::uint32_t state = seed * 2654435761u;
    auto next = [&](std::uint32_t bound) {
      // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
      // platform.
      state = state * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so they are shifted out
      // before the remainder is taken.
      return (state >> 8) % bound;
    };
    const int files = 6;
    std::string text;
    for (int f = 0; f < files; ++f) {
      text += "//- /w/m" + std::to_string(f) + ".zarn\n";
      for (int k = 0; k < 3; ++k) {
        // The number may equal `f`, so a module can import itself, and longer cycles arise in the
        // same way.
        const int other = static_cast<int>(next(files));
        // About one import in five is called `global`, in which case the alias `a` plus `k` does
        // not exist in that file and paths through it stay unresolved.
        text += "import \"m" + std::to_string(other) + "\" as " + (next(5) == 0 ? std::string("global") : "a" + std::to_string(k)) + ";\n";
      }
      // Six files share three function names, so m0 and m3 both declare `f0`; a search by name
      // alone would mix them up.
      text += "fn f" + std::to_string(f % 3) + "(x) { x }\n";
      text += "fn g(x) { a0::f" + std::to_string(next(3)) + "(x) + a1::a0::g(x) }\n";
      text += "export const c = " + std::to_string(f) + ";\n";
      text += "export g as h" + std::to_string(next(2)) + ";\n";
      text += "let u = a2::c + a0::h0(1) + a1::h1(2) + global::c + global::f0(3) + a0::a1::a2::f1(4);\n";
      text += "fn inner() { let q = a1::f2; q(1) }\n";
    }
    WorkspaceFixture ws(text);
    DatabaseSnapshot snap = ws.snapshot();
    std::size_t compared = 0;
    std::size_t other_file_uses = 0;
    for (int f = 0; f < files; ++f) {
      const FileId file = ws.file("/w/m" + std::to_string(f) + ".zarn");
      const std::string& source = *snap.file_text(file);
      // Trying each offset covers names, path segments and the places between them; offsets
      // without targets are skipped and not counted.
      for (std::uint32_t at = 0; at < source.size(); ++at) {
        std::vector<LocatedSymbolIdentity> targets = snap.project_targets_at(file, at);
        if (targets.empty()) continue;
        ++compared;
        std::vector<LocatedReference> got = snap.collect_project_references(targets);
        ASSERT_EQ(got, literal_project_references(snap, targets)) << "file m" << f << " offset " << at;
        for (const LocatedReference& ref : got) {
          // Counts uses outside the first target's file, so that the check after the loops shows
          // that cross-file paths were really compared.
          if (ref.file_id != targets[0].file_id) ++other_file_uses;
        }
      }
    }
    EXPECT_GT(compared, 0u);
    EXPECT_GT(other_file_uses, 0u);
  }
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

TEST(GotoTypeDefinition, DeepAndLongSourcesByCounts) {
  auto targets_of_v = [](const std::string& text) {
    testing::WorkspaceFixture ws(text + "v;\n");
    DatabaseSnapshot snap = ws.snapshot();
    const FileId f = ws.file("/main.zarn");
    // The appended `v;` and newline are the last three bytes, so size - 3 is the offset of the
    // final `v`.
    const auto at = static_cast<std::uint32_t>(snap.file_text(f)->size() - 3);
    return snap.goto_type_definition(f, at).size();
  };
  for (int k : {150, 300}) {
    SCOPED_TRACE(k);
    // k nested parentheses and blocks around one literal.
    std::string parens = "let v = ";
    for (int i = 0; i < k; ++i) parens += i % 2 == 0 ? "(" : "{ ";
    parens += "[1]";
    // Closes in reverse order so that the brackets pair up: k = 2 gives `({ [1] })`.
    for (int i = k - 1; i >= 0; --i) parens += i % 2 == 0 ? ")" : " }";
    EXPECT_EQ(targets_of_v(parens + ";\n"), 1u);
    // An else-if chain of k + 1 literals.
    std::string chain = "let c = true;\nlet v = if c { [0] }";
    for (int i = 1; i <= k; ++i) chain += " else if c { [" + std::to_string(i) + "] }";
    // The chain holds `[0]` plus one literal for each i from 1 to k, so k = 150 must give 151
    // targets.
    EXPECT_EQ(targets_of_v(chain + ";\n"), static_cast<std::size_t>(k + 1));
  }
  for (int k : {5000, 10000}) {
    SCOPED_TRACE(k);
    // A chain of k variables, each written from the previous one, and k
    // switch arms each holding a literal.
    std::string names = "let a0 = [1];\n";
    // Each variable takes its value from the one before, so resolving the last means following k -
    // 1 steps back to the single `[1]`. At 10000 variables, a walk that recurses per step risks
    // running out of stack.
    for (int i = 1; i < k; ++i) names += "let a" + std::to_string(i) + " = a" + std::to_string(i - 1) + ";\n";
    EXPECT_EQ(targets_of_v(names + "let v = a" + std::to_string(k - 1) + ";\n"), 1u);
    std::string arms = "let s = 1;\nlet v = switch s {";
    for (int i = 0; i < k; ++i) arms += " " + std::to_string(i) + " => [" + std::to_string(i) + "],";
    // Arm 0 and the `_` arm both hold `[0]`, yet they are separate expressions and count twice: k
    // = 5000 gives 5001 targets.
    EXPECT_EQ(targets_of_v(arms + " _ => [0] };\n"), static_cast<std::size_t>(k + 1));
  }
}

}  // namespace
}  // namespace zarn_db::db
