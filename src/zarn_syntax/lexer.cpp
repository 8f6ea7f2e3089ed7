#include "zarn_syntax/lexer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include "zarn_base/memory.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZARN_LEXER_SSE2 1
#else
#define ZARN_LEXER_SSE2 0
#endif

// Where the compiler can build a function for AVX2 (and BMI, POPCNT) on
// its own, the windows of 64 bytes are read two 32-byte blocks at a time on
// processors that have them, chosen when the program runs.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && ZARN_LEXER_SSE2
#include <immintrin.h>
#define ZARN_LEXER_WIDE 1
#define ZARN_LEXER_WIDE_TARGET __attribute__((target("avx2,bmi,popcnt")))
#else
#define ZARN_LEXER_WIDE 0
#endif

// The paths out of the main loop stay calls, so that the loop keeps its
// state in registers.
#if defined(__GNUC__)
#define ZARN_LEXER_COLD __attribute__((noinline))
#else
#define ZARN_LEXER_COLD
#endif

// The set-up of a window goes into the loop over windows, whose copy is
// built for the same instructions: its constants are then made once per
// run of windows, not once per window.
#if defined(__GNUC__)
#define ZARN_LEXER_INLINE __attribute__((always_inline)) inline
#else
#define ZARN_LEXER_INLINE inline
#endif

namespace zarn_syntax {

using zarn_base::TextRange;
using zarn_base::TextSize;

namespace {

// Marks a path the byte table rules out.
[[noreturn, maybe_unused]] inline void unreachable() {
#if defined(__GNUC__)
  __builtin_unreachable();
#elif defined(_MSC_VER)
  __assume(false);
#endif
}

constexpr std::size_t max_text_len = std::numeric_limits<TextSize>::max();

constexpr std::string_view too_deep_message = "string interpolation nested too deeply";

std::string_view clamp_text(std::string_view text) {
  return text.size() > max_text_len ? text.substr(0, max_text_len) : text;
}

constexpr TextSize to_size(std::size_t offset) { return static_cast<TextSize>(offset); }

// --- characters -------------------------------------------------------------

// What a token that starts with a byte is, by that byte alone; the cases of
// the main loop.
enum class Lead : std::uint8_t {
  Punct,     // punctuation of one to three bytes, found by `punct_steps`;
             // also `#` and `/`, which the table sends on when they start a
             // raw string or a comment, and the bytes that are an `Error`
             // token of their own: `$`, `~`, `@`, controls
  Space,     // ASCII white space
  Word,      // an ASCII letter or `_`
  Digit,     // an ASCII digit
  NonAscii,  // the first byte of a longer character, or an undecodable one
  RBrace,
  Quote,
  Backtick,
};

// Everything the main loop needs to know about a byte, in one table: its
// lead, the kind of the token it makes alone, and for punctuation its row of
// `punct_steps` (as a first byte) and column (as a second byte).
struct ByteInfo {
  Lead lead = Lead::Punct;
  TokenKind one = TokenKind::Error;
  std::uint8_t row = 0;
  std::uint8_t column = 0;
};

// The bytes that may follow the first byte of punctuation, each a column of
// `punct_steps`; every other byte is column 0.
constexpr std::string_view punct_second_bytes = "=&|{/*:.<>?[";
constexpr std::size_t punct_columns = punct_second_bytes.size() + 1;
// The bytes that start punctuation, each a row of `punct_steps`; every other
// byte of the `Punct` lead is row 0, an `Error` token of one byte.
constexpr std::string_view punct_first_bytes = "()[],;!+-%^&|{#/:.=*<>?";
constexpr std::size_t punct_rows = punct_first_bytes.size() + 1;

constexpr std::array<ByteInfo, 256> byte_info = [] {
  std::array<ByteInfo, 256> info;
  // Every entry is set in full: optimizing builds of GCC 12 were seen to
  // drop the member defaults of the value-initialized array from this table.
  for (ByteInfo& entry : info) entry = {Lead::Punct, TokenKind::Error, 0, 0};
  for (int c = 0x80; c < 0x100; ++c) info[c].lead = Lead::NonAscii;
  for (int c : {'\t', '\n', '\v', '\f', '\r', ' '}) info[c] = {Lead::Space, TokenKind::Whitespace, 0, 0};
  for (int c = 'a'; c <= 'z'; ++c) info[c].lead = Lead::Word;
  for (int c = 'A'; c <= 'Z'; ++c) info[c].lead = Lead::Word;
  info['_'].lead = Lead::Word;
  for (int c = '0'; c <= '9'; ++c) info[c].lead = Lead::Digit;
  info['}'] = {Lead::RBrace, TokenKind::RBrace, 0, 0};
  info['"'] = {Lead::Quote, TokenKind::String, 0, 0};
  info['\''] = {Lead::Quote, TokenKind::Char, 0, 0};
  info['`'].lead = Lead::Backtick;
  for (std::size_t i = 0; i < punct_first_bytes.size(); ++i) {
    info[static_cast<unsigned char>(punct_first_bytes[i])].row = static_cast<std::uint8_t>(i + 1);
  }
  for (std::size_t i = 0; i < punct_second_bytes.size(); ++i) {
    info[static_cast<unsigned char>(punct_second_bytes[i])].column = static_cast<std::uint8_t>(i + 1);
  }
  info['('].one = TokenKind::LParen;
  info[')'].one = TokenKind::RParen;
  info['['].one = TokenKind::LBracket;
  info[']'].one = TokenKind::RBracket;
  info[','].one = TokenKind::Comma;
  info[';'].one = TokenKind::Semicolon;
  info['!'].one = TokenKind::Bang;
  info['+'].one = TokenKind::Plus;
  info['-'].one = TokenKind::Minus;
  info['%'].one = TokenKind::Percent;
  info['^'].one = TokenKind::Caret;
  info['&'].one = TokenKind::Amp;
  info['|'].one = TokenKind::Pipe;
  info['{'].one = TokenKind::LBrace;
  info['/'].one = TokenKind::Slash;
  info[':'].one = TokenKind::Colon;
  info['.'].one = TokenKind::Dot;
  info['='].one = TokenKind::Eq;
  info['*'].one = TokenKind::Star;
  info['<'].one = TokenKind::Lt;
  info['>'].one = TokenKind::Gt;
  return info;
}();

// One step of the main loop over punctuation: the token's kind and length,
// how many braces it opens, and whether it is not punctuation after all but
// the start of a raw string or a comment (`lex_rare` takes it then).
struct PunctStep {
  TokenKind kind = TokenKind::Error;
  std::uint8_t len = 1;
  std::uint8_t opens = 0;
  std::uint8_t rare = 0;
};

// The step for each first byte (row), second byte (column) and whether the
// third byte is `=`: the whole token without a branch on the bytes.
using PunctSteps = std::array<std::array<std::array<PunctStep, 2>, punct_columns>, punct_rows>;

// Whether every byte of the punctuation below has its row or column.
constexpr bool punct_bytes_placed(std::string_view text) {
  const ByteInfo& first = byte_info[static_cast<unsigned char>(text[0])];
  const ByteInfo& second = byte_info[static_cast<unsigned char>(text[1])];
  return first.lead == Lead::Punct && first.row != 0 && second.column != 0 &&
         (text.size() == 2 || text[2] == '=');
}

constexpr PunctSteps punct_steps = [] {
  PunctSteps steps{};
  for (std::size_t row = 0; row < punct_rows; ++row) {
    const unsigned char first = row == 0 ? '$' : static_cast<unsigned char>(punct_first_bytes[row - 1]);
    const PunctStep alone{byte_info[first].one, 1, first == '{', first == '#'};
    for (auto& column : steps[row]) column = {alone, alone};
  }
  struct Pair {
    std::string_view text;
    TokenKind kind;
    std::uint8_t opens = 0;
    std::uint8_t rare = 0;
  };
  for (const Pair& pair : std::initializer_list<Pair>{
           {"==", TokenKind::EqEq},        {"=>", TokenKind::FatArrow},
           {"!=", TokenKind::BangEq},      {"+=", TokenKind::PlusEq},
           {"-=", TokenKind::MinusEq},     {"%=", TokenKind::PercentEq},
           {"^=", TokenKind::CaretEq},     {"&&", TokenKind::AmpAmp},
           {"&=", TokenKind::AmpEq},       {"||", TokenKind::PipePipe},
           {"|=", TokenKind::PipeEq},      {"*=", TokenKind::StarEq},
           {"**", TokenKind::StarStar},    {"<=", TokenKind::LtEq},
           {"<<", TokenKind::Shl},         {">=", TokenKind::GtEq},
           {">>", TokenKind::Shr},         {"::", TokenKind::ColonColon},
           {"..", TokenKind::DotDot},      {"??", TokenKind::QuestionQuestion},
           {"?.", TokenKind::QuestionDot}, {"?[", TokenKind::QuestionBracket},
           {"/=", TokenKind::SlashEq},     {"#{", TokenKind::HashBrace, 1},
           {"//", TokenKind::Error, 0, 1}, {"/*", TokenKind::Error, 0, 1},
       }) {
    if (!punct_bytes_placed(pair.text)) throw "punctuation outside the byte tables";
    const ByteInfo& first = byte_info[static_cast<unsigned char>(pair.text[0])];
    const ByteInfo& second = byte_info[static_cast<unsigned char>(pair.text[1])];
    const PunctStep step{pair.kind, 2, pair.opens, pair.rare};
    steps[first.row][second.column] = {step, step};
  }
  for (const auto& [text, kind] : std::initializer_list<std::pair<std::string_view, TokenKind>>{
           {"..=", TokenKind::DotDotEq},
           {"**=", TokenKind::StarStarEq},
           {"<<=", TokenKind::ShlEq},
           {">>=", TokenKind::ShrEq},
           {"?\?=", TokenKind::QuestionQuestionEq},
       }) {
    if (!punct_bytes_placed(text)) throw "punctuation outside the byte tables";
    const ByteInfo& first = byte_info[static_cast<unsigned char>(text[0])];
    const ByteInfo& second = byte_info[static_cast<unsigned char>(text[1])];
    steps[first.row][second.column][1] = {kind, 3, 0, 0};
  }
  return steps;
}();

// Of the punctuation that starts with a pair of bytes, which bytes after
// the first go on it: bit 0 for the second, bit 1 for the third. By first
// byte (row), second byte (column, the rows padded to 16 columns) and
// whether the third byte is `=`; the window loop settles pairs by it.
constexpr std::size_t padded_punct_columns = 16;
static_assert(punct_columns <= padded_punct_columns);
constexpr auto punct_follows = [] {
  std::array<std::array<std::array<std::uint8_t, 2>, padded_punct_columns>, punct_rows> follows{};
  for (std::size_t row = 0; row < punct_rows; ++row) {
    for (std::size_t column = 0; column < punct_columns; ++column) {
      for (std::size_t eq = 0; eq < 2; ++eq) {
        const std::uint8_t len = punct_steps[row][column][eq].len;
        follows[row][column][eq] = static_cast<std::uint8_t>((len >= 2 ? 1 : 0) | (len == 3 ? 2 : 0));
      }
    }
  }
  return follows;
}();

// The punctuation at `start`, a byte of the `Punct` lead. `Ahead`: the two
// bytes after it are known to be inside the text.
template <bool Ahead = false>
inline const PunctStep& punct_step(const unsigned char* p, std::size_t len, std::size_t start) {
  if constexpr (Ahead) {
    return punct_steps[byte_info[p[start]].row][byte_info[p[start + 1]].column][p[start + 2] == '='];
  } else {
    const unsigned char second = start + 1 < len ? p[start + 1] : 0;
    const bool eq_third = start + 2 < len && p[start + 2] == '=';
    return punct_steps[byte_info[p[start]].row][byte_info[second].column][eq_third];
  }
}

constexpr bool is_word_byte(unsigned char c) {
  return byte_info[c].lead == Lead::Word || byte_info[c].lead == Lead::Digit;
}
constexpr bool is_digit(unsigned char c) { return byte_info[c].lead == Lead::Digit; }
constexpr bool is_ascii_space(unsigned char c) { return byte_info[c].lead == Lead::Space; }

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
  if (p[i] < 0x80) return 1;
  char32_t cp = 0;
  std::size_t n = decode_utf8(p, len, i, cp);
  return n == 0 ? 1 : n;
}

// --- runs of bytes ----------------------------------------------------------
//
// Words, white space, and the bodies of strings and comments are scanned 16
// bytes at a time where SSE2 is available (every x86-64); the last bytes of
// the text, and every byte elsewhere, go one at a time.

#if ZARN_LEXER_SSE2
constexpr std::size_t block_size = 16;

__m128i load_block(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i bytes_equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }
// The bytes in [lo, hi]: shifted so that `lo` lands on -128, one signed
// comparison tells the range.
__m128i bytes_between(__m128i v, unsigned char lo, unsigned char hi) {
  __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + (hi - lo) + 1)));
}
unsigned bits_of(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

unsigned word_bits(__m128i v) {
  __m128i letter = bytes_between(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
  __m128i digit = bytes_between(v, '0', '9');
  return bits_of(_mm_or_si128(_mm_or_si128(letter, digit), bytes_equal(v, '_')));
}
unsigned space_bits(__m128i v) { return bits_of(_mm_or_si128(bytes_between(v, 9, 13), bytes_equal(v, ' '))); }
#endif

// The end of the run of word bytes at `i`.
std::size_t word_end(const unsigned char* p, std::size_t len, std::size_t i) {
#if ZARN_LEXER_SSE2
  for (; i + block_size <= len; i += block_size) {
    unsigned stop = ~word_bits(load_block(p + i)) & 0xFFFFu;
    if (stop != 0) return i + static_cast<std::size_t>(std::countr_zero(stop));
  }
#endif
  while (i < len && is_word_byte(p[i])) ++i;
  return i;
}

// The end of the run of ASCII white space at `i`.
std::size_t ascii_space_end(const unsigned char* p, std::size_t len, std::size_t i) {
#if ZARN_LEXER_SSE2
  for (; i + block_size <= len; i += block_size) {
    unsigned stop = ~space_bits(load_block(p + i)) & 0xFFFFu;
    if (stop != 0) return i + static_cast<std::size_t>(std::countr_zero(stop));
  }
#endif
  while (i < len && is_ascii_space(p[i])) ++i;
  return i;
}

// `word_end` and `ascii_space_end` where the first 16 (for a word) or 32
// (for white space) bytes from `i` are known to be inside the text: those
// are tested at once, as most runs end within them.
std::size_t near_word_end(const unsigned char* p, std::size_t len, std::size_t i) {
#if ZARN_LEXER_SSE2
  const unsigned stop = ~word_bits(load_block(p + i)) & 0xFFFFu;
  if (stop != 0) [[likely]] return i + static_cast<std::size_t>(std::countr_zero(stop));
  i += block_size;
#endif
  return word_end(p, len, i);
}

std::size_t near_ascii_space_end(const unsigned char* p, std::size_t len, std::size_t i) {
#if ZARN_LEXER_SSE2
  const unsigned stop = ~(space_bits(load_block(p + i)) | (space_bits(load_block(p + i + block_size)) << 16));
  if (stop != 0) [[likely]] return i + static_cast<std::size_t>(std::countr_zero(stop));
  i += 2 * block_size;
#endif
  return ascii_space_end(p, len, i);
}

// The first byte at or after `i` equal to `a` or `b`; the text length when
// there is none.
inline std::size_t find_either(const unsigned char* p, std::size_t len, std::size_t i, unsigned char a,
                               unsigned char b) {
#if ZARN_LEXER_SSE2
  for (; i + block_size <= len; i += block_size) {
    __m128i v = load_block(p + i);
    unsigned hit = bits_of(_mm_or_si128(bytes_equal(v, a), bytes_equal(v, b)));
    if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit));
  }
#endif
  while (i < len && p[i] != a && p[i] != b) ++i;
  return i;
}

// The first byte at or after `i` equal to `c`; the text length when there is
// none.
std::size_t find_byte(const unsigned char* p, std::size_t len, std::size_t i, unsigned char c) {
  if (i >= len) return len;
  const void* hit = std::memchr(p + i, c, len - i);
  return hit == nullptr ? len : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
}

// --- windows of 64 bytes ----------------------------------------------------
//
// The bytes of a window sorted into the classes that tell where its simple
// tokens start, one bit per byte (bit i for the byte at offset i).
struct WindowBits {
  std::uint64_t word;      // ASCII letters, digits, `_`
  std::uint64_t space;     // ASCII white space
  std::uint64_t digit;     // ASCII digits
  std::uint64_t high;      // bytes outside ASCII
  std::uint64_t rare;      // tokens left to their own scanners: quotes, back-ticks, `#` but
                           // `#{`, `//`, `/*`
  std::uint64_t dot_or_e;  // `.`, `e`, `E`: what may make a number a float
  std::uint64_t joins;     // at least the bytes that may be the second of punctuation
                           // (`punct_second_bytes`); every byte where they are not sorted
};

constexpr std::size_t window_size = 64;

// Of the `#` and `/` of a window, those that start no punctuation: a `#`
// not followed by `{`, a `/` followed by `/` or `*`. On the last byte of
// the window either is taken for punctuation; a token there is the last
// start of the window, which the window does not lex. The vector versions
// compare each byte with the one after it (read from the byte after the
// window for the last one, which is inside the text) and drop a `#` or `/`
// on the last byte afterwards.
#if !ZARN_LEXER_SSE2
constexpr std::uint64_t rare_hashes_and_slashes(std::uint64_t hash, std::uint64_t slash, std::uint64_t star,
                                                std::uint64_t brace) {
  constexpr std::uint64_t last_byte = std::uint64_t{1} << (window_size - 1);
  return (hash & ~(brace >> 1) & ~last_byte) | (slash & ((slash | star) >> 1));
}
#endif

#if ZARN_LEXER_SSE2
std::uint64_t no_rare_last_byte(const unsigned char* p) {
  return ~(std::uint64_t{p[window_size - 1] == '#' || p[window_size - 1] == '/'} << (window_size - 1));
}

WindowBits window_bits(const unsigned char* p) {
  WindowBits bits{0, 0, 0, 0, 0, 0, ~std::uint64_t{0}};
  for (std::size_t k = 0; k < window_size / block_size; ++k) {
    const __m128i v = load_block(p + k * block_size);
    const __m128i next = load_block(p + k * block_size + 1);
    const auto at = static_cast<unsigned>(k * block_size);
    const __m128i quotes =
        _mm_or_si128(_mm_or_si128(bytes_equal(v, '"'), bytes_equal(v, '\'')), bytes_equal(v, '`'));
    const __m128i hashes = _mm_andnot_si128(bytes_equal(next, '{'), bytes_equal(v, '#'));
    const __m128i slashes =
        _mm_and_si128(bytes_equal(v, '/'), _mm_or_si128(bytes_equal(next, '/'), bytes_equal(next, '*')));
    const __m128i dot_or_e = _mm_or_si128(bytes_equal(v, '.'), bytes_equal(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'e'));
    bits.word |= std::uint64_t{word_bits(v)} << at;
    bits.space |= std::uint64_t{space_bits(v)} << at;
    bits.digit |= std::uint64_t{bits_of(bytes_between(v, '0', '9'))} << at;
    bits.high |= std::uint64_t{bits_of(v)} << at;
    bits.rare |= std::uint64_t{bits_of(_mm_or_si128(quotes, _mm_or_si128(hashes, slashes)))} << at;
    bits.dot_or_e |= std::uint64_t{bits_of(dot_or_e)} << at;
  }
  bits.rare &= no_rare_last_byte(p);
  return bits;
}
#endif

#if ZARN_LEXER_WIDE
ZARN_LEXER_WIDE_TARGET inline std::uint64_t mask(__m256i m) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))};
}

// The bytes of `punct_second_bytes` by their low four bits, twice over (one
// row per 16-byte lane): a byte is one of them if it is the byte at its low
// four bits in one of the two tables. A byte outside ASCII looks up 0, and
// an unused entry holds a byte whose low four bits are not its index.
constexpr std::array<std::array<char, 32>, 2> join_tables = [] {
  std::array<std::array<char, 32>, 2> tables{};
  for (auto& table : tables) table[0] = table[16] = '\x01';
  for (const char c : punct_second_bytes) {
    const auto low = static_cast<std::size_t>(c & 0x0F);
    auto& table = tables[0][low] == 0 || low == 0 ? tables[0] : tables[1];
    if ((table[low] != 0 && low != 0) || low == 0 || static_cast<unsigned char>(c) >= 0x80) {
      throw "the second bytes of punctuation do not fit the tables";
    }
    table[low] = table[low + 16] = c;
  }
  return tables;
}();

// The byte constants of the wide windows. Made once per run of windows and
// hidden from the optimizer: a known value is otherwise made again (a
// broadcast each) wherever it is used, once per window.
struct WideConstants {
  __m256i case_bit;  // 0x20: ASCII upper case to lower
  __m256i digit_shift, digit_limit;
  __m256i letter_shift, letter_limit;
  __m256i space_shift, space_limit;
  __m256i underscore, blank, double_quote, single_quote, backtick, lbrace, hash, slash, star, dot, e;
  __m256i backslash, newline;
  __m256i low_nibble, join_table_a, join_table_b;
};

// The bytes in [lo, hi], as `bytes_between`, by the two constants of the
// range.
struct WideRange {
  __m256i shift;
  __m256i limit;
};
ZARN_LEXER_WIDE_TARGET inline WideRange wide_range(unsigned char lo, unsigned char hi) {
  return {_mm256_set1_epi8(static_cast<char>(0x80 - lo)), _mm256_set1_epi8(static_cast<char>(0x80 + (hi - lo) + 1))};
}
ZARN_LEXER_WIDE_TARGET inline __m256i in_range(__m256i v, __m256i shift, __m256i limit) {
  return _mm256_cmpgt_epi8(limit, _mm256_add_epi8(v, shift));
}

ZARN_LEXER_WIDE_TARGET inline __m256i byte(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }

ZARN_LEXER_WIDE_TARGET ZARN_LEXER_INLINE WideConstants wide_constants() {
  const WideRange digit = wide_range('0', '9');
  const WideRange letter = wide_range('a', 'z');
  const WideRange space = wide_range(9, 13);
  WideConstants k{byte(0x20),
                  digit.shift,
                  digit.limit,
                  letter.shift,
                  letter.limit,
                  space.shift,
                  space.limit,
                  byte('_'),
                  byte(' '),
                  byte('"'),
                  byte('\''),
                  byte('`'),
                  byte('{'),
                  byte('#'),
                  byte('/'),
                  byte('*'),
                  byte('.'),
                  byte('e'),
                  byte('\\'),
                  byte('\n'),
                  byte(0x0F),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(join_tables[0].data())),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(join_tables[1].data()))};
  for (__m256i* c : {&k.case_bit, &k.digit_shift, &k.digit_limit, &k.letter_shift, &k.letter_limit, &k.space_shift,
                     &k.space_limit, &k.underscore, &k.blank, &k.double_quote, &k.single_quote, &k.backtick,
                     &k.lbrace, &k.hash, &k.slash, &k.star, &k.dot, &k.e, &k.backslash, &k.newline, &k.low_nibble,
                     &k.join_table_a, &k.join_table_b}) {
    __asm__("" : "+x"(*c));
  }
  return k;
}

ZARN_LEXER_WIDE_TARGET ZARN_LEXER_INLINE WindowBits wide_window_bits(const unsigned char* p, const WideConstants& k) {
  WindowBits bits{0, 0, 0, 0, 0, 0, 0};
  for (unsigned at = 0; at < window_size; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 1));
    const __m256i lower = _mm256_or_si256(v, k.case_bit);
    const __m256i digit = in_range(v, k.digit_shift, k.digit_limit);
    const __m256i word =
        _mm256_or_si256(_mm256_or_si256(in_range(lower, k.letter_shift, k.letter_limit), digit),
                        _mm256_cmpeq_epi8(v, k.underscore));
    const __m256i space = _mm256_or_si256(in_range(v, k.space_shift, k.space_limit), _mm256_cmpeq_epi8(v, k.blank));
    const __m256i quotes = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, k.double_quote), _mm256_cmpeq_epi8(v, k.single_quote)),
        _mm256_cmpeq_epi8(v, k.backtick));
    const __m256i hashes = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, k.lbrace), _mm256_cmpeq_epi8(v, k.hash));
    const __m256i slashes =
        _mm256_and_si256(_mm256_cmpeq_epi8(v, k.slash),
                         _mm256_or_si256(_mm256_cmpeq_epi8(next, k.slash), _mm256_cmpeq_epi8(next, k.star)));
    const __m256i dot_or_e = _mm256_or_si256(_mm256_cmpeq_epi8(v, k.dot), _mm256_cmpeq_epi8(lower, k.e));
    bits.word |= mask(word) << at;
    bits.space |= mask(space) << at;
    bits.digit |= mask(digit) << at;
    bits.high |= mask(v) << at;
    bits.rare |= mask(_mm256_or_si256(quotes, _mm256_or_si256(hashes, slashes))) << at;
    bits.dot_or_e |= mask(dot_or_e) << at;
    const __m256i low = _mm256_and_si256(v, k.low_nibble);
    const __m256i joins = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.join_table_a, low), v),
                                          _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.join_table_b, low), v));
    bits.joins |= mask(joins) << at;
  }
  bits.rare &= no_rare_last_byte(p);
  return bits;
}

// Whether this processor has what `wide_window_bits` needs, and whether it
// may be used at all (`detail::allow_wide_lexer_windows`).
std::atomic<bool> wide_windows_allowed{true};
bool wide_windows() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("popcnt");
  return has && wide_windows_allowed.load(std::memory_order_relaxed);
}
#endif

#if !ZARN_LEXER_SSE2
WindowBits window_bits(const unsigned char* p) {
  WindowBits bits{0, 0, 0, 0, 0, 0, ~std::uint64_t{0}};
  std::uint64_t hash = 0;
  std::uint64_t slash = 0;
  std::uint64_t star = 0;
  std::uint64_t brace = 0;
  for (std::size_t i = 0; i < window_size; ++i) {
    const unsigned char c = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (is_word_byte(c)) bits.word |= bit;
    if (is_ascii_space(c)) bits.space |= bit;
    if (is_digit(c)) bits.digit |= bit;
    if (c >= 0x80) bits.high |= bit;
    if (c == '"' || c == '\'' || c == '`') bits.rare |= bit;
    if (c == '#') hash |= bit;
    if (c == '/') slash |= bit;
    if (c == '*') star |= bit;
    if (c == '{') brace |= bit;
    if (c == '.' || c == 'e' || c == 'E') bits.dot_or_e |= bit;
  }
  bits.rare |= rare_hashes_and_slashes(hash, slash, star, brace);
  return bits;
}
#endif

// The bytes of a window that end what a string or a line comment holds:
// read only for a window that has one of those.
struct WindowMarks {
  std::uint64_t double_quote;
  std::uint64_t single_quote;
  std::uint64_t backslash;
  std::uint64_t newline;
};

#if ZARN_LEXER_SSE2
WindowMarks window_marks(const unsigned char* p) {
  WindowMarks marks{0, 0, 0, 0};
  for (std::size_t k = 0; k < window_size / block_size; ++k) {
    const __m128i v = load_block(p + k * block_size);
    const auto at = static_cast<unsigned>(k * block_size);
    marks.double_quote |= std::uint64_t{bits_of(bytes_equal(v, '"'))} << at;
    marks.single_quote |= std::uint64_t{bits_of(bytes_equal(v, '\''))} << at;
    marks.backslash |= std::uint64_t{bits_of(bytes_equal(v, '\\'))} << at;
    marks.newline |= std::uint64_t{bits_of(bytes_equal(v, '\n'))} << at;
  }
  return marks;
}
#else
WindowMarks window_marks(const unsigned char* p) {
  WindowMarks marks{0, 0, 0, 0};
  for (std::size_t i = 0; i < window_size; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '"') marks.double_quote |= bit;
    if (p[i] == '\'') marks.single_quote |= bit;
    if (p[i] == '\\') marks.backslash |= bit;
    if (p[i] == '\n') marks.newline |= bit;
  }
  return marks;
}
#endif

#if ZARN_LEXER_WIDE
ZARN_LEXER_WIDE_TARGET ZARN_LEXER_INLINE WindowMarks wide_window_marks(const unsigned char* p,
                                                                   const WideConstants& k) {
  WindowMarks marks{0, 0, 0, 0};
  for (unsigned at = 0; at < window_size; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    marks.double_quote |= mask(_mm256_cmpeq_epi8(v, k.double_quote)) << at;
    marks.single_quote |= mask(_mm256_cmpeq_epi8(v, k.single_quote)) << at;
    marks.backslash |= mask(_mm256_cmpeq_epi8(v, k.backslash)) << at;
    marks.newline |= mask(_mm256_cmpeq_epi8(v, k.newline)) << at;
  }
  return marks;
}

// The set-up of the wide windows, as the window loop calls it.
struct WideWindows {
  WideConstants constants;
  ZARN_LEXER_WIDE_TARGET ZARN_LEXER_INLINE WindowBits bits(const unsigned char* p) const {
    return wide_window_bits(p, constants);
  }
  ZARN_LEXER_WIDE_TARGET ZARN_LEXER_INLINE WindowMarks marks(const unsigned char* p) const {
    return wide_window_marks(p, constants);
  }
};
#endif

// The set-up of the windows every processor has, as the window loop calls
// it.
struct NarrowWindows {
  WindowBits bits(const unsigned char* p) const { return window_bits(p); }
  WindowMarks marks(const unsigned char* p) const { return window_marks(p); }
};

// The kind of the token that starts with a byte, where the byte alone tells
// it or the window fixes it afterwards: a word is an `Ident` until its
// keyword is looked up, punctuation its one-byte kind until a longer one is
// found.
constexpr std::array<TokenKind, 256> lead_kind = [] {
  std::array<TokenKind, 256> kinds{};
  for (std::size_t c = 0; c < 256; ++c) {
    const Lead lead = byte_info[c].lead;
    kinds[c] = lead == Lead::Word ? TokenKind::Ident : lead == Lead::Digit ? TokenKind::Int : byte_info[c].one;
  }
  return kinds;
}();

// --- keywords ---------------------------------------------------------------

// Keywords (and `_`) are found by a collision-free multiplicative hash of a
// word's first (up to) eight bytes, then one comparison of the whole word as
// two 8-byte words; the table and the multiplier are built from the kind
// list.
constexpr unsigned keyword_slot_bits = 7;
constexpr std::size_t keyword_slot(std::uint64_t head, std::uint64_t multiplier) {
  return static_cast<std::size_t>((head * multiplier) >> (64 - keyword_slot_bits));
}

constexpr std::size_t max_keyword_len = 10;

// The first `n` (at most 8) bytes of an 8-byte word read from memory.
constexpr std::uint64_t low_bytes_mask(std::size_t n) {
  std::array<unsigned char, 8> bytes{};
  for (std::size_t i = 0; i < n && i < 8; ++i) bytes[i] = 0xFF;
  return std::bit_cast<std::uint64_t>(bytes);
}

// The bytes of a word of each length up to 16 in the two 8-byte words read
// from its start.
struct WordMask {
  std::uint64_t head;
  std::uint64_t tail;
};
constexpr std::array<WordMask, 17> word_masks = [] {
  std::array<WordMask, 17> masks{};
  for (std::size_t n = 0; n <= 16; ++n) masks[n] = {low_bytes_mask(n), low_bytes_mask(n > 8 ? n - 8 : 0)};
  return masks;
}();

// A word as two 8-byte words, zero past its end. No word is zero in its
// first: its first byte is a letter or `_`, so an empty slot matches none.
struct Keyword {
  std::uint64_t head = 0;  // bytes 0-7
  std::uint64_t tail = 0;  // bytes 8-15
  TokenKind kind = TokenKind::Ident;
};

constexpr Keyword keyword_of(TokenKind kind) {
  const std::string_view text = token_text(kind);
  std::array<unsigned char, 8> head{};
  std::array<unsigned char, 8> tail{};
  for (std::size_t i = 0; i < text.size() && i < 16; ++i) {
    (i < 8 ? head[i] : tail[i - 8]) = static_cast<unsigned char>(text[i]);
  }
  return {std::bit_cast<std::uint64_t>(head), std::bit_cast<std::uint64_t>(tail), kind};
}

struct KeywordTable {
  std::array<Keyword, std::size_t{1} << keyword_slot_bits> slots{};
  std::uint64_t multiplier = 0;  // 0: none found
};

constexpr KeywordTable keyword_table = [] {
  std::array<Keyword, 64> keywords{};
  std::size_t count = 0;
  for (auto tag = static_cast<std::size_t>(TokenKind::LetKw); tag <= static_cast<std::size_t>(TokenKind::EvalKw);
       ++tag) {
    if (token_text(static_cast<TokenKind>(tag)).size() > max_keyword_len) throw "a keyword longer than expected";
    keywords[count++] = keyword_of(static_cast<TokenKind>(tag));
  }
  keywords[count++] = keyword_of(TokenKind::Underscore);
  // The first odd multiplier from the golden ratio on that sends no two
  // keywords to the same slot.
  KeywordTable table;
  for (std::uint64_t multiplier = 0x9E3779B97F4A7C15u, tries = 0; tries < 100000; multiplier += 2, ++tries) {
    std::array<bool, std::size_t{1} << keyword_slot_bits> taken{};
    bool clash = false;
    for (std::size_t i = 0; i < count && !clash; ++i) {
      const std::size_t slot = keyword_slot(keywords[i].head, multiplier);
      clash = taken[slot];
      taken[slot] = true;
    }
    if (clash) continue;
    table.multiplier = multiplier;
    for (std::size_t i = 0; i < count; ++i) table.slots[keyword_slot(keywords[i].head, multiplier)] = keywords[i];
    break;
  }
  return table;
}();
static_assert(keyword_table.multiplier != 0, "no collision-free keyword hash");

std::uint64_t load_u64(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The kind of the word [word, word + len); `readable` bytes from `word` may
// be read, at least `len` (`Ahead`: at least 16). Without a branch on the
// word where 16 bytes can be read: whether a word is a keyword is as hard to
// foretell as which keyword it is.
template <bool Ahead = false>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline TokenKind word_kind(const unsigned char* word, std::size_t len, std::size_t readable) {
  if (len > 16) return TokenKind::Ident;
  std::uint64_t head;
  std::uint64_t tail;
  if (Ahead || readable >= 16) [[likely]] {
    head = load_u64(word);
    tail = load_u64(word + 8);
  } else {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), word, len);
    head = load_u64(bytes.data());
    tail = load_u64(bytes.data() + 8);
  }
  head &= word_masks[len].head;
  tail &= word_masks[len].tail;
  const Keyword& entry = keyword_table.slots[keyword_slot(head, keyword_table.multiplier)];
  const std::uint64_t differ = (head ^ entry.head) | (tail ^ entry.tail);
  // The entry's kind where nothing differs, else `Ident`, as arithmetic on
  // the tags (a conditional here compiles to a branch).
  const auto ident = static_cast<std::uint8_t>(TokenKind::Ident);
  const auto hit = static_cast<std::uint8_t>(-static_cast<std::uint8_t>(differ == 0));
  return static_cast<TokenKind>(static_cast<std::uint8_t>(ident ^ ((static_cast<std::uint8_t>(entry.kind) ^ ident) & hit)));
}

// --- scanners ---------------------------------------------------------------

// Where a scan stopped: just past its construct, or at the text length with
// `closed` false when the text ended first.
struct Scan {
  std::size_t end;
  bool closed;
};

std::size_t scan_line_end(const unsigned char* p, std::size_t len, std::size_t i) {
  return find_byte(p, len, i, '\n');
}

Scan scan_quoted(const unsigned char* p, std::size_t len, std::size_t s, unsigned char quote) {
  std::size_t i = s + 1;
  for (;;) {
    i = find_either(p, len, i, quote, '\\');
    if (i >= len) return {len, false};
    if (p[i] == quote) return {i + 1, true};
    // A backslash takes the whole next character; as the last byte, itself.
    i += i + 1 < len ? 1 + char_len(p, len, i + 1) : 1;
  }
}

// At the first `#` of a run; the caller has seen the quote after the run.
Scan scan_raw(const unsigned char* p, std::size_t len, std::size_t s) {
  std::size_t i = s;
  while (i < len && p[i] == '#') ++i;
  std::size_t hashes = i - s;
  if (i < len && p[i] == '"') ++i;
  for (;;) {
    i = find_byte(p, len, i, '"');
    if (i >= len) return {len, false};
    ++i;
    std::size_t n = 0;
    while (n < hashes && i + n < len && p[i + n] == '#') ++n;
    if (n == hashes) return {i + n, true};
  }
}

Scan scan_block_comment(const unsigned char* p, std::size_t len, std::size_t s) {
  std::size_t depth = 1;
  std::size_t i = s + 2;
  for (;;) {
    i = find_either(p, len, i, '/', '*');
    if (i >= len) return {len, false};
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
  for (;;) {
    i = find_either(p, len, i, '`', '$');
    if (i >= len) return {len, SegmentStop::End};
    if (p[i] == '`') {
      if (i + 1 < len && p[i + 1] == '`') {
        i += 2;
        continue;
      }
      return {i, SegmentStop::Close};
    }
    if (i + 1 < len && p[i + 1] == '{') return {i, SegmentStop::Interpolation};
    ++i;
  }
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
  std::uint64_t outer_braces;  // the enclosing level's open braces, restored at its close
};

// The construct that ran to the end of the text, if any.
struct Unterminated {
  SyntaxErrorKind kind;
  TextSize start;
};

// Outside every interpolation a `}` closes nothing: the brace count there
// starts this high, so that no text (shorter than 2^32 bytes) brings it to 0.
constexpr std::uint64_t top_level_braces = std::uint64_t{1} << 62;

}  // namespace

namespace detail {

// The lexer writes a list's records straight into its storage, which is not
// cleared first.
struct TokenListAccess {
  static TextSize* starts(TokenList& list) { return list.starts_; }
  static TokenKind* kinds(TokenList& list) { return list.kinds_; }
  static std::size_t capacity(const TokenList& list) { return list.capacity_; }
  static void reserve(TokenList& list, std::size_t records, std::size_t kept) { list.reserve(records, kept); }
  // The list holds `size` tokens; the record past them is written.
  static void set_size(TokenList& list, std::size_t size) { list.size_ = size; }
};

}  // namespace detail

namespace {

using Access = detail::TokenListAccess;

class Lexer {
 public:
  explicit Lexer(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), len_(text.size()) {}
  /// Emits into `buffer`, whose storage is kept. Its records are written
  /// over in place, not cleared first: a large file's list would otherwise
  /// be zeroed before every lexing.
  Lexer(std::string_view text, TokenList&& buffer) : Lexer(text) {
    tokens_ = std::move(buffer);
    Access::set_size(tokens_, 0);
  }
  /// The same, telling `progress` of the tokens about every `stretch`
  /// bytes.
  Lexer(std::string_view text, TokenList&& buffer, LexProgress& progress, std::size_t stretch)
      : Lexer(text, std::move(buffer)) {
    progress_ = &progress;
    stretch_ = std::max<std::size_t>(stretch, 1);
  }

  Lexed run();
  // `run` in parts, for a lexer with a `LexProgress`: `begin`, then `step`
  // until it returns false (each call lexes about a stretch more and
  // reports it), then `finish`.
  void begin();
  bool step();
  Lexed finish();

 private:
  // How far the main loop reads past the first byte of a token before it
  // tests the length of the text: a block of 16 bytes for a word, two for
  // white space.
  static constexpr std::size_t lookahead = 64;
  // Past `stop`, goes on while an interpolation is open, up to `body_stop`.
  template <bool Ahead>
  std::size_t lex_tokens(std::size_t pos, std::size_t stop, std::size_t body_stop = 0);
  // How far from the end of the text a window of `lex_windows` may start:
  // its 64 bytes, the 16 a word's kind reads past its start and the third
  // byte of punctuation that starts on its last byte.
  static constexpr std::size_t window_margin = 2 * lookahead;
  std::size_t lex_windows(std::size_t pos, std::size_t stop);
  std::size_t lex_narrow_windows(std::size_t pos, std::size_t stop);
#if ZARN_LEXER_WIDE
  ZARN_LEXER_WIDE_TARGET std::size_t lex_wide_windows(std::size_t pos, std::size_t stop);
#endif
  // Tokens go straight into the storage of `tokens_`: `out_` is where the
  // next one goes and `out_end_` the end of the storage, less the record
  // that ends the list. The main loop keeps both in locals and hands them
  // over around the calls that emit on their own. A token's end is the next
  // one's start, so `end` is not stored: the next token (or the list's last
  // record) starts there.
  void emit(TokenKind kind, std::size_t start, [[maybe_unused]] std::size_t end) {
    if (out_ == out_end_) [[unlikely]] grow(1);
    *out_++ = to_size(start);
    *kind_out_++ = kind;
  }
  ZARN_LEXER_COLD void grow(std::size_t room);
  void reserve(std::size_t tokens, std::size_t used);
  ZARN_LEXER_COLD std::size_t lex_rare(std::size_t start);
  ZARN_LEXER_COLD std::size_t lex_backtick(std::size_t s);
  std::size_t continue_string(TextSize backtick, std::size_t i, std::optional<Segment> scanned = std::nullopt);
  ZARN_LEXER_COLD std::size_t close_interpolation(std::size_t brace);
  std::size_t scan_whitespace(std::size_t i) const;
  std::size_t lex_number(std::size_t s, TokenKind& kind) const;
  void merge_into_whitespace_before(std::size_t start, std::size_t end);
  ZARN_LEXER_COLD std::vector<SyntaxError> collect_errors();

  const unsigned char* p_;
  std::size_t len_;
  TokenList tokens_;
  TextSize* out_ = nullptr;
  TextSize* out_end_ = nullptr;
  // Where the next token's kind goes: as far into the kinds as `out_` is
  // into the starts.
  TokenKind* kind_out_ = nullptr;
  // `{` and `#{` opened and not yet closed in the innermost open
  // interpolation's body, or `top_level_braces` outside every one.
  std::uint64_t braces_ = top_level_braces;
  std::vector<OpenInterpolation> open_;
  std::optional<Unterminated> unterminated_;
  std::vector<SyntaxError> depth_errors_;
  // The `#` before this offset are known not to start a raw string.
  std::size_t no_raw_string_before_ = 0;
  // Told of the tokens every `stretch_` bytes of text, when there is one.
  LexProgress* progress_ = nullptr;
  std::size_t stretch_ = 0;
  // Where the next token starts, between the parts of `run`.
  std::size_t pos_ = 0;
};

// Room for `tokens` in all, of which the first `used` are written; the rest
// of the old tokens are dropped, not moved.
void Lexer::reserve(std::size_t tokens, std::size_t used) {
  Access::reserve(tokens_, tokens + 1, used);
  out_ = Access::starts(tokens_) + used;
  kind_out_ = Access::kinds(tokens_) + used;
  out_end_ = Access::starts(tokens_) + Access::capacity(tokens_) - 1;
}

// Room for at least `room` more tokens. When the reserved room runs out, the
// text is denser than the first estimate: the rest of it is assumed as dense
// as what came before (and an eighth more), but never more than one token
// per byte left, which is all there can be. So a dense text moves its
// tokens once or twice, not once per doubling.
void Lexer::grow(std::size_t room) {
  constexpr std::size_t min_growth = 512;
  TextSize* const data = Access::starts(tokens_);
  const std::size_t used = data == nullptr ? 0 : static_cast<std::size_t>(out_ - data);
  const std::size_t at = std::min<std::size_t>(used == 0 ? 0 : out_[-1], len_);
  const std::size_t most = used + (len_ - at) + room;
  const double per_byte = at == 0 ? 1.0 : static_cast<double>(used) / static_cast<double>(at);
  const auto rest = static_cast<std::size_t>(per_byte * 1.125 * static_cast<double>(len_ - at));
  reserve(std::max(used + room, std::min(used + std::max(rest, min_growth), most)), used);
}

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
  auto digit_at = [&](std::size_t i) { return i < len_ && is_digit(p_[i]); };
  std::size_t i = s + 1;
  while (digit_at(i)) ++i;
  kind = TokenKind::Int;
  if (i < len_ && p_[i] == '.' && digit_at(i + 1)) {
    i += 2;
    while (digit_at(i)) ++i;
    kind = TokenKind::Float;
  }
  if (i < len_ && (p_[i] == 'e' || p_[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < len_ && (p_[j] == '+' || p_[j] == '-')) ++j;
    if (digit_at(j)) {
      i = j + 1;
      while (digit_at(i)) ++i;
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
  return continue_string(to_size(s), s + 1, first);
}

// Lexes the text of the back-tick string opened at `backtick` from `i` (just
// past the opening back-tick or an interpolation's `}`) up to its close, or
// up to the body of its next interpolation, which is then open. `scanned` is
// the segment from `i` when the caller has scanned it already.
std::size_t Lexer::continue_string(TextSize backtick, std::size_t i, std::optional<Segment> scanned) {
  for (;;) {
    Segment seg = scanned ? *scanned : scan_segment(p_, len_, i);
    scanned.reset();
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
      open_.push_back({backtick, to_size(seg.at), braces_});
      braces_ = 0;
      return body;
    }
    // Too deep: the body stays unlexed, covered by one `Error` token.
    Scan scan = balance_interpolation(p_, len_, body, nullptr);
    std::size_t body_end = scan.closed ? scan.end - 1 : len_;
    if (body_end > body) emit(TokenKind::Error, body, body_end);
    depth_errors_.push_back(SyntaxError::make(too_deep_message, to_size(seg.at), to_size(scan.end)));
    if (!scan.closed) {
      open_.push_back({backtick, to_size(seg.at), braces_});
      braces_ = 0;
      return len_;
    }
    emit(TokenKind::RBrace, body_end, scan.end);
    i = scan.end;
  }
}

// The `}` at `brace` closes the innermost open interpolation: its string
// goes on.
std::size_t Lexer::close_interpolation(std::size_t brace) {
  OpenInterpolation closed = open_.back();
  open_.pop_back();
  braces_ = closed.outer_braces;
  emit(TokenKind::RBrace, brace, brace + 1);
  return continue_string(closed.backtick, brace + 1);
}

// A run of white space outside ASCII at [start, end): a token of its own,
// or the end of the `Whitespace` token just before it (an ASCII run stops
// at the first byte outside ASCII and leaves the rest to this).
void Lexer::merge_into_whitespace_before(std::size_t start, std::size_t end) {
  if (out_ != Access::starts(tokens_) && kind_out_[-1] == TokenKind::Whitespace) {
    // It ends where the next token starts.
    (void)end;
  } else {
    emit(TokenKind::Whitespace, start, end);
  }
}

// The tokens that start with `#` (but `#{`), a quote, `/` or a byte outside
// ASCII, which scan more than a few bytes or may run to the end of the
// text; kept out of the main loop. Emits them, and returns where the next one starts.
std::size_t Lexer::lex_rare(std::size_t start) {
  const unsigned char* const p = p_;
  const std::size_t len = len_;
  auto next_is = [&](std::size_t i, unsigned char c) { return i < len && p[i] == c; };
  const unsigned char c = p[start];
  TokenKind kind = TokenKind::Error;
  std::size_t end = start + 1;
  switch (byte_info[c].lead) {
    case Lead::Punct:
      if (c == '#') {
        // Not `#{`: a raw string, or an `Error` of the one byte. Every
        // later `#` of a run that starts none fails the same way; where the
        // run ends is remembered, so that a long run is not probed again
        // per `#`.
        if (start >= no_raw_string_before_) {
          if (raw_string_starts(p, len, start)) {
            kind = TokenKind::RawString;
            Scan scan = scan_raw(p, len, start);
            if (!scan.closed) {
              unterminated_ = Unterminated{SyntaxErrorCode::UnterminatedRawStringLiteral, to_size(start)};
            }
            end = scan.end;
          } else {
            no_raw_string_before_ = hash_run_end(p, len, start);
          }
        }
      } else if (c == '/' && next_is(start + 1, '/')) {
        kind = next_is(start + 2, '/') || next_is(start + 2, '!') ? TokenKind::DocLineComment
                                                                  : TokenKind::LineComment;
        end = scan_line_end(p, len, start + 2);
      } else if (c == '/' && next_is(start + 1, '*')) {
        kind = next_is(start + 2, '*') || next_is(start + 2, '!') ? TokenKind::DocBlockComment
                                                                  : TokenKind::BlockComment;
        Scan scan = scan_block_comment(p, len, start);
        if (!scan.closed) {
          unterminated_ = Unterminated{SyntaxErrorCode::UnterminatedBlockComment, to_size(start)};
        }
        end = scan.end;
      } else {
        // Punctuation the main loop would have taken itself.
        const PunctStep& step = punct_step(p, len, start);
        kind = step.kind;
        end = start + step.len;
        braces_ += step.opens;
      }
      break;
    case Lead::Quote: {
      kind = byte_info[c].one;
      Scan scan = scan_quoted(p, len, start, c);
      if (!scan.closed) {
        unterminated_ = Unterminated{c == '"' ? SyntaxErrorCode::UnterminatedStringLiteral
                                              : SyntaxErrorCode::UnterminatedCharacterLiteral,
                                     to_size(start)};
      }
      end = scan.end;
      break;
    }
    case Lead::NonAscii: {
      char32_t cp = 0;
      std::size_t n = decode_utf8(p, len, start, cp);
      if (n != 0 && is_unicode_space(cp)) {
        end = scan_whitespace(start + n);
        merge_into_whitespace_before(start, end);
        return end;
      }
      end = start + (n == 0 ? 1 : n);
      break;
    }
    case Lead::Backtick:
    case Lead::RBrace:
    case Lead::Space:
    case Lead::Word:
    case Lead::Digit:
      break;
  }
  emit(kind, start, end);
  return end;
}

// Lexes from `pos` while the next token starts before `stop`, and returns
// where the next token starts. With `Ahead`, every start before `stop` is
// at least `lookahead` bytes from the end of the text, so the first bytes
// of a token are read without testing the length first.
//
// Which case a token takes is as hard to foretell as the text itself. Each
// case ends in a jump of its own to the next token's case (where the
// compiler has jumps to label addresses), so the processor foretells that
// jump from the case it leaves: what follows a word differs from what
// follows a `(` or a line break.
#if defined(__GNUC__)
#define ZARN_LEXER_LABEL_JUMPS 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
#else
#define ZARN_LEXER_LABEL_JUMPS 0
#endif
template <bool Ahead>
std::size_t Lexer::lex_tokens(std::size_t pos, std::size_t stop, std::size_t body_stop) {
  const unsigned char* const p = p_;
  const std::size_t len = len_;
  TextSize* out = out_;
  TokenKind* kind_out = kind_out_;
  TextSize* out_end = out_end_;
  std::size_t start = pos;
  TokenKind kind = TokenKind::Error;
#if ZARN_LEXER_LABEL_JUMPS
  // In the order of `Lead`.
  static void* const cases[] = {&&punct, &&space, &&word, &&digit, &&non_ascii, &&rbrace, &&quote, &&backtick};
#define ZARN_LEXER_JUMP(lead) goto* cases[static_cast<std::size_t>(lead)]
#else
#define ZARN_LEXER_JUMP(lead)    \
  switch (lead) {                \
    case Lead::Punct:            \
      goto punct;                \
    case Lead::Space:            \
      goto space;                \
    case Lead::Word:             \
      goto word;                 \
    case Lead::Digit:            \
      goto digit;                \
    case Lead::NonAscii:         \
      goto non_ascii;            \
    case Lead::RBrace:           \
      goto rbrace;               \
    case Lead::Quote:            \
      goto quote;                \
    case Lead::Backtick:         \
      goto backtick;             \
  }                              \
  unreachable()
#endif
  // On to the token at `pos`.
#define ZARN_LEXER_NEXT()                       \
  do {                                          \
    if (pos >= stop) [[unlikely]] {             \
      if (pos >= body_stop || open_.empty()) goto done; \
    }                                           \
    /* Room for a token and the space after it. */ \
    if (out_end - out < 2) [[unlikely]] {       \
      out_ = out;                               \
      kind_out_ = kind_out;                     \
      grow(2);                                  \
      out = out_;                               \
      kind_out = kind_out_;                     \
      out_end = out_end_;                       \
    }                                           \
    start = pos;                                \
    const ByteInfo info = byte_info[p[pos]];    \
    kind = info.one;                            \
    ZARN_LEXER_JUMP(info.lead);                 \
  } while (false)
  // Emits the token [start, pos) of `kind`, and the white space after it
  // where that is a single space (the most common token of all; its two
  // tests are one branch) or a line break with the next line's indentation
  // (the next most common).
#define ZARN_LEXER_EMIT_AND_NEXT()                                                                             \
  do {                                                                                                         \
    *out++ = to_size(start);                                                                                   \
    *kind_out++ = kind;                                                                                        \
    if (pos + 1 < len &&                                                                                       \
        (static_cast<unsigned>(p[pos] == ' ') & static_cast<unsigned>(!is_ascii_space(p[pos + 1]))) != 0) { \
      *out++ = to_size(pos);                                                                                   \
      *kind_out++ = TokenKind::Whitespace;                                                                     \
      ++pos;                                                                                                   \
    } else if (Ahead && pos < stop && p[pos] == '\n') {                                                        \
      const std::size_t space_start = pos;                                                                     \
      pos = near_ascii_space_end(p, len, pos + 1);                                                             \
      *out++ = to_size(space_start);                                                                           \
      *kind_out++ = TokenKind::Whitespace;                                                                     \
    }                                                                                                          \
    ZARN_LEXER_NEXT();                                                                                         \
  } while (false)
  // Hands the buffer to `call`, which emits on its own and returns where
  // the next token starts.
#define ZARN_LEXER_CALL_AND_NEXT(call) \
  do {                                 \
    out_ = out;                        \
    kind_out_ = kind_out;              \
    pos = call;                        \
    out = out_;                        \
    kind_out = kind_out_;              \
    out_end = out_end_;                \
    ZARN_LEXER_NEXT();                 \
  } while (false)

  ZARN_LEXER_NEXT();
punct: {
  const PunctStep& step = punct_step<Ahead>(p, len, start);
  if (step.rare) [[unlikely]] ZARN_LEXER_CALL_AND_NEXT(lex_rare(start));
  kind = step.kind;
  braces_ += step.opens;
  // Most punctuation is one byte. A branch on that keeps the next token's
  // start known before the table is read.
  pos = start + 1;
  if (step.len != 1) [[unlikely]] pos = start + step.len;
  ZARN_LEXER_EMIT_AND_NEXT();
}
space:
  // Mostly a line break and an indentation that follow a token taken
  // elsewhere (a comment, a string).
  pos = Ahead ? near_ascii_space_end(p, len, start + 1) : ascii_space_end(p, len, start + 1);
  ZARN_LEXER_EMIT_AND_NEXT();
word:
  pos = Ahead ? near_word_end(p, len, start + 1) : word_end(p, len, start + 1);
  kind = word_kind<Ahead>(p + start, pos - start, len - start);
  ZARN_LEXER_EMIT_AND_NEXT();
digit:
  pos = lex_number(start, kind);
  ZARN_LEXER_EMIT_AND_NEXT();
rbrace:
  pos = start + 1;
  if (braces_ != 0) {
    --braces_;
    ZARN_LEXER_EMIT_AND_NEXT();
  }
  ZARN_LEXER_CALL_AND_NEXT(close_interpolation(start));
backtick:
  ZARN_LEXER_CALL_AND_NEXT(lex_backtick(start));
quote:
non_ascii:
  ZARN_LEXER_CALL_AND_NEXT(lex_rare(start));
done:
  out_ = out;
  kind_out_ = kind_out;
  return pos;
#undef ZARN_LEXER_CALL_AND_NEXT
#undef ZARN_LEXER_EMIT_AND_NEXT
#undef ZARN_LEXER_NEXT
#undef ZARN_LEXER_JUMP
}
#if ZARN_LEXER_LABEL_JUMPS
#pragma GCC diagnostic pop
#endif

// Lexes from `pos` while the next token starts before `stop` (at least
// `window_margin` bytes from the end of the text), and returns where the
// next token starts.
//
// Most of a text is words, white space and punctuation, and where each of
// those starts follows from the byte before it and the byte itself: the
// bit masks of a 64-byte window from `pos` give every token start in it at
// once, and the records are written without a branch on the kind of each
// token. That branch, as hard to foretell as the text, is what costs the
// token loop most. The rest (a quote, a back-tick, `#`, `/`, a byte outside
// ASCII, a number followed by `.`, `e` or `E`, and everything inside an
// interpolation, where braces count) goes to the token loop one token at a
// time, and a new window starts where it stops.
std::size_t Lexer::lex_windows(std::size_t pos, std::size_t stop) {
#if ZARN_LEXER_WIDE
  if (wide_windows()) return lex_wide_windows(pos, stop);
#endif
  return lex_narrow_windows(pos, stop);
}

// The loop itself, once for every processor (SSE2 where there is any) and
// once built for AVX2, BMI and POPCNT: the windows read in 32-byte blocks,
// the bit counts in one instruction each.
#define ZARN_LEXER_WINDOWS_NAME lex_narrow_windows
#define ZARN_LEXER_WINDOWS_ATTRIBUTES
#define ZARN_LEXER_WINDOWS_WIDE false
#define ZARN_LEXER_WINDOW_CLASSES NarrowWindows{}
#include "zarn_syntax/lexer_windows.inc"
#undef ZARN_LEXER_WINDOWS_NAME
#undef ZARN_LEXER_WINDOWS_ATTRIBUTES
#undef ZARN_LEXER_WINDOWS_WIDE
#undef ZARN_LEXER_WINDOW_CLASSES

#if ZARN_LEXER_WIDE
#define ZARN_LEXER_WINDOWS_NAME lex_wide_windows
#define ZARN_LEXER_WINDOWS_ATTRIBUTES ZARN_LEXER_WIDE_TARGET
#define ZARN_LEXER_WINDOWS_WIDE true
#define ZARN_LEXER_WINDOW_CLASSES WideWindows{wide_constants()}
#include "zarn_syntax/lexer_windows.inc"
#undef ZARN_LEXER_WINDOWS_NAME
#undef ZARN_LEXER_WINDOWS_ATTRIBUTES
#undef ZARN_LEXER_WINDOWS_WIDE
#undef ZARN_LEXER_WINDOW_CLASSES
#endif

void Lexer::begin() {
  // Generated and hand-written Zarn averages 3 to 4 bytes per token; a
  // denser text grows the storage (see `grow`).
  reserve(len_ / 3 + 16, 0);
  pos_ = 0;
  // A shebang exists only at the very start of the file. An interpolation
  // body is lexed like a text of its own otherwise, but a `#!` that opens
  // one is an `Error` and a `Bang`: as trivia it would hide the body's code
  // from the parser, and it could swallow the quote or brace that the
  // balancing scan already paired.
  if (len_ >= 2 && p_[0] == '#' && p_[1] == '!') {
    pos_ = scan_line_end(p_, len_, 2);
    emit(TokenKind::Shebang, 0, pos_);
  }
}

bool Lexer::step() {
  // All but the last bytes without a test of the length at each read; the
  // last ones with it. Where the windows stop changes nothing but where
  // they stop: the next call goes on from that token (an open
  // interpolation included).
  if (len_ <= window_margin || pos_ >= len_ - window_margin) return false;
  pos_ = lex_windows(pos_, std::min(len_ - window_margin, pos_ + stretch_));
  // The last token written waits for the next one, which tells where it
  // ends.
  const auto written = static_cast<std::size_t>(out_ - Access::starts(tokens_));
  if (written > 1) {
    progress_->tokens_done(TokenSpan(Access::starts(tokens_), Access::kinds(tokens_), written - 1), pos_);
  }
  return true;
}

Lexed Lexer::finish() {
  if (len_ > lookahead) pos_ = lex_tokens<true>(pos_, len_ - lookahead);
  lex_tokens<false>(pos_, len_);
  // The record past the last token: where it ends.
  *out_ = to_size(len_);
  *kind_out_ = TokenKind::Error;
  Access::set_size(tokens_, static_cast<std::size_t>(out_ - Access::starts(tokens_)));
  if (progress_ != nullptr) progress_->tokens_done(tokens_.span(), len_);
  Lexed lexed;
  lexed.errors = collect_errors();
  lexed.tokens = std::move(tokens_);
  return lexed;
}

Lexed Lexer::run() {
  begin();
  if (progress_ == nullptr) {
    if (len_ > window_margin) pos_ = lex_windows(pos_, len_ - window_margin);
  } else {
    while (step()) {
    }
  }
  return finish();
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

TextSize saturating_add(TextSize a, TextSize b) {
  return a > std::numeric_limits<TextSize>::max() - b ? std::numeric_limits<TextSize>::max() : a + b;
}

}  // namespace

void detail::allow_wide_lexer_windows([[maybe_unused]] bool allowed) {
#if ZARN_LEXER_WIDE
  wide_windows_allowed.store(allowed, std::memory_order_relaxed);
#endif
}

LexToken TokenSpan::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("token index out of range");
  return (*this)[i];
}

bool operator==(TokenSpan a, TokenSpan b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.starts()[i] != b.starts()[i] || a.kinds()[i] != b.kinds()[i]) return false;
  }
  // The start past the last token tells only where that one ends.
  return a.starts()[a.size()] == b.starts()[b.size()];
}

TokenList::TokenList(const TokenList& other) {
  if (other.starts_ == nullptr) return;
  reserve(other.size_ + 1, 0);
  std::memcpy(starts_, other.starts_, (other.size_ + 1) * sizeof(TextSize));
  std::memcpy(kinds_, other.kinds_, (other.size_ + 1) * sizeof(TokenKind));
  size_ = other.size_;
}

TokenList& TokenList::operator=(const TokenList& other) {
  if (this != &other) *this = TokenList(other);
  return *this;
}

TokenList::~TokenList() { std::free(starts_); }

void TokenList::swap(TokenList& other) noexcept {
  std::swap(starts_, other.starts_);
  std::swap(kinds_, other.kinds_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

void TokenList::reserve(std::size_t records, std::size_t kept) {
  if (records <= capacity_) return;
  size_ = 0;
  // Not cleared: the lexer writes every record it hands out. A list of a
  // megabyte or more starts on a huge page and fills whole ones, so none of
  // it is left to small pages, which fault in one by one and cost more than
  // the rest of a huge page (the list lives only while its text is parsed).
  const std::size_t bytes = records * (sizeof(TextSize) + sizeof(TokenKind));
  const bool huge = bytes >= zarn_base::whole_huge_page_bytes;
  const std::size_t room = zarn_base::huge_page_room(bytes);
  auto* fresh = static_cast<TextSize*>(huge ? std::aligned_alloc(zarn_base::huge_page_bytes, room)
                                            : std::malloc(bytes));
  if (fresh == nullptr) throw std::bad_alloc();
  auto* fresh_kinds = reinterpret_cast<TokenKind*>(fresh + records);
  if (kept != 0) {
    std::memcpy(fresh, starts_, kept * sizeof(TextSize));
    std::memcpy(fresh_kinds, kinds_, kept * sizeof(TokenKind));
  }
  std::free(starts_);
  starts_ = fresh;
  kinds_ = fresh_kinds;
  capacity_ = records;
  // GCC takes the uncleared storage handed to the call for a read of it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  // A smaller list, filled almost to its end, has its pages mapped in one
  // call.
  if (huge) {
    zarn_base::prepare_for_filling(starts_, room);
  } else {
    zarn_base::map_in_huge_room(starts_, bytes);
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

Lexed Lexed::shifted(TextSize offset) const {
  Lexed out;
  if (!tokens.empty()) {
    Access::reserve(out.tokens, tokens.size() + 1, 0);
    const TokenSpan from = tokens.span();
    TextSize* to = Access::starts(out.tokens);
    for (std::size_t i = 0; i <= tokens.size(); ++i) to[i] = saturating_add(from.starts()[i], offset);
    std::memcpy(Access::kinds(out.tokens), from.kinds(), (tokens.size() + 1) * sizeof(TokenKind));
    Access::set_size(out.tokens, tokens.size());
  }
  out.errors.reserve(errors.size());
  for (const SyntaxError& e : errors) {
    out.errors.push_back(SyntaxError::make(
        e.message, saturating_add(e.range.start, offset), saturating_add(e.range.end, offset)));
  }
  return out;
}

Lexed lex_text(std::string_view text) { return Lexer(clamp_text(text)).run(); }

void lex_text_into(std::string_view text, Lexed& out) {
  out = Lexer(clamp_text(text), std::move(out.tokens)).run();
}

void lex_text_into(std::string_view text, Lexed& out, LexProgress& progress, std::size_t stretch) {
  out = Lexer(clamp_text(text), std::move(out.tokens), progress, stretch).run();
}

struct LexStream::State {
  Lexer lexer;
  Lexed& out;
};

LexStream::LexStream(std::string_view text, Lexed& out, LexProgress& progress, std::size_t stretch)
    : state_(std::make_unique<State>(State{Lexer(clamp_text(text), std::move(out.tokens), progress, stretch), out})) {
  state_->lexer.begin();
}

LexStream::~LexStream() {
  while (lex_more()) {
  }
}

bool LexStream::lex_more() {
  if (!state_) return false;
  if (!state_->lexer.step()) {
    state_->out = state_->lexer.finish();
    state_.reset();
  }
  return true;
}

namespace {

// The public scanners work on the u32 prefix of the text and tolerate any
// start offset.
struct Bytes {
  const unsigned char* p;
  std::size_t len;
};
Bytes bytes_of(std::string_view text) {
  text = clamp_text(text);
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

TextSize lex_quoted_string(std::string_view text, TextSize start, char quote,
                           std::vector<SyntaxError>& errors) {
  auto [p, len] = bytes_of(text);
  if (start >= len) return to_size(len);
  Scan scan = scan_quoted(p, len, start, static_cast<unsigned char>(quote));
  if (!scan.closed) {
    errors.push_back(SyntaxError::make(quote == '\'' ? SyntaxErrorCode::UnterminatedCharacterLiteral
                                                     : SyntaxErrorCode::UnterminatedStringLiteral,
                                       {start, to_size(len)}));
  }
  return to_size(scan.end);
}

TextSize lex_raw_string(std::string_view text, TextSize start, std::vector<SyntaxError>& errors) {
  auto [p, len] = bytes_of(text);
  if (start >= len) return to_size(len);
  Scan scan = scan_raw(p, len, start);
  if (!scan.closed) {
    errors.push_back(SyntaxError::make(SyntaxErrorCode::UnterminatedRawStringLiteral, {start, to_size(len)}));
  }
  return to_size(scan.end);
}

TextSize lex_block_comment(std::string_view text, TextSize start, std::vector<SyntaxError>& errors) {
  auto [p, len] = bytes_of(text);
  if (start >= len) return to_size(len);
  Scan scan = scan_block_comment(p, len, start);
  if (!scan.closed) {
    errors.push_back(SyntaxError::make(SyntaxErrorCode::UnterminatedBlockComment, {start, to_size(len)}));
  }
  return to_size(scan.end);
}

TextSize lex_interpolation_block(std::string_view text, TextSize body_start,
                                 std::vector<SyntaxError>& errors) {
  auto [p, len] = bytes_of(text);
  std::size_t body = std::min<std::size_t>(body_start, len);
  return to_size(balance_interpolation(p, len, body, &errors).end);
}

bool starts_with(std::string_view text, TextSize offset, std::string_view punct) {
  return offset <= text.size() && text.substr(offset).starts_with(punct);
}

std::ostream& operator<<(std::ostream& os, const LexToken& token) {
  return os << kind_name(token.kind) << '@' << token.start << ".." << token.end;
}

}  // namespace zarn_syntax
