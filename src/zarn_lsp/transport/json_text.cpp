#include "zarn_lsp/transport/json_text.h"

#include "zarn_lsp/transport/message.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarn_lsp::transport {
namespace {

// True when the bytes from `at` start a well-formed UTF-8 sequence; its
// length goes to `length`.
bool utf8_sequence(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    length = 1;
    return true;
  }
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (at + need > text.size()) return false;
  if (byte(at + 1) < low || byte(at + 1) > high) return false;
  for (std::size_t k = 2; k < need; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return false;
  }
  length = need;
  return true;
}

}  // namespace

// Bytes that end a plain run: those escaped and those that start a
// multi-byte sequence.
constexpr std::array<bool, 256> stops_plain_run = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return table;
}();

namespace {

// The first byte at or after `at` that ends a plain run, or the size.
std::size_t plain_run_end(std::string_view text, std::size_t at) {
  const std::size_t size = text.size();
  const char* data = text.data();
#if defined(__SSE2__)
  // Sixteen bytes at a time: a signed compare below 0x20 flags both the
  // control bytes and every byte from 0x80 up.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (size - at >= 16) {
    __m128i bytes;
    std::memcpy(&bytes, data + at, sizeof bytes);
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                       _mm_cmplt_epi8(bytes, space));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    at += 16;
  }
#endif
  while (at < size && !stops_plain_run[static_cast<unsigned char>(data[at])]) ++at;
  return at;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    i = plain_run_end(text, i);
    if (i >= size) break;
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = 0;
      if (!utf8_sequence(text, i, length)) {
        // Rare: leave the replacement rules to the library.
        out.resize(mark);
        out += dump_json(Json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, size - run);
  out += '"';
}

void append_json_number(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

void append_json_number(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

void append_json_key(std::string& out, std::string_view key, bool first) {
  if (!first) out += ',';
  append_json_string(out, key);
  out += ':';
}

}  // namespace zarn_lsp::transport
