#include "zarn_syntax/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"

namespace zarn_syntax {
namespace {

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (static_cast<unsigned char>(c) >= 0x7f || static_cast<unsigned char>(c) < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[static_cast<unsigned char>(c) >> 4];
      out += hex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Lexer output built by a test: plain tokens, each with its own end.
struct PlainLexed {
  std::vector<LexToken> tokens;
  std::vector<SyntaxError> errors;
};

// Tokens as `Kind` for fixed-text kinds and `Kind(text)` for the others.
template <class AnyLexed>
std::string dump_tokens(std::string_view text, const AnyLexed& lexed) {
  std::string out;
  for (const LexToken& t : lexed.tokens) {
    if (!out.empty()) out += ' ';
    out += kind_name(t.kind);
    if (token_text(t.kind).empty()) {
      out += '(' + escape(text.substr(t.start, t.end - t.start)) + ')';
    }
  }
  return out;
}

template <class AnyLexed>
std::string dump_errors(const AnyLexed& lexed) {
  std::string out;
  for (const SyntaxError& e : lexed.errors) {
    if (!out.empty()) out += "; ";
    out += std::to_string(e.range.start) + ".." + std::to_string(e.range.end) + " " + e.message;
  }
  return out;
}

// The tokens are contiguous and cover the text exactly; no token splits a
// well-formed UTF-8 character.
void expect_covers(std::string_view text, const Lexed& lexed) {
  zarn_base::TextSize at = 0;
  for (const LexToken& t : lexed.tokens) {
    ASSERT_EQ(t.start, at) << "gap or overlap before " << t << " in `" << escape(text) << "`";
    ASSERT_LT(t.start, t.end) << "empty token " << t;
    at = t.end;
  }
  ASSERT_EQ(at, text.size()) << "tokens do not reach the end of `" << escape(text) << "`";
  for (const SyntaxError& e : lexed.errors) {
    EXPECT_LE(e.range.start, e.range.end);
    EXPECT_LE(e.range.end, text.size());
  }
}

struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view tokens;
};

TEST(Lexer, TokenRules) {
  const Case cases[] = {
      {"empty", "", ""},
      {"white space with newlines", " \t\r\n\v\f", "Whitespace( \\t\\r\\n\\x0b\\x0c)"},
      {"shebang at the start", "#!x\nfoo", "Shebang(#!x) Whitespace(\\n) Ident(foo)"},
      {"shebang alone", "#!", "Shebang(#!)"},
      {"shebang elsewhere", " #!x\nfoo", "Whitespace( ) Error(#) Bang Ident(x) Whitespace(\\n) Ident(foo)"},
      {"hash brace", "#{a:1}", "HashBrace Ident(a) Colon Int(1) RBrace"},
      {"lone hash", "# ##", "Error(#) Whitespace( ) Error(#) Error(#)"},
      {"raw strings", R"(#"a"b"# ##"x"#y"## #""#)", R"(RawString(#"a"b"#) Whitespace( ) RawString(##"x"#y"##) )"
                                                   R"(Whitespace( ) RawString(#""#))"},
      {"raw string with more hashes after", R"(#"a"##)", "RawString(#\"a\"#) Error(#)"},
      {"string with escapes", R"("a\"b\\" 'c' 'ab' '\'')",
       R"(String("a\\"b\\\\") Whitespace( ) Char('c') Whitespace( ) Char('ab') Whitespace( ) Char('\\''))"},
      {"string across lines", "\"a\nb\"", "String(\"a\\nb\")"},
      {"escaped line feed and backslash", "\"\\\n\\\\\" 'x\\\n'",
       "String(\"\\\\\\n\\\\\\\\\") Whitespace( ) Char('x\\\\\\n')"},
      {"line comments", "// a\r\n/// b\n//! c\n//// d", "LineComment(// a\\r) Whitespace(\\n) DocLineComment(/// b) "
                                                       "Whitespace(\\n) DocLineComment(//! c) Whitespace(\\n) "
                                                       "DocLineComment(//// d)"},
      {"block comments", "/* a /* b */ c */ /** d */ /*! e */ /**/",
       "BlockComment(/* a /* b */ c */) Whitespace( ) DocBlockComment(/** d */) Whitespace( ) "
       "DocBlockComment(/*! e */) Whitespace( ) DocBlockComment(/**/)"},
      {"slashes", "a/b/=c", "Ident(a) Slash Ident(b) SlashEq Ident(c)"},
      {"words", "_ _a a_1 B9 Fn fn", "Underscore Whitespace( ) Ident(_a) Whitespace( ) Ident(a_1) Whitespace( ) "
                                    "Ident(B9) Whitespace( ) FnPtrKw Whitespace( ) FnKw"},
      {"keyword prefixes and case", "lets Let iff type_ofx is_def", "Ident(lets) Whitespace( ) Ident(Let) Whitespace( ) "
                                                                    "Ident(iff) Whitespace( ) Ident(type_ofx) "
                                                                    "Whitespace( ) Ident(is_def)"},
      {"underscore keywords", "type_of is_def_fn is_def_var is_shared",
       "TypeOfKw Whitespace( ) IsDefFnKw Whitespace( ) IsDefVarKw Whitespace( ) IsSharedKw"},
      {"numbers", "1.5 1e5 2E-3 7e+1", "Float(1.5) Whitespace( ) Float(1e5) Whitespace( ) Float(2E-3) Whitespace( ) "
                                       "Float(7e+1)"},
      {"int then dot", "1.", "Int(1) Dot"},
      {"range", "1..2", "Int(1) DotDot Int(2)"},
      {"dot after int then word", "1.e5", "Int(1) Dot Ident(e5)"},
      {"bare exponent", "1e", "Int(1) Ident(e)"},
      {"exponent sign without digits", "1e+", "Int(1) Ident(e) Plus"},
      {"hex is not lexed", "0x1F", "Int(0) Ident(x1F)"},
      {"digit separator is not lexed", "1_000", "Int(1) Ident(_000)"},
      {"leading dot", ".5", "Dot Int(5)"},
      {"fraction and exponent", "3.25e10", "Float(3.25e10)"},
      {"brackets", "()[]{},;", "LParen RParen LBracket RBracket LBrace RBrace Comma Semicolon"},
      {"colons and dots", ": :: . .. ..= ...", "Colon Whitespace( ) ColonColon Whitespace( ) Dot Whitespace( ) DotDot "
                                              "Whitespace( ) DotDotEq Whitespace( ) DotDot Dot"},
      {"equals and bang", "= == => ! !=", "Eq Whitespace( ) EqEq Whitespace( ) FatArrow Whitespace( ) Bang "
                                          "Whitespace( ) BangEq"},
      {"compound assignment", "+= -= *= /= %= **= <<= >>= &= |= ^= ?\?=",
       "PlusEq Whitespace( ) MinusEq Whitespace( ) StarEq Whitespace( ) SlashEq Whitespace( ) PercentEq "
       "Whitespace( ) StarStarEq Whitespace( ) ShlEq Whitespace( ) ShrEq Whitespace( ) AmpEq Whitespace( ) "
       "PipeEq Whitespace( ) CaretEq Whitespace( ) QuestionQuestionEq"},
      {"operators", "+ - * / % ** << >> & | ^ && || < <= > >= ??",
       "Plus Whitespace( ) Minus Whitespace( ) Star Whitespace( ) Slash Whitespace( ) Percent Whitespace( ) "
       "StarStar Whitespace( ) Shl Whitespace( ) Shr Whitespace( ) Amp Whitespace( ) Pipe Whitespace( ) Caret "
       "Whitespace( ) AmpAmp Whitespace( ) PipePipe Whitespace( ) Lt Whitespace( ) LtEq Whitespace( ) Gt "
       "Whitespace( ) GtEq Whitespace( ) QuestionQuestion"},
      {"longest match stops at three bytes", "&&= ||= ***", "AmpAmp Eq Whitespace( ) PipePipe Eq Whitespace( ) "
                                                           "StarStar Star"},
      {"question forms", "a?b a?.b a?[0] x ?\?= y ?", "Ident(a) Error(?) Ident(b) Whitespace( ) Ident(a) QuestionDot "
                                                      "Ident(b) Whitespace( ) Ident(a) QuestionBracket Int(0) "
                                                      "RBracket Whitespace( ) Ident(x) Whitespace( ) "
                                                      "QuestionQuestionEq Whitespace( ) Ident(y) Whitespace( ) "
                                                      "Error(?)"},
      {"characters that start nothing", "$~\\@", "Error($) Error(~) Error(\\\\) Error(@)"},
      {"control characters", std::string_view("\x00\x01\x7f", 3), "Error(\\x00) Error(\\x01) Error(\\x7f)"},
      {"byte-order mark", "\xEF\xBB\xBF" "a", "Error(\\xef\\xbb\\xbf) Ident(a)"},
      {"non-ASCII letter", "\xC3\xA9t\xC3\xA9", "Error(\\xc3\\xa9) Ident(t) Error(\\xc3\\xa9)"},
      {"unicode white space", "a\xC2\xA0\xE2\x80\x83\xE3\x80\x80" "b\xE2\x80\xA8",
       "Ident(a) Whitespace(\\xc2\\xa0\\xe2\\x80\\x83\\xe3\\x80\\x80) Ident(b) Whitespace(\\xe2\\x80\\xa8)"},
      {"every unicode white space character",
       "a" "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83\xE2\x80\x84\xE2\x80\x85"
       "\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
       "\xE3\x80\x80" "b",
       "Ident(a) Whitespace(\\xc2\\x85\\xc2\\xa0\\xe1\\x9a\\x80\\xe2\\x80\\x80\\xe2\\x80\\x81\\xe2\\x80\\x82\\xe2\\x80"
       "\\x83\\xe2\\x80\\x84\\xe2\\x80\\x85\\xe2\\x80\\x86\\xe2\\x80\\x87\\xe2\\x80\\x88\\xe2\\x80\\x89\\xe2\\x80\\x8a"
       "\\xe2\\x80\\xa8\\xe2\\x80\\xa9\\xe2\\x80\\xaf\\xe2\\x81\\x9f\\xe3\\x80\\x80) Ident(b)"},
      // U+200B, U+180E, U+2060, U+0084 and U+3001 sit next to white space
      // characters but are none.
      {"near misses of unicode white space", "\xE2\x80\x8B\xE1\xA0\x8E\xE2\x81\xA0\xC2\x84\xE3\x80\x81",
       "Error(\\xe2\\x80\\x8b) Error(\\xe1\\xa0\\x8e) Error(\\xe2\\x81\\xa0) Error(\\xc2\\x84) Error(\\xe3\\x80\\x81)"},
      {"hashes before a brace", "##{", "Error(#) HashBrace"},
      {"backtick string", "`a``b`", "BacktickString(`a``b`)"},
      {"empty backtick strings", "`` ````", "BacktickString(``) Whitespace( ) BacktickString(````)"},
      {"backslash in backtick string", "`a\\`b", "BacktickString(`a\\\\`) Ident(b)"},
      {"dollar without brace in backtick string", "`$ {$x}`", "BacktickString(`$ {$x}`)"},
      {"interpolation", "`a${b}c`", "Backtick StringText(a) InterpolationStart Ident(b) RBrace StringText(c) Backtick"},
      {"empty interpolation", "`${}`", "Backtick InterpolationStart RBrace Backtick"},
      {"two interpolations", "`${a}${ b }`", "Backtick InterpolationStart Ident(a) RBrace InterpolationStart "
                                             "Whitespace( ) Ident(b) Whitespace( ) RBrace Backtick"},
      {"braces in body", "`${#{a: {}}}x`", "Backtick InterpolationStart HashBrace Ident(a) Colon Whitespace( ) LBrace "
                                           "RBrace RBrace RBrace StringText(x) Backtick"},
      {"brace in string and comment in body", "`${\"}\" /*}*/ '}'}`",
       "Backtick InterpolationStart String(\"}\") Whitespace( ) BlockComment(/*}*/) Whitespace( ) Char('}') "
       "RBrace Backtick"},
      {"brace in line comment in body", "`${a // }\n}`", "Backtick InterpolationStart Ident(a) Whitespace( ) "
                                                         "LineComment(// }) Whitespace(\\n) RBrace Backtick"},
      {"brace in raw string in body", "`${#\"}\"#}`", "Backtick InterpolationStart RawString(#\"}\"#) RBrace Backtick"},
      {"nested interpolation", "`a${`b${c}`}d`", "Backtick StringText(a) InterpolationStart Backtick StringText(b) "
                                                 "InterpolationStart Ident(c) RBrace Backtick RBrace StringText(d) "
                                                 "Backtick"},
      {"nested plain backtick string with brace", "`${`}`}`", "Backtick InterpolationStart BacktickString(`}`) "
                                                             "RBrace Backtick"},
      {"escaped backtick around interpolation", "```${a}```", "Backtick StringText(``) InterpolationStart Ident(a) "
                                                             "RBrace StringText(``) Backtick"},
      {"shebang only at the start of the file", "`${#!a}`", "Backtick InterpolationStart Error(#) Bang Ident(a) RBrace "
                                                           "Backtick"},
      {"closing brace at top level", "}", "RBrace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexed lexed = lex_text(c.text);
    EXPECT_EQ(dump_tokens(c.text, lexed), c.tokens);
    EXPECT_EQ(dump_errors(lexed), "");
    expect_covers(c.text, lexed);
  }
}

TEST(Lexer, LexingIntoAReusedBufferGivesWhatAFreshLexGives) {
  // Large, small, erroneous and empty texts in turn through one buffer.
  const std::string texts[] = {
      zarn_bench::generate_source(64 << 10, 3), "let a = 1;", "`a ${ \"b", "",
      "/* open", zarn_bench::generate_source(8 << 10, 4), "x",
  };
  Lexed reused;
  reused.errors.push_back(SyntaxError::make("stale", 0u, 0u));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    lex_text_into(text, reused);
    Lexed fresh = lex_text(text);
    EXPECT_EQ(reused.tokens, fresh.tokens);
    ASSERT_EQ(reused.errors.size(), fresh.errors.size());
    for (std::size_t i = 0; i < fresh.errors.size(); ++i) {
      EXPECT_EQ(reused.errors[i].message, fresh.errors[i].message);
      EXPECT_EQ(reused.errors[i].range, fresh.errors[i].range);
    }
  }
}

TEST(Lexer, EveryKeywordIsItsOwnKind) {
  for (auto tag = static_cast<std::uint8_t>(TokenKind::LetKw); tag <= static_cast<std::uint8_t>(TokenKind::EvalKw);
       ++tag) {
    auto kind = static_cast<TokenKind>(tag);
    std::string text(token_text(kind));
    SCOPED_TRACE(text);
    Lexed lexed = lex_text(text);
    ASSERT_EQ(lexed.tokens.size(), 1u);
    EXPECT_EQ(lexed.tokens[0].kind, kind);
    // One more word character makes it a plain name again, and so does any
    // other byte at either end (the keyword lookup hashes the ends).
    EXPECT_EQ(lex_text(text + "x").tokens.at(0).kind, TokenKind::Ident);
    EXPECT_EQ(lex_text("x" + text).tokens.at(0).kind, TokenKind::Ident);
    for (char c : std::string_view("_09AZaz")) {
      for (std::size_t at : {std::size_t{0}, text.size() - 1}) {
        std::string changed = text;
        if (changed[at] == c || (at == 0 && c >= '0' && c <= '9')) continue;
        changed[at] = c;
        Lexed other = lex_text(changed);
        ASSERT_EQ(other.tokens.size(), 1u) << changed;
        if (is_keyword(other.tokens[0].kind)) {
          EXPECT_EQ(token_text(other.tokens[0].kind), changed);
        } else {
          EXPECT_EQ(other.tokens[0].kind, TokenKind::Ident) << changed;
        }
      }
    }
  }
}

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  std::string_view tokens;
  std::string_view errors;
};

TEST(Lexer, UnterminatedConstructsRunToTheEnd) {
  const ErrorCase cases[] = {
      {"string", "a \"b\nc", "Ident(a) Whitespace( ) String(\"b\\nc)", "2..6 unterminated string literal"},
      {"backslash as last byte", "\"a\\", "String(\"a\\\\)", "0..3 unterminated string literal"},
      {"escaped quote", "\"a\\\"", "String(\"a\\\\\")", "0..4 unterminated string literal"},
      {"char", "'a", "Char('a)", "0..2 unterminated character literal"},
      {"raw string", "x #\"a\"", "Ident(x) Whitespace( ) RawString(#\"a\")", "2..6 unterminated raw string literal"},
      {"raw string with too few hashes", "##\"a\"#", "RawString(##\"a\"#)", "0..6 unterminated raw string literal"},
      {"block comment", "/* a", "BlockComment(/* a)", "0..4 unterminated block comment"},
      {"nested block comment", "/*/**/", "BlockComment(/*/**/)", "0..6 unterminated block comment"},
      {"doc block comment", "/** a", "DocBlockComment(/** a)", "0..5 unterminated block comment"},
      {"backtick string", "x `ab", "Ident(x) Whitespace( ) BacktickString(`ab)",
       "2..5 unterminated back-tick string literal"},
      {"backtick string after interpolation", "`a${b}c", "Backtick StringText(a) InterpolationStart Ident(b) RBrace "
                                                         "StringText(c)",
       "0..7 unterminated back-tick string literal"},
      {"interpolation body", "`a${b", "Backtick StringText(a) InterpolationStart Ident(b)",
       "2..5 unterminated string interpolation; 0..5 unterminated back-tick string literal"},
      {"empty interpolation body", "`${", "Backtick InterpolationStart",
       "1..3 unterminated string interpolation; 0..3 unterminated back-tick string literal"},
      // The body is balanced first (string, then the interpolation), then
      // lexed (the string again); the enclosing string comes last.
      {"string in interpolation", "`${\"a", "Backtick InterpolationStart String(\"a)",
       "3..5 unterminated string literal; 1..5 unterminated string interpolation; 3..5 unterminated string "
       "literal; 0..5 unterminated back-tick string literal"},
      {"nested backtick string in interpolation", "`${`b", "Backtick InterpolationStart BacktickString(`b)",
       "3..5 unterminated back-tick string literal; 1..5 unterminated string interpolation; 3..5 unterminated "
       "back-tick string literal; 0..5 unterminated back-tick string literal"},
      {"nested interpolation", "`${`${x", "Backtick InterpolationStart Backtick InterpolationStart Ident(x)",
       "4..7 unterminated string interpolation; 3..7 unterminated back-tick string literal; 1..7 unterminated "
       "string interpolation; 4..7 unterminated string interpolation; 3..7 unterminated back-tick string "
       "literal; 0..7 unterminated back-tick string literal"},
      {"block comment in nested interpolation", "`${`${/*",
       "Backtick InterpolationStart Backtick InterpolationStart BlockComment(/*)",
       "6..8 unterminated block comment; 4..8 unterminated string interpolation; 3..8 unterminated back-tick "
       "string literal; 1..8 unterminated string interpolation; 6..8 unterminated block comment; 4..8 "
       "unterminated string interpolation; 6..8 unterminated block comment; 3..8 unterminated back-tick string "
       "literal; 0..8 unterminated back-tick string literal"},
      {"closed interpolation leaves no error", "`${\"}\"}`", "Backtick InterpolationStart String(\"}\") RBrace Backtick",
       ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Lexed lexed = lex_text(c.text);
    EXPECT_EQ(dump_tokens(c.text, lexed), c.tokens);
    EXPECT_EQ(dump_errors(lexed), c.errors);
    expect_covers(c.text, lexed);
  }
}

TEST(Lexer, ErrorsCarryTheirCodes) {
  Lexed lexed = lex_text("`${'a");
  ASSERT_EQ(lexed.errors.size(), 4u);
  EXPECT_EQ(lexed.errors[0].code, SyntaxErrorCode::UnterminatedCharacterLiteral);
  EXPECT_EQ(lexed.errors[1].code, SyntaxErrorCode::UnterminatedStringInterpolation);
  EXPECT_EQ(lexed.errors[3].code, SyntaxErrorCode::UnterminatedBacktickStringLiteral);
}

TEST(Lexer, InvalidUtf8BecomesOneByteErrorTokens) {
  const Case cases[] = {
      {"stray continuation byte", "a\x80" "b", "Ident(a) Error(\\x80) Ident(b)"},
      {"truncated sequence at the end", "a\xE2\x82", "Ident(a) Error(\\xe2) Error(\\x82)"},
      {"truncated sequence before ASCII", "\xE2}", "Error(\\xe2) RBrace"},
      {"over-long encoding", "\xC0\xAF\xE0\x80\xAF", "Error(\\xc0) Error(\\xaf) Error(\\xe0) Error(\\x80) Error(\\xaf)"},
      {"surrogate", "\xED\xA0\x80", "Error(\\xed) Error(\\xa0) Error(\\x80)"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "Error(\\xf4) Error(\\x90) Error(\\x80) Error(\\x80)"},
      {"invalid byte", "\xFF\xFE", "Error(\\xff) Error(\\xfe)"},
      {"four-byte character", "\xF0\x9F\x98\x80", "Error(\\xf0\\x9f\\x98\\x80)"},
      {"invalid bytes inside a string", "\"\xFF\\\xC3\xA9\"", "String(\"\\xff\\\\\\xc3\\xa9\")"},
      {"backslash before a truncated character", "\"\\\xE2\"", "String(\"\\\\\\xe2\")"},
      {"invalid bytes inside an interpolation", "`${\xFF}\x80`", "Backtick InterpolationStart Error(\\xff) RBrace "
                                                                 "StringText(\\x80) Backtick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexed lexed = lex_text(c.text);
    EXPECT_EQ(dump_tokens(c.text, lexed), c.tokens);
    EXPECT_EQ(dump_errors(lexed), "");
    expect_covers(c.text, lexed);
  }
}

TEST(Lexer, ShiftedMovesTokensAndErrorsAndKeepsCodes) {
  Lexed lexed = lex_text("a \"b");
  Lexed moved = lexed.shifted(10);
  ASSERT_EQ(moved.tokens.size(), 3u);
  EXPECT_EQ(moved.tokens[0], (LexToken{10, 11, TokenKind::Ident}));
  EXPECT_EQ(moved.tokens[2], (LexToken{12, 14, TokenKind::String}));
  ASSERT_EQ(moved.errors.size(), 1u);
  EXPECT_EQ(moved.errors[0].message, "unterminated string literal");
  EXPECT_EQ(moved.errors[0].code, SyntaxErrorCode::UnterminatedStringLiteral);
  EXPECT_EQ(moved.errors[0].range, (zarn_base::TextRange{12, 14}));

  // Offsets past the u32 range saturate instead of wrapping around.
  Lexed far = lexed.shifted(0xFFFFFFFEu);
  EXPECT_EQ(far.tokens[0], (LexToken{0xFFFFFFFEu, 0xFFFFFFFFu, TokenKind::Ident}));
  EXPECT_EQ(far.tokens[2], (LexToken{0xFFFFFFFFu, 0xFFFFFFFFu, TokenKind::String}));
}

TEST(Lexer, ScannersReturnTheEndOfTheirConstruct) {
  std::vector<SyntaxError> errors;
  EXPECT_EQ(lex_quoted_string("x\"a\\\"b\"y", 1, '"', errors), 7u);
  EXPECT_EQ(lex_raw_string("##\"a\"#\"##!", 0, errors), 9u);
  EXPECT_EQ(lex_block_comment("/* /* */ */x", 0, errors), 11u);
  // Just past the `}` that closes the body starting at 3.
  EXPECT_EQ(lex_interpolation_block("`${ {`${\"}\"}`} }` ", 3, errors), 16u);
  // A run of `#` before a brace is skipped, one before a quote opens a raw
  // string.
  EXPECT_EQ(lex_interpolation_block("`${##{}##\"}\"##}x", 3, errors), 15u);
  EXPECT_TRUE(errors.empty());

  EXPECT_EQ(lex_interpolation_block("`${a `b${ 'c", 3, errors), 12u);
  std::vector<std::string> messages;
  for (const SyntaxError& e : errors) {
    messages.push_back(std::to_string(e.range.start) + " " + e.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"10 unterminated character literal", "7 unterminated string interpolation",
                                                "5 unterminated back-tick string literal",
                                                "1 unterminated string interpolation"}));

  // Out-of-range offsets are tolerated.
  errors.clear();
  EXPECT_EQ(lex_quoted_string("ab", 7, '"', errors), 2u);
  EXPECT_EQ(lex_interpolation_block("ab", 9, errors), 2u);
  EXPECT_TRUE(starts_with("a::b", 1, "::"));
  EXPECT_FALSE(starts_with("a:", 1, "::"));
  EXPECT_FALSE(starts_with("a", 5, "::"));
}

// Interpolations nested past the limit are still covered by tokens and
// reported, and the work stays linear in the text.
TEST(Lexer, DeepInterpolationNesting) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "unterminated");
    constexpr std::size_t levels = 100000;
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "`${";
    text += "x";
    if (closed) {
      for (std::size_t i = 0; i < levels; ++i) text += "}`";
    }
    Lexed lexed = lex_text(text);
    expect_covers(text, lexed);

    std::size_t too_deep = 0;
    for (const SyntaxError& e : lexed.errors) {
      if (e.message == "string interpolation nested too deeply") ++too_deep;
    }
    EXPECT_EQ(too_deep, 1u);
    // The tokens inside the limit are the usual ones.
    EXPECT_EQ(lexed.tokens[0].kind, TokenKind::Backtick);
    EXPECT_EQ(lexed.tokens[1].kind, TokenKind::InterpolationStart);
    const std::size_t lexed_levels = max_interpolation_depth + 1;
    EXPECT_EQ(lexed.tokens[2 * lexed_levels].kind, TokenKind::Error);
    if (closed) {
      EXPECT_EQ(lexed.errors.size(), 1u);
      EXPECT_EQ(lexed.tokens.back().kind, TokenKind::Backtick);
    } else {
      // Each open level repeats what is open inside it, so the errors grow
      // with the square of the depth, bounded by the limit.
      EXPECT_GT(lexed.errors.size(), max_interpolation_depth);
      EXPECT_LT(lexed.errors.size(), 4 * lexed_levels * lexed_levels);
    }
  }
}

TEST(Lexer, LongTextsOfOneConstruct) {
  // Long runs of comments, strings and braces stay iterative and linear.
  const std::string texts[] = {
      std::string(1 << 20, '{'),
      std::string(1 << 20, '}'),
      "`${" + std::string(1 << 20, '{'),
      std::string(1 << 19, '/') ,
      "/*" + std::string(1 << 20, '*'),
      std::string(1 << 19, '#') + "\"",
      // A run of `#` that no quote follows is a run of `Error` tokens; each
      // `#` must not look for the quote again.
      std::string(1 << 20, '#') + "x",
      "`${" + std::string(1 << 20, '#'),
      [] {  // the body past the nesting limit, balanced but not lexed
        std::string text;
        for (std::size_t i = 0; i <= max_interpolation_depth; ++i) text += "`${";
        return text + std::string(1 << 20, '#');
      }(),
  };
  for (const std::string& text : texts) {
    Lexed lexed = lex_text(text);
    expect_covers(text, lexed);
  }
  std::vector<SyntaxError> errors;
  const std::string body = "`${" + std::string(1 << 20, '#') + "}";
  EXPECT_EQ(lex_interpolation_block(body, 3, errors), body.size());
}

// --- comparison with a direct, recursive statement of the rules -------------
//
// Back-tick strings are the one nested construct. The reference below lexes
// an interpolation as the rules say: balance the body to find its end, lex
// the body as a text of its own, splice its tokens and errors in place. The
// lexer does it in one pass with a stack and derives the errors; both must
// agree exactly.

class Reference {
 public:
  explicit Reference(std::string_view text) : text_(text) {}

  PlainLexed lex(std::size_t from, std::size_t to, bool file_start) {
    PlainLexed out;
    std::string_view t = text_.substr(0, to);
    std::size_t pos = from;
    while (pos < to) {
      if (t[pos] == '`') {
        pos = backtick(t, pos, out);
      } else if (t.substr(pos).starts_with("#!") && !(file_start && pos == 0)) {
        out.tokens.push_back({tsize(pos), tsize(pos + 1), TokenKind::Error});
        pos += 1;
      } else {
        // One ordinary token, by the lexer's own rules.
        Lexed one = lex_text(t.substr(pos));
        LexToken token = one.tokens.front();
        out.tokens.push_back({tsize(pos + token.start), tsize(pos + token.end), token.kind});
        for (const SyntaxError& e : one.errors) {
          if (e.range.start == 0) {
            out.errors.push_back(SyntaxError::make(e.message, tsize(pos), tsize(pos + e.range.end)));
          }
        }
        pos += token.end;
      }
    }
    return out;
  }

 private:
  static zarn_base::TextSize tsize(std::size_t n) { return static_cast<zarn_base::TextSize>(n); }

  std::size_t backtick(std::string_view t, std::size_t s, PlainLexed& out) {
    const std::size_t n = t.size();
    std::size_t i = s + 1;
    std::size_t segment = i;
    bool interpolated = false;
    auto text_token = [&](std::size_t end) {
      if (end > segment) out.tokens.push_back({tsize(segment), tsize(end), TokenKind::StringText});
    };
    while (i < n) {
      if (t[i] == '`' && i + 1 < n && t[i + 1] == '`') {
        i += 2;
      } else if (t[i] == '`') {
        if (!interpolated) {
          out.tokens.push_back({tsize(s), tsize(i + 1), TokenKind::BacktickString});
        } else {
          text_token(i);
          out.tokens.push_back({tsize(i), tsize(i + 1), TokenKind::Backtick});
        }
        return i + 1;
      } else if (t[i] == '$' && i + 1 < n && t[i + 1] == '{') {
        if (!interpolated) out.tokens.push_back({tsize(s), tsize(s + 1), TokenKind::Backtick});
        interpolated = true;
        text_token(i);
        out.tokens.push_back({tsize(i), tsize(i + 2), TokenKind::InterpolationStart});
        std::size_t body = i + 2;
        bool closed = false;
        std::size_t end = balance(t, body, i, out.errors, closed);
        std::size_t body_end = closed ? end - 1 : n;
        if (body_end > body) {
          PlainLexed inner = lex(body, body_end, false);
          out.tokens.insert(out.tokens.end(), inner.tokens.begin(), inner.tokens.end());
          out.errors.insert(out.errors.end(), inner.errors.begin(), inner.errors.end());
        }
        if (closed) out.tokens.push_back({tsize(body_end), tsize(end), TokenKind::RBrace});
        i = end;
        segment = end;
      } else {
        ++i;
      }
    }
    if (!interpolated) {
      out.tokens.push_back({tsize(s), tsize(n), TokenKind::BacktickString});
    } else {
      text_token(n);
    }
    out.errors.push_back(SyntaxError::make("unterminated back-tick string literal", tsize(s), tsize(n)));
    return n;
  }

  std::size_t balance(std::string_view t, std::size_t b, std::size_t open, std::vector<SyntaxError>& errors,
                      bool& closed) {
    const std::size_t n = t.size();
    std::size_t depth = 1;
    std::size_t i = b;
    closed = false;
    while (i < n) {
      char c = t[i];
      if (t.substr(i).starts_with("//")) {
        while (i < n && t[i] != '\n') ++i;
      } else if (t.substr(i).starts_with("/*")) {
        i = lex_block_comment(t, tsize(i), errors);
      } else if (c == '#' && t.find_first_not_of('#', i) != std::string_view::npos &&
                 t[t.find_first_not_of('#', i)] == '"') {
        i = lex_raw_string(t, tsize(i), errors);
      } else if (c == '"' || c == '\'') {
        i = lex_quoted_string(t, tsize(i), c, errors);
      } else if (c == '`') {
        i = skip_backtick(t, i, errors);
      } else if (c == '{') {
        ++depth;
        ++i;
      } else if (c == '}') {
        if (--depth == 0) {
          closed = true;
          return i + 1;
        }
        ++i;
      } else {
        ++i;
      }
    }
    errors.push_back(SyntaxError::make("unterminated string interpolation", tsize(open), tsize(n)));
    return n;
  }

  std::size_t skip_backtick(std::string_view t, std::size_t s, std::vector<SyntaxError>& errors) {
    const std::size_t n = t.size();
    std::size_t i = s + 1;
    while (i < n) {
      if (t[i] == '`' && i + 1 < n && t[i + 1] == '`') {
        i += 2;
      } else if (t[i] == '`') {
        return i + 1;
      } else if (t[i] == '$' && i + 1 < n && t[i + 1] == '{') {
        bool closed = false;
        i = balance(t, i + 2, i, errors, closed);
      } else {
        ++i;
      }
    }
    errors.push_back(SyntaxError::make("unterminated back-tick string literal", tsize(s), tsize(n)));
    return n;
  }

  std::string_view text_;
};

void expect_same_as_reference(std::string_view text) {
  Lexed actual = lex_text(text);
  PlainLexed expected = Reference(text).lex(0, text.size(), true);
  ASSERT_EQ(dump_tokens(text, actual), dump_tokens(text, expected)) << "text: `" << escape(text) << "`";
  ASSERT_EQ(std::vector<LexToken>(actual.tokens.begin(), actual.tokens.end()), expected.tokens)
      << "text: `" << escape(text) << "`";
  ASSERT_EQ(dump_errors(actual), dump_errors(expected)) << "text: `" << escape(text) << "`";
}

TEST(Lexer, AgreesWithRecursiveInterpolationRules) {
  // Short texts over the bytes that matter to nesting, so that unbalanced and
  // unterminated shapes come up often.
  constexpr std::string_view alphabet = "`$${{}}\"'\\/*#!a1 \n";
  std::mt19937_64 rng(7);
  for (int round = 0; round < 30000; ++round) {
    std::size_t len = rng() % 24;
    std::string text;
    for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    expect_same_as_reference(text);
    if (HasFatalFailure()) return;
  }
}

// --- the corpus and mutations of it -----------------------------------------

std::string mutate(std::string text, std::mt19937_64& rng) {
  constexpr std::string_view inserts[] = {"`", "${", "}", "{", "\"", "'", "/*", "*/", "//", "#", "#\"",
                                          "\xFF", "\xE2\x82", "\xC2\xA0", "\\", "\n", "?", "."};
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    std::size_t at = rng() % text.size();
    switch (rng() % 3) {
      case 0:
        text[at] = static_cast<char>(text[at] ^ (1u << (rng() % 8)));
        break;
      case 1:
        text.resize(at);
        break;
      default:
        text.insert(at, inserts[rng() % std::size(inserts)]);
        break;
    }
  }
  return text;
}

// Hand-written source that holds every token kind at least once, so that
// mutations start from each of them.
constexpr std::string_view every_token_kind = R"zarn(#!/usr/bin/env zarn
//! module notes
/// doc line
/** doc block */ /* block */ // line
import "lib" as lib;
export const C = 1;
private fn Point.len(this, _) { return this; }
fn f(a, b) {
  let s = `x${a}y`; let t = `plain`; let r = #"raw"#; let c = 'c';
  let m = #{ k: 1.5e3, "q": [1, 2] };
  do { continue; } until a >= b;
  while a <= b { break; } loop { throw 1; }
  for (i, _) in 0..=9 { if i > 0 && !false || true { } else { } }
  switch a { 1 | 2 => b, _ => {} }
  try { eval("x"); } catch (e) { debug(e); print(e); }
  let g = |x| x; let h = || global::C; let p = Fn("f"); call(p); curry(p, 1);
  is_shared(a); is_def_fn("f", 1); is_def_var("a"); type_of(a);
  a += 1; a -= 1; a *= 1; a /= 1; a %= 1; a **= 2; a <<= 1; a >>= 1;
  a &= 1; a |= 1; a ^= 1; a ??= 1;
  a = a + b - b * b / b % b ** b << b >> b & b | b ^ b;
  a == b != a < b; a?.b; a?[0]; a ?? b; x.y; m::n; 1..2; $
}
)zarn";

// Every `.zarn` file of the parser's test data.
std::vector<std::string> parser_test_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(ZARN_TEST_DATA_DIR) / "parser")) {
    if (entry.path().extension() != ".zarn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Lexer, CorpusAndMutationsAreCoveredExactly) {
  std::vector<std::string> files = zarn_bench::generate_files(8, 6000, 3);
  for (const std::string& file : files) {
    EXPECT_EQ(dump_errors(lex_text(file)), "") << "generated source should lex without errors";
  }
  std::vector<std::string> parser_files = parser_test_files();
  ASSERT_FALSE(parser_files.empty());
  files.insert(files.end(), parser_files.begin(), parser_files.end());
  files.emplace_back(every_token_kind);

  std::vector<bool> seen(token_kind_count);
  for (const LexToken& t : lex_text(every_token_kind).tokens) seen[static_cast<std::size_t>(t.kind)] = true;
  for (std::size_t tag = 0; tag < token_kind_count; ++tag) {
    EXPECT_TRUE(seen[tag]) << "the sample lacks " << static_cast<TokenKind>(tag);
  }

  std::mt19937_64 rng(11);
  for (const std::string& file : files) {
    Lexed clean = lex_text(file);
    expect_covers(file, clean);
    for (int round = 0; round < 60; ++round) {
      std::string text = mutate(file, rng);
      Lexed lexed = lex_text(text);
      expect_covers(text, lexed);
      for (const LexToken& t : lexed.tokens) {
        ZarnKind kind = ZarnKind::from_token(t.kind);
        ASSERT_EQ(ZarnLanguage::kind_from_raw(ZarnLanguage::kind_to_raw(kind)), kind);
        ASSERT_EQ(kind.token_kind(), t.kind);
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Lexer, CorpusMutationsAgreeWithRecursiveRules) {
  // Smaller pieces of the corpus: the reference relexes from every token.
  std::vector<std::string> files = zarn_bench::generate_files(6, 1200, 5);
  files.emplace_back(every_token_kind);
  std::mt19937_64 rng(13);
  for (const std::string& file : files) {
    expect_same_as_reference(file);
    for (int round = 0; round < 40; ++round) {
      expect_same_as_reference(mutate(file, rng));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zarn_syntax
