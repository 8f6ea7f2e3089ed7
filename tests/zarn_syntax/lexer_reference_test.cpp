// The lexer against the plain byte-at-a-time lexer of lexer_reference.cpp:
// the same tokens (kinds and ranges) and the same errors (messages, codes,
// ranges), and keyword and punctuation tokens of exactly their kinds' texts,
// on generated source, random texts and the shapes where the tuned
// paths take over from the plain ones (runs that cross 16-byte blocks,
// words and spaces at the very end of the text, white space outside ASCII
// next to ASCII white space, texts denser than the lexer's first guess).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corpus.h"
#include "lexer_reference.h"
#include "zarn_syntax/lexer.h"
#include "zarn_syntax/syntax/kinds.h"

namespace zarn_syntax {
namespace {

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && c != '\\') {
      out += c;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// Adds a failure naming the first difference; returns whether both agree.
bool agrees(std::string_view text, const Lexed& actual) {
  const reference::Lexed expected = reference::lex_text(text);
  const std::size_t n = std::min(actual.tokens.size(), expected.tokens.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (actual.tokens[i] != expected.tokens[i]) {
      ADD_FAILURE() << "token " << i << ": " << actual.tokens[i] << ", expected " << expected.tokens[i]
                    << " in `" << printable(text.substr(0, 300)) << "`";
      return false;
    }
  }
  if (actual.tokens.size() != expected.tokens.size()) {
    ADD_FAILURE() << actual.tokens.size() << " tokens, expected " << expected.tokens.size() << " in `"
                  << printable(text.substr(0, 300)) << "`";
    return false;
  }
  // The parser shares one green token per keyword and punctuation kind,
  // found by the kind alone: a token of such a kind has exactly its text.
  for (std::size_t i = 0; i < actual.tokens.size(); ++i) {
    const LexToken token = actual.tokens[i];
    const std::string_view fixed = token_text(token.kind);
    if (!fixed.empty() && text.substr(token.start, token.end - token.start) != fixed) {
      ADD_FAILURE() << "token " << i << ": " << token << " has text `"
                    << printable(text.substr(token.start, token.end - token.start)) << "`, not its kind's `" << fixed
                    << "` in `" << printable(text.substr(0, 300)) << "`";
      return false;
    }
  }
  if (actual.errors.size() != expected.errors.size()) {
    ADD_FAILURE() << actual.errors.size() << " errors, expected " << expected.errors.size() << " in `"
                  << printable(text.substr(0, 300)) << "`";
    return false;
  }
  for (std::size_t i = 0; i < actual.errors.size(); ++i) {
    const SyntaxError& a = actual.errors[i];
    const SyntaxError& e = expected.errors[i];
    if (a.message != e.message || a.code != e.code || a.range != e.range) {
      ADD_FAILURE() << "error " << i << ": " << a.range.start << ".." << a.range.end << " " << a.message
                    << ", expected " << e.range.start << ".." << e.range.end << " " << e.message << " in `"
                    << printable(text.substr(0, 300)) << "`";
      return false;
    }
  }
  return true;
}

bool agrees(std::string_view text) { return agrees(text, lex_text(text)); }

// Pieces that random texts are strung from: every token kind, white space
// of every length and kind (ASCII runs across 16-byte blocks, white space
// outside ASCII, mixed), words of every length around the keyword lengths
// and the block size, invalid and truncated UTF-8, and the openers of every
// nesting or unterminated construct.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> p = {
        " ", "\n", "\t", "\r\n", "\v\f", "  ", "\n    ", "\n        ", std::string(17, ' '), std::string(40, ' '),
        "\xC2\xA0", "\xE2\x80\x83", "\xE3\x80\x80", "\xC2\x85", "\xE2\x80\xA8", " \xC2\xA0 ", "\xC2\xA0\n",
        "\xE2\x80\x8B", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\xC0", "\xE2\x82", "\x80", "\xED\xA0\x80",
        std::string(1, '\0'), "\x01", "\x7f", "$", "~", "@", "\\",
        "_", "a", "ab", "x1", "_0", "abcdefghij", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq",
        std::string(33, 'w'), "Fn", "fn", "let", "lets", "is_def_var", "is_def_varx", "type_of", "continue",
        "continues", "LET", "eval", "evaL",
        "0", "7", "12", "1.5", "1.", "1..2", "1e5", "2E-3", "1e", "1e+", "3.25e10", "0x1F", "1_000",
        "(", ")", "[", "]", "{", "}", ",", ";", ":", "::", ".", "..", "..=", "...", "=", "==", "=>", "!", "!=",
        "+", "+=", "-", "-=", "*", "*=", "**", "**=", "/", "/=", "%", "%=", "^", "^=", "&", "&&", "&=", "&&=",
        "|", "||", "|=", "<", "<=", "<<", "<<=", ">", ">=", ">>", ">>=", "?", "??", "?\?=", "?.", "?[", "#{",
        "#", "##",
        "\"a\"", "\"a\\\"b\"", "\"\\", "'c'", "'ab'", "\"", "'", "#\"raw\"#", "##\"a\"#b\"##", "#\"", "##\"",
        "// line\n", "//", "/// doc\n", "//! inner\n", "/* block */", "/** doc */", "/*! inner */", "/**/",
        "/*", "/* /* nested */ */", "*/",
        "`", "``", "`plain`", "`a``b`", "`a${", "${", "`${x}`", "`a${`b${c}`}d`", "`${ {} }`", "`${\"}\"}`",
        "#!", "#!x\n",
    };
    return p;
  }();
  return all;
}

std::string random_text(std::mt19937_64& rng, std::size_t pieces_count,
                        const std::vector<std::string>& p = pieces()) {
  std::string text;
  for (std::size_t i = 0; i < pieces_count; ++i) text += p[rng() % p.size()];
  return text;
}

// `pieces()` and the tokens a window settles without their scanners when
// they end inside it, in lengths that end them on either side of a
// window's end: strings with escapes (of quotes, backslashes, line breaks
// and characters outside ASCII), line comments, and numbers with a
// fraction or an exponent.
const std::vector<std::string>& window_pieces() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> p = pieces();
    for (std::size_t n : {0, 1, 13, 30, 45, 58, 62, 63, 64, 70}) {
      const std::string body(n, 'x');
      for (const std::string quote : {"\"", "'"}) {
        p.push_back(quote + body + quote);
        p.push_back(quote + body + "\\" + quote + "x" + quote);
        p.push_back(quote + "\\\\" + body + quote);
        p.push_back(quote + body + "\\\n" + quote);
        p.push_back(quote + body + "\\\xC3\xA9" + quote);
        p.push_back(quote + body + "\xC3\xA9/*#`${" + quote);
      }
      p.push_back("//" + body + "\n");
      p.push_back("///" + body + "\r\n");
      p.push_back("//!" + body + "\"'\n");
      p.push_back("//" + body);
      p.push_back(std::string(n, '7') + ".25");
      p.push_back("1." + std::string(n, '5') + "e-3");
      p.push_back("1" + std::string(n, '0') + "E+7x");
      p.push_back(std::string(n + 1, '9') + "..");
    }
    return p;
  }();
  return all;
}

TEST(LexerReference, GeneratedSourceAgrees) {
  // Sizes around the lexer's internal blocks and buffers, and a few files
  // of the benchmark corpus.
  for (std::size_t size : {std::size_t{1} << 10, std::size_t{16} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    std::string text = zarn_bench::generate_source(size, size);
    ASSERT_TRUE(agrees(text));
  }
  for (const std::string& file : zarn_bench::generate_files(4, 6000, 17)) ASSERT_TRUE(agrees(file));
}

TEST(LexerReference, RandomPiecesAgree) {
  std::mt19937_64 rng(31);
  for (int round = 0; round < 4000; ++round) {
    std::string text = random_text(rng, 1 + rng() % 40);
    ASSERT_TRUE(agrees(text));
    // Every prefix end of a short text: words, spaces and punctuation that
    // the text cuts off, where the tuned paths may not read ahead.
    if (round % 20 == 0) {
      for (std::size_t cut = 0; cut <= text.size(); ++cut) ASSERT_TRUE(agrees(std::string_view(text).substr(0, cut)));
    }
  }
}

TEST(LexerReference, RandomBytesAgree) {
  std::mt19937_64 rng(37);
  // Uniform bytes, then bytes from the few that start or end constructs,
  // mixed with bytes outside ASCII.
  constexpr std::string_view alphabet = "`$${{}}\"'\\/*#! a_1\n\t.=<>?&|\xC2\xA0\xE2\x80\x83\xFF";
  for (int round = 0; round < 3000; ++round) {
    const std::size_t len = rng() % 200;
    std::string text;
    for (std::size_t i = 0; i < len; ++i) {
      text += round % 2 == 0 ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
    }
    ASSERT_TRUE(agrees(text));
  }
}

TEST(LexerReference, NestedAndUnterminatedConstructsAgree) {
  std::vector<std::string> texts;
  std::string nest;
  for (std::size_t depth = 0; depth < max_interpolation_depth + 3; ++depth) {
    nest += "`a ${ b + ";
    texts.push_back(nest);
    std::string closed = nest + "x";
    for (std::size_t i = 0; i <= depth; ++i) closed += " }c`";
    texts.push_back(closed);
  }
  for (std::string_view opener : {"\"", "'", "#\"", "/*", "`", "`${", "/* /*", "`${ \"", "`${ /*"}) {
    texts.push_back(std::string(opener) + std::string(40, 'x') + "\n" + std::string(20, ' '));
    texts.push_back("let a = 1; " + std::string(opener));
  }
  for (const std::string& text : texts) ASSERT_TRUE(agrees(text));
}

// Keeps each token the first time the lexer reports it done.
struct RecordedProgress final : LexProgress {
  std::vector<LexToken> done;
  bool went_back = false;
  std::size_t lexed_bytes = 0;
  void tokens_done(TokenSpan tokens, std::size_t bytes) override {
    const std::size_t n = tokens.size();
    went_back |= n < done.size() || bytes < lexed_bytes;
    lexed_bytes = bytes;
    for (std::size_t i = done.size(); i < n; ++i) done.push_back(tokens[i]);
  }
};

TEST(LexerReference, LexingInStretchesGivesTheReferenceTokensAndReportsThemFinal) {
  // Stretches down to one byte, so that they end inside every construct
  // (an open interpolation included); a token reported done must be the
  // token the finished list holds.
  std::mt19937_64 rng(47);
  std::vector<std::string> texts = {"", "a", std::string(300, ' '), zarn_bench::generate_source(4000, 11),
                                    zarn_bench::generate_source(std::size_t{96} << 10, 3)};
  for (int i = 0; i < 60; ++i) texts.push_back(random_text(rng, 150 + rng() % 100, window_pieces()));
  Lexed reused;
  for (const std::string& text : texts) {
    for (std::size_t stretch : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, std::size_t{100},
                                std::size_t{4096}, lex_progress_stretch}) {
      SCOPED_TRACE(testing::Message() << "stretch " << stretch << " in `" << printable(text.substr(0, 300)) << "`");
      RecordedProgress progress;
      lex_text_into(text, reused, progress, stretch);
      ASSERT_TRUE(agrees(text, reused));
      ASSERT_FALSE(progress.went_back);
      ASSERT_EQ(progress.lexed_bytes, text.size());
      ASSERT_EQ(progress.done.size(), reused.tokens.size());
      for (std::size_t i = 0; i < progress.done.size(); ++i) ASSERT_EQ(progress.done[i], reused.tokens[i]) << i;
      // The same a stretch at a time as a reader asks for more, and by a
      // stream that finishes the text itself when it goes: the same tokens
      // and errors, reported the same way.
      for (const bool pulled : {true, false}) {
        SCOPED_TRACE(pulled ? "pulled" : "finished when dropped");
        RecordedProgress streamed;
        {
          LexStream stream(text, reused, streamed, stretch);
          if (pulled) {
            while (stream.lex_more()) ASSERT_FALSE(streamed.went_back);
            ASSERT_TRUE(stream.done());
            ASSERT_FALSE(stream.lex_more());
          }
        }
        ASSERT_TRUE(agrees(text, reused));
        ASSERT_FALSE(streamed.went_back);
        ASSERT_EQ(streamed.lexed_bytes, text.size());
        ASSERT_EQ(streamed.done, progress.done);
      }
    }
  }
}

TEST(LexerReference, EveryWayOfReadingTheListGivesTheReferenceTokens) {
  // The list stores each token's start and kind only; its end is the next
  // token's start, or for the last one the record past it. Indexing,
  // iterating (forwards, backwards, by jumps, and a binary search as the
  // parser does), copying, moving and shifting must all give the plain
  // tokens of the reference, last end included.
  std::mt19937_64 rng(43);
  std::vector<std::string> texts = {"", "a", "ab ", "  \xC2\xA0", "\"open", zarn_bench::generate_source(4000, 9)};
  for (int i = 0; i < 50; ++i) texts.push_back(random_text(rng, 1 + rng() % 30));
  for (const std::string& text : texts) {
    SCOPED_TRACE(printable(text.substr(0, 60)));
    const Lexed lexed = lex_text(text);
    const std::vector<LexToken> expected = reference::lex_text(text).tokens;
    const TokenList& list = lexed.tokens;
    ASSERT_EQ(list.size(), expected.size());
    ASSERT_EQ(list.empty(), expected.empty());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(list[i], expected[i]) << i;
      ASSERT_EQ(list.at(i), expected[i]) << i;
    }
    EXPECT_THROW((void)list.at(expected.size()), std::out_of_range);
    ASSERT_EQ(std::vector<LexToken>(list.begin(), list.end()), expected);
    const TokenSpan span = list;
    ASSERT_EQ(std::vector<LexToken>(span.begin(), span.end()), expected);
    std::vector<LexToken> backwards;
    for (auto it = span.end(); it != span.begin();) backwards.push_back(*--it);
    ASSERT_TRUE(std::equal(backwards.rbegin(), backwards.rend(), expected.begin(), expected.end()));
    if (!expected.empty()) {
      EXPECT_EQ(list.front(), expected.front());
      EXPECT_EQ(list.back(), expected.back());
      EXPECT_EQ(span.begin()[static_cast<std::ptrdiff_t>(expected.size() - 1)], expected.back());
      EXPECT_EQ(static_cast<std::size_t>(span.end() - span.begin()), expected.size());
    }
    for (std::size_t offset = 0; offset <= text.size(); offset += 1 + text.size() / 40) {
      const auto found = std::partition_point(span.begin(), span.end(), [&](const LexToken& t) { return t.end <= offset; });
      const auto plain = std::find_if(expected.begin(), expected.end(), [&](const LexToken& t) { return t.end > offset; });
      ASSERT_EQ(found - span.begin(), plain - expected.begin()) << offset;
    }
    const TokenList copy = list;
    EXPECT_EQ(copy, list);
    TokenList moved_from = copy;
    const TokenList moved = std::move(moved_from);
    EXPECT_EQ(moved, list);
    const Lexed shifted = lexed.shifted(5);
    ASSERT_EQ(shifted.tokens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(shifted.tokens[i], (LexToken{expected[i].start + 5, expected[i].end + 5, expected[i].kind})) << i;
    }
  }
}

TEST(LexerReference, ListsDifferingOnlyWhereTheLastTokenEndsAreNotEqual) {
  // Same kinds and starts, each pair apart only in the end of its last
  // token: that end lives in the record past the tokens.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"a", "ab"}, {"x = 1", "x = 12"}, {"f(\"a", "f(\"ab"}, {"a /* x", "a /* xy"}, {" ", "  "}};
  for (const auto& [one, other] : pairs) {
    const Lexed a = lex_text(one);
    const Lexed b = lex_text(other);
    EXPECT_NE(a.tokens, b.tokens) << one << " / " << other;
    EXPECT_EQ(a.tokens, lex_text(one).tokens) << one;
  }
}

TEST(LexerReference, DenseTextsAgreeAndReuseTheBuffer) {
  // One token per byte or two outruns the lexer's first estimate of the
  // token count, so the output grows while it is written.
  std::vector<std::string> texts = {std::string(70000, ';'), std::string(70000, '#'), "", "a"};
  std::string pairs;
  while (pairs.size() < 50000) pairs += "a ";
  texts.push_back(pairs);
  std::string mixed;
  std::mt19937_64 rng(41);
  while (mixed.size() < 50000) mixed += "(),;+a b.c:\n"[rng() % 12];
  texts.push_back(mixed);
  Lexed reused;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 10));
    ASSERT_TRUE(agrees(text));
    lex_text_into(text, reused);
    ASSERT_TRUE(agrees(text, reused));
  }
}

TEST(LexerReference, ReusedBufferAgreesAfterAnyEarlierText) {
  // A kept token list is written over in place: an earlier text may leave
  // more tokens than the next one has, fewer, or too little room for a
  // denser one, which then grows the list mid-way. Every order of these
  // texts lexes as a fresh list would.
  std::string pairs;
  while (pairs.size() < 40000) pairs += "a ";
  std::string words;
  while (words.size() < 60000) words += "let value = f(x) + 12; ";
  const std::vector<std::string> texts = {
      "", "x", std::string(100000, ';'), pairs, words, zarn_bench::generate_source(20000, 5),
      std::string(3000, '#') + "\"raw\"" + std::string(3000, '#'), "`a${b}c` /* open",
  };
  for (const std::string& first : texts) {
    for (const std::string& second : texts) {
      Lexed reused = lex_text(first);
      lex_text_into(second, reused);
      ASSERT_TRUE(agrees(second, reused)) << "after a text of " << first.size() << " bytes";
      lex_text_into(first, reused);
      ASSERT_TRUE(agrees(first, reused)) << "after a text of " << second.size() << " bytes";
    }
  }
}

TEST(LexerReference, EveryCutOfLongerTextsAgrees) {
  // Near the end of a text the lexer tests the length before each read;
  // further in it reads a few dozen bytes ahead untested. Cutting texts of
  // a few hundred bytes at every length moves that border across every
  // token, so each kind of token starts on either side of it and runs up
  // to, across and past it.
  std::mt19937_64 rng(43);
  for (int round = 0; round < 60; ++round) {
    const std::string text = random_text(rng, 60 + rng() % 60);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) ASSERT_TRUE(agrees(std::string_view(text).substr(0, cut)));
  }
}

TEST(LexerReference, WindowsAgreeAtEveryOffset) {
  // Most of a longer text is lexed in windows of 64 bytes, whose last token
  // is left to the next window. Strings, line comments and numbers that may
  // be floats are settled in the window when they end inside it, else
  // handed to their own scanners. Shifting texts by every offset within a
  // window puts each kind of token on the window's last bytes and across
  // its end. Both ways of reading a window are checked: with AVX2, where
  // the processor has it, and without.
  struct Restore {
    ~Restore() { detail::allow_wide_lexer_windows(true); }
  } restore;
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide windows" : "plain windows");
    detail::allow_wide_lexer_windows(wide);
    std::mt19937_64 rng(47);
    for (int round = 0; round < 30; ++round) {
      const std::string text = random_text(rng, 150 + rng() % 100);
      for (std::size_t shift = 0; shift < 64; ++shift) {
        ASSERT_TRUE(agrees(std::string(shift, round % 2 == 0 ? ' ' : ';') + text));
      }
    }
    for (int round = 0; round < 40; ++round) {
      const std::string text = random_text(rng, 60 + rng() % 60, window_pieces());
      for (std::size_t shift = 0; shift < 64; ++shift) {
        ASSERT_TRUE(agrees(std::string(shift, round % 2 == 0 ? ' ' : ';') + text));
      }
    }
    ASSERT_TRUE(agrees(zarn_bench::generate_source(std::size_t{64} << 10, 5)));
  }
}

// Each text shifted across every offset of a 64-byte window, behind
// spaces or semicolons, lexed with the wide windows and with the plain ones.
void expect_agreement_at_every_window_offset(const std::vector<std::string>& texts) {
  struct Restore {
    ~Restore() { detail::allow_wide_lexer_windows(true); }
  } restore;
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide windows" : "plain windows");
    detail::allow_wide_lexer_windows(wide);
    for (const std::string& text : texts) {
      for (std::size_t shift = 0; shift < 64; ++shift) {
        ASSERT_TRUE(agrees(std::string(shift, shift % 2 == 0 ? ' ' : ';') + text));
      }
    }
  }
}

TEST(LexerReference, KeywordsAndNearKeywordsAgreeAtEveryWindowOffset) {
  // A window looks each word up in the keyword table by its first bytes.
  // Every keyword and `_`, and the words one edit away (cut short, one
  // byte longer, the last byte changed, the first one upper case, a byte in
  // front), next to white space and punctuation, shifted across every
  // offset of a window: each sits on the window's last bytes and across
  // its end.
  std::vector<std::string> words;
  for (std::size_t tag = 0; tag < token_kind_count; ++tag) {
    const auto kind = static_cast<TokenKind>(tag);
    if (!is_keyword(kind) && kind != TokenKind::Underscore) continue;
    const std::string word(token_text(kind));
    words.push_back(word);
    words.push_back(word.substr(0, word.size() - 1));
    for (const char more : {'s', '_', '0'}) words.push_back(word + more);
    const char last = word.back();
    words.push_back(word.substr(0, word.size() - 1) + (last >= 'a' && last < 'z' ? static_cast<char>(last + 1) : 'a'));
    std::string upper = word;
    upper[0] = static_cast<char>(upper[0] >= 'a' && upper[0] <= 'z' ? upper[0] - 'a' + 'A' : upper[0]);
    words.push_back(upper);
    words.push_back("x" + word);
  }
  std::vector<std::string> texts(2);
  for (const std::string& word : words) {
    if (word.empty()) continue;
    texts[0] += word + " ";
    texts[1] += word + "(";
  }
  expect_agreement_at_every_window_offset(texts);
}

TEST(LexerReference, EveryPairOfPunctuationBytesAgreesAtEveryWindowOffset) {
  // A window settles which bytes of punctuation go on the byte before them
  // (the second of `==`, the second and third of `<<=`) from masks of the
  // bytes that may. Every ordered pair of bytes that make punctuation, or
  // end a construct next to it, alone and before `=`, shifted across every
  // offset of a window: each pair sits on the window's last bytes and
  // across its end. `/*` is left out, as it would hide the rest of the text.
  constexpr std::string_view bytes = "()[]{},;:.!=+-*/%^&|<>?#~$@`\"'";
  std::vector<std::string> texts(2);
  for (const char first : bytes) {
    for (const char second : bytes) {
      if (first == '/' && second == '*') continue;
      const bool quoted = first == '`' || second == '`' || first == '"' || second == '"' || first == '\'' ||
                          second == '\'';
      if (quoted) continue;
      texts[0] += std::string{first, second} + "\n";
      texts[1] += std::string{first, second} + "=x\n";
    }
  }
  expect_agreement_at_every_window_offset(texts);
}

TEST(LexerReference, LineBreaksAfterEveryKindOfTokenAgree) {
  // A line break with the indentation after it is taken together with the
  // token before it: every kind of token, then line breaks whose white
  // space ends within, at and past 16 and 32 bytes, runs on outside ASCII,
  // mixes other white space in, or ends the text.
  const std::vector<std::string> breaks = {
      "\n", "\n ", "\n    ", "\n" + std::string(15, ' '), "\n" + std::string(16, ' '),
      "\n" + std::string(31, ' '), "\n" + std::string(32, ' '), "\n" + std::string(33, ' '),
      "\n" + std::string(70, ' '), "\n\n\n  ", "\n\t\v\f\r ", "\n\xC2\xA0", "\n  \xE3\x80\x80 \n",
      "\n\xC2", "\r\n  ",
  };
  const std::vector<std::string> after = {"x", "let", "}", "", "// c", "\"s\"", "`a${b}`", "1.5", "\xC3\xA9"};
  std::vector<std::string> before = {"a", "let", "12", "1.5e3", "(", ")", ";", "{", "..=", "\"s\"", "'c'",
                                     "#\"r\"#", "/* b */", "`t`", "`a${b}c`", "\xC3\xA9", "\xFF", "$"};
  for (const std::string& token : before) {
    for (const std::string& line_break : breaks) {
      for (const std::string& next : after) {
        std::string text = "fn f(a) {\n    let b = a;";
        for (int i = 0; i < 6; ++i) text += " " + token + line_break + next;
        for (std::size_t cut = text.size() > 160 ? text.size() - 160 : 0; cut <= text.size(); ++cut) {
          ASSERT_TRUE(agrees(std::string_view(text).substr(0, cut)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarn_syntax
