// The request handlers of navigation, structure, completion, call
// hierarchy, rename, code actions, formatting and semantic tokens. Each
// decodes nothing itself (the dispatch route did) and answers JSON or an
// error response; none changes the server state except the semantic-token
// cache.
#pragma once

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/protocol/params.h"
#include "zarn_lsp/state.h"

namespace zarn_lsp::handlers::requests {

namespace params = protocol::params;
using dispatch::RequestResult;
using state::ServerState;

// These three take the same parameters, a document and a position. Parameters arrive by value, so
// a handler owns them and may move out of them, while the state is the caller's object, passed by
// mutable reference.
RequestResult definition(ServerState& state, params::TextDocumentPositionParams p);
RequestResult declaration(ServerState& state, params::TextDocumentPositionParams p);
RequestResult type_definition(ServerState& state, params::TextDocumentPositionParams p);
RequestResult references(ServerState& state, params::ReferenceParams p);
RequestResult document_highlight(ServerState& state, params::TextDocumentPositionParams p);
RequestResult document_symbol(ServerState& state, params::TextDocumentParams p);
RequestResult workspace_symbol(ServerState& state, params::WorkspaceSymbolParams p);
RequestResult folding_range(ServerState& state, params::TextDocumentParams p);
// selection_ranges_json answers a list of positions all or nothing: one position outside the
// document fails the whole answer.
RequestResult selection_range(ServerState& state, params::SelectionRangeParams p);
// The helpers work in two steps: inlay_hints_of_file picks hints by kind and range, then
// inlay_hints_json places them in the open text.
RequestResult inlay_hint(ServerState& state, params::InlayHintParams p);
// linked_editing_ranges_json gives no value when fewer than two ranges match, which is an ordinary
// outcome and not an error.
RequestResult linked_editing_range(ServerState& state, params::TextDocumentPositionParams p);
RequestResult signature_help(ServerState& state, params::TextDocumentPositionParams p);
RequestResult prepare_rename(ServerState& state, params::TextDocumentPositionParams p);
RequestResult rename(ServerState& state, params::RenameParams p);

RequestResult completion(ServerState& state, params::TextDocumentPositionParams p);
RequestResult resolve_completion(ServerState& state, params::CompletionResolveParams p);

RequestResult prepare_call_hierarchy(ServerState& state, params::TextDocumentPositionParams p);
RequestResult incoming_calls(ServerState& state, params::CallHierarchyCallsParams p);
RequestResult outgoing_calls(ServerState& state, params::CallHierarchyCallsParams p);

RequestResult code_action(ServerState& state, params::CodeActionParams p);
RequestResult resolve_code_action(ServerState& state, params::CodeActionResolveParams p);

RequestResult formatting(ServerState& state, params::DocumentFormattingParams p);
RequestResult range_formatting(ServerState& state, params::DocumentRangeFormattingParams p);
RequestResult on_type_formatting(ServerState& state, params::DocumentOnTypeFormattingParams p);

// semantic_tokens_full_text stores the flat tokens and their id under the URI; a later delta is
// computed against that entry.
RequestResult semantic_tokens_full(ServerState& state, params::TextDocumentParams p);
// A stale id is not an error: semantic_tokens_delta_text then gives a full answer, so the reply
// holds either edits or data.
RequestResult semantic_tokens_delta(ServerState& state, params::SemanticTokensDeltaParams p);
// semantic_tokens_range_text writes no result id and touches no cache, so a range answer cannot be
// the base of a delta.
RequestResult semantic_tokens_range(ServerState& state, params::SemanticTokensRangeParams p);

}  // namespace zarn_lsp::handlers::requests
