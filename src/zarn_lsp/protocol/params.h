// The parameters of every request and notification the server handles, as
// plain records, and the binders that decode them from a message's JSON.
//
// Only the fields the server reads are kept; unknown keys are ignored. A
// binder fails with the path of the first field that does not decode, such
// as "params.textDocument.uri: expected string". Every record is read from a
// JSON object only: the array form some methods would also admit lists its
// fields in an order given nowhere, so it is refused.
//
// This header stays free of the JSON library: values the server hands back
// to the client unchanged (a code action, a completion item, payloads) are
// carried as `OpaqueJson`.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn_lsp::protocol::params {

using text::Position;
using text::Range;

/// A JSON value kept as it came, shared and immutable; empty when absent.
class OpaqueJson {
 public:
  OpaqueJson() = default;
  explicit OpaqueJson(const nlohmann::json& value);

  bool has_value() const { return value_ != nullptr; }
  /// The value; only when `has_value()`.
  const nlohmann::json& json() const { return *value_; }

 private:
  std::shared_ptr<const nlohmann::json> value_;
};

// ---- Requests --------------------------------------------------------------

/// A document and a position in it.
struct TextDocumentPositionParams {
  std::string uri;
  Position position;
};

/// A document named alone.
struct TextDocumentParams {
  std::string uri;
};

struct WorkspaceSymbolParams {
  std::string query;
};

struct ReferenceParams {
  std::string uri;
  Position position;
  bool include_declaration = false;
};

struct RenameParams {
  std::string uri;
  Position position;
  std::string new_name;
};

struct InlayHintParams {
  std::string uri;
  /// Absent: the whole document.
  std::optional<Range> range;
};

/// The client's formatting options; only these two are read.
struct FormattingOptions {
  std::uint32_t tab_size = 0;
  bool insert_spaces = false;
};

struct DocumentFormattingParams {
  std::string uri;
  FormattingOptions options;
};

struct DocumentRangeFormattingParams {
  std::string uri;
  Range range;
  FormattingOptions options;
};

struct DocumentOnTypeFormattingParams {
  std::string uri;
  Position position;
  std::string ch;
  FormattingOptions options;
};

/// A diagnostic the client sends back in a code action context: the fields
/// code actions compare.
struct ClientDiagnostic {
  Range range;
  std::optional<std::int32_t> severity;
  std::optional<std::string> source;
  std::string message;
  std::vector<std::int32_t> tags;
};

struct CodeActionParams {
  std::string uri;
  Range range;
  std::vector<ClientDiagnostic> diagnostics;
  /// Absent: every kind; present and empty: none.
  std::optional<std::vector<std::string>> only;
};

/// A code action sent back for resolution. `action` is the whole object,
/// answered again with its edit filled in; `data` its payload, if any.
struct CodeActionResolveParams {
  std::string title;
  OpaqueJson data;
  OpaqueJson action;
};

/// A completion item sent back for resolution; `item` is the whole object.
struct CompletionResolveParams {
  std::string label;
  OpaqueJson data;
  OpaqueJson item;
};

struct SelectionRangeParams {
  std::string uri;
  std::vector<Position> positions;
};

/// A call hierarchy item sent back by the client.
struct CallHierarchyItemParams {
  std::string name;
  std::int32_t kind = 0;
  std::string uri;
  Range range;
  Range selection_range;
  OpaqueJson data;
};

struct CallHierarchyCallsParams {
  CallHierarchyItemParams item;
};

struct SemanticTokensDeltaParams {
  std::string uri;
  std::string previous_result_id;
};

struct SemanticTokensRangeParams {
  std::string uri;
  Range range;
};

// ---- Notifications ---------------------------------------------------------

struct DidOpenParams {
  std::string uri;
  std::string language_id;
  std::int32_t version = 0;
  std::string text;
};

/// One content change: a range and its new text, or the whole new text.
struct ContentChange {
  std::optional<Range> range;
  std::string text;
};

struct DidChangeParams {
  std::string uri;
  std::int32_t version = 0;
  std::vector<ContentChange> changes;
};

struct DidCloseParams {
  std::string uri;
};

struct FileRename {
  std::string old_uri;
  std::string new_uri;
};

struct DidRenameFilesParams {
  std::vector<FileRename> files;
};

/// One watched-file event; `type` is kept as sent (1 created, 2 changed,
/// 3 deleted, other values tolerated).
struct FileEvent {
  std::string uri;
  std::int64_t type = 0;
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> changes;
};

/// `settings` may be any value, null included, but must be present.
struct DidChangeConfigurationParams {
  OpaqueJson settings;
};

struct WorkspaceFolder {
  std::string uri;
  std::string name;
};

struct DidChangeWorkspaceFoldersParams {
  std::vector<WorkspaceFolder> added;
  std::vector<WorkspaceFolder> removed;
};

// ---- Binders ---------------------------------------------------------------

/// Decodes `params` (a message's `params` member, null when absent) into the
/// record; the error names the path of the bad field from "params".
#define ZARN_LSP_PARAMS_RECORDS(X)                                                            \
  X(TextDocumentPositionParams)                                                               \
  X(TextDocumentParams)                                                                       \
  X(WorkspaceSymbolParams)                                                                    \
  X(ReferenceParams)                                                                          \
  X(RenameParams)                                                                             \
  X(InlayHintParams)                                                                          \
  X(DocumentFormattingParams)                                                                 \
  X(DocumentRangeFormattingParams)                                                            \
  X(DocumentOnTypeFormattingParams)                                                           \
  X(CodeActionParams)                                                                         \
  X(CodeActionResolveParams)                                                                  \
  X(CompletionResolveParams)                                                                  \
  X(SelectionRangeParams)                                                                     \
  X(CallHierarchyCallsParams)                                                                 \
  X(SemanticTokensDeltaParams)                                                                \
  X(SemanticTokensRangeParams)                                                                \
  X(DidOpenParams)                                                                            \
  X(DidChangeParams)                                                                          \
  X(DidCloseParams)                                                                           \
  X(DidRenameFilesParams)                                                                     \
  X(DidChangeWatchedFilesParams)                                                              \
  X(DidChangeConfigurationParams)                                                             \
  X(DidChangeWorkspaceFoldersParams)

#define ZARN_LSP_DECLARE_FROM_JSON(Record) zarn_base::Result<void> from_json(const nlohmann::json& params, Record& out);
ZARN_LSP_PARAMS_RECORDS(ZARN_LSP_DECLARE_FROM_JSON)
#undef ZARN_LSP_DECLARE_FROM_JSON

/// `from_json` into a fresh record.
template <typename Record>
zarn_base::Result<Record> decode(const nlohmann::json& params) {
  Record out;
  if (auto decoded = from_json(params, out); !decoded) return decoded.error();
  return out;
}

}  // namespace zarn_lsp::protocol::params
