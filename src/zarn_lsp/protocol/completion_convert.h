// Completion items between the IDE's records and the protocol: kinds,
// detail lines, text edits and the resolve payload out, and the payload
// back into an item the IDE can find again in a recomputed list.
#pragma once

#include "zarn_ide/completion/item.h"
#include "zarn_lsp/protocol/file_lookup.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/payloads.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn_lsp::protocol::completion {

CompletionKindPayload completion_kind_to_payload(zarn_ide::completion::CompletionKind kind);
zarn_ide::completion::CompletionKind completion_kind_from_payload(CompletionKindPayload kind);
CompletionSourcePayload completion_source_to_payload(zarn_ide::completion::CompletionSource source);
zarn_ide::completion::CompletionSource completion_source_from_payload(CompletionSourcePayload source);

/// The protocol completion item kind number of `kind`.
int completion_item_kind_number(zarn_ide::completion::CompletionKind kind);

/// Appends the protocol item of `item` to `out` as compact JSON text (keys
/// in ascending order), written without building a JSON value. Its ranges
/// are converted against `text` (none: no `textEdit` and no
/// `additionalTextEdits`); `files` gives the path of the declaring file for
/// the detail line of items without origin.
void append_completion_item_json(std::string& out, FileLookup& files, const IndexedText* text,
                                 const zarn_ide::completion::CompletionItem& item);

/// The compact JSON text of the answer to a completion request: every item
/// of `items`, `isIncomplete` true.
std::string completion_list_json(FileLookup& files, const IndexedText* text,
                                 const std::vector<zarn_ide::completion::CompletionItem>& items);

/// The IDE item a client's protocol item stands for, rebuilt from its
/// payload; none without `data` or when it does not decode.
std::optional<zarn_ide::completion::CompletionItem> completion_item_from_lsp(const Json& item);

}  // namespace zarn_lsp::protocol::completion
