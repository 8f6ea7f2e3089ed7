// Text helpers shared by the layers that read source text: Unicode white
// space, matched byte for byte so that invalid UTF-8 is never decoded, and
// ASCII case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn_base {

/// The byte length of the Unicode white space character (characters 9 to
/// 13, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
/// U+202F, U+205F, U+3000) that starts at `pos`, or 0 when none does.
std::size_t white_space_len(std::string_view text, std::size_t pos) noexcept;

/// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

/// Whether `offset` is the start of a UTF-8 character of `text` (or its
/// end); false past the end.
bool is_char_boundary(std::string_view text, std::size_t offset) noexcept;

/// `c` lower-cased when it is an ASCII capital letter; every other byte kept.
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// `text` with its ASCII capital letters lower-cased; every other byte kept
/// (UTF-8 sequences included).
std::string ascii_lowercase(std::string_view text);

}  // namespace zarn_base
