// Semantic token classes of a file's tokens and names.
#pragma once

#include "zarn_base/text_range.h"

#include <cstdint>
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

}  // namespace zarn_ide
