#include "zarn_base/strings.h"

namespace zarn_base {

std::size_t white_space_len(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return 0;
  const auto byte = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0U;
  };
  const unsigned b0 = byte(0);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  const unsigned b1 = byte(1);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  const unsigned b2 = byte(2);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  }
  if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t start = 0;
  while (std::size_t n = white_space_len(text, start)) start += n;
  // Scan forwards so multi-byte characters are decoded from their start;
  // `end` is the end of the last character that is not white space.
  std::size_t end = start;
  std::size_t i = start;
  while (i < text.size()) {
    if (std::size_t n = white_space_len(text, i)) {
      i += n;
    } else {
      ++i;
      end = i;
    }
  }
  return text.substr(start, end - start);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_char_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace zarn_base
