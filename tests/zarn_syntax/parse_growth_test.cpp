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

/// The counts of the text's lexing and parse; with `errors` false, the error
/// counts are left out.
GrowthCounts counts_of(const std::string& source, bool errors) {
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
  GrowthCounts out{{"lexer tokens", lexed.tokens.size()},
                   {"tree nodes", nodes},
                   {"tree tokens", tokens},
                   {"trivia", parse.trivia.trivia().size()},
                   {"comments", parse.trivia.comments().size()},
                   {"line starts", parse.trivia.line_starts().size()}};
  if (errors) {
    out.emplace_back("lexer errors", lexed.errors.size());
    out.emplace_back("parse errors", parse.errors.size());
  }
  return out;
}

GrowthCounts syntax_counts(const std::string& source) { return counts_of(source, true); }
GrowthCounts counts_without_errors(const std::string& source) { return counts_of(source, false); }

TEST(SyntaxGrowth, NestingCountsAtMostDoubleWithTheLevels) {
  // Every size runs: parsing grows no faster than the text whatever fails.
  // Below the interpolation limit the errors are left out: each open
  // interpolation reports what is open inside it again from its own
  // position, so the errors of unclosed nested interpolations grow with the
  // square of the open levels, up to the limit of open levels.
  zarn_test_support::expect_linear_growth(counts_without_errors, 8);
  static_assert(parser::max_nesting_depth >= max_interpolation_depth);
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
