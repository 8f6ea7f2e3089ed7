/*
 * Exercises the conversions between byte offsets and line/character positions, where offsets count
 * UTF-8 bytes and characters count UTF-16 units. Tables pin single conversions in each direction.
 * Two wider tests then compare the functions with each other: a round trip over one mixed text,
 * and the scanning lookup against the lookup that takes a ready index of line starts. The last
 * test covers the conversion of a whole range, which reports a message where the single
 * conversions give an empty result.
 */
#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/protocol/text.h"

#include <gtest/gtest.h>

#include <random>

#include <optional>
#include <string>
#include <string_view>

namespace zarn_lsp::protocol::text {
namespace {

// "a", U+1F600 (four bytes, a surrogate pair in UTF-16), "b", "\n".
constexpr std::string_view astral = "a\xF0\x9F\x98\x80" "b\n";

TEST(PositionToOffset, CountsUtf16UnitsWithinOneLine) {
  struct Case {
    std::string_view name, text;
    std::uint32_t line, character;
    std::optional<std::size_t> offset;
  };
  // The rows with 4294967295 use the largest 32-bit value: a line or column count that wrapped
  // round to 0 would turn them into a false hit.
  const Case cases[] = {
      {"before the astral character", astral, 0, 1, 1},
      {"inside the surrogate pair", astral, 0, 2, std::nullopt},
      {"after the surrogate pair", astral, 0, 3, 5},
      {"the line feed", astral, 0, 4, 6},
      {"end of the line's extent is the next line", astral, 0, 5, 7},
      {"past the extent", astral, 0, 6, std::nullopt},
      {"empty last line", astral, 1, 0, 7},
      {"line past the end", astral, 2, 0, std::nullopt},
      {"carriage return is part of the line", "x\r\ny", 0, 1, 1},
      {"line feed after the carriage return", "x\r\ny", 0, 2, 2},
      {"start of the second line", "x\r\ny", 0, 3, 3},
      {"second line by index", "x\r\ny", 1, 0, 3},
      {"end of text on the last line", "x\r\ny", 1, 1, 4},
      {"past the end of the last line", "x\r\ny", 1, 2, std::nullopt},
      {"empty text", "", 0, 0, 0},
      {"empty text, column 1", "", 0, 1, std::nullopt},
      {"empty text, line 1", "", 1, 0, std::nullopt},
      {"three letters: the line feed", "abc\n", 0, 3, 3},
      {"three letters: next line start", "abc\n", 0, 4, 4},
      {"three letters: outside", "abc\n", 0, 5, std::nullopt},
      {"two-byte character counts one unit", "\xC3\xA9x", 0, 1, 2},
      {"huge column", "abc", 0, 4294967295u, std::nullopt},
      {"huge line", "abc", 4294967295u, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position_to_offset_in_text(c.text, c.line, c.character), c.offset);
  }
}

TEST(OffsetToPosition, FindsLineAndUtf16Column) {
  struct Case {
    std::string_view name, text;
    std::size_t offset;
    std::optional<Position> position;
  };
  const Case cases[] = {
      {"after the surrogate pair", astral, 5, Position{0, 3}},
      {"inside the four-byte character", astral, 3, std::nullopt},
      {"the line feed", astral, 6, Position{0, 4}},
      {"end of text", astral, 7, Position{1, 0}},
      {"past the end", astral, 8, std::nullopt},
      {"start of line after CR LF", "x\r\ny", 3, Position{1, 0}},
      {"the carriage return", "x\r\ny", 1, Position{0, 1}},
      {"empty text", "", 0, Position{0, 0}},
      {"three letters: end of text", "abc\n", 4, Position{1, 0}},
      {"three letters: past the end", "abc\n", 5, std::nullopt},
      {"inside a two-byte character", "\xC3\xA9", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offset_to_position(c.text, c.offset), c.position);
  }
}

TEST(OffsetToPosition, RoundTripsEveryCharacterBoundary) {
  const std::string text = "let a = `\xF0\x9F\x98\x80`;\r\n\n\xE2\x82\xAC x\n";
  auto starts = line_start_offsets(text);
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    auto position = offset_to_position(text, starts, offset);
    // Bytes of the form 10xxxxxx continue a character and mask to 0x80; a lead byte such as F0
    // masks to C0 and counts as a boundary. The end of the text is a boundary too, though no
    // character starts there.
    bool boundary = offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
    ASSERT_EQ(position.has_value(), boundary) << offset;
    if (position) {
      EXPECT_EQ(position_to_offset(text, starts, position->line, position->character), offset);
    }
  }
}

TEST(PositionToOffset, AgreesWithTheFullLineIndexOnGeneratedTexts) {
  // Lines are found by a scan that stops at the wanted line; the plain
  // reading indexes every line of the text first.
  static const char* const pieces[] = {"a", "xyz", "\n", "\r\n", "\r", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82", "\x80", " "};
  // The fixed seed gives the same texts on each run, so the `k line:character` printed on a
  // failure is enough to find the case again.
  std::mt19937 rng(3);
  for (int k = 0; k < 400; ++k) {
    std::string text;
    // Up to 29 pieces are joined, and the broken ones may combine: E2 82 followed by 80 becomes a
    // whole three-byte character.
    for (std::size_t n = rng() % 30; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    const auto starts = line_start_offsets(text);
    // The last line has index `starts.size() - 1`, so this also asks for two lines beyond the end.
    for (std::uint32_t line = 0; line <= starts.size() + 1; ++line) {
      for (std::uint32_t character = 0; character < 12; ++character) {
        ASSERT_EQ(position_to_offset_in_text(text, line, character), position_to_offset(text, starts, line, character))
            << k << " " << line << ":" << character;
      }
    }
  }
}

TEST(PositionToOffset, MalformedUtf8NeverReadsPastTheLine) {
  // A truncated four-byte lead before a line feed: every byte stays walkable.
  const std::string text = "\xF0\x9F\nz";
  EXPECT_EQ(position_to_offset_in_text(text, 1, 1), 4u);
  EXPECT_TRUE(offset_to_position(text, text.size()).has_value());
}

TEST(LspRangeToTextRange, ConvertsOrNamesTheBadEnd) {
  using handlers::queries::lsp_range_to_text_range;
  const std::string_view text = "ab\ncd\n";
  auto ok = lsp_range_to_text_range(text, Range{{0, 1}, {1, 2}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (zarn_base::TextRange{1, 5}));

  struct Case {
    std::string_view name;
    Range range;
    std::string_view message;
  };
  const Case cases[] = {
      {"start outside", Range{{0, 9}, {1, 0}}, "range start is outside the current document"},
      {"end on a line past the end", Range{{0, 0}, {3, 0}}, "range end is outside the current document"},
      {"reversed", Range{{1, 0}, {0, 0}}, "range end is before range start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = lsp_range_to_text_range(text, c.range);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

}  // namespace
}  // namespace zarn_lsp::protocol::text
