// Hover answers as Markdown.
#pragma once

#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/state.h"

#include <string>

namespace zarn_lsp::protocol::hover {

/// The Markdown text of a hover: the signature as a code block, then the
/// documentation, the type's source, declared and inferred signatures that
/// differ from the signature, other overloads and notes, blocks separated by
/// one empty line.
std::string hover_markdown(state::HoverResult hover);

/// The protocol hover: markdown contents, no range.
Json hover_to_lsp(state::HoverResult hover);

}  // namespace zarn_lsp::protocol::hover
