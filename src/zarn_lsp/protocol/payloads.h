// The server's own records carried in the `data` field of completion items,
// call hierarchy items and unresolved code actions. The server keeps no
// table of what it handed out: when the client sends such an object back,
// its payload alone rebuilds the request.
//
// JSON form: an object with exactly the lower-snake-case field names below,
// keys written in ascending byte order, absent optional fields written as
// null (never left out). Readers accept any key order, ignore unknown keys,
// take a missing key and null alike for an optional field, and also accept
// an array of the field values in declaration order. Integers are unsigned
// 32-bit JSON numbers without fraction or exponent. Anything else does not
// decode, and a reader gives none.
#pragma once

#include "zarn_hir/model.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zarn_lsp::protocol {

/// One to one with `zarn_hir::SymbolKind`, by name and order.
enum class SymbolKindPayload : std::uint8_t {
  Variable = 0,
  Parameter = 1,
  Constant = 2,
  Function = 3,
  ImportAlias = 4,
  ExportAlias = 5,
};

SymbolKindPayload symbol_kind_to_payload(zarn_hir::SymbolKind kind);
zarn_hir::SymbolKind symbol_kind_from_payload(SymbolKindPayload kind);

}  // namespace zarn_lsp::protocol

namespace zarn_lsp::protocol::completion {

/// The variant of a completion kind; only `Symbol` carries data.
enum class CompletionKindPayloadTag : std::uint8_t { Member, Symbol, Keyword, Snippet, Type };

/// A completion kind: a unit variant, or `Symbol` with its symbol kind.
/// Written as the variant name, or as {"Symbol": "<symbol kind>"}.
struct CompletionKindPayload {
  CompletionKindPayloadTag tag = CompletionKindPayloadTag::Member;
  /// Meaningful only for `Symbol`.
  SymbolKindPayload symbol = SymbolKindPayload::Variable;

  friend bool operator==(const CompletionKindPayload&, const CompletionKindPayload&) = default;
};

/// One to one with the IDE's completion source, by name and order.
enum class CompletionSourcePayload : std::uint8_t {
  Visible = 0,
  Project = 1,
  AutoImport = 2,
  Module = 3,
  Member = 4,
  Builtin = 5,
  Postfix = 6,
};

/// The `data` of a protocol completion item: the identity of the item in
/// the completion list and the request position it was computed at.
struct CompletionResolvePayload {
  std::string label;
  CompletionKindPayload kind;
  CompletionSourcePayload source = CompletionSourcePayload::Visible;
  std::optional<std::string> origin;
  std::optional<std::string> signature_detail;
  std::string sort_text;
  /// The file the candidate is declared in.
  std::optional<std::uint32_t> file_id;
  bool exported = false;
  /// The document the completion was asked in, and the byte offset there.
  std::uint32_t resolve_file_id = 0;
  std::uint32_t resolve_offset = 0;

  friend bool operator==(const CompletionResolvePayload&, const CompletionResolvePayload&) = default;
};

Json payload_to_json(const CompletionResolvePayload& payload);
std::optional<CompletionResolvePayload> completion_payload_from_json(const Json& data);

}  // namespace zarn_lsp::protocol::completion

namespace zarn_lsp::protocol::symbols {

/// The `data` of a protocol call hierarchy item. Decoding refuses a start
/// offset above its end.
struct CallHierarchyPayload {
  std::uint32_t file_id = 0;
  std::string name;
  SymbolKindPayload kind = SymbolKindPayload::Variable;
  std::uint32_t full_start = 0;
  std::uint32_t full_end = 0;
  std::uint32_t focus_start = 0;
  std::uint32_t focus_end = 0;
  std::optional<std::string> container_name;

  friend bool operator==(const CallHierarchyPayload&, const CallHierarchyPayload&) = default;
};

/// The `data` of an unresolved code action: enough to compute the action
/// list again and pick the same action. Decoding refuses a target start
/// above its end.
struct CodeActionResolvePayload {
  /// The request's document URI, as text.
  std::string uri;
  /// The request's range as the client sent it.
  text::Range request_range;
  std::string id;
  std::string kind;
  std::string title;
  std::uint32_t target_start = 0;
  std::uint32_t target_end = 0;

  friend bool operator==(const CodeActionResolvePayload&, const CodeActionResolvePayload&) = default;
};

Json payload_to_json(const CallHierarchyPayload& payload);
Json payload_to_json(const CodeActionResolvePayload& payload);
std::optional<CallHierarchyPayload> call_hierarchy_payload_from_json(const Json& data);
std::optional<CodeActionResolvePayload> code_action_payload_from_json(const Json& data);

}  // namespace zarn_lsp::protocol::symbols
