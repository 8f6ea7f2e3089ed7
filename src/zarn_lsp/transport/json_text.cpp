#include "zarn_lsp/transport/json_text.h"

#include "zarn_lsp/transport/message.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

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

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    // Eight plain bytes at a time: none below 0x20, none a quote or a
    // backslash, none at or above 0x80.
    while (size - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull;
      constexpr std::uint64_t highs = 0x8080808080808080ull;
      const std::uint64_t quote = word ^ (ones * '"');
      const std::uint64_t backslash = word ^ (ones * '\\');
      const std::uint64_t special = ((word - ones * 0x20) | (quote - ones) | (backslash - ones) | word) & highs;
      // `special` may flag a plain byte next to a real stop (borrows), never
      // miss one: the byte loop below decides.
      if (special != 0) break;
      i += 8;
    }
    if (i >= size) break;
    auto c = static_cast<unsigned char>(text[i]);
    if (!stops_plain_run[c]) {
      ++i;
      continue;
    }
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
