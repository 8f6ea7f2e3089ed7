// Semantic token classes of a file's tokens and names.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

/// The modifiers of one token, in the order they were added, held inline:
/// a file's tokens come by the million, and a heap block per token would
/// cost more than classifying it. A token takes each modifier at most once,
/// so the capacity is never reached; beyond it `push_back` keeps the first
/// ones and drops the rest.
class SemanticTokenModifiers {
 public:
  using value_type = SemanticTokenModifier;
  using const_iterator = const SemanticTokenModifier*;
  static constexpr std::size_t capacity = 6;

  SemanticTokenModifiers() = default;
  SemanticTokenModifiers(std::initializer_list<SemanticTokenModifier> modifiers) {
    for (SemanticTokenModifier modifier : modifiers) push_back(modifier);
  }

  void push_back(SemanticTokenModifier modifier) {
    if (size_ < capacity) items_[size_++] = modifier;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const SemanticTokenModifier* begin() const { return items_.data(); }
  const SemanticTokenModifier* end() const { return items_.data() + size_; }
  SemanticTokenModifier operator[](std::size_t i) const { return items_[i]; }

  friend bool operator==(const SemanticTokenModifiers& a, const SemanticTokenModifiers& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (a.items_[i] != b.items_[i]) return false;
    }
    return true;
  }

 private:
  std::uint8_t size_ = 0;
  std::array<SemanticTokenModifier, capacity> items_{};
};

struct SemanticToken {
  zarn_base::TextRange range;
  SemanticTokenType token_type = SemanticTokenType::Keyword;
  /// In the order they were added.
  SemanticTokenModifiers modifiers;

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
/// Linear in the file: one pass over the tokens of the parse's text, lexed
/// again into a flat list rather than read from the tree, which holds only
/// those still waiting for their next significant token, with exact-range
/// lookups in tables sorted by range.
std::vector<SemanticToken> semantic_tokens(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file);

/// `semantic_tokens` read plainly, for tests that check the fast one
/// against it: every token of the file in a list, its significant
/// neighbours found by scanning the list, the model's exact-range queries
/// and a scan of the member accesses asked per token. Quadratic in the
/// worst case.
std::vector<SemanticToken> semantic_tokens_by_exact_range_queries(const zarn_db::db::DatabaseSnapshot& snapshot,
                                                                  zarn_vfs::FileId file);

/// `std::upper_bound(bounds, offset)` for a sorted `bounds`, searched
/// outward from position `hint` (any value): a few reads near `hint` when
/// the answer is near it, as for the ascending offsets of a walk over a
/// file's tokens.
std::size_t upper_bound_near(const std::vector<zarn_base::TextSize>& bounds, zarn_base::TextSize offset,
                             std::size_t hint);

}  // namespace zarn_ide::navigation::semantic_tokens
