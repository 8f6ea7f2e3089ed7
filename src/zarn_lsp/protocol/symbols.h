// Navigation, structure and edit answers of the IDE as protocol records:
// locations, document and workspace symbols, call hierarchy items and calls,
// signature help, highlights, the prepare-rename answer and workspace edits.
// What cannot be converted (a file without text or path, a path without a
// URI, an offset past the text or inside a character) is left out of a list
// or makes a single answer none; a workspace edit is all or nothing.
#pragma once

#include "zarn_ide/analysis.h"
#include "zarn_lsp/protocol/file_lookup.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/payloads.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_lsp::protocol::symbols {

/// The protocol symbol kind number of a shared symbol kind.
int symbol_kind_number(zarn_hir::SymbolKind kind);

/// A location at the target's name.
std::optional<Json> navigation_target_to_location(FileLookup& files, const zarn_ide::NavigationTarget& target);
/// Always the list form.
Json goto_definition_response(FileLookup& files, const std::vector<zarn_ide::NavigationTarget>& targets);
/// Declarations first (only with `include_declaration`), then the
/// references, skipping the declaration sites (kind 0) without it.
Json references_to_lsp(FileLookup& files, const zarn_ide::ReferencesResult& result, bool include_declaration);

/// The outline of a file against its database text; none without text. A
/// symbol with an offset that does not convert is left out with its
/// subtree. Iterative: any depth is safe.
std::optional<Json> document_symbols_to_lsp(FileLookup& files, zarn_vfs::FileId file,
                                            const std::vector<zarn_ide::DocumentSymbol>& symbols);

/// A workspace symbol and the URI of its file.
struct WorkspaceSymbolMatch {
  zarn_ide::WorkspaceSymbol symbol;
  std::string uri;
};

Json workspace_symbols_to_lsp(FileLookup& files, const std::vector<WorkspaceSymbolMatch>& matches);

/// The protocol item with its payload in `data`.
std::optional<Json> call_hierarchy_item_to_lsp(FileLookup& files, const zarn_ide::CallHierarchyItem& item);
/// The item a client's protocol item stands for, from its payload alone;
/// none without `data` or when it does not decode.
std::optional<zarn_ide::CallHierarchyItem> call_hierarchy_item_from_lsp(const Json& item);
/// Whether `item` names a file of the snapshot and its ranges lie in that
/// file's text on character boundaries.
bool call_hierarchy_item_fits(const zarn_ide::Analysis& analysis, const zarn_ide::CallHierarchyItem& item);
std::optional<Json> incoming_call_to_lsp(FileLookup& files, const zarn_ide::IncomingCall& call);
/// `caller_file` is the file of the item whose outgoing calls were asked:
/// the call sites lie there.
std::optional<Json> outgoing_call_to_lsp(FileLookup& files, zarn_vfs::FileId caller_file,
                                         const zarn_ide::OutgoingCall& call);

/// The text trimmed of Unicode white space, or none when that is empty.
std::optional<std::string> non_empty_docs(std::string text);
Json signature_parameter_to_lsp(const zarn_ide::SignatureParameter& parameter);
Json signature_help_to_lsp(const zarn_ide::SignatureHelp& help);

/// Highlights converted against the open document's text; those that do
/// not convert are left out.
Json document_highlights_to_lsp(const IndexedText& text, const std::vector<zarn_ide::DocumentHighlight>& highlights);

/// The range to rename and its placeholder, chosen by the request's offset
/// among the plan's targets, then its edits, in the request's `file` only
/// (offsets of other files mean nothing in this text); none when the file
/// has none or the range does not convert.
std::optional<Json> prepared_rename_to_lsp(std::string_view text, zarn_vfs::FileId file,
                                           const zarn_ide::PreparedRename& prepared, std::uint32_t offset);

/// The workspace edit of a change: one text document edit per file (with
/// the open document's version, else null), then one rename operation per
/// moved file. None when any file, path, URI or offset does not convert. A
/// relative new path is taken against the moved file's directory.
std::optional<Json> source_change_to_workspace_edit(FileLookup& files, const zarn_ide::SourceChange& change);
std::optional<Json> rename_to_workspace_edit(FileLookup& files, const zarn_ide::PreparedRename& prepared);

/// A code action without its edit, carrying `payload` in `data`.
Json unresolved_code_action_to_lsp(const std::string& title, const std::string& kind, const Json& diagnostics,
                                   bool is_preferred, const CodeActionResolvePayload& payload);
/// The payload of a client's code action; none without `data` or when it
/// does not decode.
std::optional<CodeActionResolvePayload> resolve_code_action_payload(const Json& action);

}  // namespace zarn_lsp::protocol::symbols
