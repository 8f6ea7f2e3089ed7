/*
 * Pins down which members are offered after a chain of module segments, for linked files, nested
 * aliases, configured host modules, the `global` module and modules built from directives. Each
 * test builds a QueryWorkspace from marked-up text, at times with a project config, and passes a
 * path and its segments to members_of. That runs the snapshot query and renders each member as one
 * line, so a single vector comparison covers name, origin, kind, type, docs, file and order.
 */
#include "zarn_db/db/module_completions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "query_workspace.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::QueryWorkspace;

/// "name [detail] kind k: type (file)" per member.
std::vector<std::string> render(const QueryWorkspace& ws, const std::vector<ImportedModuleCompletion>& members) {
  std::vector<std::string> out;
  for (const ImportedModuleCompletion& m : members) {
    std::ostringstream line;
    // The kind is printed as its number: in the expectations below 2 stands for constants, 3 for
    // functions and 4 for nested modules, so renumbering the enum breaks these strings.
    line << m.name << " [" << m.detail << "] kind " << int(m.kind);
    if (m.ty) line << ": " << *m.ty;
    if (m.docs) line << " docs";
    // Host members, directive members and nested modules have no file in the expectations, so
    // their lines end before this part.
    if (m.file_id) line << " " << ws.snapshot().normalized_path(*m.file_id).value_or("?");
    out.push_back(line.str());
  }
  return out;
}

// Nothing is sorted here, so the expected vectors also fix the order the query returns, such as
// `LIMIT` before `add`.
std::vector<std::string> members_of(const QueryWorkspace& ws, std::string_view path,
                                    const std::vector<std::string>& module) {
  return render(ws, ws.snapshot().imported_module_completions(ws.id(path), module));
}

zarn_project::ProjectConfig config_with_module(std::string name) {
  zarn_project::ProjectConfig config;
  zarn_project::ModuleSpec module;
  module.docs = "Host module.";
  // `get` carries docs and `shared` does not, so both forms of the rendered line are exercised.
  module.functions["get"] = {zarn_project::FunctionSpec{"fun(string) -> string", std::nullopt, "Fetches."}};
  module.functions["shared"] = {zarn_project::FunctionSpec{"fun() -> int", std::nullopt, std::nullopt}};
  module.constants["VERSION"] = zarn_project::ConstantSpec{"int", "The version."};
  config.modules[std::move(name)] = std::move(module);
  return config;
}

// `hidden` is a `let` without an export and must stay out of the list, while the exported `LIMIT`
// is in it.
TEST(ModuleCompletions, ExportsAndNestedAliasesOfALinkedModule) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import "lib/util" as util;
//- /w/lib/util.zarn
import "inner" as inner;
import "deeper/more" as more;
/// Adds.
fn add(a, b) { a + b }
let hidden = 1;
const LIMIT = 10;
export LIMIT;
//- /w/lib/inner.zarn
fn nested() { "x" }
import "../x" as x;
//- /w/lib/deeper/more.zarn
fn m() { 1 }
//- /w/x.zarn
fn xx() { 1 }
)");
  // An alias is listed under its own name, but its detail uses the import string: `more` shows
  // `lib/util::deeper/more`.
  EXPECT_EQ(members_of(ws, "/w/main.zarn", {"util"}),
            (std::vector<std::string>{
                "LIMIT [lib/util] kind 2: int /w/lib/util.zarn",
                "add [lib/util] kind 3: fun(unknown, unknown) -> unknown docs /w/lib/util.zarn",
                "inner [lib/util::inner] kind 4",
                "more [lib/util::deeper/more] kind 4",
            }));
  // Through a chain of aliases: the origin path grows per segment.
  EXPECT_EQ(members_of(ws, "/w/main.zarn", {"util", "inner"}),
            (std::vector<std::string>{
                "nested [lib/util::inner] kind 3: fun() -> string /w/lib/inner.zarn",
                "x [lib/util::inner::../x] kind 4",
            }));
  // `../x` stays in the detail as written, although the file is reported by its resolved path
  // `/w/x.zarn`.
  EXPECT_EQ(members_of(ws, "/w/main.zarn", {"util", "inner", "x"}),
            (std::vector<std::string>{"xx [lib/util::inner::../x] kind 3: fun() -> int /w/x.zarn"}));
  // A broken chain and an empty path give nothing.
  EXPECT_TRUE(members_of(ws, "/w/main.zarn", {"util", "nope"}).empty());
  EXPECT_TRUE(members_of(ws, "/w/main.zarn", {}).empty());
  EXPECT_TRUE(members_of(ws, "/w/main.zarn", {"missing"}).empty());
}

// `variable`, `f` and the `INNER` constant inside `f` must not show up under `global`.
TEST(ModuleCompletions, GlobalListsFileConstantsAndHostModules) {
  const char* source = R"(//- /w/main.zarn
/// The answer.
const ANSWER = 42;
let variable = 1;
fn f() { const INNER = 1; INNER }
)";
  QueryWorkspace ws(source, config_with_module("net"));
  EXPECT_EQ(members_of(ws, "/w/main.zarn", {"global"}),
            (std::vector<std::string>{"ANSWER [global] kind 2: int docs /w/main.zarn", "net [global] kind 4 docs"}));
  // With an import aliased `global`, only the linked module counts.
  QueryWorkspace aliased(std::string(source) + "import \"lib\" as global;\n//- /w/lib.zarn\nfn g() { 1 }\n",
                         config_with_module("net"));
  // The appended text adds the import to main and then opens a second file, so `ANSWER` and `net`
  // still exist but are hidden by the alias.
  EXPECT_EQ(members_of(aliased, "/w/main.zarn", {"global"}),
            (std::vector<std::string>{"g [lib] kind 3: fun() -> int /w/lib.zarn"}));
}

TEST(ModuleCompletions, HostModulesAndLinkedExportsOfTheSameName) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import "net" as net;
import "shared" as shared;
//- /w/shared.zarn
fn get() { 1 }
)",
                    config_with_module("net"));
  auto host = members_of(ws, "/w/main.zarn", {"net"});
  // The `shared` entry is the function of host module `net`; the linked file of that name plays no
  // part in this list.
  EXPECT_EQ(host, (std::vector<std::string>{"VERSION [net] kind 2: int docs", "get [net] kind 3: fun(string) -> string docs",
                                            "shared [net] kind 3: fun() -> int"}))
      << ::testing::PrintToString(host);
  // A configured module of the linked file's name: the export wins its name.
  QueryWorkspace both(R"(//- /w/main.zarn
import "net" as net;
//- /w/net.zarn
fn get() { 1 }
)",
                      config_with_module("net"));
  auto merged = members_of(both, "/w/main.zarn", {"net"});
  // The export replaces the host's `get` as a whole: type and file come from `/w/net.zarn` and the
  // host docs are gone, while `VERSION` and `shared` remain.
  EXPECT_EQ(merged, (std::vector<std::string>{"VERSION [net] kind 2: int docs", "get [net] kind 3: fun() -> int /w/net.zarn",
                                              "shared [net] kind 3: fun() -> int"}))
      << ::testing::PrintToString(merged);
}

TEST(ModuleCompletions, InlineModulesFromDirectives) {
  QueryWorkspace ws(R"(//- /w/main.zarn
// zarn: module net
// zarn: extern net::get: fun(string) -> string
// zarn: extern net::tcp::send: fun(blob) -> ()
// zarn: extern net::PORT: int
// zarn: extern other::x: int
import "net" as n;
)");
  // An `int` extern becomes a constant and a `fun` one a function, and the extra segment in
  // `net::tcp::send` yields the nested module `tcp`. `other::x` belongs to another module and is
  // left out.
  EXPECT_EQ(members_of(ws, "/w/main.zarn", {"n"}),
            (std::vector<std::string>{"PORT [net] kind 2: int", "get [net] kind 3: fun(string) -> string",
                                      "tcp [net] kind 4"}));
  EXPECT_EQ(members_of(ws, "/w/main.zarn", {"n", "tcp"}),
            (std::vector<std::string>{"send [net::tcp] kind 3: fun(blob) -> ()"}));
}

}  // namespace
}  // namespace zarn_db::db
