// The lexer as first written: a plain byte-at-a-time loop with a switch on
// the first byte, kept as the reference that the tuned lexer must match token
// for token and error for error.
#include "lexer_reference.h"

#include <array>
#include <limits>
#include <optional>

namespace zarn_syntax::reference {

using zarn_base::TextRange;
using zarn_base::TextSize;

namespace {

constexpr std::size_t max_text_len = std::numeric_limits<TextSize>::max();

constexpr std::string_view too_deep_message = "string interpolation nested too deeply";

std::string_view clamp_text(std::string_view text) {
  return text.size() > max_text_len ? text.substr(0, max_text_len) : text;
}

constexpr TextSize to_size(std::size_t offset) { return static_cast<TextSize>(offset); }

// --- characters -------------------------------------------------------------

enum CharFlag : std::uint8_t {
  word_char = 1,   // ASCII letter, digit or `_`
  digit_char = 2,  // ASCII digit
};

constexpr std::array<std::uint8_t, 256> char_flags = [] {
  std::array<std::uint8_t, 256> flags{};
  for (int c = 'a'; c <= 'z'; ++c) flags[c] |= word_char;
  for (int c = 'A'; c <= 'Z'; ++c) flags[c] |= word_char;
  for (int c = '0'; c <= '9'; ++c) flags[c] |= word_char | digit_char;
  flags['_'] |= word_char;
  return flags;
}();

constexpr bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The white space characters outside ASCII.
constexpr bool is_unicode_space(char32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The length (1-4) of the well-formed UTF-8 character at `i`, its code point
// in `cp`; 0 when the bytes there are not one (a stray continuation byte, a
// truncated, over-long or surrogate sequence, a value above U+10FFFF).
std::size_t decode_utf8(const unsigned char* p, std::size_t len, std::size_t i, char32_t& cp) {
  unsigned char b0 = p[i];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  auto cont = [&](std::size_t k) { return i + k < len && (p[i + k] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char b1 = p[i + 1];
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (p[i + 2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char b1 = p[i + 1];
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
         (char32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
    return 4;
  }
  return 0;
}

// The length of the character at `i`, an undecodable byte counting as one.
std::size_t char_len(const unsigned char* p, std::size_t len, std::size_t i) {
  char32_t cp = 0;
  std::size_t n = decode_utf8(p, len, i, cp);
  return n == 0 ? 1 : n;
}

// --- keywords ---------------------------------------------------------------

// Each keyword in turn, compared whole.
TokenKind word_kind(const unsigned char* word, std::size_t len) {
  std::string_view text(reinterpret_cast<const char*>(word), len);
  if (text == "_") return TokenKind::Underscore;
  for (auto tag = static_cast<std::size_t>(TokenKind::LetKw); tag <= static_cast<std::size_t>(TokenKind::EvalKw);
       ++tag) {
    if (token_text(static_cast<TokenKind>(tag)) == text) return static_cast<TokenKind>(tag);
  }
  return TokenKind::Ident;
}

// --- scanners ---------------------------------------------------------------

// Where a scan stopped: just past its construct, or at the text length with
// `closed` false when the text ended first.
struct Scan {
  std::size_t end;
  bool closed;
};

std::size_t scan_line_end(const unsigned char* p, std::size_t len, std::size_t i) {
  while (i < len && p[i] != '\n') ++i;
  return i;
}

Scan scan_quoted(const unsigned char* p, std::size_t len, std::size_t s, unsigned char quote) {
  std::size_t i = s + 1;
  while (i < len) {
    unsigned char c = p[i];
    if (c == quote) return {i + 1, true};
    if (c == '\\' && i + 1 < len) {
      i += 1 + char_len(p, len, i + 1);
    } else {
      ++i;
    }
  }
  return {len, false};
}

// At the first `#` of a run; the caller has seen the quote after the run.
Scan scan_raw(const unsigned char* p, std::size_t len, std::size_t s) {
  std::size_t i = s;
  while (i < len && p[i] == '#') ++i;
  std::size_t hashes = i - s;
  if (i < len && p[i] == '"') ++i;
  while (i < len) {
    if (p[i] != '"') {
      ++i;
      continue;
    }
    ++i;
    std::size_t n = 0;
    while (n < hashes && i + n < len && p[i + n] == '#') ++n;
    if (n == hashes) return {i + n, true};
  }
  return {len, false};
}

Scan scan_block_comment(const unsigned char* p, std::size_t len, std::size_t s) {
  std::size_t depth = 1;
  std::size_t i = s + 2;
  while (i < len) {
    unsigned char c = p[i];
    if (c == '/' && i + 1 < len && p[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (c == '*' && i + 1 < len && p[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return {i, true};
    } else {
      ++i;
    }
  }
  return {len, false};
}

// The end of the run of `#` at `i`.
std::size_t hash_run_end(const unsigned char* p, std::size_t len, std::size_t i) {
  while (i < len && p[i] == '#') ++i;
  return i;
}

// Whether a run of `#` at `i` is followed by a double quote.
bool raw_string_starts(const unsigned char* p, std::size_t len, std::size_t i) {
  std::size_t end = hash_run_end(p, len, i);
  return end < len && p[end] == '"';
}

// The text of a back-tick string from `i`: where it stops and why.
enum class SegmentStop : std::uint8_t { Close, Interpolation, End };
struct Segment {
  std::size_t at;  // the closing back-tick, the `$` of `${`, or the text length
  SegmentStop stop;
};

Segment scan_segment(const unsigned char* p, std::size_t len, std::size_t i) {
  for (; i < len; ++i) {
    unsigned char c = p[i];
    if (c == '`') {
      if (i + 1 < len && p[i + 1] == '`') {
        ++i;
        continue;
      }
      return {i, SegmentStop::Close};
    }
    if (c == '$' && i + 1 < len && p[i + 1] == '{') return {i, SegmentStop::Interpolation};
  }
  return {len, SegmentStop::End};
}

// Finds the `}` that closes the interpolation whose body starts at `body`
// (just past the `${` at `body - 2`), skipping comments, strings and nested
// back-tick strings. Iterative: an explicit stack holds the nested strings
// and interpolations. When `errors` is given, an unterminated body reports
// the innermost unterminated construct, then every open nested
// interpolation and back-tick string from the inside out, then the
// interpolation itself.
Scan balance_interpolation(const unsigned char* p, std::size_t len, std::size_t body,
                           std::vector<SyntaxError>* errors) {
  struct Level {
    bool in_text;          // inside a nested back-tick string's text
    std::size_t braces;    // open braces of a code level, its own `${` included
    std::size_t start;     // the `${` or the opening back-tick
  };
  std::vector<Level> levels;
  levels.push_back({false, 1, body >= 2 ? body - 2 : 0});
  auto report = [&](SyntaxErrorKind kind, std::size_t start) {
    if (errors) errors->push_back(SyntaxError::make(kind, {to_size(start), to_size(len)}));
  };
  std::size_t i = body;
  while (i < len) {
    Level& top = levels.back();
    unsigned char c = p[i];
    if (top.in_text) {
      if (c == '`') {
        if (i + 1 < len && p[i + 1] == '`') {
          i += 2;
        } else {
          levels.pop_back();
          ++i;
        }
      } else if (c == '$' && i + 1 < len && p[i + 1] == '{') {
        levels.push_back({false, 1, i});
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    Scan scan{i + 1, true};
    switch (c) {
      case '/':
        if (i + 1 < len && p[i + 1] == '/') {
          scan = {scan_line_end(p, len, i), true};
        } else if (i + 1 < len && p[i + 1] == '*') {
          scan = scan_block_comment(p, len, i);
          if (!scan.closed) report(SyntaxErrorCode::UnterminatedBlockComment, i);
        }
        break;
      case '#': {
        // No `#` of a run that is not followed by a quote starts a raw
        // string, so the whole run is skipped at once: probing each `#`
        // anew would make a long run quadratic.
        std::size_t run_end = hash_run_end(p, len, i);
        if (run_end < len && p[run_end] == '"') {
          scan = scan_raw(p, len, i);
          if (!scan.closed) report(SyntaxErrorCode::UnterminatedRawStringLiteral, i);
        } else {
          scan = {run_end, true};
        }
        break;
      }
      case '"':
      case '\'':
        scan = scan_quoted(p, len, i, c);
        if (!scan.closed) {
          report(c == '"' ? SyntaxErrorCode::UnterminatedStringLiteral
                          : SyntaxErrorCode::UnterminatedCharacterLiteral,
                 i);
        }
        break;
      case '`':
        levels.push_back({true, 0, i});
        break;
      case '{':
        ++top.braces;
        break;
      case '}':
        if (--top.braces == 0) {
          levels.pop_back();
          if (levels.empty()) return {i + 1, true};
        }
        break;
      default:
        break;
    }
    i = scan.end;
  }
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    report(it->in_text ? SyntaxErrorCode::UnterminatedBacktickStringLiteral
                       : SyntaxErrorCode::UnterminatedStringInterpolation,
           it->start);
  }
  return {len, false};
}

// --- the lexer --------------------------------------------------------------

// An interpolation whose body is being lexed.
struct OpenInterpolation {
  TextSize backtick;  // the opening back-tick of its string
  TextSize start;     // its `${`
  std::uint32_t braces;  // `{` and `#{` opened in the body and not yet closed
};

// The construct that ran to the end of the text, if any.
struct Unterminated {
  SyntaxErrorKind kind;
  TextSize start;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), len_(text.size()) {}

  Lexed run();

 private:
  void emit(TokenKind kind, std::size_t start, std::size_t end) {
    tokens_.push_back({to_size(start), to_size(end), kind});
  }
  std::size_t lex_backtick(std::size_t s);
  std::size_t continue_string(TextSize backtick, std::size_t i);
  std::size_t scan_whitespace(std::size_t i) const;
  std::size_t lex_number(std::size_t s, TokenKind& kind) const;
  std::vector<SyntaxError> collect_errors();

  const unsigned char* p_;
  std::size_t len_;
  std::vector<LexToken> tokens_;
  std::vector<OpenInterpolation> open_;
  std::optional<Unterminated> unterminated_;
  std::vector<SyntaxError> depth_errors_;
  // The `#` before this offset are known not to start a raw string.
  std::size_t no_raw_string_before_ = 0;
};

std::size_t Lexer::scan_whitespace(std::size_t i) const {
  while (i < len_) {
    unsigned char c = p_[i];
    if (is_ascii_space(c)) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    char32_t cp = 0;
    std::size_t n = decode_utf8(p_, len_, i, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    i += n;
  }
  return i;
}

std::size_t Lexer::lex_number(std::size_t s, TokenKind& kind) const {
  auto is_digit = [&](std::size_t i) { return i < len_ && (char_flags[p_[i]] & digit_char); };
  std::size_t i = s + 1;
  while (is_digit(i)) ++i;
  kind = TokenKind::Int;
  if (i < len_ && p_[i] == '.' && is_digit(i + 1)) {
    i += 2;
    while (is_digit(i)) ++i;
    kind = TokenKind::Float;
  }
  if (i < len_ && (p_[i] == 'e' || p_[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < len_ && (p_[j] == '+' || p_[j] == '-')) ++j;
    if (is_digit(j)) {
      i = j + 1;
      while (is_digit(i)) ++i;
      kind = TokenKind::Float;
    }
  }
  return i;
}

// A back-tick string at `s`: one `BacktickString` token when it holds no
// interpolation, else its opening `Backtick` and everything up to the first
// interpolation's body.
std::size_t Lexer::lex_backtick(std::size_t s) {
  Segment first = scan_segment(p_, len_, s + 1);
  switch (first.stop) {
    case SegmentStop::Close:
      emit(TokenKind::BacktickString, s, first.at + 1);
      return first.at + 1;
    case SegmentStop::End:
      emit(TokenKind::BacktickString, s, len_);
      unterminated_ = Unterminated{SyntaxErrorCode::UnterminatedBacktickStringLiteral, to_size(s)};
      return len_;
    case SegmentStop::Interpolation:
      break;
  }
  emit(TokenKind::Backtick, s, s + 1);
  return continue_string(to_size(s), s + 1);
}

// Lexes the text of the back-tick string opened at `backtick` from `i` (just
// past the opening back-tick or an interpolation's `}`) up to its close, or
// up to the body of its next interpolation, which is then open.
std::size_t Lexer::continue_string(TextSize backtick, std::size_t i) {
  for (;;) {
    Segment seg = scan_segment(p_, len_, i);
    if (seg.at > i) emit(TokenKind::StringText, i, seg.at);
    switch (seg.stop) {
      case SegmentStop::Close:
        emit(TokenKind::Backtick, seg.at, seg.at + 1);
        return seg.at + 1;
      case SegmentStop::End:
        unterminated_ = Unterminated{SyntaxErrorCode::UnterminatedBacktickStringLiteral, backtick};
        return len_;
      case SegmentStop::Interpolation:
        break;
    }
    std::size_t body = seg.at + 2;
    emit(TokenKind::InterpolationStart, seg.at, body);
    if (open_.size() < max_interpolation_depth) {
      open_.push_back({backtick, to_size(seg.at), 0});
      return body;
    }
    // Too deep: the body stays unlexed, covered by one `Error` token.
    Scan scan = balance_interpolation(p_, len_, body, nullptr);
    std::size_t body_end = scan.closed ? scan.end - 1 : len_;
    if (body_end > body) emit(TokenKind::Error, body, body_end);
    depth_errors_.push_back(SyntaxError::make(too_deep_message, to_size(seg.at), to_size(scan.end)));
    if (!scan.closed) {
      open_.push_back({backtick, to_size(seg.at), 0});
      return len_;
    }
    emit(TokenKind::RBrace, body_end, scan.end);
    i = scan.end;
  }
}

Lexed Lexer::run() {
  // Generated and hand-written Zarn averages 3 to 4 bytes per token.
  tokens_.reserve(len_ / 3 + 16);
  std::size_t pos = 0;
  // A shebang exists only at the very start of the file. An interpolation
  // body is lexed like a text of its own otherwise, but a `#!` that opens
  // one is an `Error` and a `Bang`: as trivia it would hide the body's code
  // from the parser, and it could swallow the quote or brace that the
  // balancing scan already paired.
  if (len_ >= 2 && p_[0] == '#' && p_[1] == '!') {
    pos = scan_line_end(p_, len_, 2);
    emit(TokenKind::Shebang, 0, pos);
  }
  auto next_is = [&](std::size_t i, unsigned char c) { return i < len_ && p_[i] == c; };
  while (pos < len_) {
    std::size_t start = pos;
    unsigned char c = p_[pos];
    TokenKind kind = TokenKind::Error;
    switch (c) {
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case ' ':
        kind = TokenKind::Whitespace;
        ++pos;
        while (pos < len_ && is_ascii_space(p_[pos])) ++pos;
        if (pos < len_ && p_[pos] >= 0x80) pos = scan_whitespace(pos);
        break;
      case '#':
        if (next_is(pos + 1, '{')) {
          kind = TokenKind::HashBrace;
          pos += 2;
          if (!open_.empty()) ++open_.back().braces;
        } else if (pos >= no_raw_string_before_ && raw_string_starts(p_, len_, pos)) {
          kind = TokenKind::RawString;
          Scan scan = scan_raw(p_, len_, pos);
          if (!scan.closed) {
            unterminated_ = Unterminated{SyntaxErrorCode::UnterminatedRawStringLiteral, to_size(pos)};
          }
          pos = scan.end;
        } else {
          // Every later `#` of this run fails the same way; remember where
          // the run ends so that a long run is not probed again per `#`.
          if (pos >= no_raw_string_before_) no_raw_string_before_ = hash_run_end(p_, len_, pos);
          pos += 1;
        }
        break;
      case '"':
      case '\'': {
        kind = c == '"' ? TokenKind::String : TokenKind::Char;
        Scan scan = scan_quoted(p_, len_, pos, c);
        if (!scan.closed) {
          unterminated_ = Unterminated{c == '"' ? SyntaxErrorCode::UnterminatedStringLiteral
                                                : SyntaxErrorCode::UnterminatedCharacterLiteral,
                                       to_size(pos)};
        }
        pos = scan.end;
        break;
      }
      case '/':
        if (next_is(pos + 1, '/')) {
          kind = next_is(pos + 2, '/') || next_is(pos + 2, '!') ? TokenKind::DocLineComment
                                                                : TokenKind::LineComment;
          pos = scan_line_end(p_, len_, pos + 2);
        } else if (next_is(pos + 1, '*')) {
          kind = next_is(pos + 2, '*') || next_is(pos + 2, '!') ? TokenKind::DocBlockComment
                                                                : TokenKind::BlockComment;
          Scan scan = scan_block_comment(p_, len_, pos);
          if (!scan.closed) {
            unterminated_ = Unterminated{SyntaxErrorCode::UnterminatedBlockComment, to_size(pos)};
          }
          pos = scan.end;
        } else if (next_is(pos + 1, '=')) {
          kind = TokenKind::SlashEq;
          pos += 2;
        } else {
          kind = TokenKind::Slash;
          pos += 1;
        }
        break;
      case '`':
        pos = lex_backtick(pos);
        continue;
      case '(':
        kind = TokenKind::LParen;
        pos += 1;
        break;
      case ')':
        kind = TokenKind::RParen;
        pos += 1;
        break;
      case '[':
        kind = TokenKind::LBracket;
        pos += 1;
        break;
      case ']':
        kind = TokenKind::RBracket;
        pos += 1;
        break;
      case ',':
        kind = TokenKind::Comma;
        pos += 1;
        break;
      case ';':
        kind = TokenKind::Semicolon;
        pos += 1;
        break;
      case '{':
        kind = TokenKind::LBrace;
        pos += 1;
        if (!open_.empty()) ++open_.back().braces;
        break;
      case '}':
        kind = TokenKind::RBrace;
        pos += 1;
        if (!open_.empty()) {
          if (open_.back().braces == 0) {
            TextSize backtick = open_.back().backtick;
            open_.pop_back();
            emit(TokenKind::RBrace, start, pos);
            pos = continue_string(backtick, pos);
            continue;
          }
          --open_.back().braces;
        }
        break;
      case ':':
        if (next_is(pos + 1, ':')) {
          kind = TokenKind::ColonColon;
          pos += 2;
        } else {
          kind = TokenKind::Colon;
          pos += 1;
        }
        break;
      case '.':
        if (next_is(pos + 1, '.')) {
          if (next_is(pos + 2, '=')) {
            kind = TokenKind::DotDotEq;
            pos += 3;
          } else {
            kind = TokenKind::DotDot;
            pos += 2;
          }
        } else {
          kind = TokenKind::Dot;
          pos += 1;
        }
        break;
      case '=':
        if (next_is(pos + 1, '=')) {
          kind = TokenKind::EqEq;
          pos += 2;
        } else if (next_is(pos + 1, '>')) {
          kind = TokenKind::FatArrow;
          pos += 2;
        } else {
          kind = TokenKind::Eq;
          pos += 1;
        }
        break;
      case '!':
        kind = next_is(pos + 1, '=') ? TokenKind::BangEq : TokenKind::Bang;
        pos += kind == TokenKind::BangEq ? 2 : 1;
        break;
      case '+':
        kind = next_is(pos + 1, '=') ? TokenKind::PlusEq : TokenKind::Plus;
        pos += kind == TokenKind::PlusEq ? 2 : 1;
        break;
      case '-':
        kind = next_is(pos + 1, '=') ? TokenKind::MinusEq : TokenKind::Minus;
        pos += kind == TokenKind::MinusEq ? 2 : 1;
        break;
      case '%':
        kind = next_is(pos + 1, '=') ? TokenKind::PercentEq : TokenKind::Percent;
        pos += kind == TokenKind::PercentEq ? 2 : 1;
        break;
      case '^':
        kind = next_is(pos + 1, '=') ? TokenKind::CaretEq : TokenKind::Caret;
        pos += kind == TokenKind::CaretEq ? 2 : 1;
        break;
      case '&':
        if (next_is(pos + 1, '&')) {
          kind = TokenKind::AmpAmp;
          pos += 2;
        } else if (next_is(pos + 1, '=')) {
          kind = TokenKind::AmpEq;
          pos += 2;
        } else {
          kind = TokenKind::Amp;
          pos += 1;
        }
        break;
      case '|':
        if (next_is(pos + 1, '|')) {
          kind = TokenKind::PipePipe;
          pos += 2;
        } else if (next_is(pos + 1, '=')) {
          kind = TokenKind::PipeEq;
          pos += 2;
        } else {
          kind = TokenKind::Pipe;
          pos += 1;
        }
        break;
      case '*':
        if (next_is(pos + 1, '*')) {
          bool eq = next_is(pos + 2, '=');
          kind = eq ? TokenKind::StarStarEq : TokenKind::StarStar;
          pos += eq ? 3 : 2;
        } else if (next_is(pos + 1, '=')) {
          kind = TokenKind::StarEq;
          pos += 2;
        } else {
          kind = TokenKind::Star;
          pos += 1;
        }
        break;
      case '<':
      case '>': {
        bool lt = c == '<';
        if (next_is(pos + 1, c)) {
          bool eq = next_is(pos + 2, '=');
          kind = lt ? (eq ? TokenKind::ShlEq : TokenKind::Shl) : (eq ? TokenKind::ShrEq : TokenKind::Shr);
          pos += eq ? 3 : 2;
        } else if (next_is(pos + 1, '=')) {
          kind = lt ? TokenKind::LtEq : TokenKind::GtEq;
          pos += 2;
        } else {
          kind = lt ? TokenKind::Lt : TokenKind::Gt;
          pos += 1;
        }
        break;
      }
      case '?':
        if (next_is(pos + 1, '?')) {
          bool eq = next_is(pos + 2, '=');
          kind = eq ? TokenKind::QuestionQuestionEq : TokenKind::QuestionQuestion;
          pos += eq ? 3 : 2;
        } else if (next_is(pos + 1, '.')) {
          kind = TokenKind::QuestionDot;
          pos += 2;
        } else if (next_is(pos + 1, '[')) {
          kind = TokenKind::QuestionBracket;
          pos += 2;
        } else {
          pos += 1;
        }
        break;
      default:
        if (char_flags[c] & digit_char) {
          pos = lex_number(pos, kind);
        } else if (char_flags[c] & word_char) {
          ++pos;
          while (pos < len_ && (char_flags[p_[pos]] & word_char)) ++pos;
          kind = word_kind(p_ + start, pos - start);
        } else if (c >= 0x80) {
          char32_t cp = 0;
          std::size_t n = decode_utf8(p_, len_, pos, cp);
          if (n != 0 && is_unicode_space(cp)) {
            kind = TokenKind::Whitespace;
            pos = scan_whitespace(pos + n);
          } else {
            pos += n == 0 ? 1 : n;
          }
        } else {
          pos += 1;
        }
        break;
    }
    emit(kind, start, pos);
  }
  Lexed lexed;
  lexed.errors = collect_errors();
  lexed.tokens = std::move(tokens_);
  return lexed;
}

// Every lexical error comes from a construct that runs to the end of the
// text, so they all derive from what is open when the text ends: the chain of
// open interpolations (each inside a back-tick string) and the innermost
// unterminated construct. An interpolation's body is first balanced, which
// reports what is open inside it (innermost first) and then the
// interpolation; then its lexing reports the same problems again from its
// own position; the string holding it reports itself last. Interpolations
// nested too deeply are reported before all of these.
std::vector<SyntaxError> Lexer::collect_errors() {
  std::vector<SyntaxError> errors = std::move(depth_errors_);
  const auto end = to_size(len_);
  auto tail = [&] {
    if (unterminated_) errors.push_back(SyntaxError::make(unterminated_->kind, {unterminated_->start, end}));
  };
  auto interpolation = [&](std::size_t j) {
    errors.push_back(SyntaxError::make(SyntaxErrorCode::UnterminatedStringInterpolation, {open_[j].start, end}));
  };
  auto string = [&](std::size_t j) {
    errors.push_back(SyntaxError::make(SyntaxErrorCode::UnterminatedBacktickStringLiteral, {open_[j].backtick, end}));
  };
  std::size_t m = open_.size();
  for (std::size_t j = 0; j < m; ++j) {
    tail();
    for (std::size_t k = m; k-- > j + 1;) {
      interpolation(k);
      string(k);
    }
    interpolation(j);
  }
  tail();
  for (std::size_t k = m; k-- > 0;) string(k);
  return errors;
}

}  // namespace

Lexed lex_text(std::string_view text) { return Lexer(clamp_text(text)).run(); }

}  // namespace zarn_syntax::reference
