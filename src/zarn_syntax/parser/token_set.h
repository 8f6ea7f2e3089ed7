// A constant set of token kinds, for the grammar's one-token decisions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "zarn_syntax/syntax/kinds.h"

namespace zarn_syntax::parser {

/// A set of `TokenKind`s as a 128-bit mask; membership is one test.
class TokenSet {
 public:
  constexpr TokenSet(std::initializer_list<TokenKind> kinds) {
    for (TokenKind k : kinds) {
      auto tag = static_cast<std::uint8_t>(k);
      bits_[tag / 64] |= std::uint64_t{1} << (tag % 64);
    }
  }
  constexpr bool contains(TokenKind kind) const {
    auto tag = static_cast<std::uint8_t>(kind);
    return tag < 128 && ((bits_[tag / 64] >> (tag % 64)) & 1U) != 0;
  }
  /// False for none (no token left).
  constexpr bool contains(std::optional<TokenKind> kind) const {
    return kind.has_value() && contains(*kind);
  }

 private:
  std::uint64_t bits_[2] = {0, 0};
};

static_assert(static_cast<std::uint8_t>(TokenKind::Error) < 128);

}  // namespace zarn_syntax::parser
