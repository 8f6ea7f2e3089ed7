// `textDocument/hover`.
#pragma once

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/params.h"
#include "zarn_lsp/state.h"

namespace zarn_lsp::handlers::hover {

/// The hover at the position, rendered as Markdown; null when there is none.
dispatch::RequestResult hover(state::ServerState& state, protocol::params::TextDocumentPositionParams params);

}  // namespace zarn_lsp::handlers::hover
