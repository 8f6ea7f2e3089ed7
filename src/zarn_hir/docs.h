// Doc comments: the `///`, `//!`, `/** */` and `/*! */` comments written
// directly before a declaration, gathered into a DocBlock of normalized
// lines and parsed `@type`, `@param`, `@return` and `@field` tag lines.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_hir/ty.h"
#include "zarn_syntax/syntax/kinds.h"

namespace zarn_hir::docs {

/// One tag line of a doc block.
struct DocTag {
  /// `@type T`
  struct Type {
    TypeRef type;
    friend bool operator==(const Type&, const Type&) = default;
  };
  /// `@param name T`
  struct Param {
    std::string name;
    TypeRef type;
    friend bool operator==(const Param&, const Param&) = default;
  };
  /// `@return T`
  struct Return {
    TypeRef type;
    friend bool operator==(const Return&, const Return&) = default;
  };
  /// `@field name T description...`; the description is none when the line
  /// ends with the type.
  struct Field {
    std::string name;
    std::optional<std::string> description;
    TypeRef type;
    friend bool operator==(const Field&, const Field&) = default;
  };
  /// Any other line starting with `@`: the word after `@` (possibly empty)
  /// and the trimmed rest of the line.
  struct Other {
    std::string name;
    std::string text;
    friend bool operator==(const Other&, const Other&) = default;
  };

  std::variant<Type, Param, Return, Field, Other> value;

  friend bool operator==(const DocTag&, const DocTag&) = default;
};

/// The documentation of one declaration.
struct DocBlock {
  /// `lines` joined with "\n" (no trailing line break).
  std::string text;
  /// The normalized lines in source order, empty lines included.
  std::vector<std::string> lines;
  /// One per line that parses as a tag, in line order.
  std::vector<DocTag> tags;
  /// From the start of the first doc comment to the end of the last.
  zarn_base::TextRange range;

  friend bool operator==(const DocBlock&, const DocBlock&) = default;
};

/// One doc comment token of a block (borrowed text).
struct DocComment {
  zarn_syntax::TokenKind kind = zarn_syntax::TokenKind::DocLineComment;
  std::string_view text;
  zarn_base::TextRange range;
};

/// The block made of doc comments given in source order; none when the list
/// is empty.
std::optional<DocBlock> doc_block_from_comments(std::span<const DocComment> comments);

/// The lines of one comment token without comment markers and surrounding
/// white space; no lines for a token that is no doc comment.
std::vector<std::string> normalize_doc_comment(zarn_syntax::TokenKind kind, std::string_view text);

/// The tag of one normalized line; none for a line that is no tag, or that
/// names `@type`, `@param`, `@return` or `@field` and does not fit its form.
std::optional<DocTag> parse_doc_tag_line(std::string_view line);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const DocTag& tag);
std::ostream& operator<<(std::ostream& os, const DocBlock& block);

}  // namespace zarn_hir::docs

namespace zarn_hir {
using docs::DocBlock;
using docs::DocTag;
}  // namespace zarn_hir
