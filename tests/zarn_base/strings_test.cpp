// Text helpers: trimming Unicode white space without decoding, and ASCII
// case folding.
#include "zarn_base/strings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace zarn_base {
namespace {

// Every Unicode white space character, encoded.
constexpr std::string_view white_spaces[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80"};

// The plain reading: strip a listed sequence from the front while one is
// there, then from the back.
std::string_view literal_trim(std::string_view text) {
  for (bool front : {true, false}) {
    for (bool again = true; again;) {
      again = false;
      for (std::string_view ws : white_spaces) {
        if (front ? text.starts_with(ws) : text.ends_with(ws)) {
          text = front ? text.substr(ws.size()) : text.substr(0, text.size() - ws.size());
          again = true;
        }
      }
    }
  }
  return text;
}

TEST(TrimWhiteSpace, TableAndTheLiteralReadingOnGeneratedText) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80 a\xC2\xA0"
       "b\t\xE2\x80\xA8",
       "a\xC2\xA0"
       "b"},
      {"\xC2\xA0\xC2", "\xC2"},                    // a cut sequence is no white space
      {"\xE2\x80\x8B x \xE2\x80\x8B", "\xE2\x80\x8B x \xE2\x80\x8B"},  // U+200B is not white space
      {"\x80\xC2\xA0", "\x80"},
      {"\xC2\x85\x85", "\x85"},
      {"\xE2\xC2\xA0", "\xE2"},
      {"caf\xC3\xA9\xE2\x80\x80", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;

  // Pieces that border the white-space encodings: leads without their
  // tails, stray continuation bytes, near misses.
  constexpr std::string_view pieces[] = {"a", "\xC2", "\xE2", "\xE2\x80", "\xE2\x81", "\xE1\x9A", "\xE3\x80",
                                         "\x80", "\x85", "\xA0", "\xC3\xA9", "\xE2\x80\x8B", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(3);
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    for (std::size_t n = rng() % 8; n > 0; --n) {
      text += rng() % 2 == 0 ? white_spaces[rng() % std::size(white_spaces)] : pieces[rng() % std::size(pieces)];
    }
    ASSERT_EQ(trim_white_space(text), literal_trim(text)) << k;
  }
}

TEST(AsciiLowercase, OnlyCapitalAsciiLettersChange) {
  EXPECT_EQ(ascii_lowercase(""), "");
  EXPECT_EQ(ascii_lowercase("MyFoo_9@[`{Z"), "myfoo_9@[`{z");
  // Bytes of other characters stay, even where a letter's capital would
  // fold in another case mapping.
  EXPECT_EQ(ascii_lowercase("\xC3\x89T\xC3\xA9Z"), "\xC3\x89t\xC3\xa9z");
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    EXPECT_EQ(ascii_lower(byte), c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : byte) << c;
  }
}

}  // namespace
}  // namespace zarn_base
