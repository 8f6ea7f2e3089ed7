// The result of parsing one Zarn text: the lossless green tree, the syntax
// errors of lexer and parser, the shared text and the trivia store built
// from the finished tree. `parse_text` is the entry of the syntax layer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_syntax/syntax/errors.h"
#include "zarn_syntax/syntax/language.h"
#include "zarn_syntax/trivia.h"
#include "zarn_tree/green.h"

namespace zarn_syntax {

/// One parsed text. Immutable once built; the green tree and the text are
/// shared by every cursor made from it, so copies are cheap.
struct Parse {
  /// Builds the trivia store from a root cursor over `green`. `green` must
  /// be a `Root` node whose text is `*text`.
  Parse(std::shared_ptr<const std::string> text, zarn_tree::GreenNode green,
        std::vector<SyntaxError> errors);
  /// Takes a trivia store already built for this text and tree.
  Parse(std::shared_ptr<const std::string> text, zarn_tree::GreenNode green, std::vector<SyntaxError> errors,
        TriviaStore trivia);

  /// A fresh root cursor over the shared green tree (never copied).
  SyntaxNode root() const { return SyntaxNode::new_root(green); }

  /// The parsed text; the tree's token texts concatenate to exactly this.
  std::shared_ptr<const std::string> text;
  /// The green `Root` node.
  zarn_tree::GreenNode green;
  /// All lexer errors in the lexer's order, then all parser errors in the
  /// parser's order.
  std::vector<SyntaxError> errors;
  /// Whitespace and comments of the tree, with the line starts of the text.
  TriviaStore trivia;
};

/// Lexes and parses `text` into a lossless tree. Never fails: every byte
/// lands in exactly one token of the tree, and every problem becomes an
/// error of the result. The text is copied into the parse. A text longer
/// than the u32 offset range is cut to that length first (offsets are u32).
/// Constructs nested deeper than `parser::max_nesting_depth` (at least 256
/// levels of every construct) are reported as "nesting is too deep" and
/// kept unparsed in an `Error` node.
Parse parse_text(std::string_view text);

/// `parse_text` over a text that is already shared, which the parse then
/// shares instead of copying (a text past the u32 offset range is still cut,
/// into a copy).
Parse parse_text(std::shared_ptr<const std::string> text);

/// The tree and errors as text, for golden tests and logs: one line per
/// element indented two spaces per depth, nodes as `Kind@start..end`,
/// tokens as `Kind@start..end "text"` (quotes, backslashes and control
/// characters escaped), then one line per error:
/// `error start..end syntax/<code>: <message>` (`other` for messages
/// without a named code). Iterative, so any tree depth is safe; a line
/// deeper than 100 levels is not indented but starts with `[depth] `, so the
/// dump stays linear in the size of the tree.
std::string debug_dump(const Parse& parse);

}  // namespace zarn_syntax
