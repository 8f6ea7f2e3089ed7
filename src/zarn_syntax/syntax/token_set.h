// A constant set of token kinds, and the sets the grammar and the typed
// syntax views share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "zarn_syntax/syntax/kinds.h"

namespace zarn_syntax {

/// A set of `TokenKind`s as a 128-bit mask, one bit per tag; membership is
/// one test.
class TokenSet {
 public:
  constexpr TokenSet() = default;
  constexpr TokenSet(std::initializer_list<TokenKind> kinds) {
    for (TokenKind kind : kinds) insert(tag(kind));
  }
  /// Every kind from `first` to `last`, both included.
  static constexpr TokenSet range(TokenKind first, TokenKind last) {
    TokenSet set;
    for (unsigned t = tag(first); t <= tag(last); ++t) set.insert(t);
    return set;
  }
  constexpr TokenSet operator|(TokenSet other) const {
    TokenSet set = *this;
    set.bits_[0] |= other.bits_[0];
    set.bits_[1] |= other.bits_[1];
    return set;
  }
  constexpr TokenSet without(TokenKind kind) const {
    TokenSet set = *this;
    set.bits_[tag(kind) / 64] &= ~(std::uint64_t{1} << (tag(kind) % 64));
    return set;
  }
  constexpr bool contains(TokenKind kind) const { return contains_raw(tag(kind)); }
  /// False for none (no token left).
  constexpr bool contains(std::optional<TokenKind> kind) const {
    return kind.has_value() && contains(*kind);
  }
  /// Whether the tree's raw kind of a token is in the set; node kinds never are.
  constexpr bool contains_raw(std::uint16_t raw) const {
    return raw < 128 && ((bits_[raw / 64] >> (raw % 64)) & 1) != 0;
  }

  friend constexpr bool operator==(const TokenSet&, const TokenSet&) = default;

 private:
  static constexpr unsigned tag(TokenKind kind) { return static_cast<unsigned>(kind); }
  constexpr void insert(unsigned t) { bits_[t / 64] |= std::uint64_t{1} << (t % 64); }

  std::uint64_t bits_[2] = {0, 0};
};

static_assert(token_kind_count <= 128, "TokenSet holds 128 kinds");

/// The tokens that can name a value, a field or a path segment: `Ident`,
/// `global`, `this` and the keywords `Fn` to `eval`.
inline constexpr TokenSet name_like_tokens =
    TokenSet{TokenKind::Ident, TokenKind::GlobalKw, TokenKind::ThisKw} |
    TokenSet::range(TokenKind::FnPtrKw, TokenKind::EvalKw);

/// The tokens of a literal expression.
inline constexpr TokenSet literal_tokens{
    TokenKind::Int,  TokenKind::Float,  TokenKind::String, TokenKind::RawString,
    TokenKind::BacktickString, TokenKind::Char, TokenKind::TrueKw, TokenKind::FalseKw};

/// The prefix operators with a meaning of their own.
inline constexpr TokenSet unary_operator_tokens{TokenKind::Plus, TokenKind::Minus, TokenKind::Bang};

/// A parameter of a fn item: a name, `_` or `this`.
inline constexpr TokenSet param_tokens{TokenKind::Ident, TokenKind::Underscore, TokenKind::ThisKw};

/// A closure parameter or a `for` binding: a name or `_`.
inline constexpr TokenSet binding_tokens{TokenKind::Ident, TokenKind::Underscore};

/// The name of an object map field: a name or a string.
inline constexpr TokenSet field_name_tokens{TokenKind::Ident, TokenKind::String};

}  // namespace zarn_syntax
