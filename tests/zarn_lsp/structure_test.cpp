// Folding range conversion and the word helpers of rename answers.
#include "zarn_lsp/handlers/structure.h"
#include "zarn_lsp/protocol/words.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zarn_lsp::handlers::queries {
namespace {

using zarn_ide::FoldingRange;
using zarn_ide::FoldingRangeKind;

// Five ranges go in and two come out: those on a single line, empty or past the end of the text
// are left out without failing the rest.
TEST(FoldingRanges, LinesAndEndColumns) {
  //                  0          11         22           35
  const std::string text = "let a = 1;\n// one\n// two\n// three\nfn f() {\n  1\n}\n";
  auto comment_start = static_cast<std::uint32_t>(text.find("// one"));
  auto comment_end = static_cast<std::uint32_t>(text.find("fn f"));  // just after the line feed of line 3
  auto fn_start = comment_end;
  auto fn_end = static_cast<std::uint32_t>(text.size() - 1);  // the closing brace's end
  auto json = folding_ranges_json(text, {{comment_start, comment_end, FoldingRangeKind::Comment},
                                         {fn_start, fn_end, FoldingRangeKind::Region},
                                         {0, 11, FoldingRangeKind::Region},   // one line and its line feed
                                         {5, 5, FoldingRangeKind::Region},    // empty
                                         {0, 999, FoldingRangeKind::Region}}  // past the end
  );
  EXPECT_EQ(json.dump(),
            R"([{"endCharacter":9,"endLine":3,"kind":"comment","startCharacter":0,"startLine":1},)"
            R"({"endCharacter":1,"endLine":6,"kind":"region","startCharacter":0,"startLine":4}])");
}

TEST(FoldingRanges, EndInsideACharacterIsDropped) {
  const std::string text = "a\n😀b";
  // The emoji takes bytes 2 to 5, so offset 3 falls inside it and the range is dropped.
  EXPECT_EQ(folding_ranges_json(text, {{0, 3, FoldingRangeKind::Region}}).dump(), "[]");
  // Offset 6 lies just after the emoji, which counts as two UTF-16 units, hence character 2.
  EXPECT_EQ(folding_ranges_json(text, {{0, 6, FoldingRangeKind::Region}}).dump(),
            R"([{"endCharacter":2,"endLine":1,"kind":"region","startCharacter":0,"startLine":0}])");
}

// One pair of equal quotes around the word is taken off, whether double, single or backtick.
TEST(RenameWords, Placeholder) {
  using protocol::text::rename_placeholder;
  EXPECT_EQ(rename_placeholder("\"lib/utils\""), "lib/utils");
  EXPECT_EQ(rename_placeholder("'x'"), "x");
  EXPECT_EQ(rename_placeholder("``"), "");
  // A lone quote is no pair, so it stays, as do quotes that do not match.
  EXPECT_EQ(rename_placeholder("\""), "\"");
  EXPECT_EQ(rename_placeholder("\"mixed'"), "\"mixed'");
  EXPECT_EQ(rename_placeholder("name"), "name");
}

}  // namespace
}  // namespace zarn_lsp::handlers::queries
