/*
 * Pins the numbering that puts token kinds and syntax kinds into one raw range: tokens take 0 to
 * 104 and syntax kinds follow from 105 to 159. The tests convert at the borders, then send each
 * raw value through both directions, and check that values above the range are refused. The last
 * test fixes the order inside the two enumerations, on which the trivia and keyword ranges depend.
 */
#include "zarn_syntax/syntax/kinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zarn_syntax {
namespace {

TEST(ZarnKind, ConversionsAtTheBoundaries) {
  EXPECT_EQ(ZarnKind::from_token(TokenKind::Error).raw(), 104);
  EXPECT_EQ(ZarnKind::from_syntax(SyntaxKind::Root).raw(), 105);
  EXPECT_EQ(ZarnKind::from_syntax(SyntaxKind::Error).raw(), 159);

  // For a valid raw value exactly one of the two optionals is set. A syntax kind is stored as its
  // own tag plus 105, so `BinaryExpr` with raw value 131 has tag 26.
  struct Case {
    std::uint16_t raw;
    std::optional<TokenKind> token;
    std::optional<SyntaxKind> syntax;
  };
  const Case cases[] = {
      {0, TokenKind::Whitespace, std::nullopt},
      {104, TokenKind::Error, std::nullopt},
      {105, std::nullopt, SyntaxKind::Root},
      {131, std::nullopt, SyntaxKind::BinaryExpr},
      {159, std::nullopt, SyntaxKind::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    ZarnKind kind = ZarnLanguage::kind_from_raw(c.raw);
    EXPECT_EQ(kind.token_kind(), c.token);
    EXPECT_EQ(kind.syntax_kind(), c.syntax);
    EXPECT_EQ(ZarnLanguage::kind_to_raw(kind), c.raw);
  }
  // `from_raw` reports a value out of range as an empty optional, whereas `kind_from_raw` ends the
  // process for the same input.
  EXPECT_EQ(ZarnKind::from_raw(160), std::nullopt);
  EXPECT_EQ(ZarnKind::from_raw(0xFFFF), std::nullopt);
}

TEST(ZarnKind, EveryKindRoundTrips) {
  for (std::uint16_t raw = 0; raw < zarn_kind_count; ++raw) {
    ZarnKind kind = ZarnLanguage::kind_from_raw(raw);
    ASSERT_EQ(ZarnLanguage::kind_to_raw(kind), raw);
    // Whichever side is set, the way back through the typed constructor and through `to_raw` must
    // agree, and the combined kind must equal the plain enumerator.
    if (auto token = kind.token_kind()) {
      EXPECT_EQ(ZarnKind::from_token(*token), kind);
      EXPECT_EQ(to_raw(*token), raw);
      EXPECT_EQ(kind, *token);
      EXPECT_FALSE(kind.syntax_kind());
    } else {
      ASSERT_TRUE(kind.syntax_kind());
      EXPECT_EQ(ZarnKind::from_syntax(*kind.syntax_kind()), kind);
      EXPECT_EQ(to_raw(*kind.syntax_kind()), raw);
      EXPECT_EQ(kind, *kind.syntax_kind());
    }
  }
  // The same number never compares equal across the two spaces.
  EXPECT_FALSE(ZarnKind::from_token(TokenKind::Error) == SyntaxKind::Error);
  // The last token kind sorts directly before the first syntax kind, 104 against 105.
  EXPECT_LT(ZarnKind::from_token(TokenKind::Error), ZarnKind::from_syntax(SyntaxKind::Root));
}

// The statement runs in a child process, and the text is a pattern searched for in its error
// output, so a part of the message is enough.
TEST(ZarnKindDeathTest, RawKindAboveTheRangeIsAnInternalError) {
  EXPECT_DEATH(ZarnLanguage::kind_from_raw(160), "raw syntax kind 160 is invalid for ZarnLanguage");
  EXPECT_DEATH(ZarnLanguage::kind_from_raw(65535), "raw syntax kind 65535 is invalid");
}

TEST(Kinds, NamesAreUniqueAndTriviaIsTheFirstSix) {
  std::set<std::string_view> token_names;
  for (std::uint16_t tag = 0; tag < token_kind_count; ++tag) {
    auto kind = static_cast<TokenKind>(tag);
    EXPECT_TRUE(token_names.insert(kind_name(kind)).second) << kind_name(kind);
    EXPECT_EQ(is_trivia(kind), tag <= 5) << kind_name(kind);
    // Both ends are included, which makes 36 keywords; `LParen` at 53 is the first kind after
    // them. A keyword added outside this block would fail here.
    EXPECT_EQ(is_keyword(kind), tag >= 17 && tag <= 52) << kind_name(kind);
    // Keywords are spelled as words, everything else with a fixed text is not.
    std::string_view text = token_text(kind);
    if (is_keyword(kind)) {
      // Has to stop the test on an empty text, because the next line reads `text[0]`.
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') << text;
    }
  }
  // Names are unique only within one enumeration: `Error` exists in both, so the syntax kinds get
  // a set of their own.
  std::set<std::string_view> syntax_names;
  for (std::uint16_t tag = 0; tag < syntax_kind_count; ++tag) {
    EXPECT_TRUE(syntax_names.insert(kind_name(static_cast<SyntaxKind>(tag))).second);
  }
  // A few fixed points of the numbering others rely on.
  EXPECT_EQ(kind_name(static_cast<TokenKind>(6)), "Ident");
  EXPECT_EQ(kind_name(static_cast<TokenKind>(43)), "FnPtrKw");
  EXPECT_EQ(kind_name(static_cast<TokenKind>(53)), "LParen");
  EXPECT_EQ(kind_name(static_cast<TokenKind>(69)), "PlusEq");
  EXPECT_EQ(kind_name(static_cast<TokenKind>(80)), "QuestionQuestionEq");
  EXPECT_EQ(kind_name(static_cast<TokenKind>(103)), "DotDotEq");
  EXPECT_EQ(kind_name(static_cast<SyntaxKind>(32)), "RootItemList");
  EXPECT_EQ(kind_name(static_cast<SyntaxKind>(53)), "BlockExpr");
  EXPECT_EQ(kind_name(ZarnKind::from_syntax(SyntaxKind::BinaryExpr)), "BinaryExpr");
  EXPECT_EQ(token_text(TokenKind::FnPtrKw), "Fn");
  EXPECT_EQ(token_text(TokenKind::FnKw), "fn");
  EXPECT_EQ(token_text(TokenKind::QuestionQuestionEq), "?\?=");
}

}  // namespace
}  // namespace zarn_syntax
