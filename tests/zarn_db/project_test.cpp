/*
 * Checks how a project configuration turns into host modules, type entries and an index of
 * external signatures keyed like `net::get` or `Pair::first`. The first tests read the result of
 * build_project_semantics directly; the last one passes its modules on to
 * collect_host_module_members, which fills a completion map. Unreadable type texts recur in the
 * cases: they cost an entry its signature, while the function, constant or type that carries them
 * stays listed.
 */
#include "zarn_db/project.h"

#include <gtest/gtest.h>

#include "zarn_db/builtin/catalog.h"

namespace zarn_db::project {
namespace {

using zarn_hir::TypeRef;
using zarn_project::ConstantSpec;
using zarn_project::FunctionSpec;
using zarn_project::ProjectConfig;

TEST(BuildProjectSemantics, DefaultIsTheBuiltinCatalog) {
  ProjectSemantics semantics = build_project_semantics(ProjectConfig{});
  const auto& catalog = builtin::builtin_catalog();
  EXPECT_EQ(semantics.functions, catalog.globals);
  // TypeKeys relies on this count: it starts reading its own types at index 10.
  EXPECT_EQ(semantics.types.size(), 10u);
  EXPECT_TRUE(semantics.modules.empty());
  EXPECT_TRUE(semantics.engine_first_names.empty());
  EXPECT_EQ(semantics.external_signatures.signatures.size(), catalog.global_signatures.size());
}

TEST(BuildProjectSemantics, ModulesFunctionsAndConstants) {
  ProjectConfig config;
  config.engine.first_names = {"one"};
  auto& net = config.modules["net"];
  net.functions["get"] = {FunctionSpec{"fun(string) -> string", std::nullopt, "Fetches."}};
  // Two readable overloads leave no single signature, so `net::two` is not indexed. `half` below
  // has one readable overload out of two and is indexed by that one.
  net.functions["two"] = {FunctionSpec{"fun() -> int", {}, {}}, FunctionSpec{"fun(int) -> int", {}, {}}};
  net.functions["half"] = {FunctionSpec{"fun() -> int", {}, {}}, FunctionSpec{"not a type (", {}, {}}};
  // Readable, but not a function type, so it gets no index entry.
  net.functions["plain"] = {FunctionSpec{"int", {}, {}}};
  // A separate return text replaces the one in the signature, giving `fun() -> string`; the
  // unreadable one of `badret` leaves `int` in place.
  net.functions["ret"] = {FunctionSpec{"fun() -> int", "string", {}}};
  net.functions["badret"] = {FunctionSpec{"fun() -> int", "((", {}}};
  net.constants["LIMIT"] = ConstantSpec{"int", "The limit."};
  net.constants["BAD"] = ConstantSpec{"((", {}};
  ProjectSemantics s = build_project_semantics(config);
  ASSERT_EQ(s.modules.size(), 1u);
  const HostModule& module = s.modules[0];
  EXPECT_EQ(module.name, "net");
  ASSERT_EQ(module.functions.size(), 6u);
  EXPECT_EQ(module.functions[0].name, "badret");  // name order
  const auto& index = s.external_signatures;
  ASSERT_NE(index.get("net::get"), nullptr);
  EXPECT_EQ(zarn_hir::ty::format(*index.get("net::get")), "fun(string) -> string");
  EXPECT_EQ(index.get("net::two"), nullptr);
  ASSERT_NE(index.get("net::half"), nullptr);
  EXPECT_EQ(index.get("net::plain"), nullptr);
  EXPECT_EQ(zarn_hir::ty::format(*index.get("net::ret")), "fun() -> string");
  EXPECT_EQ(zarn_hir::ty::format(*index.get("net::badret")), "fun() -> int");
  EXPECT_EQ(*index.get("net::LIMIT"), TypeRef::Int);
  EXPECT_EQ(index.get("net::BAD"), nullptr);
  ASSERT_EQ(module.constants.size(), 2u);
  EXPECT_EQ(module.constants[0].name, "BAD");
  EXPECT_FALSE(module.constants[0].ty.has_value());
  EXPECT_EQ(s.engine_first_names, std::vector<std::string>{"one"});
}

TEST(BuildProjectSemantics, TypeKeys) {
  ProjectConfig config;
  // A key splits into a name and its parameters: `Pair<K, V>` gives `Pair` with K and V.
  // `Box<int>` gives `Box` without parameters, and the unreadable `((` is kept whole as a name.
  config.types["Pair<K, V>"].methods["first"] = {FunctionSpec{"fun() -> K", {}, {}}};
  config.types["Box<int>"] = {};
  config.types["(("] = {};
  config.types["int"] = {};
  ProjectSemantics s = build_project_semantics(config);
  // Ten types from the catalog plus the four keys above; the configured ones follow in key order.
  ASSERT_EQ(s.types.size(), 14u);
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (std::size_t i = 10; i < s.types.size(); ++i) got.emplace_back(s.types[i].name, s.types[i].type_params);
  std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"((", {}}, {"Box", {}}, {"Pair", {"K", "V"}}, {"int", {}}};
  EXPECT_EQ(got, expected);
  EXPECT_NE(s.external_signatures.get("Pair::first"), nullptr);
}

}  // namespace
}  // namespace zarn_db::project

#include "zarn_db/db/imports.h"

namespace zarn_db::db {
namespace {

TEST(CollectHostModuleMembers, TypesDocsAndFirstEntryWins) {
  zarn_project::ProjectConfig config;
  auto& net = config.modules["net"];
  // The docs of overloads are trimmed and joined with a blank line, `a docs` first although it is
  // listed second. Equal docs, as for `one`, appear once.
  net.functions["two"] = {{"fun() -> int", {}, " b docs "}, {"fun(int) -> int", {}, "a docs"}};
  net.functions["one"] = {{"fun() -> int", {}, "same"}, {"nope", {}, "same"}};
  net.constants["LIMIT"] = {"int", "The limit."};
  // Shares its name with a function; the function's entry stays, as its type and kind 3 show
  // below.
  net.constants["one"] = {"string", {}};
  ProjectSemantics s = project::build_project_semantics(config);
  std::unordered_map<std::string, ImportedModuleCompletion> out;
  out["taken"] = ImportedModuleCompletion{"taken", "x", {}, {}, {}, {}, 0};
  collect_host_module_members(s.modules, "net", std::string_view("global"), out);
  collect_host_module_members(s.modules, "missing", std::nullopt, out);
  // `taken`, `two`, `one` and `LIMIT`: the unknown module adds nothing.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FALSE(out.at("two").ty.has_value());
  EXPECT_EQ(out.at("two").docs, "a docs\n\nb docs");
  EXPECT_EQ(out.at("two").detail, "global::net");
  EXPECT_EQ(zarn_hir::ty::format(*out.at("one").ty), "fun() -> int");
  EXPECT_EQ(out.at("one").docs, "same");
  EXPECT_EQ(out.at("one").kind, 3);
  EXPECT_EQ(out.at("LIMIT").kind, 2);
  EXPECT_EQ(out.at("LIMIT").ty, zarn_hir::TypeRef::Int);
}

}  // namespace
}  // namespace zarn_db::db
