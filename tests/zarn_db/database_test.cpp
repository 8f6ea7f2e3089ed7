/*
 * Exercises an in-memory database of source files that takes reports of changed texts, removed
 * paths and configuration, and keeps a parse, a model, diagnostics, import links and optional
 * query support for the files. A database test applies one or more reports, looks files up by path
 * or by id, and checks the returned impact, the live tables or a snapshot. Ids and revisions start
 * afresh in each database, so the literal ids in the expectations hold only while the order of
 * files and reports stays as written. Versions matter too: an edit of a stored file must not carry
 * a lower version than the stored one. Other tests call the path, literal, directive and type
 * helpers directly, with no database.
 */
#include "zarn_db/db/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zarn_db/db/imports.h"
#include "zarn_db/db/query_support.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/lower.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::db {
namespace {

// Gives all files of the fixture the same version. The default of 1 suits a first load; a later
// report for the same paths has to pass a higher number, or at least other text, to take effect.
ChangeReport report_of(std::string_view fixture, std::int32_t version = 1) {
  ChangeReport report;
  for (const auto& file : zarn_test_support::parse_fixture(fixture).files) {
    report.changes.push_back(FileChange{file.path, file.text, version});
  }
  return report;
}

// The path must be stored already: the optional is dereferenced without a check.
FileId id_of(const AnalyzerDatabase& db, std::string_view path) { return *db.vfs().file_id(path); }

// Keeps the values in the order written, and the comparisons with impact lists are ordered, so
// expected ids must be listed in the order the database reports them.
std::vector<FileId> ids(std::initializer_list<std::uint32_t> values) {
  std::vector<FileId> out;
  for (auto v : values) out.emplace_back(v);
  return out;
}

TEST(CoalesceFileChanges, KeepsOneChangePerPath) {
  // The higher version wins wherever it stands: version 3 is kept both when it comes first and
  // when it comes last.
  auto coalesced = coalesce_file_changes({{"/a.zarn", "three", 3}, {"/a.zarn", "two", 2}});
  ASSERT_EQ(coalesced.size(), 1u);
  EXPECT_EQ(coalesced[0].text, "three");
  coalesced = coalesce_file_changes({{"/a.zarn", "two", 2}, {"/a.zarn", "three", 3}});
  EXPECT_EQ(coalesced[0].text, "three");
  // On equal versions the later entry wins, so a sender can repeat a version within one report and
  // have its last text count.
  coalesced = coalesce_file_changes({{"/a.zarn", "first", 2}, {"/a.zarn", "second", 2}});
  EXPECT_EQ(coalesced[0].text, "second");
  // Paths are compared after normalising: the backslash becomes a slash and the drive letter is
  // upper-cased, so both spellings name C:/x.zarn and collapse into one change.
  coalesced = coalesce_file_changes({{"C:\\x.zarn", "a", 1}, {"c:/x.zarn", "b", 1}});
  ASSERT_EQ(coalesced.size(), 1u);
  EXPECT_EQ(coalesced[0].path, "C:/x.zarn");
  // Sorted component by component.
  coalesced = coalesce_file_changes({{"a.b/c", "", 0}, {"a/b", "", 0}});
  // As plain bytes '.' (0x2E) sorts before '/' (0x2F), which would put a.b/c first. By components,
  // "a" is a prefix of "a.b", so a/b leads.
  EXPECT_EQ(coalesced[0].path, "a/b");
}

TEST(ResolvedSourceRoots, JoinsSortsAndDeduplicates) {
  zarn_project::ProjectConfig config;
  config.root = "/w";
  // "src" and "src/" both join to /w/src and become one entry, while "/abs" is absolute and is
  // kept without the root.
  config.source_roots = {"src", "/abs", "src/"};
  EXPECT_EQ(resolved_source_roots(config), (std::vector<std::string>{"/abs", "/w/src"}));
  EXPECT_TRUE(resolved_source_roots(zarn_project::ProjectConfig{}).empty());
  // With a root but no source roots, the root itself is the one source root; the default config
  // above has neither and gives an empty list.
  config.source_roots.clear();
  EXPECT_EQ(resolved_source_roots(config), (std::vector<std::string>{"/w"}));
}

TEST(ApplyChangeReport, VersionRulesAndRevisions) {
  AnalyzerDatabase db;
  // An empty report leaves the revision at its initial value, so the first stored text below gets
  // revision 1.
  ChangeImpact empty = db.apply_change_report({});
  EXPECT_EQ(empty, ChangeImpact{});
  auto first = db.apply_change_report({{{"/a.zarn", "let x = 1;", 2}}, {}, {}});
  EXPECT_EQ(first.changed_files, ids({0}));
  EXPECT_EQ(first.revision, 1u);
  // Lower version, and the same version with the same text: skipped.
  auto stale = db.apply_change_report({{{"/a.zarn", "let x = 2;", 1}, }, {}, {}});
  EXPECT_TRUE(stale.changed_files.empty());
  EXPECT_EQ(stale.revision, 1u);
  // A skipped change also leaves the revision alone, which is why the next accepted edit is
  // revision 2 and not 4.
  auto same = db.apply_change_report({{{"/a.zarn", "let x = 1;", 2}}, {}, {}});
  EXPECT_TRUE(same.changed_files.empty());
  // An equal version is no reason to skip when the text differs: version 2 is stored again with
  // the new text.
  auto differ = db.apply_change_report({{{"/a.zarn", "let x = 3;", 2}}, {}, {}});
  EXPECT_EQ(differ.changed_files, ids({0}));
  EXPECT_EQ(differ.revision, 2u);
  EXPECT_EQ(*db.vfs().file_text(FileId(0)), "let x = 3;");
}

TEST(ApplyChangeReport, RemoveThenStoreGivesANewId) {
  AnalyzerDatabase db;
  (void)db.apply_change_report({{{"/a.zarn", "let x = 1;", 1}}, {}, {}});
  // The removal takes effect before the change of the same report. Otherwise the change, with the
  // stored version and text, would be skipped and the file would end up gone.
  auto impact = db.apply_change_report({{{"/a.zarn", "let x = 1;", 1}}, {"/a.zarn"}, {}});
  ASSERT_EQ(impact.removed_files.size(), 1u);
  EXPECT_EQ(impact.removed_files[0], (RemovedFileImpact{"/a.zarn", FileId(0)}));
  // The path comes back under id 1, so an id held from before the removal cannot come to mean the
  // new file. Removal and storing together count as one revision.
  EXPECT_EQ(impact.changed_files, ids({1}));
  EXPECT_EQ(impact.revision, 2u);
  EXPECT_FALSE(db.analyses().contains(FileId(0)));
  EXPECT_TRUE(db.analyses().contains(FileId(1)));
}

TEST(ApplyChangeReport, UsesTheSendersParseOfTheSameTextOnly) {
  const std::string text = "import \"b\" as m;\nfn f(x) { m::g(x) }\n";
  // A parse made from an equal but separate string: the database can take it over although the
  // text in the report is another object.
  auto same = std::make_shared<const zarn_syntax::Parse>(
      zarn_syntax::parse_text(std::make_shared<const std::string>(text)));
  auto other = std::make_shared<const zarn_syntax::Parse>(zarn_syntax::parse_text("let other = 1;\n"));
  struct Case {
    std::shared_ptr<const zarn_syntax::Parse> parse;
    bool used;
  };
  // The three cases are a parse of the same text, a parse of a different text and no parse at all.
  // Only the first may be taken over; the others must be parsed from the report's text.
  for (const Case& c : {Case{same, true}, Case{other, false}, Case{nullptr, false}}) {
    AnalyzerDatabase db;
    (void)db.apply_change_report({{{"/w/a.zarn", text, 1, c.parse}, {"/w/b.zarn", "fn g(y) { y }\n", 1}}, {}, {}});
    const CachedFileAnalysis& got = *db.analyses().at(id_of(db, "/w/a.zarn"));
    // Compares pointers, not contents, so it tells whether the record holds the sender's own parse
    // object or one built anew.
    EXPECT_EQ(got.parse.get() == same, c.used);
    // Whichever parse it took, the record is the one built from the text.
    CachedFileAnalysis fresh = build_file_products("/w/a.zarn", std::make_shared<const std::string>(text));
    EXPECT_EQ(zarn_syntax::debug_dump(*got.parse.get()), zarn_syntax::debug_dump(*fresh.parse.get()));
    EXPECT_EQ(got.hir->exprs, fresh.hir->exprs);
    EXPECT_EQ(*got.diagnostics, *fresh.diagnostics);
  }
}

TEST(ApplyChangeReport, RefusesTooLargeTextsWithAMessage) {
  // The argument is the largest accepted text size. 17 bytes exceed 16 and are refused, while "let
  // a = 1;" has 10 and is stored from the same report, so one refusal does not stop the rest.
  AnalyzerDatabase db(16);
  auto impact = db.apply_change_report({{{"/big.zarn", std::string(17, 'x'), 1}, {"/ok.zarn", "let a = 1;", 1}}, {}, {}});
  ASSERT_EQ(impact.refused_files.size(), 1u);
  EXPECT_EQ(impact.refused_files[0].path, "/big.zarn");
  EXPECT_NE(impact.refused_files[0].message.find("too large"), std::string::npos);
  EXPECT_EQ(impact.changed_files.size(), 1u);
  // A refused file that was not stored before gets no id either.
  EXPECT_EQ(db.vfs().file_id("/big.zarn"), std::nullopt);
}

TEST(Linking, CandidatesAndLiteralForms) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(R"(//- /w/src/main.zarn
import "lib" as a;
import "../shared/util" as b;
import `lib` as c;
import #"lib"# as d;
import "lib.txt" as e;
import "/abs/x" as f;
import `li${1}b` as g;
import "rel" as h;
//- /w/src/lib.zarn
fn lib_fn() {}
//- /w/shared/util.zarn
fn util_fn() {}
//- /abs/x.zarn
fn x() {}
//- rel.zarn
fn r() {}
)"));
  FileId main = id_of(db, "/w/src/main.zarn");
  auto snap = db.snapshot();
  auto links = snap.linked_imports(main);
  std::vector<std::pair<std::size_t, std::string>> got;
  // The import index counts the file's imports whether or not they link, so the list has gaps:
  // import 4 names lib.txt, which is not stored, and import 6 has an interpolated text with no
  // fixed name.
  for (const auto& link : links) got.emplace_back(link.import_index, *snap.normalized_path(link.target_file_id));
  std::vector<std::pair<std::size_t, std::string>> expected = {
      {0, "/w/src/lib.zarn"}, {1, "/w/shared/util.zarn"}, {2, "/w/src/lib.zarn"}, {5, "/abs/x.zarn"}, {7, "rel.zarn"}};
  EXPECT_EQ(got, expected);
  // The module path is the text without its quotes, so the quoted and the backquoted form of lib
  // read the same.
  EXPECT_EQ(links[0].module_path, "lib");
  EXPECT_EQ(links[2].module_path, "lib");
}

TEST(Linking, CandidateOrderAndExtensions) {
  // A relative text in an absolute importer also names its place under
  // the working directory.
  const std::string cwd = std::filesystem::current_path().string();
  // The order is the order of preference: beside the importer, then the text as a relative path,
  // then under the working directory. A text without an extension gains .zarn.
  EXPECT_EQ(workspace::import_candidates("/w/src/main.zarn", "lib"),
            (std::vector<std::string>{"/w/src/lib.zarn", "lib.zarn", cwd + "/lib.zarn"}));
  // An extension in the text is kept, so lib.txt does not become lib.txt.zarn.
  EXPECT_EQ(workspace::import_candidates("/w/src/main.zarn", "lib.txt"),
            (std::vector<std::string>{"/w/src/lib.txt", "lib.txt", cwd + "/lib.txt"}));
  EXPECT_EQ(workspace::import_candidates("/w/main.zarn", "/abs/x"), (std::vector<std::string>{"/abs/x.zarn"}));
  // The leading dot of .hidden does not count as an extension, so .zarn is added. The importer is
  // relative and has no directory, so the first two places coincide and give one candidate, and
  // none is added under the working directory.
  EXPECT_EQ(workspace::import_candidates("main.zarn", "x/.hidden"), (std::vector<std::string>{"x/.hidden.zarn"}));
  EXPECT_EQ(workspace::import_candidates("/w/main.zarn", ".."),
            (std::vector<std::string>{"/", "..", std::filesystem::current_path().parent_path().string()}));
}

TEST(Linking, RelativeTextLinksTheFileUnderTheWorkingDirectory) {
  // The importer sits elsewhere; the target is known by its absolute path
  // under the working directory, as a server loads it.
  const std::string cwd = std::filesystem::current_path().string();
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of("//- /elsewhere/sub/main.zarn\nimport \"lib/util\" as util;\nutil::helper();\n"
                                         "//- " + cwd + "/lib/util.zarn\nfn helper() {\n    1\n}\n"));
  auto snap = db.snapshot();
  auto links = snap.linked_imports(id_of(db, "/elsewhere/sub/main.zarn"));
  // Neither /elsewhere/sub/lib/util.zarn nor lib/util.zarn is stored, so the link can come only
  // from the last candidate, the absolute path under the working directory.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(snap.normalized_path(links[0].target_file_id), cwd + "/lib/util.zarn");
}

TEST(Linking, TargetExportingNothingLinksWithoutEdges) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(R"(//- /w/a.zarn
import "b" as b;
//- /w/b.zarn
let hidden = 1;
)"));
  auto snap = db.snapshot();
  FileId a = id_of(db, "/w/a.zarn");
  // The link and the graph answer different questions: the import resolves to b, but b exports no
  // name, so there is no edge and neither file shows up as dependency or dependent. The graph
  // alone does not list every importer.
  ASSERT_EQ(snap.linked_imports(a).size(), 1u);
  EXPECT_TRUE(snap.linked_imports(a)[0].target_exports->empty());
  EXPECT_TRUE(snap.dependency_graph().edges->empty());
  EXPECT_TRUE(snap.dependency_graph().dependencies->empty());
  EXPECT_TRUE(snap.dependency_graph().dependents->empty());
}

TEST(ChangeImpact, ImportersOfRemovedAndStoppedImports) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(R"(//- /w/a.zarn
fn exported() {}
//- /w/b.zarn
import "a" as a;
a::exported();
//- /w/c.zarn
fn other() {}
)"));
  FileId a = id_of(db, "/w/a.zarn");
  FileId b = id_of(db, "/w/b.zarn");
  // The dependents map is keyed by the imported file and lists its importers, here a to b.
  EXPECT_EQ(*db.workspace().dependency_graph.dependents->at(a), FileIdList{b});
  // b stops importing a: a is affected through the old graph.
  auto stop = db.apply_change_report({{{"/w/b.zarn", "let nothing = 1;", 2}}, {}, {}});
  EXPECT_EQ(stop.affected_files, FileIdList{a});
  (void)db.apply_change_report({{{"/w/b.zarn", "import \"a\" as a;", 3}}, {}, {}});
  // Nothing is rebuilt, since no text was stored, yet b is affected because what it imported is
  // gone. Its link must vanish with the target, or it would point at an id without a file.
  auto removal = db.apply_change_report({{}, {"/w/a.zarn"}, {}});
  EXPECT_TRUE(removal.rebuilt_files.empty());
  EXPECT_EQ(removal.affected_files, FileIdList{b});
  EXPECT_TRUE(db.snapshot().linked_imports(b).empty());
}

TEST(ParseStaticImportModuleName, LiteralForms) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  // The closing mark must repeat the opening one with the same number of hashes, which lets
  // ##"m"o"## contain a bare quote. A lone quote cannot both open and close, and #""# is a valid
  // empty name, distinct from no name at all.
  const Case cases[] = {
      {"\"mod\"", "mod"},  {"`mod`", "mod"},        {"#\"mod\"#", "mod"}, {"##\"m\"o\"##", "m\"o"},
      {"r#\"mod\"#", "mod"}, {"r\"mod\"", "mod"},    {"\"mod", std::nullopt}, {"#\"mod\"", std::nullopt},
      {"r#\"mod\"", std::nullopt}, {"\"", std::nullopt}, {"mod", std::nullopt}, {"#\"\"#", ""},
      {"#x\"a\"#", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_static_import_module_name(c.text), c.expected);
  }
}

TEST(CommentDirectives, CollectsModulesNamesAndSignatures) {
  auto parse = zarn_syntax::parse_text(
      "// zarn: extern math::clamp: fun(int, int, int) -> int\n"
      "// zarn: extern util: no such type\n"
      "// zarn: extern ::x\n"
      "// zarn: extern twice: int\n"
      "// zarn: extern twice: string\n"
      "// zarn: module host\n"
      "// zarn: allow unresolved foo\n"
      "// zarn: allow unresolved-import bar\n"
      "// zarn-fmt: skip\n");
  FileCommentDirectives d = file_comment_directives(parse);
  // An extern name declares the module in front of its last "::", so math::clamp gives math and
  // ::x gives the empty name. The unqualified names util and twice declare none.
  EXPECT_EQ(d.declared_modules, (std::set<std::string, std::less<>>{"", "host", "math"}));
  EXPECT_EQ(d.known_names, (std::set<std::string, std::less<>>{"::x", "foo", "math::clamp", "twice", "util"}));
  EXPECT_EQ(d.allowed_unresolved_imports, (std::set<std::string, std::less<>>{"bar"}));
  ASSERT_TRUE(d.external_signatures.contains("math::clamp"));
  // A type text that cannot be read costs util its signature but not its place among the known
  // names.
  EXPECT_FALSE(d.external_signatures.contains("util"));
  // Of two declarations for one name the later wins: string replaces int.
  EXPECT_EQ(d.external_signatures.at("twice"), zarn_hir::TypeRef::String);
}

TEST(ImportedMembers, CyclesInlineModulesAndAliasPaths) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(R"(//- /w/a.zarn
/// @return int
fn fa() { 1 }
import "b" as b;
b::a::fa();
b::a::b::fb();
//- /w/b.zarn
/// @return string
fn fb() { "x" }
import "a" as a;
//- /w/h.zarn
// zarn: module host
// zarn: extern host::net::get: fun(string) -> string
import "host" as h;
)"));
  auto members = db.imported_module_members(id_of(db, "/w/a.zarn"));
  std::vector<std::pair<std::vector<std::string>, std::string>> got;
  for (const auto& m : members) got.emplace_back(m.module_path, m.name);
  // The files import each other, so the walk has to stop by itself. It gives fb under b and, along
  // the written path, fa under b::a; b::a::b::fb adds nothing because it would enter b again.
  std::vector<std::pair<std::vector<std::string>, std::string>> expected = {{{"b"}, "fb"}, {{"b", "a"}, "fa"}};
  EXPECT_EQ(got, expected);
  auto host = db.imported_module_members(id_of(db, "/w/h.zarn"));
  ASSERT_EQ(host.size(), 1u);
  // The members of a declared module come from the extern comments, with no file behind it. The
  // alias h takes the place of host, and the middle segment net stays in the path.
  EXPECT_EQ(host[0].module_path, (std::vector<std::string>{"h", "net"}));
  EXPECT_EQ(host[0].name, "get");
}

TEST(ImportedMembers, MeshOfThirtyFilesStaysPolynomial) {
  ChangeReport report;
  // Every file imports the 29 others, so following all alias paths would multiply at each step.
  // The expected count of exactly n shows that the walk does not do so.
  constexpr int n = 30;
  for (int i = 0; i < n; ++i) {
    std::string text = "/// @return int\nfn v" + std::to_string(i) + "() { 1 }\n";
    for (int j = 0; j < n; ++j) {
      if (j != i) text += "import \"f" + std::to_string(j) + "\" as m" + std::to_string(j) + ";\n";
    }
    // An alias path that returns to its start and goes round again.
    if (i == 0) text += "m1::m0::m1::m2::v2();\n";
    report.changes.push_back(FileChange{"/w/f" + std::to_string(i) + ".zarn", text, 1});
  }
  AnalyzerDatabase db;
  (void)db.apply_change_report(std::move(report));
  // The 29 direct imports give v1 to v29, and the written path adds v0 under [m1, m0], which makes
  // 30.
  auto members = db.imported_module_members(FileId(0));
  // The direct imports' members, and along the written path f0 again under
  // [m1, m0]; the walk stops where it would enter f1 a second time.
  ASSERT_EQ(members.size(), static_cast<std::size_t>(n));
  // Right after f1's own member, in walk order.
  EXPECT_EQ(members[1].module_path, (std::vector<std::string>{"m1", "m0"}));
  EXPECT_EQ(members[1].name, "v0");
}

TEST(Snapshots, KeepTheirMoment) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(R"(//- /w/a.zarn
fn f() {}
//- /w/b.zarn
import "a" as a;
)"));
  FileId a = id_of(db, "/w/a.zarn");
  FileId b = id_of(db, "/w/b.zarn");
  DatabaseSnapshot before = db.snapshot();
  // Holds the model itself, so the comparison after the edit shows that the old snapshot still
  // returns the same object and not an equal rebuilt one.
  auto hir_before = before.hir(a);
  (void)db.apply_change_report({{{"/w/a.zarn", "fn g() {}", 2}}, {}, {}});
  EXPECT_EQ(*before.file_text(a), "fn f() {}\n");
  EXPECT_EQ(before.hir(a), hir_before);
  // The export is read through the importer b, which was not edited: the old snapshot's link must
  // still lead to the old exports of a, and the new one's to g.
  EXPECT_EQ(before.linked_imports(b)[0].target_exports->at(0).edge.exported_name, "f");
  DatabaseSnapshot after = db.snapshot();
  EXPECT_EQ(*after.file_text(a), "fn g() {}");
  EXPECT_EQ(after.linked_imports(b)[0].target_exports->at(0).edge.exported_name, "g");
  (void)db.apply_change_report({{}, {"/w/a.zarn"}, {}});
  // The file is gone from the database, but a snapshot taken earlier still finds both its record
  // and its path.
  EXPECT_NE(after.analysis(a), nullptr);
  EXPECT_EQ(after.file_id("/w/a.zarn"), a);
  std::vector<FileId> warm{b};
  EXPECT_EQ(db.warm_query_support(warm), 1u);
  // Warming must not write into a record that a snapshot shares: the earlier snapshot sees no
  // query support, and only one taken afterwards does.
  EXPECT_EQ(after.analysis(b)->query_support, nullptr);
  EXPECT_NE(db.snapshot().analysis(b)->query_support, nullptr);
  // The database is a temporary that is destroyed at the end of this statement, so the snapshot
  // must own whatever it reads.
  DatabaseSnapshot empty = AnalyzerDatabase().snapshot();
  EXPECT_TRUE(empty.analyses().empty());
  EXPECT_TRUE(empty.symbols().empty());
}

TEST(QuerySupport, BudgetTicksAndEviction) {
  AnalyzerDatabase db;
  ChangeReport report;
  for (int i = 0; i < 10; ++i) report.changes.push_back({"/f" + std::to_string(i) + ".zarn", "let x = 1;", 1});
  (void)db.apply_change_report(std::move(report));
  EXPECT_TRUE(db.set_query_support_budget(2).empty());
  // The files get ticks 1, 2 and 3 in this order. Three are built, but the budget of 2 then drops
  // the one with the lowest tick, file 5.
  std::vector<FileId> warm = ids({5, 3, 9});
  EXPECT_EQ(db.warm_query_support(warm), 3u);
  EXPECT_EQ(db.query_support_ticks().count(FileId(5)), 0u);
  EXPECT_EQ(db.query_support_ticks().at(FileId(3)), 2u);
  EXPECT_EQ(db.query_support_ticks().at(FileId(9)), 3u);
  // Warming a warm file builds nothing and keeps its tick.
  std::vector<FileId> again = ids({3});
  // Since the tick stays at 2, eviction follows the order of building and not of last use: warming
  // file 1 next drops file 3 and keeps file 9.
  EXPECT_EQ(db.warm_query_support(again), 0u);
  EXPECT_EQ(db.query_support_ticks().at(FileId(3)), 2u);
  std::vector<FileId> more = ids({1});
  (void)db.warm_query_support(more);
  // Without a budget nothing is evicted, so file 7 joins files 9 and 1 and three are held.
  EXPECT_EQ(db.set_query_support_budget(std::nullopt), FileIdList{});
  std::vector<FileId> third = ids({7});
  (void)db.warm_query_support(third);
  // File 7 is the newest and stays. The evicted ids come back in id order, although file 9 is
  // older than file 1.
  EXPECT_EQ(db.set_query_support_budget(1), ids({1, 9}));
  // A changed file loses its query support in the same report.
  (void)db.apply_change_report({{{"/f7.zarn", "let y = 2;", 2}}, {}, {}});
  EXPECT_EQ(db.analyses().at(FileId(7))->query_support, nullptr);
  EXPECT_EQ(db.query_support_ticks().count(FileId(7)), 0u);
}

TEST(QuerySupport, DocumentedFieldsWinOverLiteralFields) {
  auto parse = zarn_syntax::parse_text("/// @field name string the name\nlet p = #{ name: 1, age: 2 };\n");
  auto hir = zarn_hir::lowering::lower_file(parse);
  auto members = member_completion_support_for_symbol(hir, zarn_hir::SymbolId(0));
  // The field name is both documented and written in the literal but gives one entry, so there are
  // two members and not three.
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[1].name, "name");
  // The missing range shows that the entry comes from the doc comment and not from the literal,
  // where the field has a place in the text.
  EXPECT_FALSE((*members)[1].range.has_value());
  EXPECT_EQ(*build_query_support(hir).member_completion_map->at(zarn_hir::SymbolId(0)), *members);
}

TEST(ReceiverMatchesMethodType, Table) {
  using zarn_hir::TypeRef;
  TypeRef point = TypeRef::named("Point");
  EXPECT_TRUE(receiver_matches_method_type(point, point));
  EXPECT_TRUE(receiver_matches_method_type(TypeRef::nullable(point), point));
  EXPECT_TRUE(receiver_matches_method_type(TypeRef::Any, point));
  // One fitting member of a union is enough, just as a nullable receiver fits through its inner
  // type and Any fits whatever the method's type.
  EXPECT_TRUE(receiver_matches_method_type(TypeRef::union_of({TypeRef::Int, point}), point));
  EXPECT_FALSE(receiver_matches_method_type(TypeRef::Int, point));
  // A method on the bare name Box takes a Box with any arguments, but once both sides give
  // arguments they must agree.
  EXPECT_TRUE(receiver_matches_method_type(TypeRef::generic("Box", {TypeRef::Int}), TypeRef::named("Box")));
  EXPECT_FALSE(receiver_matches_method_type(TypeRef::generic("Box", {TypeRef::Int}),
                                            TypeRef::generic("Box", {TypeRef::String})));
}

}  // namespace
}  // namespace zarn_db::db
namespace zarn_db::db {
namespace {

TEST(ApplyChangeReport, ConfigurationRebuildsEverything) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(R"(//- /w/a.zarn
fn f() {}
//- /w/b.zarn
import "a" as a;
)"));
  // Warms both files so that the empty tick table below shows that the configuration change
  // dropped their query support.
  std::vector<FileId> warm = ids({0, 1});
  (void)db.warm_query_support(warm);
  ChangeReport report;
  // Setting the field is what makes this a configuration change; the report carries no texts. Both
  // files are still rebuilt from their stored texts, and the project revision moves apart from the
  // database revision.
  report.project_config = zarn_project::ProjectConfig{};
  report.project_config->modules["net"].functions["get"] = {{"fun() -> int", {}, {}}};
  auto impact = db.apply_change_report(std::move(report));
  EXPECT_TRUE(impact.project_config_changed);
  EXPECT_EQ(impact.rebuilt_files, ids({0, 1}));
  EXPECT_EQ(impact.affected_files, ids({0, 1}));
  EXPECT_EQ(impact.project_revision, 1u);
  EXPECT_EQ(impact.revision, 2u);
  EXPECT_TRUE(db.query_support_ticks().empty());
  EXPECT_NE(db.semantics()->external_signatures.get("net::get"), nullptr);
  EXPECT_EQ(db.snapshot().linked_imports(FileId(1)).size(), 1u);
}

// Checks the amount of work and not the result: inferring all 31 files again would give correct
// types too, so only the count can show that the 29 unrelated files were left alone.
TEST(Reinference, KeystrokeReinfersOnlyTheEditedFileAndItsImporters) {
  ChangeReport report;
  for (int i = 0; i < 30; ++i) {
    report.changes.push_back({"/w/f" + std::to_string(i) + ".zarn", "fn f() { 1 }\nlet x = 1;\n", 1});
  }
  report.changes.push_back({"/w/user.zarn", "import \"f3\" as m;\nlet y = 2;\n", 1});
  AnalyzerDatabase db;
  (void)db.apply_change_report(std::move(report));
  (void)db.apply_change_report({{{"/w/f3.zarn", "fn f() { \"s\" }\nlet x = 1;\n", 2}}, {}, {}});
  // The edited file's inputs match its rebuild; its importer's members
  // changed; nothing else is looked at again.
  EXPECT_EQ(db.last_reinferred_count(), 1u);
}

TEST(Robustness, MutatedEditsAndDeepInputsAreStored) {
  AnalyzerDatabase db;
  std::string deep_blocks(2000, '{');
  // An operator chain of 100,000 terms.
  std::string chain = "let x = 1";
  for (int i = 0; i < 100000; ++i) chain += " + 1";
  chain += ";\n";
  // Bytes that are not valid UTF-8: 0xFF and 0xFE cannot occur in it, and 0xC3 needs a
  // continuation byte where "(" follows.
  std::string invalid = "import \"\xFF\xFE\" as m;\nfn \xC3(";
  // A file that imports itself, with a function and a constant each defined through its own
  // export, so linking and inference must end on a cycle of one file.
  std::string self = "import \"self\" as s;\nfn f() { s::f() }\nexport const K = s::K;\n";
  auto impact = db.apply_change_report({{{"/w/deep.zarn", deep_blocks, 1},
                                         {"/w/chain.zarn", chain, 1},
                                         {"/w/\xFF.zarn", invalid, 1},
                                         {"/w/self.zarn", self, 1},
                                         {"", "", 1},
                                         {"/w/empty.zarn", "", 1}},
                                        {"/nowhere.zarn", ""},
                                        {}});
  // All six texts count, the one under the empty path included. That path is also in the removal
  // list, but removals come first and found nothing stored there.
  EXPECT_EQ(impact.changed_files.size(), 6u);
  // Cut every text at many points and store the pieces as edits.
  int version = 1;
  // Each piece needs a version above the last one, or it would be skipped as stale. The first cut
  // stores an empty text.
  for (std::size_t cut = 0; cut < self.size(); cut += 3) {
    (void)db.apply_change_report({{{"/w/self.zarn", self.substr(0, cut), ++version}}, {}, {}});
  }
  EXPECT_EQ(db.analyses().size(), 6u);
  // The last cut is the largest multiple of 3 below the size: the text has 61 bytes, so 60 / 3 * 3
  // = 60 and just the final newline is missing.
  EXPECT_EQ(*db.vfs().file_text(*db.vfs().file_id("/w/self.zarn")), self.substr(0, (self.size() - 1) / 3 * 3));
}

}  // namespace
}  // namespace zarn_db::db
namespace zarn_db::db {
namespace {

TEST(SnapshotImports, PathTargetsGlobalConstantsAndMethods) {
  AnalyzerDatabase db;
  auto fixture = zarn_test_support::parse_fixture(R"(//- /w/main.zarn
import "lib" as lib;
const LIMIT = 3;
lib::inner::$0helper();
global::LIMIT;
//- /w/lib.zarn
import "deep" as inner;
/// @param p Point
fn Point.norm() { 1 }
//- /w/deep.zarn
fn helper() { 2 }
)");
  ChangeReport report;
  for (const auto& file : fixture.files) report.changes.push_back(FileChange{file.path, file.text, 1});
  (void)db.apply_change_report(std::move(report));
  DatabaseSnapshot snap = db.snapshot();
  FileId main = *snap.file_id("/w/main.zarn");
  FileId deep = *snap.file_id("/w/deep.zarn");
  // The path crosses two files: lib is an alias in main, inner is an alias inside lib.zarn, and
  // helper is declared in deep.zarn.
  auto targets = snap.resolve_linked_import_path_targets(main, {"lib", "inner", "helper"});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].file_id, deep);
  EXPECT_EQ(targets[0].identity.name, "helper");
  // Aliases are replaced by the module text of their imports, so inner becomes deep; lib has the
  // same alias and text and looks unchanged.
  EXPECT_EQ(snap.resolve_linked_import_origin_path(main, {"lib", "inner"}),
            (std::vector<std::string>{"lib", "deep"}));
  EXPECT_EQ(snap.resolve_linked_import_origin_path(main, {"nope"}), std::nullopt);
  EXPECT_TRUE(snap.has_import_alias_named(main, "lib"));
  // Only the file's own aliases count; inner belongs to lib.zarn, although main can reach it
  // through lib.
  EXPECT_FALSE(snap.has_import_alias_named(main, "inner"));

  const zarn_hir::FileHir& hir = *snap.hir(main);
  // Returns the first reference with the name, or the largest id as a mark for none, so each name
  // looked up must occur in main.
  auto reference_named = [&](std::string_view name) {
    for (std::size_t i = 0; i < hir.references.size(); ++i) {
      if (hir.references[zarn_hir::ReferenceId::from_index(i)].name == name) return zarn_hir::ReferenceId::from_index(i);
    }
    return zarn_hir::ReferenceId(UINT32_MAX);
  };
  auto via_path = snap.linked_import_targets_for_path_reference(main, hir, reference_named("helper"));
  ASSERT_EQ(via_path.size(), 1u);
  EXPECT_EQ(via_path[0].file_id, deep);
  // The path global::LIMIT goes through no import and leads back to the constant declared in main
  // itself.
  auto global = snap.linked_import_targets_for_path_reference(main, hir, reference_named("LIMIT"));
  ASSERT_EQ(global.size(), 1u);
  EXPECT_EQ(global[0].identity.name, "LIMIT");
}

}  // namespace
}  // namespace zarn_db::db
