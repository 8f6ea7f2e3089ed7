// A plain, byte-at-a-time lexer with the same rules as `zarn_syntax::lex_text`,
// for comparing token streams and errors on generated texts.
#pragma once

#include <string_view>
#include <vector>

#include "zarn_syntax/lexer.h"

namespace zarn_syntax::reference {

/// The tokens as plain values, each with its own end: nothing of the tuned
/// lexer's packed list is shared.
struct Lexed {
  std::vector<LexToken> tokens;
  std::vector<SyntaxError> errors;
};

Lexed lex_text(std::string_view text);

}  // namespace zarn_syntax::reference
