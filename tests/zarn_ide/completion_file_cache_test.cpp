// The per-request file cache of completion against the plain lookups it
// replaces, on a generated workspace.
#include "zarn_ide/completion/file_cache.h"

#include "ide_fixture.h"
#include "workspace_corpus.h"
#include "zarn_hir/query.h"
#include "zarn_ide/completion/snippets.h"
#include "zarn_ide/completion/workspace.h"

#include <gtest/gtest.h>

namespace zarn_ide::completion {
namespace {

TEST(CompletionFileCache, AgreesWithThePlainLookupsOnAGeneratedWorkspace) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 40;
  shape.bytes_per_file = 4000;
  AnalysisHost host;
  zarn_db::ChangeReport report;
  for (const auto& file : zarn_bench::generate_workspace(shape)) report.changes.push_back({file.path, file.text, 0});
  host.apply_change_report(std::move(report));
  Analysis analysis = host.snapshot();
  const auto& snapshot = analysis.snapshot();
  CompletionFileCache cache(snapshot);
  std::size_t with_names = 0;
  ASSERT_GT(snapshot.symbols().size(), 100u);
  for (const zarn_db::LocatedWorkspaceSymbol& symbol : snapshot.symbols()) {
    SCOPED_TRACE(symbol.symbol.name);
    for (bool resolve : {false, true}) {
      auto plain = workspace_completion_metadata(snapshot, symbol, resolve);
      auto cached = workspace_completion_metadata(cache, symbol, resolve);
      EXPECT_EQ(plain.ty, cached.ty);
      EXPECT_EQ(plain.signature_detail, cached.signature_detail);
      EXPECT_EQ(plain.documentation, cached.documentation);
      EXPECT_EQ(plain.origin, cached.origin);
    }
    auto hir = snapshot.hir(symbol.file_id);
    ASSERT_TRUE(hir);
    auto id = zarn_hir::symbol_at(*hir, symbol.symbol.range);
    ASSERT_TRUE(id);
    const zarn_hir::TypeRef* type = snapshot.inferred_symbol_type(symbol.file_id, *id);
    auto plain_names = callable_parameter_names(snapshot, symbol.file_id, *id, type);
    EXPECT_EQ(plain_names, cache.parameter_names(symbol.file_id, *id, type));
    if (plain_names && !plain_names->empty()) ++with_names;
  }
  EXPECT_GT(with_names, 10u);
  const zarn_hir::TypeRef unary = zarn_hir::TypeRef::function({{zarn_hir::TypeRef::Int}, zarn_hir::TypeRef::Int});
  EXPECT_FALSE(callable_parameter_names(snapshot, FileId{9999}, zarn_hir::SymbolId(0), &unary));
  EXPECT_FALSE(cache.parameter_names(FileId{9999}, zarn_hir::SymbolId(0), &unary));
  // Each function symbol of every file, with a signature of its own arity
  // and of one more parameter.
  for (const auto& [file, analysis_record] : snapshot.analyses()) {
    const zarn_hir::FileHir& hir = *analysis_record->hir;
    for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
      const zarn_hir::SymbolId id(i);
      if (hir.symbols.raw()[i].kind != zarn_hir::SymbolKind::Function) continue;
      const std::size_t arity = zarn_hir::function_parameters(hir, id).size();
      for (std::size_t n : {arity, arity + 1}) {
        zarn_hir::TypeRef type = zarn_hir::TypeRef::function(
            zarn_hir::FunctionTypeRef{std::vector<zarn_hir::TypeRef>(n, zarn_hir::TypeRef::Int), zarn_hir::TypeRef::Unit});
        EXPECT_EQ(callable_parameter_names(hir, id, &type), cache.parameter_names(file, id, &type))
            << hir.symbols.raw()[i].name;
      }
    }
  }
}

}  // namespace
}  // namespace zarn_ide::completion
