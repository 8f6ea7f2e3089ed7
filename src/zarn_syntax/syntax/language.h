// The cursors of the lossless tree bound to Zarn's kinds: every syntax node,
// token and element of the system is one of these.
#pragma once

#include "zarn_syntax/syntax/kinds.h"
#include "zarn_tree/red.h"

namespace zarn_syntax {

using SyntaxNode = zarn_tree::SyntaxNode<ZarnLanguage>;
using SyntaxToken = zarn_tree::SyntaxToken<ZarnLanguage>;
using SyntaxElement = zarn_tree::SyntaxElement<ZarnLanguage>;

}  // namespace zarn_syntax
