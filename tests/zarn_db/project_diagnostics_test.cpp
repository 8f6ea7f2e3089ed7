/*
 * Checks the diagnostics that a workspace snapshot gives for a file: broken imports, unresolved
 * members and names, calls that need caller scope, and their order and wording. Tests write a
 * small workspace as text, with a `//- path` line before each file, and `diagnostics_of` turns the
 * result into one string per diagnostic, so an expected list fixes order, ranges and messages
 * together. The search for plain calls of a function that uses outer names is also compared with a
 * slow scan of the calls in each analysed file, on a written workspace and on generated ones.
 */
#include "zarn_db/db/project_diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "query_workspace.h"
#include "workspace_corpus.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::QueryWorkspace;

/// One line per diagnostic: code, the text at its range, the related text
/// (of the same file, else offsets), severity, kind, tags and message.
std::vector<std::string> render(const QueryWorkspace& ws, std::string_view path,
                                const std::vector<ProjectDiagnostic>& diagnostics,
                                std::string_view related_path = {}) {
  std::vector<std::string> out;
  for (const ProjectDiagnostic& d : diagnostics) {
    std::ostringstream line;
    line << project_diagnostic_code_string(d.code) << " [" << ws.text(path, d.range) << "]";
    // The related range may lie in another file than the diagnostic. The caller must then pass
    // `related_path`, or the range would be cut from the wrong text.
    if (d.related_range) {
      line << " related [" << ws.text(related_path.empty() ? path : related_path, *d.related_range) << "]";
    }
    // Severity 0 prints as an error and any other value as a warning. The kind prints as its
    // number, so the expected strings depend on the order of the enum values.
    line << (d.severity == 0 ? " error" : " warning") << " kind" << int(d.kind);
    // Any non-empty tag list prints this one word; the tags themselves are not looked at.
    if (d.tags && !d.tags->empty()) line << " unnecessary";
    line << ": " << d.message;
    out.push_back(line.str());
  }
  return out;
}

std::vector<std::string> diagnostics_of(const QueryWorkspace& ws, std::string_view path,
                                        std::string_view related_path = {}) {
  return render(ws, path, ws.snapshot().project_diagnostics(ws.id(path)), related_path);
}

// Builds a project configuration with one host module, whose name is the only thing that varies.
// It lets a test make an import name known without a file of that name in the workspace.
zarn_project::ProjectConfig config_with_module(std::string name) {
  zarn_project::ProjectConfig config;
  zarn_project::ModuleSpec module;
  module.docs = "Host module.";
  module.functions["get"] = {zarn_project::FunctionSpec{"fun(string) -> string", std::nullopt, "Fetches."}};
  module.constants["VERSION"] = zarn_project::ConstantSpec{"int", "The version."};
  config.modules[std::move(name)] = std::move(module);
  return config;
}

TEST(ProjectDiagnostics, StaticImportsThatMatchNoFile) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import "lib/util" as u;
import "util" as v;
import "./lib/a" as a;
import "lib/a" as b;
u::x; v::y; a::f(); b::f();
//- /w/lib/a.zarn
fn f() { 1 }
)");
  // `./lib/a` and `lib/a` both reach `/w/lib/a.zarn` and give nothing. Of the two that fail,
  // `lib/util` is reported as a broken link of kind 2 and the bare `util` as an unresolved module
  // of kind 1. The uses `u::x` and `v::y` add no reports of their own.
  EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn"),
            (std::vector<std::string>{
                "linked-import/broken [\"lib/util\"] related [import \"lib/util\" as u;] error kind2: import module "
                "`lib/util` does not resolve to an existing workspace file",
                "semantic/unresolved-import-module [\"util\"] related [import \"util\" as v;] error kind1: "
                "unresolved import module `util`",
            }));
}

TEST(ProjectDiagnostics, ModuleNamesKnownToTheProjectOrTheDirectives) {
  const char* source = R"(//- /w/main.zarn
// zarn: module net
// zarn: allow unresolved-import legacy
import "util" as u;
import "net" as n;
import "legacy" as l;
u::get(""); n::x; l::y;
)";
  // Both workspaces share one source, so the configuration alone makes the difference. `net` and
  // `legacy` are covered by the directives in either case; `util` is known only to the second
  // workspace.
  QueryWorkspace plain(source);
  EXPECT_EQ(diagnostics_of(plain, "/w/main.zarn"),
            (std::vector<std::string>{"semantic/unresolved-import-module [\"util\"] related [import \"util\" as u;] "
                                      "error kind1: unresolved import module `util`"}));
  QueryWorkspace hosted(source, config_with_module("util"));
  EXPECT_EQ(diagnostics_of(hosted, "/w/main.zarn"), std::vector<std::string>{});
}

TEST(ProjectDiagnostics, ModuleNamesThatLookLikePaths) {
  // A slash or backslash anywhere marks a path, and so does the `.zarn` ending without any
  // separator. The second list holds the near misses: a dot inside or in front, a colon, and
  // `zarn` without its dot.
  for (std::string_view name : {"a/b", "a\\b", "x.zarn", "./x", ".\\x", "../x", "..\\x", "/abs"}) {
    EXPECT_TRUE(module_name_looks_path_like(name)) << name;
  }
  for (std::string_view name : {"util", "net.http", "a:b", ".hidden", "zarn"}) {
    EXPECT_FALSE(module_name_looks_path_like(name)) << name;
  }
}

TEST(ProjectDiagnostics, ImportMembersThroughLinkedModules) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import "lib" as m;
m::f();
m::missing();
m::inner::g();
m::inner::nope;
m::VERSION;
//- /w/lib.zarn
// zarn: module host
import "inner" as inner;
import "host" as h;
fn f() { h::x }
//- /w/inner.zarn
fn g() { 2 }
)");
  // `m::f` and `m::inner::g` resolve, the second through an import that `lib.zarn` makes itself.
  // The failing members are reported in the order of their uses, and the related range is the
  // import in `main.zarn` even for `nope`, which is missing one link further on.
  EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn"),
            (std::vector<std::string>{
                "import-member/unresolved [missing] related [import \"lib\" as m;] error kind1: unresolved import "
                "member `m::missing`",
                "import-member/unresolved [nope] related [import \"lib\" as m;] error kind1: unresolved import "
                "member `m::inner::nope`",
                "import-member/unresolved [VERSION] related [import \"lib\" as m;] error kind1: unresolved import "
                "member `m::VERSION`",
            }));
}

TEST(ProjectDiagnostics, NameImportsThatNoLongerResolveMarkTheirAliasUses) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import lib as m;
m::f();
let x = m;
)");
  // An import by bare name gives one report for the module and one for each use of its alias, here
  // two. Sorting by position puts the unused `x` between them, because `x` stands before `m` in
  // `let x = m`.
  auto lines = diagnostics_of(ws, "/w/main.zarn");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "semantic/unresolved-import-module [lib] related [import lib as m;] error kind1: unresolved "
                       "import module `lib`",
                       "linked-import/broken [m] related [import lib as m;] error kind2: import alias no longer "
                       "resolves because module `lib` is unavailable in the workspace",
                       "semantic/unused-symbol [x] warning kind1 unnecessary: unused symbol `x`",
                       "linked-import/broken [m] related [import lib as m;] error kind2: import alias no longer "
                       "resolves because module `lib` is unavailable in the workspace",
                   }))
      << ::testing::PrintToString(lines);
}

TEST(ProjectDiagnostics, EachUnresolvedModuleMarksTheUsesOfItsOwnStatement) {
  // Resolved and unresolved imports mixed: every unresolved module's alias
  // uses are the ones reported with its name (in the order of the uses).
  QueryWorkspace ws(R"(//- /w/main.zarn
import lib as a;
import "other" as b;
import nope as c;
b::g();
c::h();
a::f();
//- /w/other.zarn
export fn g() { 1 }
)");
  // The imports fail in the order `a`, `c`, but the uses come in the order `c`, `a`. Pairing uses
  // with modules by position would therefore swap the two names and show up here. `b` resolves and
  // gives nothing.
  auto lines = diagnostics_of(ws, "/w/main.zarn");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "semantic/unresolved-import-module [lib] related [import lib as a;] error kind1: unresolved "
                       "import module `lib`",
                       "semantic/unresolved-import-module [nope] related [import nope as c;] error kind1: unresolved "
                       "import module `nope`",
                       "linked-import/broken [c] related [import nope as c;] error kind2: import alias no longer "
                       "resolves because module `nope` is unavailable in the workspace",
                       "linked-import/broken [a] related [import lib as a;] error kind2: import alias no longer "
                       "resolves because module `lib` is unavailable in the workspace",
                   }))
      << ::testing::PrintToString(lines);
}

TEST(ProjectDiagnostics, KnownExternalNamesAreNotUnresolved) {
  QueryWorkspace ws(R"(//- /w/main.zarn
// zarn: extern host_fn: fun(int) -> int
// zarn: allow unresolved magic
print(host_fn(1));
magic;
other;
)");
  // `host_fn` is covered by the extern directive and `magic` by the allow directive, and `print`
  // needs neither. `other` shows that the allowance does not extend to further names.
  EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn"),
            (std::vector<std::string>{"semantic/unresolved-name [other] error kind1: unresolved name `other`"}));
}

TEST(ProjectDiagnostics, SeveritiesTagsAndOrderWithSyntaxErrors) {
  QueryWorkspace ws(R"(//- /w/main.zarn
let a = 1;
if true { 1 }
let = ;
)");
  auto snapshot = ws.snapshot();
  auto diagnostics = snapshot.project_diagnostics(ws.id("/w/main.zarn"));
  auto lines = render(ws, "/w/main.zarn", diagnostics);
  // Stops the test here if there are too few lines, since the checks below index the first two
  // directly.
  ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "semantic/unused-symbol [a] warning kind1 unnecessary: unused symbol `a`");
  EXPECT_EQ(lines[1], "semantic/constant-condition [true] warning kind1: if condition is always true");
  // The number and wording of the syntax errors are left open; only their kind, code prefix and
  // severity are fixed.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_EQ(diagnostics[i].kind, ProjectDiagnosticKind::Syntax) << lines[i];
    EXPECT_TRUE(lines[i].starts_with("syntax/")) << lines[i];
    EXPECT_EQ(diagnostics[i].severity, 0);
  }
  for (std::size_t i = 1; i < diagnostics.size(); ++i) {
    EXPECT_LE(diagnostics[i - 1].range.start, diagnostics[i].range.start);
  }
  // No analysis: nothing.
  EXPECT_TRUE(snapshot.project_diagnostics(FileId(999)).empty());
}

TEST(ProjectDiagnostics, SyntaxErrorsSortBeforeSemanticOnesAtOneOffset) {
  // The missing `;` (zero-width, at 3) and the unresolved `b` (3..4) start
  // together: kind 0 before kind 1.
  QueryWorkspace ws("//- /w/main.zarn\n(1)b;\n");
  auto diagnostics = ws.snapshot().project_diagnostics(ws.id("/w/main.zarn"));
  // Must be an assertion that ends the test, because the lines below read entries 0 and 1.
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].kind, ProjectDiagnosticKind::Syntax);
  EXPECT_EQ(diagnostics[0].range, (zarn_base::TextRange{3, 3}));
  EXPECT_EQ(project_diagnostic_code_string(diagnostics[0].code), "syntax/expected-semicolon-to-terminate-statement");
  EXPECT_EQ(diagnostics[1].kind, ProjectDiagnosticKind::Semantic);
  EXPECT_EQ(diagnostics[1].range, (zarn_base::TextRange{3, 4}));
  EXPECT_EQ(diagnostics[1].message, "unresolved name `b`");
}

TEST(ProjectDiagnostics, CallerScopeAcrossFiles) {
  QueryWorkspace ws(R"(//- /w/lib.zarn
let base = 10;
fn scaled(x) { x * base }
//- /w/main.zarn
import "lib" as lib;
lib::scaled(2);
)");
  // `scaled` uses `base` from outside its body, and `main.zarn` calls it without `!`. That one
  // call gives a report in each file: the unresolved name in `lib.zarn` and the call itself in
  // `main.zarn`.
  EXPECT_EQ(diagnostics_of(ws, "/w/lib.zarn"),
            (std::vector<std::string>{"semantic/unresolved-name [base] error kind1: unresolved name `base`"}));
  // The related range is the declaration of `scaled` in `lib.zarn`, so its text has to be read
  // from that file.
  EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn", "/w/lib.zarn"),
            (std::vector<std::string>{
                "call/caller-scope-required [lib::scaled] related [scaled] error kind1: call to `scaled` must use "
                "caller scope (`call!`) because the function references outer-scope names"}));
  // Without any call the unresolved name is not reported either.
  QueryWorkspace uncalled(R"(//- /w/lib.zarn
let base = 10;
fn scaled(x) { x * base }
//- /w/main.zarn
import "lib" as lib;
lib::other();
)");
  EXPECT_EQ(diagnostics_of(uncalled, "/w/lib.zarn"), std::vector<std::string>{});
}

TEST(ProjectDiagnostics, CallerScopeInOneFile) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> expected;
  };
  // The first three cases differ only in the call: `g()` brings both reports, while `g!()` or no
  // call at all brings none. The last two show that the outer name must exist before the function
  // for the caller-scope report to appear; otherwise only the name is unresolved. A `late`
  // declared after the use is also reported as unused, whereas `base` is not.
  const std::vector<Case> cases = {
      {"one plain call", R"(let base = 1;
fn g() { base }
g();
)",
       {"semantic/unresolved-name [base] error kind1: unresolved name `base`",
        "call/caller-scope-required [g] related [g] error kind1: call to `g` must use caller scope (`call!`) "
        "because the function references outer-scope names"}},
      {"only caller-scope calls", R"(let base = 1;
fn g() { base }
g!();
)",
       {}},
      {"never called", R"(let base = 1;
fn g() { base }
)",
       {}},
      {"a name that exists nowhere", R"(fn g() { nothing }
g();
)",
       {"semantic/unresolved-name [nothing] error kind1: unresolved name `nothing`"}},
      {"declared after the use", R"(fn g() { late }
g();
let late = 1;
)",
       {"semantic/unresolved-name [late] error kind1: unresolved name `late`",
        "semantic/unused-symbol [late] warning kind1 unnecessary: unused symbol `late`"}},
  };
  for (const Case& c : cases) {
    // The case sources leave out the file marker, so it is put in front here.
    QueryWorkspace ws(std::string("//- /w/main.zarn\n") + c.source);
    EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn"), c.expected) << c.name;
  }
}

/// The plain call sites of a captured function, straight from the
/// definition: every call of every analysed file.
std::vector<std::pair<FileId, zarn_base::TextRange>> literal_plain_call_sites(const DatabaseSnapshot& snapshot,
                                                                             FileId file, zarn_hir::SymbolId function) {
  std::vector<std::pair<FileId, zarn_base::TextRange>> out;
  for (const auto& [other, analysis] : snapshot.analyses()) {
    for (const zarn_hir::CallSite& call : analysis->hir->calls) {
      // Calls written with `!` already run in the caller's scope and are not plain call sites.
      if (call.caller_scope) continue;
      // The question of what a call targets is left to the library's own predicate, so the scan
      // tests which calls the search finds and not that predicate.
      if (call_targets_function(snapshot, file, function, other, *analysis->hir, call)) {
        // Uses the range of the callee when there is one, otherwise that of the whole call; the
        // search has to report the same ranges to compare equal.
        out.emplace_back(other, call.callee_range ? *call.callee_range : call.range);
      }
    }
  }
  // Sorting has to come before `std::unique`, which drops only neighbouring duplicates. The
  // comparison with the search is also by position, so this order is one the search must keep.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.start, a.second.end) < std::tie(b.first, b.second.start, b.second.end);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

/// Compares the searched call sites with the literal scan for every
/// captured function of every file; returns how many were compared.
std::size_t compare_plain_call_sites(const DatabaseSnapshot& snapshot) {
  std::size_t compared = 0;
  for (const auto& [file, analysis] : snapshot.analyses()) {
    for (const zarn_hir::SemanticDiagnostic& d : *analysis->diagnostics) {
      auto capture = unresolved_name_caller_scope_capture(snapshot, file, *analysis->hir, d);
      // Only an unresolved name that stands for a captured outer name yields a capture; other
      // diagnostics are passed over. A function with two such diagnostics is compared twice and
      // counts twice.
      if (!capture) continue;
      // A non-fatal check, as the fatal gtest macros return without a value and cannot be used in
      // a function that returns one. It also lets the remaining functions be compared after a
      // failure.
      EXPECT_EQ(caller_scope_plain_call_sites(snapshot, file, capture->symbol),
                literal_plain_call_sites(snapshot, file, capture->symbol))
          << "file " << file.value << " function " << capture->function_name;
      ++compared;
    }
  }
  return compared;
}

TEST(ProjectDiagnostics, CallerScopeCallSearchMatchesTheLiteralScan) {
  // Calls through module paths of one and two links, imported methods, a
  // second file declaring the same function, plain local calls of the same
  // name in unrelated files, and caller-scope calls.
  QueryWorkspace ws(R"(//- /w/lib.zarn
let base = 10;
fn scaled(x) { x * base }
/// @this int
fn int.bump() { base }
fn local() { scaled(1) }
//- /w/mid.zarn
import "lib" as lib;
fn m() { lib::scaled(2) }
//- /w/top.zarn
import "mid" as mid;
mid::lib::scaled(3);
let n = 1;
n.bump();
//- /w/far.zarn
import "top" as top;
top::mid::lib::scaled(4);
//- /w/copy/lib.zarn
let base = 10;
fn scaled(x) { x * base }
scaled(5);
//- /w/unrelated.zarn
fn scaled(x) { x }
scaled(6);
scaled!(7);
)");
  auto snapshot = ws.snapshot();
  // Without this check the test would pass if no function were found to compare.
  EXPECT_GT(compare_plain_call_sites(snapshot), 0u);
  const FileId lib = ws.id("/w/lib.zarn");
  const auto& hir = *snapshot.analysis(lib)->hir;
  std::optional<zarn_hir::SymbolId> scaled;
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbols[zarn_hir::SymbolId::from_index(i)].name == "scaled") scaled = zarn_hir::SymbolId::from_index(i);
  }
  // Ends the test before `*scaled` is read from an empty optional.
  ASSERT_TRUE(scaled.has_value());
  std::vector<std::string> sites;
  // Sites are listed in the order of file ids, which here follows the paths and not the order in
  // which the workspace text lists the files.
  for (const auto& [file, range] : caller_scope_plain_call_sites(snapshot, lib, *scaled)) {
    sites.push_back(*snapshot.normalized_path(file) + " " + ws.text(*snapshot.normalized_path(file), range));
  }
  // The copy declares the same function at the same place, so its call
  // counts; the unrelated file's `scaled` is another function.
  EXPECT_EQ(sites, (std::vector<std::string>{"/w/copy/lib.zarn scaled", "/w/far.zarn top::mid::lib::scaled",
                                             "/w/lib.zarn scaled", "/w/mid.zarn lib::scaled",
                                             "/w/top.zarn mid::lib::scaled"}))
      << ::testing::PrintToString(sites);
}

TEST(ProjectDiagnostics, CallerScopeCallSearchMatchesTheLiteralScanOnGeneratedWorkspaces) {
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    zarn_bench::WorkspaceShape shape;
    shape.files = 40;
    shape.bytes_per_file = 3000;
    shape.hub_importers = 8;
    shape.seed = seed;
    // Each seed gets a fresh database, so files of the first workspace cannot add call sites to
    // the second.
    AnalyzerDatabase db;
    ChangeReport report;
    for (const auto& file : zarn_bench::generate_workspace(shape)) {
      report.changes.push_back(FileChange{file.path, file.text, 1});
    }
    (void)db.apply_change_report(std::move(report));
    // The comparison itself runs inside the helper; the count only shows that the generated files
    // held captured functions at all.
    EXPECT_GT(compare_plain_call_sites(db.snapshot()), 0u) << "seed " << seed;
  }
}

TEST(ProjectDiagnostics, CodeStrings) {
  EXPECT_EQ(project_diagnostic_code_string(ProjectDiagnosticCode::linked_import_broken()), "linked-import/broken");
  EXPECT_EQ(project_diagnostic_code_string(ProjectDiagnosticCode::linked_import_ambiguous()),
            "linked-import/ambiguous");
  EXPECT_EQ(project_diagnostic_code_string(ProjectDiagnosticCode::import_member_unresolved()),
            "import-member/unresolved");
  EXPECT_EQ(project_diagnostic_code_string(ProjectDiagnosticCode::caller_scope_required()),
            "call/caller-scope-required");
  // A message without a code of its own keeps its text after `other:`, so the string still tells
  // such errors apart.
  EXPECT_EQ(project_diagnostic_code_string(
                ProjectDiagnosticCode::syntax(zarn_syntax::SyntaxErrorCode::from_message("something odd"))),
            "syntax/other:something odd");
  // The string is made from the tag alone: `x` and `f` do not appear in it. Equality does look at
  // that data, as the check below shows with two codes of one tag.
  EXPECT_EQ(project_diagnostic_code_string(ProjectDiagnosticCode::semantic(
                {zarn_hir::SemanticDiagnosticTag::DocParamDoesNotMatchFunction, "x", "f"})),
            "semantic/doc-param-does-not-match-function");
  // Codes compare their data.
  EXPECT_NE(ProjectDiagnosticCode::semantic({zarn_hir::SemanticDiagnosticTag::DuplicateDocParamTag, "a", ""}),
            ProjectDiagnosticCode::semantic({zarn_hir::SemanticDiagnosticTag::DuplicateDocParamTag, "b", ""}));
}

}  // namespace
}  // namespace zarn_db::db
