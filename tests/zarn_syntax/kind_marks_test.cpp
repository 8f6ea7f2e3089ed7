// The vector marks of token kinds against the plain loop, on every length
// of a block and on kinds drawn at random, all trivia, all comments and
// the highest kind.
#include "zarn_syntax/parser/kind_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace zarn_syntax::parser {
namespace {

void expect_same_marks(const std::array<TokenKind, 64>& kinds) {
  for (std::size_t len = 0; len <= kinds.size(); ++len) {
    const KindMarks plain = plain_kind_marks(kinds.data(), len);
    const KindMarks fast = kind_marks(kinds.data(), len);
    EXPECT_EQ(fast.trivia, plain.trivia) << "length " << len;
    EXPECT_EQ(fast.comment, plain.comment) << "length " << len;
    EXPECT_EQ(fast.trivia_count, plain.trivia_count) << "length " << len;
    EXPECT_EQ(fast.comment_count, plain.comment_count) << "length " << len;
  }
}

TEST(KindMarks, VectorMarksAgreeWithThePlainLoop) {
  const auto last = static_cast<TokenKind>(token_kind_count - 1);
  std::vector<std::array<TokenKind, 64>> cases;
  std::array<TokenKind, 64> same{};
  for (const TokenKind kind : {TokenKind::Whitespace, TokenKind::Shebang, last}) {
    same.fill(kind);
    cases.push_back(same);
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> any_kind(0, token_kind_count - 1);
  std::uniform_int_distribution<std::size_t> trivia_kind(0, static_cast<std::size_t>(TokenKind::Shebang));
  for (int round = 0; round < 200; ++round) {
    std::array<TokenKind, 64> kinds{};
    // Half the rounds mostly trivia, so that lanes count up to their limit.
    for (TokenKind& kind : kinds) {
      kind = static_cast<TokenKind>(round % 2 == 0 ? any_kind(random) : trivia_kind(random));
    }
    cases.push_back(kinds);
  }
  for (const auto& kinds : cases) expect_same_marks(kinds);
}

}  // namespace
}  // namespace zarn_syntax::parser
