// Project diagnostics and the per-name lookups behind them on long flat
// files, counted: the model queries' work (whole-file tables built, table
// entries visited) at k and 4k repetitions of one line. The lookups kept
// per snapshot (imports by alias and position, module expressions by
// offset, object fields by offset) are checked against the plain walks
// they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "query_workspace.h"
#include "workspace_corpus.h"
#include "zarn_db/db/imports.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/flat_shapes.h"

namespace zarn_db::db {
namespace {

using testing::QueryWorkspace;
using zarn_test_support::FlatSource;
using zarn_test_support::GrowthCounts;

// The work counters are running totals, so only the difference between the two readings belongs to
// the phase; it must run between them. The size of the output is returned as a count of its own
// beside the work.
GrowthCounts counted(const std::function<std::size_t()>& phase) {
  const zarn_hir::QueryWork before = zarn_hir::query_work();
  const std::size_t output = phase();
  const zarn_hir::QueryWork after = zarn_hir::query_work();
  return GrowthCounts{{"whole-file builds", after.whole_file_builds - before.whole_file_builds},
                      {"entries visited", after.entries - before.entries},
                      {"output", output}};
}

TEST(FlatGrowth, ProjectDiagnosticsWorkGrowsLinearly) {
  auto counts = [](const FlatSource& source) {
    QueryWorkspace ws(source.fixture());
    const DatabaseSnapshot snapshot = ws.snapshot();
    const FileId file = ws.id("/w/main.zarn");
    // Workspace, snapshot and file id are made before this point, so the counts cover the
    // diagnostics query and not the setup.
    return counted([&] { return snapshot.project_diagnostics(file).size(); });
  };
  zarn_test_support::expect_linear_flat_growth(counts, 150);
}

TEST(FlatGrowth, DefinitionsOfEveryNameGrowLinearly) {
  // Go to definition at the start of every reference of the file, as the
  // classification of path segments asks it.
  auto counts = [](const FlatSource& source) {
    QueryWorkspace ws(source.fixture());
    const DatabaseSnapshot snapshot = ws.snapshot();
    const FileId file = ws.id("/w/main.zarn");
    // Fetched before the counted phase, so that work done by this call stays out of the counts.
    // The pointer is held while the lambda walks its references.
    const auto hir = snapshot.hir(file);
    return counted([&] {
      std::size_t targets = 0;
      for (const zarn_hir::Reference& ref : hir->references) targets += snapshot.goto_definition(file, ref.range.start).size();
      return targets;
    });
  };
  zarn_test_support::expect_linear_flat_growth(counts, 150);
}

// The plain walks over the statements and links.
std::optional<LinkedModuleImport> literal_linked_import(const DatabaseSnapshot& snapshot, FileId file, std::size_t i) {
  // Gives nullopt both for an import that has no link and for an index past the last import.
  for (const LinkedModuleImport& link : snapshot.linked_imports(file)) {
    if (link.import_index == i) return link;
  }
  return std::nullopt;
}

// The first link in list order wins when several imports share an alias. The answer is written as
// path, "#" and import index, so that two imports of one module under one alias still differ.
std::optional<std::string> literal_link_for_alias(const DatabaseSnapshot& snapshot, FileId file, std::string_view name) {
  const CachedFileAnalysis* a = snapshot.analysis(file);
  if (a == nullptr) return std::nullopt;
  for (const LinkedModuleImport& link : snapshot.linked_imports(file)) {
    const zarn_hir::Name* alias = import_alias_name(*a, link.import_index);
    if (alias != nullptr && *alias == name) return link.module_path + "#" + std::to_string(link.import_index);
  }
  return std::nullopt;
}

// Ranges are half-open: a module range of 10 to 14 answers for offsets 10 to 13 and not for 14. An
// import without a module range never matches.
std::optional<std::size_t> literal_import_at_module(const zarn_hir::FileHir& hir, zarn_hir::TextSize offset) {
  for (std::size_t i = 0; i < hir.imports.size(); ++i) {
    const auto& range = hir.imports[zarn_hir::ImportId::from_index(i)].module_range;
    if (range && range->start <= offset && offset < range->end) return i;
  }
  return std::nullopt;
}

std::optional<std::vector<ObjectFieldDecl>> literal_field_at(const DatabaseSnapshot& snapshot, FileId file,
                                                             zarn_hir::TextSize offset) {
  const zarn_hir::FileHir& hir = *snapshot.hir(file);
  // A field reference at the offset takes precedence over a field declared there, but only if it
  // leads to at least one declaration. Otherwise the walk over the declared fields below still
  // gets its turn.
  std::optional<zarn_hir::ReferenceId> ref = zarn_hir::reference_at_offset(hir, offset);
  if (ref && hir.references[*ref].kind == zarn_hir::ReferenceKind::Field) {
    std::vector<ObjectFieldDecl> found = snapshot.object_field_declarations_for_reference(file, hir, *ref);
    if (!found.empty()) return found;
  }
  // The first field in table order whose half-open range holds the offset gives the single answer,
  // so the order of the table matters wherever ranges overlap. The owner may be missing, and then
  // the kind is left empty too.
  for (const zarn_hir::ObjectFieldInfo& field : hir.object_fields) {
    if (offset < field.range.start || offset >= field.range.end) continue;
    std::optional<zarn_hir::SymbolId> owner = navigation::object_fields::object_field_owner(hir, field.range);
    std::optional<zarn_hir::SymbolKind> kind;
    if (owner) kind = hir.symbols[*owner].kind;
    return std::vector<ObjectFieldDecl>{ObjectFieldDecl{field.name, owner, field.value, file, field.range, kind}};
  }
  return std::nullopt;
}

// Compares each kept lookup with its plain walk on generated files that link to each other: by
// import index, by name and by byte offset. Lines appended to each file add the shapes where the
// two could part.
TEST(FlatGrowth, KeptLookupsAnswerAsThePlainWalks) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 12;
  shape.bytes_per_file = 6000;
  shape.hub_importers = 4;
  std::string fixture;
  std::vector<std::string> paths;
  for (const auto& file : zarn_bench::generate_workspace(shape)) {
    std::string text = file.text;
    std::replace(text.begin(), text.end(), '$', ' ');
    // Fields nested in field values, repeated aliases and nested imports.
    text += "let o = #{ a: #{ b: 1, c: #{ d: 2 } }, e: [#{ f: 3 }] };\no.a.b;\n";
    // Both `dup` lines import the same path, so only the import index shows which one a lookup
    // picked. The import inside `inner` puts an alias in a nested scope.
    text += "import \"../pkg0/m0\" as dup;\nimport \"../pkg0/m0\" as dup;\nfn inner() { import \"x\" as y; y::z }\n";
    fixture += "//- " + file.path + "\n" + text;
    paths.push_back(file.path);
  }
  QueryWorkspace ws(fixture);
  const DatabaseSnapshot snapshot = ws.snapshot();
  std::size_t links = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const FileId file = ws.id(path);
    const zarn_hir::FileHir& hir = *snapshot.hir(file);
    // Runs one past the last import, where both sides must answer nullopt.
    for (std::size_t i = 0; i <= hir.imports.size(); ++i) {
      EXPECT_EQ(snapshot.linked_import(file, i), literal_linked_import(snapshot, file, i)) << i;
      links += snapshot.linked_import(file, i).has_value();
    }
    // Fixed names come first, then the name of each symbol in the file, so that names which are no
    // import alias are asked about as well.
    std::vector<std::string> names{"dup", "y", "global", "nothing"};
    for (const zarn_hir::Symbol& symbol : hir.symbols) names.push_back(symbol.name);
    for (const std::string& name : names) {
      const LinkedModuleImport* link = snapshot.linked_import_for_alias_name(file, name);
      std::optional<std::string> found;
      // Same form as `literal_link_for_alias` returns, so the pointer's target is compared by
      // value; a null pointer stays nullopt.
      if (link != nullptr) found = link->module_path + "#" + std::to_string(link->import_index);
      EXPECT_EQ(found, literal_link_for_alias(snapshot, file, name)) << name;
      // Looks at all imports of the file, linked or not, so a name can be an alias here while the
      // link lookup above finds nothing for it.
      bool literal_alias = false;
      for (std::size_t i = 0; i < hir.imports.size(); ++i) {
        const zarn_hir::Name* alias = import_alias_name(*snapshot.analysis(file), i);
        literal_alias = literal_alias || (alias != nullptr && *alias == name);
      }
      EXPECT_EQ(snapshot.has_import_alias_named(file, name), literal_alias) << name;
    }
    // Goes through the end offset itself, which lies past the last byte. The checks are ASSERT, so
    // the first offset that differs ends the test instead of reporting a failure for each later
    // one.
    for (zarn_hir::TextSize offset = 0; offset <= hir.range.end; ++offset) {
      ASSERT_EQ(snapshot.import_at_module_offset(file, offset), literal_import_at_module(hir, offset)) << offset;
      ASSERT_EQ(snapshot.object_field_declarations_at(file, offset), literal_field_at(snapshot, file, offset))
          << offset;
    }
  }
  // Guards against an empty pass: if no imports were linked, both sides would agree on nullopt
  // everywhere. The sum runs over all files.
  EXPECT_GT(links, 10u);
}

}  // namespace
}  // namespace zarn_db::db
