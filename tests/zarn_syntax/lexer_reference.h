// A plain, byte-at-a-time lexer with the same rules as `zarn_syntax::lex_text`,
// for comparing token streams and errors on generated texts.
#pragma once

#include <string_view>

#include "zarn_syntax/lexer.h"

namespace zarn_syntax::reference {

Lexed lex_text(std::string_view text);

}  // namespace zarn_syntax::reference
