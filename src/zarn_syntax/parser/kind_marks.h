// The trivia and comment marks of up to 64 tokens from their kinds: a
// vector form where the target has one, and the plain loop it must agree
// with (the tail of each block, and the tests' reference).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarn_syntax/syntax/kinds.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarn_syntax::parser {

/// The marks of the tokens whose kinds are `kinds[0, len)`, for len up to
/// 64: bit `j` of `trivia` set when token `j` is trivia, of `comment` when
/// it is a comment (trivia other than blanks); and how many bits each has
/// set, counted as the marks are made (the build targets every x86-64,
/// where a count of a word's bits is a library call). Without branches on
/// the kinds.
struct KindMarks {
  std::uint64_t trivia = 0;
  std::uint64_t comment = 0;
  std::size_t trivia_count = 0;
  std::size_t comment_count = 0;
};

inline KindMarks plain_kind_marks(const TokenKind* kinds, std::size_t len) {
  KindMarks marks;
  for (std::size_t j = 0; j < len; ++j) {
    const TokenKind kind = kinds[j];
    const bool trivia = is_trivia(kind);
    const bool comment = trivia && kind != TokenKind::Whitespace;
    marks.trivia |= std::uint64_t{trivia} << j;
    marks.comment |= std::uint64_t{comment} << j;
    marks.trivia_count += trivia;
    marks.comment_count += comment;
  }
  return marks;
}

#if defined(__SSE2__)
// Sixteen kinds at a time, one byte each.
static_assert(static_cast<int>(TokenKind::Whitespace) == 0, "blanks compare as kind 0");
static_assert(token_kind_count <= 128, "kinds compare as signed bytes");

inline KindMarks kind_marks(const TokenKind* kinds, std::size_t len) {
  KindMarks marks;
  const __m128i past_trivia = _mm_set1_epi8(static_cast<char>(static_cast<int>(TokenKind::Shebang) + 1));
  const __m128i zero = _mm_setzero_si128();
  // Per byte lane, how many of the lane's tokens are trivia and comments:
  // each group of sixteen subtracts its all-ones marks, so a lane counts at
  // most four before the lanes are summed.
  __m128i trivia_lanes = zero;
  __m128i comment_lanes = zero;
  std::size_t j = 0;
  for (; len - j >= 16; j += 16) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + j));
    const __m128i t = _mm_cmplt_epi8(group, past_trivia);
    const __m128i c = _mm_andnot_si128(_mm_cmpeq_epi8(group, zero), t);
    marks.trivia |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(t))} << j;
    marks.comment |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(c))} << j;
    trivia_lanes = _mm_sub_epi8(trivia_lanes, t);
    comment_lanes = _mm_sub_epi8(comment_lanes, c);
  }
  // The sums of the lanes' two halves.
  const __m128i trivia_halves = _mm_sad_epu8(trivia_lanes, zero);
  const __m128i comment_halves = _mm_sad_epu8(comment_lanes, zero);
  marks.trivia_count = static_cast<std::size_t>(
      _mm_cvtsi128_si64(_mm_add_epi64(trivia_halves, _mm_unpackhi_epi64(trivia_halves, trivia_halves))));
  marks.comment_count = static_cast<std::size_t>(
      _mm_cvtsi128_si64(_mm_add_epi64(comment_halves, _mm_unpackhi_epi64(comment_halves, comment_halves))));
  if (j < len) {
    const KindMarks rest = plain_kind_marks(kinds + j, len - j);
    marks.trivia |= rest.trivia << j;
    marks.comment |= rest.comment << j;
    marks.trivia_count += rest.trivia_count;
    marks.comment_count += rest.comment_count;
  }
  return marks;
}
#else
inline KindMarks kind_marks(const TokenKind* kinds, std::size_t len) { return plain_kind_marks(kinds, len); }
#endif

}  // namespace zarn_syntax::parser
