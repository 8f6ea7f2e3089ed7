// Semantic token classes of a file's tokens and names.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace zarn_ide {

enum class SemanticTokenType : std::uint8_t {
  Keyword = 0,
  Comment = 1,
  String = 2,
  Number = 3,
  Type = 4,
  Function = 5,
  Method = 6,
  Parameter = 7,
  Variable = 8,
  Property = 9,
  Namespace = 10,
  Operator = 11,
};

enum class SemanticTokenModifier : std::uint8_t {
  Declaration = 0,
  Readonly = 1,
  DefaultLibrary = 2,
};

struct SemanticToken {
  zarn_base::TextRange range;
  SemanticTokenType token_type = SemanticTokenType::Keyword;
  /// In the order they were added.
  std::vector<SemanticTokenModifier> modifiers;

  friend bool operator==(const SemanticToken&, const SemanticToken&) = default;
};

/// For debugging and tests: `function`, `declaration`, ...
std::ostream& operator<<(std::ostream& os, SemanticTokenType type);
std::ostream& operator<<(std::ostream& os, SemanticTokenModifier modifier);

}  // namespace zarn_ide

namespace zarn_ide::navigation::semantic_tokens {

/// What the classification functions return for a token that is not
/// highlighted (whitespace, brackets, separators, pieces of interpolated
/// strings, unknown names).
inline constexpr std::uint8_t not_highlighted = 12;

/// Every highlighted token of the file in text order: keywords, literals,
/// comments and operators by their kind; names by what the file's model
/// says they declare or refer to, by the project's host functions and types
/// and by the external signatures the file sees. Empty without a parse.
/// Linear in the file: exact-range lookups go through tables built once per
/// call.
std::vector<SemanticToken> semantic_tokens(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// `semantic_tokens` asking the model's exact-range queries for every token
/// instead of walking sorted tables: the plain reading, quadratic in the
/// worst case, for tests that check the fast one against it.
std::vector<SemanticToken> semantic_tokens_by_exact_range_queries(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                  zarn_vfs::FileId file);

}  // namespace zarn_ide::navigation::semantic_tokens
