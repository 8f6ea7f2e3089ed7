// The recursive-descent parser of the type annotation syntax behind
// `parse_type_ref` and `parse_longest_type_prefix`. Internal to zarn_hir:
// readers of annotations use those two functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_hir::ty {

/// Recursive-descent parser of the annotation syntax. Every operation gives
/// none (or false) on failure and keeps no diagnostics. Nesting deeper than
/// `max_type_depth` fails like any unparsable text, so arbitrary text is
/// parsed on a bounded stack.
class Parser {
 public:
  explicit Parser(std::string_view text) noexcept : input(text) {}

  /// The annotation text (borrowed).
  std::string_view input;
  /// Byte offset of the next unread character.
  std::size_t pos = 0;

  /// A union of nullable types; one member gives the member itself.
  std::optional<TypeRef> parse_type();
  /// A primary type followed by any number of `?`.
  std::optional<TypeRef> parse_nullable_type();
  /// The rest of a function type, after the word `fun`.
  std::optional<TypeRef> parse_function_type();
  /// `<T>`, after the word `array`.
  std::optional<TypeRef> parse_single_generic();
  /// `<K, V>`, after the word `map`.
  std::optional<std::pair<TypeRef, TypeRef>> parse_pair_generic();
  /// Skips white space, then consumes `c` if it is next.
  bool expect_char(char c) noexcept;
  /// Consumes `c` if it is the very next character.
  bool eat_char(char c) noexcept;
  /// Advances past white space, newlines included.
  void skip_ws() noexcept;

 private:
  friend std::optional<TypePrefix> parse_longest_type_prefix(
      std::string_view text, std::span<const std::size_t> ends);

  std::optional<TypeRef> parse_primary();
  std::optional<TypeRef> parse_named_or_generic(std::string_view word);
  bool at(char c) const noexcept { return pos < input.size() && input[pos] == c; }

  /// Number of `parse_type` calls in progress.
  std::uint32_t nesting_ = 0;
  /// Number of brackets and argument lists opened and not yet closed.
  std::uint32_t open_brackets_ = 0;
  /// When set, receives every offset at which the text read so far is one
  /// complete type (no bracket open, the last type just ended).
  std::vector<std::size_t>* complete_ends_ = nullptr;
};

}  // namespace zarn_hir::ty
