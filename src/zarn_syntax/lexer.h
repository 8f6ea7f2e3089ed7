// The Zarn lexer: one whole source text to a flat, contiguous list of tokens
// (trivia included) plus the lexical errors met on the way. It never fails:
// every byte ends up in exactly one token, whatever the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_syntax/syntax/errors.h"
#include "zarn_syntax/syntax/kinds.h"

namespace zarn_syntax {

/// One token: the half-open byte range [start, end) and its kind.
struct LexToken {
  zarn_base::TextSize start = 0;
  zarn_base::TextSize end = 0;
  TokenKind kind = TokenKind::Error;

  constexpr zarn_base::TextRange range() const { return {start, end}; }

  friend bool operator==(const LexToken&, const LexToken&) = default;
};

// Two offsets and a kind byte: lexing a large file is dominated by writing
// these, so they stay at 12 bytes.
static_assert(sizeof(LexToken) == 12);

/// The lexer output.
struct Lexed {
  /// In text order and contiguous: the first starts at 0, each starts where
  /// the one before ends, the last ends at the text length. Empty for an
  /// empty text.
  std::vector<LexToken> tokens;
  /// In the order found.
  std::vector<SyntaxError> errors;

  /// The same tokens and errors with `offset` added to every offset
  /// (saturating at the u32 maximum); each error is rebuilt from its message,
  /// so its code is derived again.
  Lexed shifted(zarn_base::TextSize offset) const;
};

/// How many back-tick interpolations may nest inside each other. The body of
/// a `${` nested deeper is not lexed: it becomes one `Error` token between
/// its `${` and its `}`, with the error "string interpolation nested too
/// deeply". This bounds the work and the (repeated) errors of unterminated
/// nesting.
inline constexpr std::size_t max_interpolation_depth = 64;

/// Lexes a whole text. Offsets are u32, so of a text longer than the u32
/// range only the first 2^32 - 1 bytes are lexed: the tokens cover that
/// prefix and nothing past it, rather than wrapping around.
Lexed lex_text(std::string_view text);

/// `lex_text` into `out`, reusing the capacity of its token vector: a caller
/// that lexes text after text keeps one buffer instead of mapping (and
/// faulting in) a fresh one of about 4 bytes per source byte each time.
void lex_text_into(std::string_view text, Lexed& out);

// The scanners behind `lex_text`. Each takes the offset where its construct
// starts, appends its errors to `errors` and returns the offset just past the
// construct (the text length when it is unterminated).

/// A `"` string or `'` character literal starting at `start`, by `quote`.
zarn_base::TextSize lex_quoted_string(std::string_view text, zarn_base::TextSize start, char quote,
                                      std::vector<SyntaxError>& errors);
/// A raw string `#..#"..."#..#` starting at its first `#`.
zarn_base::TextSize lex_raw_string(std::string_view text, zarn_base::TextSize start,
                                   std::vector<SyntaxError>& errors);
/// A nesting block comment starting at its `/*`.
zarn_base::TextSize lex_block_comment(std::string_view text, zarn_base::TextSize start,
                                      std::vector<SyntaxError>& errors);
/// The body of an interpolation, given the offset just past its `${`; the
/// result is the offset just past the matching `}`. Skips strings, comments
/// and nested back-tick strings while balancing braces; iterative, so any
/// nesting depth is safe.
zarn_base::TextSize lex_interpolation_block(std::string_view text, zarn_base::TextSize body_start,
                                            std::vector<SyntaxError>& errors);
/// Whether the text at `offset` starts with the two bytes of `punct`.
bool starts_with(std::string_view text, zarn_base::TextSize offset, std::string_view punct);

/// For debugging and tests: `Kind@start..end`.
std::ostream& operator<<(std::ostream& os, const LexToken& token);

}  // namespace zarn_syntax
