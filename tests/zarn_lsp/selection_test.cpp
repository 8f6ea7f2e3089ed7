// Selection ranges over a fresh parse of the document text.
#include "zarn_lsp/handlers/selection.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zarn_lsp::handlers::queries {
namespace {

using zarn_base::TextRange;

// Gives the source text of each range in the chain, innermost first. The slices are copied into
// strings, so the result does not depend on the parse, which ends with this call.
std::vector<std::string> chain_texts(std::string_view text, std::uint32_t offset) {
  auto parse = zarn_syntax::parse_text(text);
  std::vector<std::string> out;
  for (auto range : selection_chain(parse, offset)) out.emplace_back(zarn_base::slice(text, range));
  return out;
}

TEST(SelectionRanges, IdentifierGrowsThroughExpressionsToTheFile) {
  const std::string text = "let total = add(1, count + 2);\nlet b = 3;\n";
  // Two bytes into the word, on the `u` of `count`, so the token must be found from its middle.
  auto at = static_cast<std::uint32_t>(text.find("count") + 2);
  auto chain = chain_texts(text, at);
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain.front(), "count");
  // The file's structural range: trailing white space is cut off.
  EXPECT_EQ(chain.back(), text.substr(0, text.size() - 1));
  // Every step outwards must change the text and still hold the previous one, so the ranges grow
  // strictly and no range is repeated.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    EXPECT_NE(chain[i], chain[i - 1]);
    EXPECT_NE(chain[i].find(chain[i - 1]), std::string::npos) << chain[i] << " does not hold " << chain[i - 1];
  }
}

TEST(SelectionRanges, WhitespaceBetweenStatementsStartsFromTheNodeAroundIt) {
  const std::string text = "let a = 1;\n\n   let b = 2;\n";
  // Offset 11, the second line feed, which belongs to neither statement.
  auto at = static_cast<std::uint32_t>(text.find("\n\n") + 1);
  auto chain = chain_texts(text, at);
  ASSERT_FALSE(chain.empty());
  // No white-space range of its own: the first range is a node's.
  EXPECT_EQ(chain.front().find_first_not_of(" \n"), 0u);
}

// Compares the fast token choice with the plain scan, which serves as the reference, over random
// and mostly broken source text.
TEST(SelectionRanges, FastTokenChoiceMatchesTheScan) {
  // The fixed seed makes each run build the same texts, so a failure can be repeated.
  std::mt19937 rng(11);
  const char* pieces[] = {"let ", "x", " = ", "(", ")", "1", "+", ";", "\n", " ", "// c\n", "fn f(a) { a }", "\"s\"",
                          "{", "}", "é"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    // 16 is the number of entries in `pieces` and must change with it.
    for (int i = 0; i < 30; ++i) text += pieces[rng() % 16];
    auto parse = zarn_syntax::parse_text(text);
    // The end of the text counts as a valid offset. Stepping by bytes also lands inside the
    // two-byte `é`.
    for (std::uint32_t offset = 0; offset <= text.size(); ++offset) {
      ASSERT_EQ(selection_chain(parse, offset), selection_chain_by_scan(parse, offset)) << text << " @" << offset;
    }
  }
}

TEST(SelectionRanges, JsonChainsAndErrors) {
  const std::string text = "let a = 1;\n";
  // The second position is the start of the empty line after the last line feed, offset 11, which
  // is still inside the document.
  auto answer = selection_ranges_json("file:///w/a.zarn", text, {{0, 4}, {1, 0}});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0]["range"].dump(), R"({"end":{"character":5,"line":0},"start":{"character":4,"line":0}})");
  // The outermost range has no parent.
  const nlohmann::json* link = &(*answer)[0];
  while (link->contains("parent")) link = &(*link)["parent"];
  // The file's range stops at character 10, before the trailing line feed.
  EXPECT_EQ((*link)["range"].dump(), R"({"end":{"character":10,"line":0},"start":{"character":0,"line":0}})");

  auto outside = selection_ranges_json("file:///w/a.zarn", text, {{0, 1}, {2, 0}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "position is outside document `file:///w/a.zarn`");
  // Inside a surrogate pair.
  EXPECT_FALSE(selection_ranges_json("file:///w/a.zarn", "let s = \"😀\";", {{0, 10}}));
}

TEST(SelectionRanges, DeepNestingWalksParentLinksOnly) {
  for (std::size_t depth : {100u, 200u, 5000u}) {
    std::string text = "let x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";";
    auto parse = zarn_syntax::parse_text(text);
    // `let x = ` takes 8 bytes and the opening parentheses `depth` more, so this offset is the `1`
    // at the centre.
    auto chain = selection_chain(parse, static_cast<std::uint32_t>(8 + depth));
    EXPECT_FALSE(chain.empty());
    auto answer = selection_ranges_json("file:///d.zarn", text, {{0, static_cast<std::uint32_t>(8 + depth)}});
    EXPECT_TRUE(answer);
  }
}

}  // namespace
}  // namespace zarn_lsp::handlers::queries
