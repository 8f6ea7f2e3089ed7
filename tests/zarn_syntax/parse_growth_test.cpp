// The syntax layer grows linearly with the source: for every nesting
// construct (k and 2k levels, closed and unclosed) and every long flat file
// (k and 4k repeats), the lexer's tokens and errors, the tree's nodes and
// tokens, the trivia store's entries and the parse errors grow at most in
// proportion.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "zarn_syntax/lexer.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/growth.h"

namespace zarn_syntax {
namespace {

using zarn_test_support::GrowthCounts;

GrowthCounts syntax_counts(const std::string& source) {
  const Lexed lexed = lex_text(source);
  const Parse parse = parse_text(source);
  std::size_t nodes = 0;
  std::size_t tokens = 0;
  for (const auto& element : parse.root().descendants_with_tokens()) {
    if (element.as_node()) {
      ++nodes;
    } else {
      ++tokens;
    }
  }
  return {{"lexer tokens", lexed.tokens.size()},
          {"lexer errors", lexed.errors.size()},
          {"tree nodes", nodes},
          {"tree tokens", tokens},
          {"trivia", parse.trivia.trivia().size()},
          {"comments", parse.trivia.comments().size()},
          {"line starts", parse.trivia.line_starts().size()},
          {"parse errors", parse.errors.size()}};
}

TEST(SyntaxGrowth, NestingCountsAtMostDoubleWithTheLevels) {
  // Every size runs: parsing grows no faster than the text whatever fails.
  zarn_test_support::expect_linear_growth(syntax_counts, 8);
  zarn_test_support::expect_linear_growth(syntax_counts, parser::max_nesting_depth);
  // Past the nesting limit the rest stays in one error node: still linear.
  zarn_test_support::expect_linear_growth(syntax_counts, 4 * parser::max_nesting_depth);
}

TEST(SyntaxGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(syntax_counts, 64));
  zarn_test_support::expect_linear_flat_growth(syntax_counts, 2500);
}

}  // namespace
}  // namespace zarn_syntax
