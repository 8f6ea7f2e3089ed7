// The snapshot's accessors and cursor queries.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "workspace_corpus.h"
#include "workspace_fixture.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/model_tables.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/query.h"

namespace zarn_db::db {
namespace {

using testing::offset_of;
using testing::WorkspaceFixture;
using zarn_hir::TypeRef;

// Each accessor has its own way to say nothing: a null pointer, an empty list or an empty
// optional. Callers may ask about an id the snapshot doesn't hold and must test for the form that
// fits the return type.
TEST(SnapshotAccessors, UnknownFilesAndFilesWithoutAnalysisAnswerNothing) {
  WorkspaceFixture ws(R"(//- /w/a.zarn
fn f() { 1 }
//- /w/notes.txt
plain text
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId unknown(977);
  EXPECT_EQ(snap.file_text(unknown), nullptr);
  EXPECT_FALSE(snap.normalized_path(unknown));
  EXPECT_EQ(snap.parse(unknown), nullptr);
  EXPECT_EQ(snap.hir(unknown), nullptr);
  EXPECT_EQ(snap.type_inference(unknown), nullptr);
  EXPECT_EQ(snap.comment_directives(unknown), nullptr);
  EXPECT_TRUE(snap.document_symbols(unknown).empty());
  EXPECT_TRUE(snap.linked_imports(unknown).empty());
  EXPECT_FALSE(snap.linked_import(unknown, 0));
  EXPECT_EQ(snap.inferred_symbol_type(unknown, zarn_hir::SymbolId(0)), nullptr);
  EXPECT_EQ(snap.inferred_expr_type_at(unknown, 0), nullptr);
  EXPECT_FALSE(snap.call_argument_count_for_cursor(unknown, 0));
  EXPECT_FALSE(snap.call_argument_types_for_cursor(unknown, 0));
  EXPECT_FALSE(snap.active_parameter_index_for_cursor(unknown, 0));
  EXPECT_FALSE(snap.expected_type_at(unknown, 0));
  EXPECT_EQ(snap.cached_file_index(unknown), nullptr);
  // The project's own externals still answer for an unknown file.
  EXPECT_EQ(snap.effective_external_signatures(unknown), snap.semantics().external_signatures);

  const FileId a = ws.file("/w/a.zarn");
  ASSERT_EQ(snap.document_symbols(a).size(), 1u);
  EXPECT_EQ(snap.document_symbols(a)[0].name, "f");

  // A stored file that is no source has text and a path but no analysis.
  std::optional<FileId> notes = snap.file_id("/w/notes.txt");
  // Whether the text file is stored at all, and whether it got an analysis, is left open here, so
  // the checks run only when it is stored without one.
  if (notes && snap.analysis(*notes) == nullptr) {
    EXPECT_NE(snap.file_text(*notes), nullptr);
    EXPECT_EQ(snap.normalized_path(*notes), "/w/notes.txt");
    EXPECT_EQ(snap.parse(*notes), nullptr);
    EXPECT_EQ(snap.hir(*notes), nullptr);
  }
}

TEST(SnapshotAccessors, GlobalFunctionIsExactAndCaseSensitive) {
  WorkspaceFixture ws("let x = 1;\n");
  DatabaseSnapshot snap = ws.snapshot();
  ASSERT_FALSE(snap.semantics().functions.empty());
  const HostFunction& first = snap.semantics().functions.front();
  // Addresses are compared, not values: the lookup hands out a pointer into the snapshot's own
  // function list rather than a copy.
  EXPECT_EQ(snap.global_function(first.name), &snap.semantics().functions.front());
  std::string upper = first.name;
  // The cast to unsigned char comes first because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A name without lowercase letters comes out unchanged and would rightly be found, so it is left
  // out of the case check.
  if (upper != first.name) {
    EXPECT_EQ(snap.global_function(upper), nullptr);
  }
  EXPECT_EQ(snap.global_function(""), nullptr);
  EXPECT_EQ(snap.global_function("no_such_function_at_all"), nullptr);
}

// The three variables cover the three sources of an answer: `n` has an initializer, `s` has only
// its doc comment, and `u` has neither and so yields null.
TEST(SnapshotAccessors, InferredSymbolTypeFallsBackToAnnotation) {
  WorkspaceFixture ws(R"(
let n = 1;
/// @type string
let s;
let u;
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.file("/main.zarn");
  auto hir = snap.hir(f);
  auto symbol_named = [&](std::string_view name) {
    // The search text includes `let ` because a bare `s` would first match inside the word
    // "string" of the annotation. Moving on by 4 then puts the offset on the name itself.
    auto id = zarn_hir::symbol_at_offset(*hir, offset_of(snap, f, std::string("let ") + std::string(name), 4));
    EXPECT_TRUE(id.has_value()) << name;
    // A lambda that returns a value can't use ASSERT, so a missing symbol is recorded as a failure
    // above and symbol 0 stands in to let the test go on.
    return id.value_or(zarn_hir::SymbolId(0));
  };
  const TypeRef* n = snap.inferred_symbol_type(f, symbol_named("n"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(*n, TypeRef::Int);
  const TypeRef* s = snap.inferred_symbol_type(f, symbol_named("s"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s, TypeRef::String);
  EXPECT_EQ(snap.inferred_symbol_type(f, symbol_named("u")), nullptr);
  // An id far beyond the few symbols of this file gives null instead of reading past the end.
  EXPECT_EQ(snap.inferred_symbol_type(f, zarn_hir::SymbolId(999)), nullptr);

  const TypeRef* at = snap.inferred_expr_type_at(f, offset_of(snap, f, "1;"));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(*at, TypeRef::Int);
}

TEST(SnapshotAccessors, LinkedImportByStatementIndex) {
  WorkspaceFixture ws(R"(//- /w/main.zarn
import "lib" as lib;
import "missing" as gone;
import lib_name as dynamic;
import "lib" as again;
//- /w/lib.zarn
fn f() { 1 }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId main = ws.file("/w/main.zarn");
  // The index counts import statements in source order, linked or not. Statements 0 and 3 reach
  // lib, 1 names a file that isn't there, and 2 takes its path from a variable, so neither 1 nor 2
  // has a link.
  ASSERT_TRUE(snap.linked_import(main, 0));
  EXPECT_EQ(snap.linked_import(main, 0)->target_file_id, ws.file("/w/lib.zarn"));
  EXPECT_FALSE(snap.linked_import(main, 1));
  EXPECT_FALSE(snap.linked_import(main, 2));
  ASSERT_TRUE(snap.linked_import(main, 3));
  EXPECT_EQ(snap.linked_import(main, 3)->import_index, 3u);
  // Only resolved imports are in this list: it has two entries although the statement index goes
  // up to 3. An import_index is therefore no position in the list.
  EXPECT_EQ(snap.linked_imports(main).size(), 2u);
}

/// Per link target, its importers straight from the link map.
std::map<FileId, std::set<FileId>> literal_link_importers(const DatabaseSnapshot& snap) {
  // The set folds repeated links: if main links lib twice, lib still maps to {main}. This gives
  // the reference answer that the snapshot's index is held against.
  std::map<FileId, std::set<FileId>> out;
  for (const auto& [importer, links] : snap.linked_import_map()) {
    for (const LinkedModuleImport& link : *links) out[link.target_file_id].insert(importer);
  }
  return out;
}

std::map<FileId, std::set<FileId>> indexed_link_importers(const DatabaseSnapshot& snap) {
  std::map<FileId, std::set<FileId>> out;
  for (const auto& [target, list] : snap.link_importers()) {
    const FileIdList& importers = *list;
    // The list's own rules are checked before it goes into a set, which would hide any breach of
    // them. A target without importers must have no entry at all.
    EXPECT_FALSE(importers.empty());
    EXPECT_TRUE(std::is_sorted(importers.begin(), importers.end()));
    // The sort check alone lets equal neighbours through, for example 3, 3, 5; this one rules them
    // out, so the ids are strictly rising.
    EXPECT_EQ(std::adjacent_find(importers.begin(), importers.end()), importers.end());
    out[target].insert(importers.begin(), importers.end());
  }
  return out;
}

TEST(SnapshotAccessors, LinkImportersMatchTheLinkMap) {
  // Two links of one file to the same target count once; a target without
  // exports is still linked.
  WorkspaceFixture ws(R"(//- /w/lib.zarn
export fn f() { 1 }
//- /w/empty.zarn
let x = 1;
//- /w/main.zarn
import "lib" as a;
import "./lib.zarn" as b;
import "empty" as e;
a::f();
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId lib = *snap.file_id("/w/lib.zarn");
  const FileId empty = *snap.file_id("/w/empty.zarn");
  const FileId main = *snap.file_id("/w/main.zarn");
  // main has no entry of its own since no file imports it; only link targets appear as keys.
  std::map<FileId, std::set<FileId>> expected{{lib, {main}}, {empty, {main}}};
  EXPECT_EQ(literal_link_importers(snap), expected);
  EXPECT_EQ(indexed_link_importers(snap), expected);

  // A generated workspace before and after an edit that drops a file's
  // imports.
  zarn_bench::WorkspaceShape shape;
  shape.files = 60;
  shape.hub_importers = 12;
  AnalyzerDatabase db;
  ChangeReport report;
  const auto files = zarn_bench::generate_workspace(shape);
  for (const auto& file : files) report.changes.push_back(FileChange{file.path, file.text, 1});
  (void)db.apply_change_report(std::move(report));
  DatabaseSnapshot before = db.snapshot();
  // An empty map on both sides would make the comparisons below pass without testing a thing, so
  // the generated workspace must have links.
  ASSERT_FALSE(before.link_importers().empty());
  EXPECT_EQ(indexed_link_importers(before), literal_link_importers(before));
  ChangeReport edit;
  edit.changes.push_back(FileChange{files[7].path, "let nothing = 0;\n", 2});
  (void)db.apply_change_report(std::move(edit));
  DatabaseSnapshot after = db.snapshot();
  EXPECT_EQ(indexed_link_importers(after), literal_link_importers(after));
  // The edit must really have changed the links; otherwise the match after it would only repeat
  // the match before it.
  EXPECT_NE(literal_link_importers(after), literal_link_importers(before));
  // The earlier snapshot keeps its own answer.
  EXPECT_EQ(indexed_link_importers(before), literal_link_importers(before));
}

// Tables of a model are shared by the snapshots of later moments while the
// file keeps that model; a database that keeps none (every snapshot builds
// its own) answers the same after every edit.
TEST(ModelTables, SharedAcrossSnapshotsOfUnchangedModelsWithTheSameAnswers) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 40;
  shape.hub_importers = 8;
  shape.bytes_per_file = 4000;
  std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace(shape);
  AnalyzerDatabase shared;
  AnalyzerDatabase plain;
  // With room for no tables this database serves as the reference. It gets the same reports as the
  // other one, so any difference in the answers comes from sharing.
  plain.model_tables().set_capacity(0);
  for (AnalyzerDatabase* db : {&shared, &plain}) {
    ChangeReport report;
    for (const auto& file : files) report.changes.push_back(FileChange{file.path, file.text, 1});
    (void)db->apply_change_report(std::move(report));
  }
  // The fixed seed gives the same row of edits on each run, so a failure at a given step can be
  // reproduced.
  std::mt19937 rng(5);
  DatabaseSnapshot before = shared.snapshot();
  for (int step = 0; step < 12; ++step) {
    // Mostly the hub; text typed at the end of a line, or a line dropped.
    auto& file = files[rng() % 3 == 0 ? rng() % files.size() : 0];
    // The search starts at a random byte and stops at the end of the line that byte is in; a last
    // line without a newline ends at the end of the text.
    std::size_t line_end = file.text.find('\n', rng() % file.text.size());
    if (line_end == std::string::npos) line_end = file.text.size();
    if (rng() % 4 == 0) {
      std::size_t next = file.text.find('\n', line_end + 1);
      // This removes the newline at line_end and the text of the following line, but keeps that
      // line's own newline. In "a\nb\nc" with line_end 1, next is 3, two bytes go, and "a\nc"
      // remains. On the last line nothing follows, so at most a final newline is erased.
      file.text.erase(line_end, next == std::string::npos ? std::string::npos : next - line_end);
    } else {
      file.text.insert(line_end, std::string(1, static_cast<char>('a' + rng() % 26)));
    }
    ChangeImpact impact;
    for (AnalyzerDatabase* db : {&shared, &plain}) {
      // The report is moved into the database, so each of the two needs one of its own. After the
      // loop, impact holds what the second database returned.
      ChangeReport report;
      report.changes.push_back(FileChange{file.path, file.text, 2 + step});
      impact = db->apply_change_report(std::move(report));
    }
    DatabaseSnapshot after = shared.snapshot();
    DatabaseSnapshot fresh = plain.snapshot();
    std::vector<FileId> asked = impact.rebuilt_files;
    // A file may be named in both lists; it is then merely compared twice.
    asked.insert(asked.end(), impact.affected_files.begin(), impact.affected_files.end());
    for (FileId id : asked) {
      ASSERT_EQ(after.project_diagnostics(id), fresh.project_diagnostics(id)) << "file " << id.value << " step " << step;
    }
    // Every file: a model kept since the last moment keeps its tables.
    for (const auto& [id, analysis] : after.analyses()) {
      const CachedFileAnalysis* earlier = before.analysis(id);
      // The model's pointer decides, not its content: a file analysed anew counts as changed even
      // if the new model happens to be equal.
      const bool same_model = earlier != nullptr && earlier->hir == analysis->hir;
      // Both directions are checked at once: a kept model must give back the very same table, and
      // a replaced one must give a different table. A stale table would fail here just as a
      // needless rebuild would.
      EXPECT_EQ(after.cached_file_index(id) == before.cached_file_index(id), same_model) << "step " << step;
      EXPECT_EQ(after.cached_symbol_identities(id) == before.cached_symbol_identities(id), same_model);
      // Nothing is stored in the plain database, so two snapshots of the same moment each build a
      // table and the pointers differ. The next check compares the contents, which must agree all
      // the same.
      EXPECT_NE(fresh.cached_file_index(id), plain.snapshot().cached_file_index(id));
      EXPECT_EQ(*after.cached_symbol_identities(id), *fresh.cached_symbol_identities(id));
      // The spots of module-path segments and member names by name: those
      // a scan of the model finds, kept with it too.
      std::map<std::string, std::vector<zarn_hir::TextRange>> scanned;
      for (const zarn_hir::Reference& ref : analysis->hir->references) {
        if (ref.kind == zarn_hir::ReferenceKind::PathSegment || ref.kind == zarn_hir::ReferenceKind::Field) {
          scanned[ref.name].push_back(ref.range);
        }
      }
      for (auto& [name, spots] : scanned) {
        // The kept spots are ordered by start, then end. The scan collects them in the order of
        // the model's references, so it has to be sorted before the two lists can be compared.
        std::sort(spots.begin(), spots.end(), [](const auto& a, const auto& b) {
          return std::tie(a.start, a.end) < std::tie(b.start, b.end);
        });
        const auto kept = after.path_and_member_name_spots(id, name);
        ASSERT_NE(kept, nullptr) << name;
        EXPECT_EQ(*kept, spots) << name;
        // (Asking the earlier moment about a replaced model would make the
        // store keep that one instead.)
        if (same_model) {
          EXPECT_EQ(kept, before.path_and_member_name_spots(id, name)) << name;
        }
        EXPECT_EQ(*fresh.path_and_member_name_spots(id, name), spots) << name;
      }
      // A name that occurs nowhere gives null, not an empty list, so callers must test the pointer
      // before reading the spots.
      EXPECT_EQ(after.path_and_member_name_spots(id, "no_such_name"), nullptr);
    }
    before = after;
  }
  // Even after all those queries the store with capacity 0 holds nothing.
  EXPECT_EQ(plain.model_tables().size(), 0u);
  // The least recently asked for go first.
  ModelTables& tables = shared.model_tables();
  // Lowering the capacity drops the surplus at once, not at the next request: the size is 3 right
  // after the call.
  tables.set_capacity(3);
  EXPECT_EQ(tables.size(), 3u);
  DatabaseSnapshot now = shared.snapshot();
  std::vector<FileId> ids;
  for (const auto& [id, analysis] : now.analyses()) ids.push_back(id);
  // The order in which the analyses come isn't relied on; sorting makes the choice of the first
  // four files definite.
  std::sort(ids.begin(), ids.end());
  auto first = tables.file_index(ids[0], now.hir(ids[0]));
  // After this loop the three places belong to ids[0], ids[1] and ids[2], with ids[0] the oldest.
  // Asking for ids[0] again below makes it the newest, which leaves ids[1] as the next to go.
  for (std::size_t k = 1; k < 3; ++k) (void)tables.file_index(ids[k], now.hir(ids[k]));
  EXPECT_EQ(tables.file_index(ids[0], now.hir(ids[0])), first);
  (void)tables.file_index(ids[3], now.hir(ids[3]));  // drops ids[1]
  EXPECT_EQ(tables.size(), 3u);
  // ids[0] was the first one stored, yet it survives with the same table, because a repeated
  // request renews its place. Dropping by order of insertion would fail here.
  EXPECT_EQ(tables.file_index(ids[0], now.hir(ids[0])), first);
}

TEST(SnapshotAccessors, ExternalSignaturesOfTheFileReplaceProjectEntriesAndAreCached) {
  WorkspaceFixture ws(R"(//- /w/a.zarn
// zarn: extern shout: fun(string) -> string
let x = 1;
//- /w/b.zarn
let y = 2;
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId a = ws.file("/w/a.zarn");
  const FileId b = ws.file("/w/b.zarn");
  auto own = snap.effective_external_signatures(a);
  ASSERT_NE(own.get("shout"), nullptr);
  // The extern directive counts only for the file it is written in, so b must not see `shout`.
  EXPECT_EQ(snap.effective_external_signatures(b).get("shout"), nullptr);
  auto cached = snap.cached_external_signatures(a);
  // The cached signatures must equal those worked out directly in value, while the next check
  // wants the same pointer, which shows that a second request builds nothing new.
  EXPECT_EQ(*cached, own);
  EXPECT_EQ(snap.cached_external_signatures(a), cached);
  // Copies of a snapshot share the cache.
  DatabaseSnapshot copy = snap;
  EXPECT_EQ(copy.cached_external_signatures(a), cached);
}

TEST(WorkspaceFiles, SourceRootMembership) {
  {
    WorkspaceFixture ws(R"(//- /w/src/a.zarn
let a = 1;
//- /elsewhere/b.zarn
let b = 1;
)");
    std::vector<WorkspaceFileInfo> files = ws.snapshot().workspace_files();
    ASSERT_EQ(files.size(), 2u);
    // The list comes in strictly rising order of file id.
    EXPECT_LT(files[0].file_id, files[1].file_id);
    for (const auto& info : files) {
      // Without configured roots each file counts as inside the source roots, but there is no root
      // to point to, so the index stays empty. Code that needs an index can't rely on the flag
      // alone.
      EXPECT_TRUE(info.in_source_roots) << info.path;
      EXPECT_FALSE(info.source_root) << info.path;
    }
  }
  zarn_project::ProjectConfig config;
  config.root = "/w";
  config.source_roots = {"src", "lib"};
  WorkspaceFixture ws(R"(//- /w/src/a.zarn
let a = 1;
//- /w/lib/b.zarn
let b = 1;
//- /w/srcx/c.zarn
let c = 1;
//- /w/src
let d = 1;
)",
                      config);
  std::vector<WorkspaceFileInfo> files = ws.snapshot().workspace_files();
  ASSERT_EQ(files.size(), 4u);
  auto info_of = [&](std::string_view path) {
    for (const auto& info : files) {
      if (info.path == path) return info;
    }
    // The failure is recorded without leaving the lambda, which has to return a value; the empty
    // entry lets the remaining checks run.
    ADD_FAILURE() << "missing " << path;
    return WorkspaceFileInfo{};
  };
  // Resolved roots are sorted: /w/lib, then /w/src.
  EXPECT_EQ(info_of("/w/src/a.zarn").source_root, std::optional<std::size_t>(1));
  EXPECT_TRUE(info_of("/w/src/a.zarn").in_source_roots);
  EXPECT_EQ(info_of("/w/lib/b.zarn").source_root, std::optional<std::size_t>(0));
  // A shared prefix that is not a whole component does not count.
  EXPECT_FALSE(info_of("/w/srcx/c.zarn").source_root);
  EXPECT_FALSE(info_of("/w/srcx/c.zarn").in_source_roots);
  // A path equal to a root counts as inside it, not only paths below it. Together with /w/srcx
  // above, this means a match must end at the end of the path or at a slash.
  EXPECT_EQ(info_of("/w/src").source_root, std::optional<std::size_t>(1));
}

TEST(CursorQueries, CallArgumentsAndTheCallerScopeShift) {
  struct Case {
    const char* name;
    const char* source;
    // `$0` in the source marks the cursor. The outer optional of the types is empty when there is
    // no call at all; the inner one leaves room for a single argument without a type.
    std::optional<std::size_t> count;
    std::optional<std::vector<std::optional<TypeRef>>> types;
  };
  const std::vector<Case> cases = {
      {"plain call", "fn f(a, b, c) { a }\nf(1, \"s\", $0true);\n", 3,
       std::vector<std::optional<TypeRef>>{TypeRef::Int, TypeRef::String, TypeRef::Bool}},
      {"call through pointer", "fn f(a, b) { a }\nlet fp = Fn(\"f\");\ncall!(fp, 1, $0\"s\");\n", 2,
       std::vector<std::optional<TypeRef>>{TypeRef::Int, TypeRef::String}},
      {"pointer form without arguments", "let z = call!($0);\n", std::nullopt,
       std::vector<std::optional<TypeRef>>{}},
      {"call without the marker counts all", "fn call(a, b) { a }\ncall(1, $0 2);\n", 2,
       std::vector<std::optional<TypeRef>>{TypeRef::Int, TypeRef::Int}},
      {"no call", "let x = $01;\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture ws(c.source);
    DatabaseSnapshot snap = ws.snapshot();
    EXPECT_EQ(snap.call_argument_count_for_cursor(ws.cursor_file(), ws.cursor()), c.count);
    EXPECT_EQ(snap.call_argument_types_for_cursor(ws.cursor_file(), ws.cursor()), c.types);
  }
}

TEST(CursorQueries, CursorAfterTheLastByteRetriesOneBack) {
  WorkspaceFixture ws("fn f(a, b) { a }\nf(1, 2)$0");
  DatabaseSnapshot snap = ws.snapshot();
  // The text is 24 bytes long, so the cursor at 24 is just past the closing parenthesis at 23 and
  // inside no call until it steps back by one. The active parameter is then the last one, index 1.
  EXPECT_EQ(snap.call_argument_count_for_cursor(ws.cursor_file(), ws.cursor()), std::optional<std::size_t>(2));
  EXPECT_EQ(snap.active_parameter_index_for_cursor(ws.cursor_file(), ws.cursor()), std::optional<std::uint32_t>(1));
  // An offset far past the end is treated like the end of the text and gives the same answer.
  EXPECT_EQ(snap.call_argument_count_for_cursor(ws.cursor_file(), ws.cursor() + 1000),
            std::optional<std::size_t>(2));
}

TEST(CursorQueries, ExpectedTypeAtTheCursor) {
  struct Case {
    const char* name;
    const char* source;
    std::optional<TypeRef> expected;
  };
  // The names at the cursor are declared nowhere in these sources, so the expected type can only
  // come from where the value goes: a variable, a parameter or a return. In the nested case `q` is
  // both an argument wanting a string and part of an initializer wanting an int, and the nearer
  // one, string, wins.
  const std::vector<Case> cases = {
      {"initializer of a declared variable", "/// @type int\nlet x = $0y;\n", TypeRef::Int},
      {"initializer with an unknown part dropped", "/// @type int | Dynamic\nlet x = $0y;\n", TypeRef::Int},
      {"nothing informative left", "/// @type Dynamic\nlet x = $0y;\n", std::nullopt},
      {"argument of a documented parameter", "/// @param a string\nfn f(a) { a }\nf($0q);\n", TypeRef::String},
      {"cursor at the end of the argument", "/// @param a string\nfn f(a) { a }\nf(qq$0);\n", TypeRef::String},
      {"return of an annotated function", "/// @return bool\nfn f() { return $0z; }\n", TypeRef::Bool},
      {"nested flows: the innermost decides",
       "/// @param a string\nfn f(a) { a }\n/// @type int\nlet x = f($0q);\n", TypeRef::String},
      {"white space", "let x = 1;\n$0\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture ws(c.source);
    EXPECT_EQ(ws.snapshot().expected_type_at(ws.cursor_file(), ws.cursor()), c.expected);
  }
}

TEST(CompletionRelevantType, DropsUninformativeParts) {
  EXPECT_FALSE(completion_relevant_type(TypeRef::Unknown));
  EXPECT_FALSE(completion_relevant_type(TypeRef::Any));
  EXPECT_FALSE(completion_relevant_type(TypeRef::Never));
  EXPECT_FALSE(completion_relevant_type(TypeRef::Dynamic));
  // When one member is left, the result equals that plain type; when none is left, as in the next
  // check, there is no result.
  EXPECT_EQ(completion_relevant_type(TypeRef::union_of({TypeRef::Int, TypeRef::Unknown})), TypeRef::Int);
  EXPECT_FALSE(completion_relevant_type(TypeRef::union_of({TypeRef::Unknown, TypeRef::Dynamic})));
  EXPECT_EQ(completion_relevant_type(TypeRef::union_of({TypeRef::Int, TypeRef::Any, TypeRef::String})),
            TypeRef::union_of({TypeRef::Int, TypeRef::String}));
  // An ambiguous type stays ambiguous after losing a member and doesn't turn into a union.
  EXPECT_EQ(completion_relevant_type(TypeRef::ambiguous({TypeRef::Int, TypeRef::Never, TypeRef::Bool})),
            TypeRef::ambiguous({TypeRef::Int, TypeRef::Bool}));
  // Nested unions are cleaned member by member.
  EXPECT_EQ(completion_relevant_type(
                TypeRef::union_of({TypeRef::union_of({TypeRef::Unknown, TypeRef::Float}), TypeRef::Dynamic})),
            TypeRef::Float);
  // Cleaning goes through unions and ambiguous types but not into type arguments or array
  // elements. A list or an array of unknowns is still informative and comes back whole.
  const TypeRef generic = TypeRef::generic("list", {TypeRef::Unknown});
  EXPECT_EQ(completion_relevant_type(generic), generic);
  EXPECT_EQ(completion_relevant_type(TypeRef::array(TypeRef::Unknown)), TypeRef::array(TypeRef::Unknown));
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

TEST(SnapshotQueries, TypesReachSmallerIdsOneReportLaterAndImpactIsOneHop) {
  // Ids follow the paths: a < b < c. a reads b, which reads c.
  testing::WorkspaceFixture ws(R"(//- /w/a.zarn
import "b" as m;
export const K = m::K;
//- /w/b.zarn
import "c" as m;
export const K = m::K;
//- /w/c.zarn
export const K = 1;
//- /w/z.zarn
let n = 0;
)");
  // A new snapshot is taken on each call, since an older one would go on showing the types of its
  // own moment. The offset is moved by 3 to pass `m::` and land on `K`.
  auto type_in_a = [&] {
    DatabaseSnapshot snap = ws.snapshot();
    const FileId a = ws.file("/w/a.zarn");
    const TypeRef* type = snap.inferred_expr_type_at(a, testing::offset_of(snap, a, "m::K", 3));
    return type != nullptr ? zarn_hir::ty::format(*type) : std::string("none");
  };
  int z = 1;
  // A type moves one file further per report here, so the chain from c through b to a needs
  // several. Each round writes a new number into z, which no other file imports, so the reports
  // differ but no exported type does.
  for (int settle = 0; settle < 3; ++settle) (void)ws.edit("/w/z.zarn", "let n = " + std::to_string(++z) + ";\n");
  ASSERT_EQ(type_in_a(), "int");

  ChangeImpact impact = ws.edit("/w/c.zarn", "export const K = \"s\";\n");
  // Only c's direct importer is named, though a is reached too.
  EXPECT_EQ(impact.affected_files, FileIdList{ws.file("/w/b.zarn")});
  // a was swept before b took the new type: it answers with the old one
  // for one more report.
  EXPECT_EQ(type_in_a(), "int");
  (void)ws.edit("/w/z.zarn", "let n = 100;\n");
  // The edit to z has nothing to do with `K`; it only brings another report, in which a reads the
  // type b already has. An answer taken straight after an edit can thus lag behind for files more
  // than one import away.
  EXPECT_EQ(type_in_a(), "string");
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

TEST(SnapshotQueries, CachedIdentitiesMatchTheModel) {
  std::string text;
  for (int i = 0; i < 30; ++i) {
    // With i % 4 the names repeat: f0 and f1 are declared eight times each, f2 and f3 seven times,
    // each with a nested function and a constant inside. The list is thus tested on many symbols
    // of the same name, at file level and in inner scopes.
    const std::string n = std::to_string(i % 4);
    text += "fn f" + n + "(a, b) { let x = a; fn inner" + n + "() { const k = 1; k } x }\n";
    text += "let v" + n + " = f" + n + "(1, 2);\nexport v" + n + " as w" + std::to_string(i) + ";\n";
  }
  testing::WorkspaceFixture ws(text);
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.file("/main.zarn");
  auto hir = snap.hir(f);
  auto cached = snap.cached_symbol_identities(f);
  ASSERT_NE(cached, nullptr);
  // The list runs parallel to the model's symbols, one entry for each at the same index. The sizes
  // must agree before the loop, or it could read past the end of the cached list.
  ASSERT_EQ(cached->size(), hir->symbols.size());
  for (std::size_t i = 0; i < hir->symbols.size(); ++i) {
    const auto symbol = zarn_hir::SymbolId::from_index(i);
    EXPECT_EQ((*cached)[i], zarn_hir::file_backed_symbol_identity(*hir, symbol)) << i;
  }
  // A second request gives back the same list, not an equal new one.
  EXPECT_EQ(snap.cached_symbol_identities(f), cached);
  EXPECT_EQ(snap.cached_symbol_identities(FileId(999)), nullptr);
}

}  // namespace
}  // namespace zarn_db::db
