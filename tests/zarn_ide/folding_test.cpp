#include "zarn_ide/folding.h"

#include "corpus.h"
#include "zarn_syntax/syntax/ext.h"

#include "zarn_syntax/parser/parser.h"
#include "zarn_test_support/growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide {
namespace {

// Each range as its kind and its text, line feeds shown as `⏎`, one per line.
std::string check_folding(std::string_view source) {
  const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  std::string out;
  for (const FoldingRange& range : folding_ranges(parse)) {
    out += range.kind == FoldingRangeKind::Comment ? "comment " : "region ";
    for (char c : source.substr(range.start, range.end - range.start)) {
      if (c == '\n') {
        out += "⏎";
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

TEST(FoldingRanges, CommentsAndConstructs) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"three line comments are one run", "// a\n// b\n/// c\nx;",
       "comment // a⏎// b⏎/// c\n"},
      {"a blank line splits the run", "// a\n\n// b\n", "comment // a\ncomment // b\n"},
      {"trailing comment joins the lines below", "x; // a\n// b\ny;",
       "comment // a⏎// b\n"},
      {"a block comment ends the run", "// a\n/* b */\n// c\n", "comment // a\ncomment // c\n"},
      {"code between comments ends the run", "// a\nx;\n// b\n", "comment // a\ncomment // b\n"},
      {"function and its body", "fn f() {\n  1\n}", "region fn f() {⏎  1⏎}\nregion {⏎  1⏎}\n"},
      {"one-line array", "let x = [1, 2];", "region [1, 2]\n"},
      {"object map values", "let o = #{ a: [1], b: 2 };",
       "region #{ a: [1], b: 2 }\nregion [1]\n"},
      {"try and catch", "try { a } catch (e) { b }",
       "region try { a } catch (e) { b }\nregion { a }\nregion catch (e) { b }\nregion { b }\n"},
      {"if with else if", "if a { 1 } else if b { 2 } else { 3 }",
       "region if a { 1 } else if b { 2 } else { 3 }\nregion { 1 }\n"
       "region if b { 2 } else { 3 }\nregion { 2 }\nregion { 3 }\n"},
      {"if whose condition is a block", "if {a} {b}", "region if {a} {b}\nregion {a}\n"},
      {"switch arms", "switch x { 1 => [a], _ => b }",
       "region switch x { 1 => [a], _ => b }\nregion 1 => [a]\nregion [a]\nregion _ => b\n"},
      {"loops", "while a { x } loop { y } for i in [1] { z } do { w } while c;",
       "region while a { x }\nregion { x }\nregion loop { y }\nregion { y }\n"
       "region for i in [1] { z }\nregion [1]\nregion { z }\nregion do { w } while c\n"
       "region { w }\n"},
      {"closure, call and index", "f(|x| x, a[0]);",
       "region f(|x| x, a[0])\nregion |x| x\nregion a[0]\n"},
      {"interpolation bodies", "let s = `a ${ [1] } b`;",
       "region `a ${ [1] } b`\nregion  [1] \nregion [1]\n"},
      {"operators pass through", "x = -(a + [b]) ?? c.d;", "region [b]\n"},
      {"export declaration", "export const x = [1];", "region [1]\n"},
      {"import module expression", "import f([a]) as m;", "region f([a])\nregion [a]\n"},
      {"returns, breaks, throws", "fn f() { return [1]; throw [2]; }",
       "region fn f() { return [1]; throw [2]; }\nregion { return [1]; throw [2]; }\n"
       "region [1]\nregion [2]\n"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_folding(c.source), c.expected);
  }
}

TEST(FoldingRanges, SortedWithoutRepeatsKindsKeptApart) {
  // A block as an expression statement and the statement's block give one
  // region; ranges come out sorted by start, then end.
  const zarn_syntax::Parse parse = zarn_syntax::parse_text("{ {} }\n// c\n");
  const std::vector<FoldingRange> ranges = folding_ranges(parse);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0], (FoldingRange{0, 6, FoldingRangeKind::Region}));
  EXPECT_EQ(ranges[1], (FoldingRange{2, 4, FoldingRangeKind::Region}));
  EXPECT_EQ(ranges[2], (FoldingRange{7, 11, FoldingRangeKind::Comment}));
}

TEST(FoldingRanges, NestingGrowsLinearly) {
  auto counts = [](const std::string& source) {
    const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
    FoldingWalkStats stats;
    const std::vector<FoldingRange> ranges = folding_ranges(parse, stats);
    return zarn_test_support::GrowthCounts{{"visits", stats.visits}, {"ranges", ranges.size()}};
  };
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(counts, 8));
  zarn_test_support::expect_linear_growth(counts, zarn_syntax::parser::max_nesting_depth);
}

TEST(FoldingRanges, LongChainsAndDeepNestingFinish) {
  std::string chain = "x = a";
  for (int i = 0; i < 100000; ++i) chain += " + [a]";
  chain += ";";
  EXPECT_EQ(folding_ranges(zarn_syntax::parse_text(chain)).size(), 100000u);
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "if {";
  EXPECT_FALSE(folding_ranges(zarn_syntax::parse_text(deep)).empty());
}

// The comment runs by the plain reading: every token through a cursor.
std::vector<FoldingRange> literal_comment_runs(const zarn_syntax::Parse& parse) {
  std::vector<FoldingRange> out;
  bool open = false;
  bool continues = false;
  FoldingRange run{0, 0, FoldingRangeKind::Comment};
  auto close = [&] {
    if (open && run.start < run.end) out.push_back(run);
    open = false;
  };
  for (const zarn_syntax::SyntaxToken& token : zarn_syntax::raw_tokens(parse.root())) {
    const auto kind = token.kind().token_kind();
    if (kind == zarn_syntax::TokenKind::LineComment ||
        kind == zarn_syntax::TokenKind::DocLineComment) {
      if (open && continues) {
        run.end = token.text_range().end;
      } else {
        close();
        open = true;
        run.start = token.text_range().start;
        run.end = token.text_range().end;
      }
      continues = false;
    } else if (kind == zarn_syntax::TokenKind::Whitespace && open) {
      const std::string_view text = token.text();
      continues = std::count(text.begin(), text.end(), '\n') < 2;
    } else {
      close();
    }
  }
  close();
  return out;
}

TEST(FoldingRanges, CommentRunsMatchTheTokenByTokenReading) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::string source = zarn_bench::generate_source(16 << 10, seed);
    // Comments in every spacing: after code, on their own lines, split by
    // blank lines, inside blocks.
    source += "\n// a\n\n// b\n   /// c\nx; // d\n// e\n/* f */ // g\n{ // h\n}\n";
    // Broken code too: flip every 97th byte to a character that opens or
    // closes something.
    if (seed % 2 == 0) {
      for (std::size_t i = seed; i < source.size(); i += 97) source[i] = "{(\"`/\n"[i % 6];
    }
    const zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
    std::vector<FoldingRange> comments;
    for (const FoldingRange& range : folding_ranges(parse)) {
      if (range.kind == FoldingRangeKind::Comment) comments.push_back(range);
    }
    std::vector<FoldingRange> expected = literal_comment_runs(parse);
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(comments, expected);
  }
}

}  // namespace
}  // namespace zarn_ide
