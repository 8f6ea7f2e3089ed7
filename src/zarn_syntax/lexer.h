// The Zarn lexer: one whole source text to a flat, contiguous list of tokens
// (trivia included) plus the lexical errors met on the way. It never fails:
// every byte ends up in exactly one token, whatever the text.
#pragma once

#include <cstddef>
#include <compare>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_syntax/syntax/errors.h"
#include "zarn_syntax/syntax/kinds.h"

namespace zarn_syntax {

/// One token: the half-open byte range [start, end) and its kind. The value a
/// token list hands out; the list itself stores a start and a kind per
/// token.
struct LexToken {
  zarn_base::TextSize start = 0;
  zarn_base::TextSize end = 0;
  TokenKind kind = TokenKind::Error;

  constexpr zarn_base::TextRange range() const { return {start, end}; }

  friend bool operator==(const LexToken&, const LexToken&) = default;
};

/// A list stores its tokens as two arrays: where each token starts (four
/// bytes) and its kind (one byte). Tokens are contiguous, so a token ends
/// where the next one starts; a list ends in one more start, where the last
/// token ends. Lexing a large file is dominated by writing these, and the
/// parser by reading them: 5 bytes per token instead of the 12 of a
/// `LexToken`. Neither array is cleared before it is written.
static_assert(sizeof(TokenKind) == 1, "a token's kind is stored in one byte");

namespace detail {
// How the lexer fills a `TokenList`.
struct TokenListAccess;
/// Whether the lexer may read its 64-byte windows of text with AVX2 where
/// the processor has it (the default). The tests turn it off to check the
/// way every processor has.
void allow_wide_lexer_windows(bool allowed);
}  // namespace detail

/// A read-only view of contiguous tokens: `size()` records and the one past
/// them that tells where the last token ends.
class TokenSpan {
 public:
  /// Hands out `LexToken` values.
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = LexToken;
    using difference_type = std::ptrdiff_t;
    using reference = LexToken;
    using pointer = void;

    iterator() = default;
    iterator(const zarn_base::TextSize* start, const TokenKind* kind) : at_(start), kind_(kind) {}
    LexToken operator*() const { return {at_[0], at_[1], *kind_}; }
    LexToken operator[](difference_type n) const { return *(*this + n); }
    iterator& operator++() { ++at_; ++kind_; return *this; }
    iterator operator++(int) { iterator old = *this; ++*this; return old; }
    iterator& operator--() { --at_; --kind_; return *this; }
    iterator operator--(int) { iterator old = *this; --*this; return old; }
    iterator& operator+=(difference_type n) { at_ += n; kind_ += n; return *this; }
    iterator& operator-=(difference_type n) { at_ -= n; kind_ -= n; return *this; }
    friend iterator operator+(iterator it, difference_type n) { return it += n; }
    friend iterator operator+(difference_type n, iterator it) { return it += n; }
    friend iterator operator-(iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }

   private:
    const zarn_base::TextSize* at_ = nullptr;
    const TokenKind* kind_ = nullptr;
  };
  using const_iterator = iterator;
  using value_type = LexToken;
  using size_type = std::size_t;

  /// No tokens.
  TokenSpan() : starts_(&no_tokens), kinds_(&no_kind), size_(0) {}
  /// `size` tokens: `starts` holds `size + 1` starts, `kinds` `size` kinds.
  TokenSpan(const zarn_base::TextSize* starts, const TokenKind* kinds, std::size_t size)
      : starts_(starts), kinds_(kinds), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  LexToken operator[](std::size_t i) const { return {starts_[i], starts_[i + 1], kinds_[i]}; }
  /// `operator[]`, or `std::out_of_range` past the last token.
  LexToken at(std::size_t i) const;
  LexToken front() const { return (*this)[0]; }
  LexToken back() const { return (*this)[size_ - 1]; }
  iterator begin() const { return iterator(starts_, kinds_); }
  iterator end() const { return iterator(starts_ + size_, kinds_ + size_); }
  /// Where each token starts, and where the last one ends: `size() + 1`.
  const zarn_base::TextSize* starts() const { return starts_; }
  /// The kind of each token: `size()`.
  const TokenKind* kinds() const { return kinds_; }

  /// The same tokens (kinds and ranges).
  friend bool operator==(TokenSpan a, TokenSpan b);

 private:
  static constexpr zarn_base::TextSize no_tokens = 0;
  static constexpr TokenKind no_kind = TokenKind::Error;
  const zarn_base::TextSize* starts_;
  const TokenKind* kinds_;
  std::size_t size_;
};

/// The tokens of one text, in storage of their own: reads as a `TokenSpan`.
/// Its storage is kept when it is lexed into again (`lex_text_into`).
class TokenList {
 public:
  using iterator = TokenSpan::iterator;
  using const_iterator = TokenSpan::iterator;
  using value_type = LexToken;
  using size_type = std::size_t;

  TokenList() = default;
  TokenList(TokenList&& other) noexcept { swap(other); }
  TokenList& operator=(TokenList&& other) noexcept {
    TokenList gone(std::move(*this));
    swap(other);
    return *this;
  }
  TokenList(const TokenList& other);
  TokenList& operator=(const TokenList& other);
  ~TokenList();

  TokenSpan span() const { return starts_ == nullptr ? TokenSpan() : TokenSpan(starts_, kinds_, size_); }
  operator TokenSpan() const { return span(); }  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// How many tokens the storage holds (with the start past the last
  /// token).
  std::size_t capacity() const { return capacity_; }
  LexToken operator[](std::size_t i) const { return {starts_[i], starts_[i + 1], kinds_[i]}; }
  LexToken at(std::size_t i) const { return span().at(i); }
  LexToken front() const { return (*this)[0]; }
  LexToken back() const { return (*this)[size_ - 1]; }
  iterator begin() const { return span().begin(); }
  iterator end() const { return span().end(); }

  friend bool operator==(const TokenList& a, const TokenList& b) { return a.span() == b.span(); }

 private:
  friend struct detail::TokenListAccess;
  void swap(TokenList& other) noexcept;
  /// Storage for `records` tokens (the start past the last one included)
  /// whose first `kept` ones are kept; the rest are not cleared. The kinds
  /// follow the starts in one allocation.
  void reserve(std::size_t records, std::size_t kept);

  zarn_base::TextSize* starts_ = nullptr;
  TokenKind* kinds_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// The lexer output.
struct Lexed {
  /// In text order and contiguous: the first starts at 0, each starts where
  /// the one before ends, the last ends at the text length. Empty for an
  /// empty text.
  TokenList tokens;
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

/// `lex_text` into `out`, reusing the storage of its token list: a caller
/// that lexes text after text keeps one buffer instead of mapping (and
/// faulting in) a fresh one of about 3 bytes per source byte each time.
void lex_text_into(std::string_view text, Lexed& out);

/// Told of the tokens of a text as the lexer finishes them, a stretch of
/// text at a time, so that a pass over them can read each stretch while its
/// records are still in cache instead of going over the whole list again.
class LexProgress {
 public:
  /// `done` holds the tokens lexed so far that are final, the start after
  /// the last of them written (so its end is known); none will change. The
  /// text before `lexed_bytes` has been read. Called with `done.size()` and
  /// `lexed_bytes` never decreasing; the last call has every token done and
  /// the whole text read. The storage of `done` may move from one call to
  /// the next.
  virtual void tokens_done(TokenSpan done, std::size_t lexed_bytes) = 0;

 protected:
  ~LexProgress() = default;
};

/// How much text `lex_text_into` with a `LexProgress` lexes between two
/// reports: a stretch and its records (about 3 bytes per token of 5 bytes,
/// some 14 KiB) stay in a core's first-level data cache until the next
/// report reads them. At four times this the records alone overflow it,
/// and the report reads them back from the next level.
inline constexpr std::size_t lex_progress_stretch = std::size_t{8} << 10;

/// `lex_text_into`, reporting to `progress` after about every `stretch`
/// bytes of text and once at the end. The tokens and errors are those of
/// `lex_text`, whatever the stretch.
void lex_text_into(std::string_view text, Lexed& out, LexProgress& progress,
                   std::size_t stretch = lex_progress_stretch);

/// `lex_text_into` with a `LexProgress`, a stretch at a time as its reader
/// asks for more: a reader that takes each stretch's tokens at once finds
/// them, and the text they came from, still in cache. The tokens, the
/// reports and `out` are those of `lex_text_into` with the same stretch.
class LexStream {
 public:
  /// Takes the storage of `out.tokens`; `out` is filled when the last
  /// stretch is lexed. `text`, `out` and `progress` must outlive the stream.
  LexStream(std::string_view text, Lexed& out, LexProgress& progress, std::size_t stretch = lex_progress_stretch);
  LexStream(const LexStream&) = delete;
  LexStream& operator=(const LexStream&) = delete;
  /// Lexes the rest of the text, if any.
  ~LexStream();

  /// Lexes about a stretch more and reports it; the last call lexes the end
  /// of the text and fills `out`. False, doing nothing, once that is done.
  bool lex_more();
  /// Whether the whole text is lexed (and `out` filled).
  bool done() const { return !state_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
