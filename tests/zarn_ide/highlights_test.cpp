/*
 * Runs document_highlights at the cursor marked in a small workspace and compares the result with
 * the source text, tagged by kind around each range. Further tests check that a symbol declared in
 * another file brings in no range from there, and that an unknown file gives an empty list. The
 * last one feeds the deduplication step directly with unordered and repeated entries.
 */
#include "zarn_ide/navigation/highlights.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "workspace_fixture.h"

namespace zarn_ide::navigation::highlights {
namespace {

using testing::WorkspaceFixture;

// The highlights at `$0` written back into the source: `<w>name</w>`,
// `<r>..</r>`, `<t>..</t>` around each range.
std::string annotate(std::string_view source) {
  WorkspaceFixture w(source);
  auto highlights = document_highlights(w.snapshot, w.file, w.cursor());
  std::string text = w.fixture.text();
  // Goes from the last range to the first, and inserts the end tag before the start tag, so
  // offsets still to be used stay valid. This needs ranges that are sorted and do not overlap. For
  // x at 4 to 5 in "let x = 1;", "</w>" goes in at 5, then "<w>" at 4.
  for (auto it = highlights.rbegin(); it != highlights.rend(); ++it) {
    std::string_view tag = it->kind == DocumentHighlightKind::Write  ? "w"
                           : it->kind == DocumentHighlightKind::Read ? "r"
                                                                     : "t";
    text.insert(it->range.end, "</" + std::string(tag) + ">");
    text.insert(it->range.start, "<" + std::string(tag) + ">");
  }
  return text;
}

TEST(DocumentHighlights, MarksDeclarationAndUses) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"assignments are reads, only the declaration is a write", "let $0x = 1;\nx = 2;\nx = 3;\nprint(x);",
       "let <w>x</w> = 1;\n<r>x</r> = 2;\n<r>x</r> = 3;\nprint(<r>x</r>);"},
      {"cursor on a use", "let x = 1;\nlet y = $0x + x;", "let <w>x</w> = 1;\nlet y = <r>x</r> + <r>x</r>;"},
      {"function and its calls", "fn f(a) { a }\nf(1);\n$0f(f(2));",
       "fn <w>f</w>(a) { a }\n<r>f</r>(1);\n<r>f</r>(<r>f</r>(2));"},
      {"parameter inside its function", "fn f($0a) { a + a }\nlet a = 1;",
       "fn f(<w>a</w>) { <r>a</r> + <r>a</r> }\nlet a = 1;"},
      {"shadowing keeps the two apart", "let x = 1;\n{ let x = 2; $0x; }\nx;",
       "let x = 1;\n{ let <w>x</w> = 2; <r>x</r>; }\nx;"},
      {"import alias", "import \"m\" as $0m;\nm::f();\nlet y = m;",
       "import \"m\" as <w>m</w>;\n<r>m</r>::f();\nlet y = <r>m</r>;"},
      {"the end of a name is not on it", "let x = 1;\nlet y = x$0 ;", "let x = 1;\nlet y = x ;"},
      // Fields are no symbols of the file's model: the database's records.
      {"object-map field", "let o = #{ na$0me: 1 };\nlet v = o.name;\no.name = 2;",
       "let o = #{ <w>name</w>: 1 };\nlet v = o.<r>name</r>;\no.<r>name</r> = 2;"},
      {"nothing at the cursor", "let x = 1;$0\n", "let x = 1;\n"},
      {"unresolved name", "print(zz$0);", "print(zz);"},
  };
  for (const auto& c : cases) EXPECT_EQ(annotate(c.source), c.expected) << c.name;
}

TEST(DocumentHighlights, OnlyThisFilesRecordsFromTheDatabase) {
  WorkspaceFixture w(R"(//- /w/main.zarn
import "lib" as l;
let v = l::f$0ld + l::fld;
//- /w/lib.zarn
export const fld = #{ name: 1 };
)");
  // The declaration lies in lib.zarn and is left out.
  auto highlights = document_highlights(w.snapshot, w.file, w.cursor());
  // The loop below would pass on an empty list, so the count is what shows that both uses were
  // found.
  ASSERT_EQ(highlights.size(), 2u);
  for (const auto& h : highlights) {
    EXPECT_EQ(zarn_base::slice(w.fixture.text(), h.range), "fld");
    EXPECT_EQ(h.kind, DocumentHighlightKind::Read);
  }
}

TEST(DocumentHighlights, UnknownFileGivesNothing) {
  WorkspaceFixture w("let x = 1;");
  // Offset 4 is the x of the one file present, so the empty result comes from the file id and not
  // from a cursor that misses.
  EXPECT_TRUE(document_highlights(w.snapshot, zarn_vfs::FileId(42), 4).empty());
}

TEST(DedupeDocumentHighlights, OrdersByRangeThenWriteReadText) {
  using K = DocumentHighlightKind;
  // Eight entries, of which the read at 5 to 6 and the read at 0 to 1 each occur twice, leaving
  // six.
  std::vector<DocumentHighlight> in = {
      {{5, 6}, K::Text}, {{5, 6}, K::Read}, {{0, 1}, K::Read}, {{5, 6}, K::Write},
      {{5, 6}, K::Read}, {{5, 7}, K::Write}, {{0, 1}, K::Read}, {{2, 3}, K::Text},
  };
  // Kind breaks ties between equal ranges only: the write at 5 to 7 still follows the text entry
  // at 5 to 6.
  std::vector<DocumentHighlight> expected = {
      {{0, 1}, K::Read}, {{2, 3}, K::Text}, {{5, 6}, K::Write},
      {{5, 6}, K::Read}, {{5, 6}, K::Text}, {{5, 7}, K::Write},
  };
  EXPECT_EQ(dedupe_document_highlights(in), expected);
}

}  // namespace
}  // namespace zarn_ide::navigation::highlights
