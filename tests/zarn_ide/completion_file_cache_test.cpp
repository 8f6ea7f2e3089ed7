// The per-request file cache of completion against the plain lookups it
// replaces, on a generated workspace.
#include "zarn_ide/completion/file_cache.h"

#include "zarn_ide/completion/completion.h"

#include "ide_fixture.h"
#include "workspace_corpus.h"
#include "zarn_hir/query.h"
#include "zarn_ide/completion/snippets.h"
#include "zarn_ide/completion/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zarn_ide::completion {
namespace {

// Each lookup is made twice, once on the snapshot and once through the cache, and both answers
// must be equal. The plain lookup is the reference, so a change in what completion reports has to
// reach both routes.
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
  // One cache serves the whole test, so repeated lookups in the same file are compared as well as
  // the first one.
  CompletionFileCache cache(snapshot);
  // Counts symbols with at least one parameter name. Two routes that both found nothing would also
  // agree, so the count is checked after the loop.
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
    // The file's summary holds what the lookups find for each exported
    // symbol the index lists.
    const CompletionFileSummary* summary = cache.summary(symbol.file_id);
    ASSERT_NE(summary, nullptr);
    // The lookup key is the symbol together with its range. The pointer is null for a symbol the
    // summary does not list, so it is checked before use below.
    const WorkspaceSymbolSummary* known = summary->find(symbol.symbol.symbol, symbol.symbol.range);
    EXPECT_EQ(summary->stem, path_file_stem(*snapshot.normalized_path(symbol.file_id)));
    if (symbol.symbol.exported) {
      ASSERT_NE(known, nullptr);
      auto plain = workspace_completion_metadata(snapshot, symbol, false);
      EXPECT_EQ(plain.ty, known->ty);
      EXPECT_EQ(plain.signature_detail, known->signature_detail);
      EXPECT_EQ(known->symbol, zarn_hir::symbol_at(*snapshot.hir(symbol.file_id), symbol.symbol.range));
      EXPECT_EQ(callable_parameter_names(snapshot, symbol.file_id, symbol.symbol.symbol, plain.ty ? &*plain.ty : nullptr),
                known->parameter_names);
    } else {
      // Symbols that are not exported must be left out of the summary, although the metadata
      // lookups above still answer for them.
      EXPECT_EQ(known, nullptr);
    }
    // A range one byte too long must find nothing, even with the right symbol: the range has to
    // match exactly, not merely overlap.
    EXPECT_EQ(summary->find(symbol.symbol.symbol, zarn_base::TextRange{symbol.symbol.range.start, symbol.symbol.range.end + 1}),
              nullptr);
    auto hir = snapshot.hir(symbol.file_id);
    ASSERT_TRUE(hir);
    auto id = zarn_hir::symbol_at(*hir, symbol.symbol.range);
    ASSERT_TRUE(id);
    const zarn_hir::TypeRef* type = snapshot.inferred_symbol_type(symbol.file_id, *id);
    auto plain_names = callable_parameter_names(snapshot, symbol.file_id, *id, type);
    // Unlike the summary check, this one covers symbols that are not exported too, with the type
    // inferred for each.
    EXPECT_EQ(plain_names, cache.parameter_names(symbol.file_id, *id, type));
    if (plain_names && !plain_names->empty()) ++with_names;
  }
  EXPECT_GT(with_names, 10u);
  // A function type with one parameter is at hand, yet both routes must give no names for file id
  // 9999 instead of making some up from the type.
  const zarn_hir::TypeRef unary = zarn_hir::TypeRef::function({{zarn_hir::TypeRef::Int}, zarn_hir::TypeRef::Int});
  EXPECT_FALSE(callable_parameter_names(snapshot, FileId{9999}, zarn_hir::SymbolId(0), &unary));
  EXPECT_FALSE(cache.parameter_names(FileId{9999}, zarn_hir::SymbolId(0), &unary));
  // Each function symbol of every file, with a signature of its own arity
  // and of one more parameter.
  for (const auto& [file, analysis_record] : snapshot.analyses()) {
    const zarn_hir::FileHir& hir = *analysis_record->hir;
    for (std::uint32_t i = 0; i < hir.symbols.size(); ++i) {
      // A symbol's id is its position in the file's symbol table, so the loop index serves for
      // both.
      const zarn_hir::SymbolId id(i);
      if (hir.symbols.raw()[i].kind != zarn_hir::SymbolKind::Function) continue;
      const std::size_t arity = zarn_hir::function_parameters(hir, id).size();
      // A function with two parameters is tried with types of two and of three. The second type
      // disagrees with the declaration, and both routes must treat that mismatch alike.
      for (std::size_t n : {arity, arity + 1}) {
        zarn_hir::TypeRef type = zarn_hir::TypeRef::function(
            zarn_hir::FunctionTypeRef{std::vector<zarn_hir::TypeRef>(n, zarn_hir::TypeRef::Int), zarn_hir::TypeRef::Unit});
        EXPECT_EQ(callable_parameter_names(hir, id, &type), cache.parameter_names(file, id, &type))
            << hir.symbols.raw()[i].name;
      }
    }
  }
}

/// Generated workspace files with a bare-name and a call-argument probe in
/// one of them.
struct ProbeWorkspace {
  AnalysisHost host;
  FileId file{};
  std::vector<std::uint32_t> cursors;
  std::string path;

  // Appends the probe function to the first generated file and notes the cursors as byte offsets
  // in the extended text. The file id can be looked up only once the host has taken in the change
  // report, so that comes last.
  explicit ProbeWorkspace(std::size_t files) {
    zarn_bench::WorkspaceShape shape;
    shape.files = files;
    shape.bytes_per_file = 3000;
    zarn_db::ChangeReport report;
    auto generated = zarn_bench::generate_workspace(shape);
    path = generated.front().path;
    for (auto& file : generated) {
      if (file.path == path) {
        const std::string probe = "\nfn probe_here(value) {\n    let local_count = 1;\n    lo\n    print(v, )\n    lo(1);\n}\n";
        // Taken before the probe is appended, so that this length plus a position in the probe is
        // an offset in the whole file.
        const std::size_t at = file.text.size();
        file.text += probe;
        // Four spaces and `lo` make 6, which puts the cursor right behind the bare name. The
        // newline in the search text keeps it from matching the later `lo(1)`.
        cursors.push_back(static_cast<std::uint32_t>(at + probe.find("    lo\n") + 6));
        // Behind the `v`, inside the first argument.
        cursors.push_back(static_cast<std::uint32_t>(at + probe.find("print(v") + 7));
        // Between the space and the closing paren, where the second argument is still empty.
        cursors.push_back(static_cast<std::uint32_t>(at + probe.find(", )") + 2));
        // Followed by `(`: no call edits.
        cursors.push_back(static_cast<std::uint32_t>(at + probe.find("lo(1)") + 2));
      }
      report.changes.push_back({file.path, file.text, 0});
    }
    host.apply_change_report(std::move(report));
    file = *host.snapshot().file_id_for_path(path);
  }
};

// Runs completion with and without file summaries for both values of resolve, and expects the same
// items in the same order.
void expect_same_items(const zarn_db::db::DatabaseSnapshot& snapshot, FileId file, std::uint32_t cursor) {
  for (bool resolve : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "cursor " << cursor << " resolve " << resolve);
    auto summarised = completion_items(snapshot, file, cursor, resolve);
    auto plain = completion_items_without_file_summaries(snapshot, file, cursor, resolve);
    // Guards against an empty comparison: more than 20 items must come from the project, the
    // source that the summaries serve.
    EXPECT_GT(std::count_if(plain.begin(), plain.end(),
                            [](const CompletionItem& item) { return item.source == CompletionSource::Project; }),
              20);
    // The loop indexes both lists by one counter, so unequal sizes must stop here.
    ASSERT_EQ(summarised.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(summarised[i], plain[i]) << i << " " << plain[i].label;
    }
  }
}

TEST(CompletionFileSummary, ItemsAgreeWithThePlainLookupsAndFollowEdits) {
  ProbeWorkspace ws(40);
  {
    // No other completion runs before the kept list is collected below, so this block is also what
    // gives the analysis records their summaries.
    Analysis analysis = ws.host.snapshot();
    for (std::uint32_t cursor : ws.cursors) expect_same_items(analysis.snapshot(), ws.file, cursor);
  }
  // Change the signature of an exported function in another file: its
  // summary is rebuilt for the new version and the others are kept.
  Analysis before = ws.host.snapshot();
  const auto& old_snapshot = before.snapshot();
  const zarn_db::LocatedWorkspaceSymbol* target = nullptr;
  for (const auto& symbol : old_snapshot.symbols()) {
    // The probe file is ruled out because the edit replaces the whole text, which would invalidate
    // the cursors. The function must be exported to be listed in its file's summary.
    if (symbol.file_id != ws.file && symbol.symbol.exported && symbol.symbol.kind == zarn_hir::SymbolKind::Function) {
      target = &symbol;
      break;
    }
  }
  ASSERT_NE(target, nullptr);
  const FileId edited = target->file_id;
  const std::string name = target->symbol.name;
  auto path = old_snapshot.normalized_path(edited);
  ASSERT_TRUE(path);
  zarn_db::ChangeReport report;
  report.changes.push_back({*path, "export fn " + name + "(first, second, third) { first }\n", 1});
  ws.host.apply_change_report(std::move(report));
  Analysis after = ws.host.snapshot();
  // Files whose analysis the edit kept keep their summaries.
  std::vector<std::pair<FileId, const void*>> kept;
  // A record counts as kept when both snapshots hold the very same object. The summary's address
  // is noted only to compare identity later.
  for (const auto& [id, record] : old_snapshot.analyses()) {
    const void* summary = record->completion_summary.load().get();
    if (summary != nullptr && after.snapshot().analysis(id) == record.get()) kept.emplace_back(id, summary);
  }
  ASSERT_FALSE(kept.empty());
  for (std::uint32_t cursor : ws.cursors) expect_same_items(after.snapshot(), ws.file, cursor);
  auto items = completion_items(after.snapshot(), ws.file, ws.cursors.front(), false);
  // Label, file and source are all compared, since another file may offer the same name.
  auto item = std::find_if(items.begin(), items.end(), [&](const CompletionItem& i) {
    return i.label == name && i.file_id == edited && i.source == CompletionSource::Project;
  });
  ASSERT_NE(item, items.end());
  ASSERT_TRUE(item->text_edit);
  EXPECT_EQ(item->text_edit->new_text, name + "(${1:first}, ${2:second}, ${3:third})$0");
  // The completions on the new snapshot have run by now, so an equal address shows that they
  // reused the summary instead of building another.
  for (const auto& [id, summary] : kept) {
    EXPECT_EQ(after.snapshot().analysis(id)->completion_summary.load().get(), summary);
  }
  // The table of where summaries list the workspace symbols is kept for
  // the latest snapshot contents: two snapshots of an unchanged database
  // share it; the snapshot from before the edit gets its own again, with the
  // old signature.
  Analysis again = ws.host.snapshot();
  CompletionFileCache after_files(after.snapshot());
  CompletionFileCache again_files(again.snapshot());
  EXPECT_EQ(workspace_summary_table(after_files), workspace_summary_table(again_files));
  CompletionFileCache old_files(old_snapshot);
  auto old_table = workspace_summary_table(old_files);
  EXPECT_NE(old_table, workspace_summary_table(after_files));
  EXPECT_TRUE(old_table->matches(old_snapshot));
  EXPECT_FALSE(old_table->matches(after.snapshot()));
  // Going back to the old snapshot after the new one, and then forward again at the end, catches
  // state left over from whichever snapshot was used last.
  for (std::uint32_t cursor : ws.cursors) expect_same_items(old_snapshot, ws.file, cursor);
  auto old_items = completion_items(old_snapshot, ws.file, ws.cursors.front(), false);
  auto old_item = std::find_if(old_items.begin(), old_items.end(), [&](const CompletionItem& i) {
    return i.label == name && i.file_id == edited && i.source == CompletionSource::Project;
  });
  ASSERT_NE(old_item, old_items.end());
  ASSERT_TRUE(old_item->text_edit);
  EXPECT_NE(old_item->text_edit->new_text, name + "(${1:first}, ${2:second}, ${3:third})$0");
  for (std::uint32_t cursor : ws.cursors) expect_same_items(after.snapshot(), ws.file, cursor);
}

TEST(CompletionFileSummary, ACopiedAnalysisRecordStartsWithoutOne) {
  zarn_db::db::CachedFileAnalysis record;
  record.completion_summary.store(std::make_shared<int>(1));
  zarn_db::db::CachedFileAnalysis copy = record;
  EXPECT_EQ(copy.completion_summary.load(), nullptr);
  EXPECT_NE(record.completion_summary.load(), nullptr);
  // The target is filled first, so the assignment has to clear the slot; merely not copying it
  // would leave the 2 in place.
  copy.completion_summary.store(std::make_shared<int>(2));
  copy = record;
  EXPECT_EQ(copy.completion_summary.load(), nullptr);
}

}  // namespace
}  // namespace zarn_ide::completion
