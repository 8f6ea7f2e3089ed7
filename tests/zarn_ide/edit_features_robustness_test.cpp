// Highlights, rename preparation and the import features over generated,
// broken and deeply nested sources: no crash, every answer well formed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "workspace_fixture.h"
#include "zarn_ide/assists.h"
#include "zarn_ide/imports.h"
#include "zarn_ide/navigation/call_hierarchy.h"
#include "zarn_ide/navigation/highlights.h"
#include "zarn_ide/navigation/rename.h"

namespace zarn_ide {
namespace {

using testing::WorkspaceFixture;

// Edits must be in order, lie within the text and not overlap. Touching is allowed: 3..5 may be
// followed by 5..5 or 5..8. The text says which feature produced a bad edit.
void expect_sorted_disjoint(const std::vector<TextEdit>& edits, std::size_t text_size, const std::string& what) {
  for (std::size_t i = 0; i < edits.size(); ++i) {
    EXPECT_LE(edits[i].range.start, edits[i].range.end) << what;
    EXPECT_LE(edits[i].range.end, text_size) << what;
    if (i > 0) {
      // An insertion may stand at the start of the next edit.
      EXPECT_LE(edits[i - 1].range.end, edits[i].range.start) << what;
    }
  }
}

// Runs every feature at every `stride`-th offset of the one file.
void exercise(const std::string& source, std::size_t stride) {
  // The source becomes one file of a small workspace, and the second file gives imports of "lib"
  // something to resolve to.
  WorkspaceFixture w("//- /w/main.zarn\n" + source + "\n//- /w/lib.zarn\nexport fn f() { 1 }\n");
  const zarn_vfs::FileId file = w.id("/w/main.zarn");
  const std::size_t size = w.snapshot.file_text(file)->size();
  // Goes on to size + 1 so that, where the stride lands there, the features are also asked about
  // an offset beyond the text.
  for (std::size_t offset = 0; offset <= size + 1; offset += stride) {
    auto at = static_cast<std::uint32_t>(offset);
    auto highlights = navigation::highlights::document_highlights(w.snapshot, file, at);
    for (std::size_t i = 1; i < highlights.size(); ++i) {
      // Starts may be equal, but neighbouring highlights must not be identical.
      EXPECT_LE(highlights[i - 1].range.start, highlights[i].range.start);
      EXPECT_NE(highlights[i - 1], highlights[i]);
    }
    for (const auto& item : navigation::call_hierarchy::prepare_call_hierarchy(w.snapshot, file, at)) {
      EXPECT_TRUE(item.full_range.contains_range(item.focus_range));
      (void)navigation::call_hierarchy::incoming_calls(w.snapshot, item);
      (void)navigation::call_hierarchy::outgoing_calls(w.snapshot, item);
    }
    // Assists compute the file's diagnostics per call: every fourth visit.
    if ((offset / stride) % 4 == 0) {
      for (const auto& assist : assists::assists_for_range(w.snapshot, file, at, at + static_cast<std::uint32_t>(stride))) {
        // An assist may edit other files, so each edit list is measured against the size of its
        // own file.
        for (const auto& f : assist.source_change.file_edits) {
          expect_sorted_disjoint(f.edits, w.snapshot.file_text(f.file_id)->size(), std::string(assist.title));
        }
      }
    }
    // Rename is prepared both without a new name and with one; edits are checked only where a
    // source change comes back.
    for (const auto& name : {std::optional<std::string_view>(), std::optional<std::string_view>("renamed")}) {
      auto prepared = navigation::rename::prepare_rename_at(w.snapshot, file, at, name);
      if (prepared && prepared->source_change) {
        for (const auto& f : prepared->source_change->file_edits) {
          expect_sorted_disjoint(f.edits, w.snapshot.file_text(f.file_id)->size(), "rename");
        }
      }
    }
  }
  if (auto change = imports::organize_imports(w.snapshot, file)) {
    expect_sorted_disjoint(change->file_edits.front().edits, size, "organize");
  }
  if (auto change = imports::remove_unused_imports(w.snapshot, file)) {
    expect_sorted_disjoint(change->file_edits.front().edits, size, "remove unused");
  }
}

TEST(EditFeaturesRobustness, GeneratedAndBrokenSources) {
  // The first argument is 6 << 10 = 6144.
  std::string source = zarn_bench::generate_source(6 << 10, 7);
  exercise(source, 3);
  // The same source cut into pieces and glued back in a broken order.
  std::string broken = source.substr(source.size() / 3) + "import \"lib\" as" + source.substr(0, source.size() / 3);
  exercise(broken, 5);
  // Invalid UTF-8 and stray quotes around imports.
  exercise("import \"\xff\xfe\" as a;\nimport \"lib\" as \xc3;\nimport `lib` as b\nimport \"", 1);
}

TEST(EditFeaturesRobustness, DeepNestingAndLongChains) {
  // At depth 400 the source is about 1640 characters long, so stride 97 makes some 17 visits,
  // spread over the opening braces, the middle and the closing ones.
  for (std::size_t depth : {200u, 400u}) {
    std::string nested = "import \"lib\" as l;\nlet x = 1;\n";
    for (std::size_t i = 0; i < depth; ++i) nested += "{ ";
    nested += "x + l::f()";
    for (std::size_t i = 0; i < depth; ++i) nested += " }";
    exercise(nested, 97);
  }
  std::string chain = "let x = 1;\nlet y = x";
  for (int i = 0; i < 100000; ++i) chain += " + x";
  chain += ";";
  WorkspaceFixture w(chain);
  // Offset 4 is the x declared in "let x". The highlights are that declaration, the first use
  // after "let y =" and the 100000 appended uses, 100002 together.
  auto highlights = navigation::highlights::document_highlights(w.snapshot, w.file, 4);
  EXPECT_EQ(highlights.size(), 100002u);
}

TEST(EditFeaturesRobustness, ManyImports) {
  std::string source;
  // The remainder gives 2500 different paths, each imported twice under different aliases, and the
  // countdown leaves them unsorted. Organizing may reorder these statements but must not merge two
  // imports of one path, hence the 5000 line ends expected below.
  for (int i = 5000; i > 0; --i) source += "import \"m" + std::to_string(i % 2500) + "\" as a" + std::to_string(i) + ";\n";
  WorkspaceFixture w(source);
  auto organized = imports::organize_imports(w.snapshot, w.file);
  ASSERT_TRUE(organized.has_value());
  std::string text = testing::apply_edits(w.fixture.text(), organized->file_edits.front().edits);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5000);
  auto removed = imports::remove_unused_imports(w.snapshot, w.file);
  ASSERT_TRUE(removed.has_value());
  // Every statement goes, and their deletions join into one.
  EXPECT_EQ(removed->file_edits.front().edits.size(), 1u);
  // The single deletion must also take the line ends between and after the statements, otherwise
  // the text would not be empty.
  EXPECT_EQ(testing::apply_edits(w.fixture.text(), removed->file_edits.front().edits), "");
}

}  // namespace
}  // namespace zarn_ide
