/*
 * Tests the facade that turns database and formatter results into the plain values an editor
 * consumes: text edits, symbols, diagnostics, fixes and navigation targets. An IdeWorkspace loads
 * source text into a host, where a "//- path" header starts a new file. Calling analysis() on it
 * gives a view of the current state, and changes go through the host. Many expectations put a
 * facade answer beside the record that the same view's snapshot() returns, so they check the
 * conversion without fixing every underlying result by hand. Size checks use ASSERT because the
 * indexing after them would otherwise run out of bounds.
 */
#include "zarn_ide/analysis.h"

#include "corpus.h"
#include "ide_fixture.h"
#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace zarn_ide {
namespace {

using testing::IdeWorkspace;
using zarn_base::TextRange;

TEST(SourceChange, FromTextEditHoldsOneEditAndNoRenames) {
  SourceChange change = SourceChange::from_text_edit(FileId{3}, TextEdit{"x", TextRange{1, 2}});
  ASSERT_EQ(change.file_edits.size(), 1u);
  EXPECT_EQ(change.file_edits[0].file_id, FileId{3});
  EXPECT_EQ(change.file_edits[0].edits, (std::vector<TextEdit>{{"x", TextRange{1, 2}}}));
  EXPECT_TRUE(change.file_renames.empty());
}

// Normalizing leaves one group per file, so edits pushed for the same file at different times are
// merged before they are sorted.
TEST(SourceChange, NormalizeSortsEditsByStartThenEndAndFilesById) {
  SourceChange change;
  // File 2 is pushed twice around file 1 to force both a merge and a reorder. Its edits start at
  // 5, 5, 0 and 0, and end up as i1, i2, a, b: the inserts at 0 come first, then 5..6 goes before
  // 5..9 because the smaller end wins a tie on start.
  change.file_edits.push_back({FileId{2}, {{"b", {5, 9}}, {"a", {5, 6}}, {"i1", {0, 0}}}});
  change.file_edits.push_back({FileId{1}, {{"z", {3, 3}}}});
  change.file_edits.push_back({FileId{2}, {{"i2", {0, 0}}}});
  normalize_source_change(change);
  ASSERT_EQ(change.file_edits.size(), 2u);
  EXPECT_EQ(change.file_edits[0].file_id, FileId{1});
  EXPECT_EQ(change.file_edits[1].file_id, FileId{2});
  // Inserts at one point keep their order.
  EXPECT_EQ(change.file_edits[1].edits,
            (std::vector<TextEdit>{{"i1", {0, 0}}, {"i2", {0, 0}}, {"a", {5, 6}}, {"b", {5, 9}}}));
}

// An id or path the workspace does not hold is an ordinary input, not an error. Each query reports
// it through its own empty value: a null pointer, an empty list or an empty optional.
TEST(AnalysisFacade, UnknownFileGivesEmptyAnswers) {
  IdeWorkspace ws("let a = 1;\n");
  Analysis analysis = ws.analysis();
  const FileId unknown{999};
  EXPECT_EQ(analysis.file_text(unknown), nullptr);
  EXPECT_FALSE(analysis.normalized_path(unknown));
  EXPECT_TRUE(analysis.document_symbols(unknown).empty());
  EXPECT_TRUE(analysis.folding_ranges(unknown).empty());
  EXPECT_TRUE(analysis.completions(unknown, 0).empty());
  EXPECT_FALSE(analysis.format_document_with_options(unknown, {}));
  EXPECT_FALSE(analysis.format_range_with_options(unknown, 0, 1, {}));
  EXPECT_FALSE(analysis.file_id_for_path("/nowhere.zarn"));
}

TEST(AnalysisFacade, FileLookupNormalisesThePath) {
  IdeWorkspace ws("//- /src/a.zarn\nlet a = 1;\n");
  Analysis analysis = ws.analysis();
  // The lookup resolves the path by its text: "." is dropped and "x/.." cancels out, leaving
  // /src/a.zarn. No file in the workspace lies under /src/x, so the lookup cannot depend on that
  // folder being there.
  auto id = analysis.file_id_for_path("/src/./x/../a.zarn");
  ASSERT_TRUE(id);
  EXPECT_EQ(analysis.normalized_path(*id), "/src/a.zarn");
  ASSERT_NE(analysis.file_text(*id), nullptr);
  EXPECT_EQ(*analysis.file_text(*id), "let a = 1;\n");
}

TEST(AnalysisFacade, SnapshotsDoNotSeeLaterChanges) {
  IdeWorkspace ws("//- /a.zarn\nlet a = 1;\n");
  // The view must be taken before the change is applied, since the test is about what an older
  // view still returns afterwards.
  Analysis before = ws.analysis();
  zarn_db::ChangeReport report;
  report.changes.push_back({"/a.zarn", "let b = 2;\n", 1});
  ws.host.apply_change_report(std::move(report));
  // The id is looked up after the change and still finds the old text in the earlier view, so
  // replacing a file's content must not give the file a new id.
  EXPECT_EQ(*before.file_text(ws.file("/a.zarn")), "let a = 1;\n");
  EXPECT_EQ(*ws.analysis().file_text(ws.file("/a.zarn")), "let b = 2;\n");
}

TEST(AnalysisFacade, BudgetAndWarmingForwardToTheDatabase) {
  IdeWorkspace ws("//- /a.zarn\nlet a = 1;\n//- /b.zarn\nlet b = 1;\n");
  EXPECT_TRUE(ws.host.set_query_support_budget(1).empty());
  std::vector<FileId> both{ws.file("/a.zarn"), ws.file("/b.zarn")};
  ws.host.warm_query_support(both);
  // Two files are warmed under a budget of 1, so only one may still have a tick entry afterwards.
  EXPECT_EQ(ws.host.database().query_support_ticks().size(), 1u);
  EXPECT_EQ(ws.host.database().query_support_budget(), std::optional<std::size_t>(1));
}

TEST(FormattingBridge, WholeDocumentIsOneEditOverTheWholeText) {
  // The change lies near the end only; the edit still covers 0..len.
  const std::string text = "let a = 1;\nlet b    = 2;\n";
  IdeWorkspace ws("//- /a.zarn\n" + text);
  auto change = ws.analysis().format_document_with_options(ws.file("/a.zarn"), {});
  ASSERT_TRUE(change);
  ASSERT_EQ(change->file_edits.size(), 1u);
  ASSERT_EQ(change->file_edits[0].edits.size(), 1u);
  const TextEdit& edit = change->file_edits[0].edits[0];
  // The range runs from 0 to the byte length, here 0..25, although only the three surplus spaces
  // in the second line go away. The replacement is therefore the complete new text, not a minimal
  // difference.
  EXPECT_EQ(edit.range, (TextRange{0, static_cast<std::uint32_t>(text.size())}));
  EXPECT_EQ(edit.new_text, "let a = 1;\nlet b = 2;\n");
}

// An absent result covers two cases: nothing to change, and text that does not parse. The second
// file has surplus spaces that would otherwise be tidied, so getting no change there shows that
// the syntax error stops formatting, for the whole document and for a range alike.
TEST(FormattingBridge, FormattedOrBrokenDocumentGivesNoChange) {
  IdeWorkspace ws("//- /a.zarn\nlet a = 1;\n//- /b.zarn\nlet b    = ;\n");
  EXPECT_FALSE(ws.analysis().format_document_with_options(ws.file("/a.zarn"), {}));
  EXPECT_FALSE(ws.analysis().format_document_with_options(ws.file("/b.zarn"), {}));
  EXPECT_FALSE(ws.analysis().format_range_with_options(ws.file("/b.zarn"), 0, 5, {}));
}

// The bridge formats over the analysis's parse of the file; a fresh parse
// of the text (the plain way) gives the same edits, whole and by range.
TEST(FormattingBridge, AnalysisParseGivesTheEditsOfAFreshParse) {
  std::string text;
  for (std::string& file : zarn_bench::generate_files(2, 12 * 1024, 5)) text += file + "\n";
  // Removing the indentation gives the formatter work on many lines, so the comparison does not
  // rest only on input that may already be tidy.
  const std::string flat = zarn_bench::without_indentation(text);
  zarn_fmt::FormatOptions narrow;
  narrow.max_line_length = 40;
  narrow.use_tabs = true;
  // The third source is cut at half its length, wherever that falls, so it may end inside a
  // construct. The checks compare the two ways with each other, and so hold whether or not that
  // text can be formatted.
  for (const std::string& source : {text, flat, flat.substr(0, flat.size() / 2)}) {
    IdeWorkspace ws("//- /a.zarn\n" + source);
    const FileId file = ws.file("/a.zarn");
    // Both ways must format the same bytes, so the text is read back from the database. The source
    // string passed to the workspace had a path header in front that is not part of the file.
    const std::string& loaded = *ws.analysis().snapshot().file_text(file);
    ASSERT_TRUE(ws.analysis().snapshot().parse(file));  // the bridge has one to reuse
    for (const zarn_fmt::FormatOptions& options : {zarn_fmt::FormatOptions{}, narrow}) {
      auto change = ws.analysis().format_document_with_options(file, options);
      zarn_fmt::FormattedText plain = zarn_fmt::format_text(loaded, options);
      // The plain formatter always returns a text plus a changed flag, while the bridge signals
      // the same thing by whether it returns a change at all.
      ASSERT_EQ(change.has_value(), plain.changed);
      if (change) {
        EXPECT_EQ(change->file_edits[0].edits[0].new_text, plain.text);
      }
      for (std::uint32_t step = 1; step <= 4; ++step) {
        // Starts fall at one to four fifths of the text, with no regard to token or line borders.
        // For 10000 bytes they are 2000, 4000, 6000 and 8000.
        const auto start = static_cast<std::uint32_t>(loaded.size() * step / 5);
        // The window is 300 bytes, cut off at the end of the text so that a short source never
        // yields a range beyond it.
        const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(start + 300, loaded.size()));
        auto ranged = ws.analysis().format_range_with_options(file, start, end, options);
        auto plain_edit = zarn_fmt::format_range(loaded, start, end, options);
        // The plain range formatter has two ways to say there is nothing to do, an empty optional
        // or a result marked unchanged. The bridge folds both into no change.
        ASSERT_EQ(ranged.has_value(), plain_edit.has_value() && plain_edit->changed);
        // Past this point both sides hold an edit, because the assertion above tied them together,
        // so plain_edit may be dereferenced.
        if (!ranged) continue;
        const TextEdit& edit = ranged->file_edits[0].edits[0];
        EXPECT_EQ(edit.range, plain_edit->range);
        EXPECT_EQ(edit.new_text, plain_edit->replacement);
      }
    }
  }
}

TEST(FormattingBridge, RangeUsesTheReplacedRangeTheFormatterReports) {
  const std::string text = "fn f() {\n    let   x=1;\n    let   y=2;\n}\n";
  IdeWorkspace ws("//- /a.zarn\n" + text);
  const auto start = static_cast<std::uint32_t>(text.find("let   x"));
  // The ten bytes from start are exactly "let   x=1;", so the request covers the first statement
  // and stops before the line break.
  auto change = ws.analysis().format_range_with_options(ws.file("/a.zarn"), start, start + 10, {});
  ASSERT_TRUE(change);
  ASSERT_EQ(change->file_edits.size(), 1u);
  ASSERT_EQ(change->file_edits[0].edits.size(), 1u);
  const TextEdit& edit = change->file_edits[0].edits[0];
  EXPECT_LT(edit.range.len(), text.size());
  // Applying the edit to a copy checks range and replacement together, without pinning down how
  // far the formatter widens the request. The second let must keep its odd spacing.
  std::string applied = text;
  applied.replace(edit.range.start, edit.range.len(), edit.new_text);
  EXPECT_EQ(applied, "fn f() {\n    let x = 1;\n    let   y=2;\n}\n");
}

TEST(DocumentSymbolConversion, KeepsNamesRangesKindsAndNesting) {
  IdeWorkspace ws(R"(fn outer() {
  fn inner() { let x = 1; }
}
let top = 2;
)");
  auto symbols = ws.analysis().document_symbols(ws.file());
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].name, "outer");
  EXPECT_EQ(symbols[0].kind, zarn_hir::SymbolKind::Function);
  ASSERT_EQ(symbols[0].children.size(), 1u);
  EXPECT_EQ(symbols[0].children[0].name, "inner");
  EXPECT_EQ(symbols[1].name, "top");
  const std::string& text = ws.fixture.text();
  // The selection range covers just the name, while the full range may begin earlier, here at the
  // let keyword or before it.
  EXPECT_EQ(text.substr(symbols[1].selection_range.start, symbols[1].selection_range.len()), "top");
  EXPECT_LE(symbols[1].full_range.start, symbols[1].selection_range.start);
}

TEST(DocumentSymbolConversion, DeepNestingIsConvertedWithoutRecursion) {
  for (std::size_t depth : {1000u, 2000u}) {
    // Builds a chain of depth named nodes with a leaf below them. The node pointer stays valid
    // because a children vector is resized once, before the pointer moves into it, and is not
    // touched again.
    std::vector<zarn_hir::DocumentSymbol> root(1);
    zarn_hir::DocumentSymbol* node = &root[0];
    for (std::size_t i = 0; i < depth; ++i) {
      node->name = "f" + std::to_string(i);
      node->children.resize(1);
      node = &node->children[0];
    }
    node->name = "leaf";
    auto converted = convert_document_symbols(root);
    const DocumentSymbol* at = &converted[0];
    std::size_t levels = 0;
    while (!at->children.empty()) {
      EXPECT_EQ(at->name, "f" + std::to_string(levels));
      at = &at->children[0];
      ++levels;
    }
    // Each step down passes one named node, so for depth 1000 the walk checks f0 to f999 and stops
    // at the leaf with levels at 1000.
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(at->name, "leaf");
    // Release the deep trees iteratively as well.
    auto flatten = [](auto& top) {
      std::vector<std::vector<std::remove_reference_t<decltype(top[0])>>> parked;
      parked.push_back(std::move(top));
      while (!parked.empty()) {
        // The vector is moved out and its slot popped before the loop pushes again, since a push
        // may reallocate parked and would invalidate a reference into it.
        auto v = std::move(parked.back());
        parked.pop_back();
        for (auto& s : v) {
          if (!s.children.empty()) parked.push_back(std::move(s.children));
        }
      }
    };
    flatten(root);
    flatten(converted);
  }
}

TEST(WorkspaceSymbols, WholeListConvertedInStoredOrder) {
  IdeWorkspace ws("//- /b.zarn\nexport fn beta() {}\n//- /a.zarn\nfn alpha() {}\n");
  Analysis analysis = ws.analysis();
  auto symbols = analysis.workspace_symbols();
  const auto& stored = analysis.snapshot().symbols();
  ASSERT_EQ(symbols.size(), stored.size());
  ASSERT_FALSE(symbols.empty());
  // The order is whatever the snapshot stores. The fixture lists b.zarn before a.zarn, and the
  // test does not assume which of them comes first.
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(symbols[i].name, stored[i].symbol.name);
    EXPECT_EQ(symbols[i].file_id, stored[i].file_id);
    EXPECT_EQ(symbols[i].full_range, stored[i].symbol.range);
    EXPECT_EQ(symbols[i].focus_range, stored[i].symbol.selection_range);
    EXPECT_EQ(symbols[i].exported, stored[i].symbol.exported ? 1 : 0);
  }
  auto matching = analysis.workspace_symbols_matching("bet");
  auto ranked = analysis.snapshot().workspace_symbols_matching("bet");
  ASSERT_EQ(matching.size(), ranked.size());
  ASSERT_FALSE(matching.empty());
  // Matching results keep the snapshot's ranking, so they are compared position by position with
  // the converted records.
  for (std::size_t i = 0; i < ranked.size(); ++i) EXPECT_EQ(matching[i], convert_workspace_symbol(ranked[i]));
  EXPECT_EQ(matching[0].name, "beta");
  auto beta = std::find_if(symbols.begin(), symbols.end(), [](const auto& s) { return s.name == "beta"; });
  ASSERT_NE(beta, symbols.end());
  EXPECT_EQ(beta->exported, 1);
  EXPECT_EQ(beta->file_id, ws.file("/b.zarn"));
}

}  // namespace
}  // namespace zarn_ide

namespace zarn_ide {
namespace {

using testing::IdeWorkspace;
using zarn_base::TextRange;
using zarn_db::db::ProjectDiagnosticKind;
using zarn_db::db::ProjectDiagnosticTag;

TEST(FacadeDiagnostics, EachDatabaseRecordConvertsOneToOneInOrder) {
  // The source triggers several kinds at once: the import names a file the workspace does not
  // have, a is never used, and the last let has neither a name nor a value.
  IdeWorkspace ws(R"(//- /w/main.zarn
import "lib/util" as u;
let a = 1;
u::x;
let = ;
)");
  Analysis analysis = ws.analysis();
  const FileId main = ws.file("/w/main.zarn");
  auto records = analysis.snapshot().project_diagnostics(main);
  auto diagnostics = analysis.diagnostics(main);
  ASSERT_EQ(diagnostics.size(), records.size());
  bool saw_tagged = false;
  bool saw_untagged = false;
  std::set<ProjectDiagnosticKind> kinds;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].message);
    kinds.insert(records[i].kind);
    EXPECT_EQ(diagnostics[i].message, records[i].message);
    EXPECT_EQ(diagnostics[i].code, records[i].code);
    EXPECT_EQ(diagnostics[i].range, records[i].range);
    EXPECT_EQ(diagnostics[i].severity, records[i].severity);
    // A record's tags can be absent altogether, which converts to an empty list, so absence counts
    // as zero here.
    const std::size_t tags = records[i].tags ? records[i].tags->size() : 0;
    EXPECT_EQ(diagnostics[i].tags.size(), tags);
    if (tags == 1) {
      EXPECT_EQ(diagnostics[i].tags[0], ProjectDiagnosticTag::Unnecessary);
      saw_tagged = true;
    }
    if (tags == 0) saw_untagged = true;
  }
  // Both flags are needed because the loop would also pass if every record had tags, or none had,
  // leaving one branch of the conversion untried.
  EXPECT_TRUE(saw_tagged);
  EXPECT_TRUE(saw_untagged);
  // A syntax error, an unused symbol and a broken link are all there.
  EXPECT_TRUE(kinds.count(ProjectDiagnosticKind::Syntax));
  EXPECT_TRUE(kinds.count(ProjectDiagnosticKind::Semantic));
  EXPECT_TRUE(kinds.count(ProjectDiagnosticKind::BrokenLinkedImport));

  auto with_fixes = analysis.diagnostics_with_fixes(main);
  // The list with fixes runs parallel to the plain list, so the same index i also selects the
  // matching database record below.
  ASSERT_EQ(with_fixes.size(), diagnostics.size());
  for (std::size_t i = 0; i < with_fixes.size(); ++i) {
    EXPECT_EQ(with_fixes[i].diagnostic, diagnostics[i]);
    if (records[i].kind == ProjectDiagnosticKind::Syntax) {
      EXPECT_TRUE(with_fixes[i].fixes.empty());
    }
  }
}

TEST(FacadeDiagnostics, FixesByDiagnosticKind) {
  // Each mistake calls for a different fix: lib/gone has no file, double is exported by lib/util
  // but not imported here, and the last let is a syntax error.
  IdeWorkspace ws(R"(//- /w/lib/util.zarn
export fn double(x) { x * 2 }
//- /w/main.zarn
import "lib/gone" as gone;
let y = double(2);
gone::x;
let = ;
)");
  Analysis analysis = ws.analysis();
  const FileId main = ws.file("/w/main.zarn");
  auto records = analysis.snapshot().project_diagnostics(main);
  auto with_fixes = analysis.diagnostics_with_fixes(main);
  ASSERT_EQ(with_fixes.size(), records.size());
  bool saw_broken = false;
  bool saw_auto_import = false;
  bool saw_several_edits = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].message);
    const auto& fixes = with_fixes[i].fixes;
    switch (records[i].kind) {
      case ProjectDiagnosticKind::Syntax: EXPECT_TRUE(fixes.empty()); break;
      case ProjectDiagnosticKind::BrokenLinkedImport:
      case ProjectDiagnosticKind::AmbiguousLinkedImport:
        saw_broken = true;
        // The loop also accepts an empty fix list. It demands only that any fix offered for a
        // broken or ambiguous import is the one that removes it.
        for (const Assist& fix : fixes) EXPECT_EQ(fix.id, assists::kRemoveBrokenImportId);
        break;
      case ProjectDiagnosticKind::Semantic:
        for (const Assist& fix : fixes) {
          // Semantic diagnostics may carry other fixes too, so finding the auto-import among them
          // is enough.
          if (fix.id == assists::kAutoImportId) saw_auto_import = true;
        }
        break;
    }
    // Every fix's edits of one file are in order.
    for (const Assist& fix : fixes) {
      for (const FileTextEdit& group : fix.source_change.file_edits) {
        if (group.edits.size() > 1) saw_several_edits = true;
        for (std::size_t e = 1; e < group.edits.size(); ++e) {
          const TextRange a = group.edits[e - 1].range;
          const TextRange b = group.edits[e].range;
          // This is the order normalizing produces: by start, then by end. The pair 5..6, 5..9
          // passes and 5..9, 5..6 fails, while two inserts at the same point are allowed.
          EXPECT_TRUE(a.start < b.start || (a.start == b.start && a.end <= b.end)) << fix.title;
        }
      }
    }
  }
  EXPECT_TRUE(saw_broken);
  EXPECT_TRUE(saw_auto_import);
  // Importing a module and qualifying the name edits twice in one file.
  EXPECT_TRUE(saw_several_edits);
}

TEST(FacadeDiagnostics, UnknownFileHasNone) {
  IdeWorkspace ws("let a = 1;\n");
  EXPECT_TRUE(ws.analysis().diagnostics(FileId{404}).empty());
  EXPECT_TRUE(ws.analysis().diagnostics_with_fixes(FileId{404}).empty());
}

TEST(FacadeNavigation, DefinitionAndReferencesAcrossFiles) {
  // The $def[...$] marks name the range of the declared name, and $0 sets the cursor in the middle
  // of a use, so the lookup must find the whole identifier from an inner offset.
  IdeWorkspace ws(R"(//- /w/lib.zarn
export fn $def[helper$]() { 1 }
//- /w/main.zarn
import "lib" as lib;
lib::helper();
lib::hel$0per();
)");
  Analysis analysis = ws.analysis();
  const FileId main = ws.file("/w/main.zarn");
  const FileId lib = ws.file("/w/lib.zarn");
  const auto def = ws.fixture.ranges_named("def").at(0);
  const TextRange name{def.start, def.end};

  auto targets = analysis.goto_definition(main, ws.fixture.cursor);
  auto records = analysis.snapshot().goto_definition(main, ws.fixture.cursor);
  ASSERT_EQ(targets.size(), records.size());
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets[0].file_id, lib);
  EXPECT_EQ(targets[0].focus_range, name);
  // The target carries its kind as a small integer, so the enum value is cast for the comparison.
  EXPECT_EQ(targets[0].kind, static_cast<std::uint8_t>(zarn_hir::SymbolKind::Function));

  auto references = analysis.find_references(main, ws.fixture.cursor);
  ASSERT_TRUE(references);
  auto raw = analysis.snapshot().find_references(main, ws.fixture.cursor);
  ASSERT_TRUE(raw);
  ASSERT_EQ(references->declarations.size(), raw->declarations.size());
  ASSERT_FALSE(references->declarations.empty());
  // A declaration in another file keeps its file, with the name as both
  // ranges.
  EXPECT_EQ(references->declarations[0].file_id, lib);
  EXPECT_EQ(references->declarations[0].full_range, name);
  EXPECT_EQ(references->declarations[0].focus_range, name);
  ASSERT_EQ(references->references.size(), raw->references.size());
  for (std::size_t i = 0; i < raw->references.size(); ++i) {
    EXPECT_EQ(references->references[i],
              (FileReference{raw->references[i].file_id, raw->references[i].range, raw->references[i].kind}));
  }
  // The two lib::helper() calls in main.zarn are the minimum. The bound leaves room for further
  // references the database may count.
  EXPECT_GE(references->references.size(), 2u);

  // Nothing navigable: no result.
  EXPECT_FALSE(analysis.find_references(main, 0));
  EXPECT_TRUE(analysis.goto_definition(FileId{404}, 0).empty());
}

}  // namespace
}  // namespace zarn_ide
