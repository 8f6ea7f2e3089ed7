#include "zarn_db/db/project_diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "query_workspace.h"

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
    if (d.related_range) {
      line << " related [" << ws.text(related_path.empty() ? path : related_path, *d.related_range) << "]";
    }
    line << (d.severity == 0 ? " error" : " warning") << " kind" << int(d.kind);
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
  QueryWorkspace plain(source);
  EXPECT_EQ(diagnostics_of(plain, "/w/main.zarn"),
            (std::vector<std::string>{"semantic/unresolved-import-module [\"util\"] related [import \"util\" as u;] "
                                      "error kind1: unresolved import module `util`"}));
  QueryWorkspace hosted(source, config_with_module("util"));
  EXPECT_EQ(diagnostics_of(hosted, "/w/main.zarn"), std::vector<std::string>{});
}

TEST(ProjectDiagnostics, ModuleNamesThatLookLikePaths) {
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

TEST(ProjectDiagnostics, KnownExternalNamesAreNotUnresolved) {
  QueryWorkspace ws(R"(//- /w/main.zarn
// zarn: extern host_fn: fun(int) -> int
// zarn: allow unresolved magic
print(host_fn(1));
magic;
other;
)");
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
  ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "semantic/unused-symbol [a] warning kind1 unnecessary: unused symbol `a`");
  EXPECT_EQ(lines[1], "semantic/constant-condition [true] warning kind1: if condition is always true");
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
  EXPECT_EQ(diagnostics_of(ws, "/w/lib.zarn"),
            (std::vector<std::string>{"semantic/unresolved-name [base] error kind1: unresolved name `base`"}));
  EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn", "/w/lib.zarn"),
            (std::vector<std::string>{
                "call/caller-scope-required [lib::scaled] related [scaled] error kind1: call to `scaled` must use "
                "caller scope (`call!`) because the function references outer-scope names"}));
}

TEST(ProjectDiagnostics, CallerScopeInOneFile) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> expected;
  };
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
    QueryWorkspace ws(std::string("//- /w/main.zarn\n") + c.source);
    EXPECT_EQ(diagnostics_of(ws, "/w/main.zarn"), c.expected) << c.name;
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
  EXPECT_EQ(project_diagnostic_code_string(
                ProjectDiagnosticCode::syntax(zarn_syntax::SyntaxErrorCode::from_message("something odd"))),
            "syntax/other:something odd");
  EXPECT_EQ(project_diagnostic_code_string(ProjectDiagnosticCode::semantic(
                {zarn_hir::SemanticDiagnosticTag::DocParamDoesNotMatchFunction, "x", "f"})),
            "semantic/doc-param-does-not-match-function");
  // Codes compare their data.
  EXPECT_NE(ProjectDiagnosticCode::semantic({zarn_hir::SemanticDiagnosticTag::DuplicateDocParamTag, "a", ""}),
            ProjectDiagnosticCode::semantic({zarn_hir::SemanticDiagnosticTag::DuplicateDocParamTag, "b", ""}));
}

}  // namespace
}  // namespace zarn_db::db
