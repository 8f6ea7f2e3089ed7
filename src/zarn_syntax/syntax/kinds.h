// The kinds of Zarn syntax elements: `TokenKind` for leaf tokens,
// `SyntaxKind` for inner nodes, and `ZarnKind`, the one raw number space the
// lossless tree stores for both (tokens 0-104, nodes 105-159). `ZarnLanguage`
// binds the generic tree to these kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <compare>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "zarn_base/assert.h"

namespace zarn_syntax {

/// The kind of a leaf token. Tags 0-5 are trivia, 6 and above significant;
/// the numbering is fixed by token_kind.def.
enum class TokenKind : std::uint8_t {
#define ZARN_TOKEN_KIND(name, text) name,
#include "zarn_syntax/syntax/token_kind.def"
};

/// The kind of an inner node, named like its typed wrapper.
enum class SyntaxKind : std::uint8_t {
#define ZARN_SYNTAX_KIND(name) name,
#include "zarn_syntax/syntax/syntax_kind.def"
};

inline constexpr std::size_t token_kind_count = 0
#define ZARN_TOKEN_KIND(name, text) +1
#include "zarn_syntax/syntax/token_kind.def"
    ;
inline constexpr std::size_t syntax_kind_count = 0
#define ZARN_SYNTAX_KIND(name) +1
#include "zarn_syntax/syntax/syntax_kind.def"
    ;
/// Number of valid `ZarnKind` values: every token kind, then every node kind.
inline constexpr std::size_t zarn_kind_count = token_kind_count + syntax_kind_count;

static_assert(token_kind_count == 105);
static_assert(syntax_kind_count == 55);

namespace detail {
inline constexpr std::string_view token_kind_names[] = {
#define ZARN_TOKEN_KIND(name, text) #name,
#include "zarn_syntax/syntax/token_kind.def"
};
inline constexpr std::string_view token_kind_texts[] = {
#define ZARN_TOKEN_KIND(name, text) text,
#include "zarn_syntax/syntax/token_kind.def"
};
inline constexpr std::string_view syntax_kind_names[] = {
#define ZARN_SYNTAX_KIND(name) #name,
#include "zarn_syntax/syntax/syntax_kind.def"
};
}  // namespace detail

/// The variant name, e.g. "LetKw" or "Ident".
constexpr std::string_view kind_name(TokenKind kind) {
  return detail::token_kind_names[static_cast<std::size_t>(kind)];
}
/// The variant name, e.g. "BinaryExpr".
constexpr std::string_view kind_name(SyntaxKind kind) {
  return detail::syntax_kind_names[static_cast<std::size_t>(kind)];
}

/// The fixed text of a keyword or punctuation kind (`let`, `<<=`, `_`);
/// empty for kinds whose text varies (trivia, names, literals, `Error`).
constexpr std::string_view token_text(TokenKind kind) {
  return detail::token_kind_texts[static_cast<std::size_t>(kind)];
}

/// Whitespace, comments and the shebang.
constexpr bool is_trivia(TokenKind kind) { return kind <= TokenKind::Shebang; }
/// The same for the tree's raw kind of an element: false for every node kind.
constexpr bool is_trivia(std::uint16_t raw) {
  return raw <= static_cast<std::uint16_t>(TokenKind::Shebang);
}

/// The reserved words, `let` to `eval`.
constexpr bool is_keyword(TokenKind kind) {
  auto tag = static_cast<std::uint8_t>(kind);
  return tag >= static_cast<std::uint8_t>(TokenKind::LetKw) &&
         tag <= static_cast<std::uint8_t>(TokenKind::EvalKw);
}

/// The raw kind of a tree element: a `TokenKind` tag (0-104) or a
/// `SyntaxKind` tag plus 105 (105-159). One byte; no other value exists.
class ZarnKind {
 public:
  static constexpr ZarnKind from_token(TokenKind kind) {
    return ZarnKind(static_cast<std::uint8_t>(kind));
  }
  static constexpr ZarnKind from_syntax(SyntaxKind kind) {
    return ZarnKind(static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + token_kind_count));
  }
  /// Builds the kind of a raw number; none when it is 160 or above.
  static constexpr std::optional<ZarnKind> from_raw(std::uint16_t raw) {
    if (raw >= zarn_kind_count) return std::nullopt;
    return ZarnKind(static_cast<std::uint8_t>(raw));
  }

  /// The token kind when this is a token kind; none for node kinds.
  constexpr std::optional<TokenKind> token_kind() const {
    if (value_ >= token_kind_count) return std::nullopt;
    return static_cast<TokenKind>(value_);
  }
  /// The node kind when this is a node kind; none for token kinds.
  constexpr std::optional<SyntaxKind> syntax_kind() const {
    if (value_ < token_kind_count) return std::nullopt;
    return static_cast<SyntaxKind>(value_ - token_kind_count);
  }
  constexpr bool is_token() const { return value_ < token_kind_count; }
  constexpr bool is_node() const { return !is_token(); }
  constexpr std::uint8_t raw() const { return value_; }

  friend constexpr bool operator==(ZarnKind, ZarnKind) = default;
  friend constexpr auto operator<=>(ZarnKind, ZarnKind) = default;
  friend constexpr bool operator==(ZarnKind a, TokenKind b) { return a == from_token(b); }
  friend constexpr bool operator==(ZarnKind a, SyntaxKind b) { return a == from_syntax(b); }

 private:
  explicit constexpr ZarnKind(std::uint8_t value) : value_(value) {}
  std::uint8_t value_;
};

static_assert(sizeof(ZarnKind) == 1);

/// The variant name of the token or node kind ("Ident", "BinaryExpr").
constexpr std::string_view kind_name(ZarnKind kind) {
  if (auto token = kind.token_kind()) return kind_name(*token);
  return kind_name(*kind.syntax_kind());
}

/// The tree's raw kind of a token or node kind.
constexpr std::uint16_t to_raw(TokenKind kind) { return ZarnKind::from_token(kind).raw(); }
constexpr std::uint16_t to_raw(SyntaxKind kind) { return ZarnKind::from_syntax(kind).raw(); }

/// The message of the fatal error for a raw kind no conversion here makes.
std::string invalid_raw_kind_message(std::uint16_t raw);

/// Binds the generic lossless tree to `ZarnKind`. The tree only holds kinds
/// made by `to_raw`/`kind_to_raw`, so a raw kind of 160 or more is a defect
/// of the system and aborts.
struct ZarnLanguage {
  using Kind = ZarnKind;
  static ZarnKind kind_from_raw(std::uint16_t raw) {
    ZARN_ASSERT(raw < zarn_kind_count, invalid_raw_kind_message(raw));
    return *ZarnKind::from_raw(raw);
  }
  static constexpr std::uint16_t kind_to_raw(ZarnKind kind) { return kind.raw(); }
};

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, TokenKind kind);
std::ostream& operator<<(std::ostream& os, SyntaxKind kind);
std::ostream& operator<<(std::ostream& os, ZarnKind kind);

}  // namespace zarn_syntax
