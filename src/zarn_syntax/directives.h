// Comment directives: lines inside ordinary comments that instruct the
// tools ("zarn-fmt: skip", "zarn: module ...", "zarn: extern ...",
// "zarn: allow unresolved ..."). Only recognised and parsed here; their
// readers decide what they mean.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_syntax/syntax/language.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn_syntax {

/// What one directive line says. Every string is copied exactly from the
/// comment after trimming, and is never empty.
struct CommentDirectiveKind {
  /// `zarn: module <path>`
  struct Module {
    std::string path;
    friend bool operator==(const Module&, const Module&) = default;
  };
  /// `zarn: allow unresolved <name>`
  struct AllowUnresolved {
    std::string name;
    friend bool operator==(const AllowUnresolved&, const AllowUnresolved&) = default;
  };
  /// `zarn: allow unresolved-import <module name or path>`
  struct AllowUnresolvedImport {
    std::string name;
    friend bool operator==(const AllowUnresolvedImport&, const AllowUnresolvedImport&) = default;
  };
  /// `zarn-fmt: skip`
  struct FormatSkip {
    friend bool operator==(const FormatSkip&, const FormatSkip&) = default;
  };
  /// `zarn: extern <name>[: <type>]`; the type as written, none when absent.
  struct Extern {
    std::string name;
    std::optional<std::string> ty;
    friend bool operator==(const Extern&, const Extern&) = default;
  };

  std::variant<Module, AllowUnresolved, AllowUnresolvedImport, FormatSkip, Extern> value;

  friend bool operator==(const CommentDirectiveKind&, const CommentDirectiveKind&) = default;
};

/// One recognised directive line.
struct CommentDirective {
  CommentDirectiveKind kind;
  /// The whole comment token holding the line; shared by every directive
  /// of one comment.
  zarn_base::TextRange range;

  friend bool operator==(const CommentDirective&, const CommentDirective&) = default;
};

/// The directives of the tree under `root`, whose text is `text`, in text
/// order and, within one comment, in line order. Reads line and block
/// comments (doc forms included), never the shebang. A comment whose range
/// cannot be cut from `text` on character boundaries yields nothing.
std::vector<CommentDirective> collect_comment_directives(const SyntaxNode& root, std::string_view text);

/// `line` without its leading white space and, when it then begins with
/// `*`, without that one `*` and the white space after it.
std::string_view strip_comment_line_prefix(std::string_view line);

/// For debugging and tests.
std::ostream& operator<<(std::ostream& os, const CommentDirectiveKind& kind);
std::ostream& operator<<(std::ostream& os, const CommentDirective& directive);

}  // namespace zarn_syntax
