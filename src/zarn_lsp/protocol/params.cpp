/*
 * Decodes the `params` JSON of requests and notifications into plain records, with one `from_json`
 * overload per record. Each overload first checks that it got an object, then passes its fields to
 * `required`, `optional` or `required_object`, which look a member up; the `read` overload for the
 * target type decodes the value, and nested records and arrays recurse the same way. A `Path`
 * built on the stack travels along and becomes text only when an error is made. The first failure
 * ends the decoding, so after an error the record may be partly filled and must not be used.
 */
#include "zarn_lsp/protocol/params.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <limits>

namespace zarn_lsp::protocol::params {

using Json = nlohmann::json;
using zarn_base::Error;

// Deep-copies the JSON, so a record can outlive the message it was read from; copies of the
// OpaqueJson then share that one value. The copy needs the complete JSON type, which the header
// only forward-declares.
OpaqueJson::OpaqueJson(const Json& value) : value_(std::make_shared<const Json>(value)) {}

namespace {

// Where a value sits below `params`: a chain of keys and indexes, rendered
// only when a field fails.
struct Path {
  // Not owned: it points at the enclosing path, often a caller's local or a temporary, so a Path
  // may be used only while its ancestors are alive. Null marks the root.
  const Path* parent = nullptr;
  // A view of the caller's characters; the names passed in this file are string literals, so they
  // outlast every path.
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;

  Path field(std::string_view name) const { return Path{this, name, 0, false}; }
  Path item(std::size_t i) const { return Path{this, {}, i, true}; }

  std::string render() const {
    // The links run from the leaf up to the root, so they are collected first and written in
    // reverse: "oldUri", 2, "files", "params" comes out as "params.files[2].oldUri".
    std::vector<const Path*> chain;
    for (const Path* p = this; p != nullptr; p = p->parent) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Path& p = **it;
      if (p.is_index) {
        out += fmt::format("[{}]", p.index);
      } else {
        // Only the root key meets an empty string, so the text never starts with a dot; an index
        // attaches straight to the key before it.
        if (!out.empty()) out += '.';
        out += p.key;
      }
    }
    return out;
  }
};

Error fail(const Path& path, std::string_view what) { return Error{fmt::format("{}: {}", path.render(), what)}; }

using Status = zarn_base::Result<void>;

// The member `name` of an object, or null when it is missing or null.
const Json* member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Callers run this before looking up members: `find` on a non-object returns end(), so an array
// would otherwise be reported as lacking its first field instead of as the wrong type.
Status expect_object(const Json& value, const Path& path) {
  if (!value.is_object()) return fail(path, "expected object");
  return {};
}

// Decoders of one value at `path`.
Status read(const Json& value, const Path& path, std::string& out) {
  if (!value.is_string()) return fail(path, "expected string");
  out = value.get_ref<const std::string&>();
  return {};
}

Status read(const Json& value, const Path& path, bool& out) {
  if (!value.is_boolean()) return fail(path, "expected boolean");
  out = value.get<bool>();
  return {};
}

// Takes 0 to 4294967295. The JSON parser stores non-negative integers as unsigned, while values
// built in code from a signed integer are stored as signed, so both forms are handled. Here -1,
// 4294967296 and 1.0 are refused, the last because it is stored as a float.
Status read(const Json& value, const Path& path, std::uint32_t& out) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return {};
  }
  // `is_number_integer()` is true for unsigned values too, so the second test is what limits this
  // branch to signed ones; an unsigned value that was too large falls through to the error.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    std::int64_t n = value.get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) {
      out = static_cast<std::uint32_t>(n);
      return {};
    }
  }
  return fail(path, "expected unsigned 32-bit integer");
}

Status read(const Json& value, const Path& path, std::int32_t& out) {
  if (value.is_number_integer()) {
    // The comparison is made in the type the value is stored in. Read as signed,
    // 18446744073709551615 would turn into -1 and pass the range test.
    bool fits = value.is_number_unsigned()
                    ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                    : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                          value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (fits) {
      out = static_cast<std::int32_t>(value.get<std::int64_t>());
      return {};
    }
  }
  return fail(path, "expected 32-bit integer");
}

// A signed value fits as it is; an unsigned one is compared first, since anything above
// 9223372036854775807 would wrap to a negative number in the conversion.
Status read(const Json& value, const Path& path, std::int64_t& out) {
  if (value.is_number_integer() &&
      (!value.is_number_unsigned() ||
       value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    out = value.get<std::int64_t>();
    return {};
  }
  return fail(path, "expected integer");
}

// Declared ahead because `required` and the `read` overloads call each other: the Position decoder
// below needs the name before its definition.
template <typename T>
Status required(const Json& object, const Path& path, std::string_view name, T& out);

Status read(const Json& value, const Path& path, Position& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "line", out.line));
  return required(value, path, "character", out.character);
}

Status read(const Json& value, const Path& path, Range& out);

// The element decoder is picked by type. Overloads defined further down, such as the one for
// ClientDiagnostic, are still found when the template is instantiated, through argument-dependent
// lookup on `Path`, which lives in this namespace. An empty array gives an empty vector.
template <typename T>
Status read(const Json& value, const Path& path, std::vector<T>& out) {
  if (!value.is_array()) return fail(path, "expected array");
  out.clear();
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    T element{};
    // One bad element fails the whole array, and the index in its path tells which: a second
    // position without a line gives "params.positions[1].line: missing field".
    ZARN_TRY(read(value[i], path.item(i), element));
    out.push_back(std::move(element));
  }
  return {};
}

// A required member of an object.
// A member that must be present; null is a value of the wrong type.
const Json* present(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

template <typename T>
Status required(const Json& object, const Path& path, std::string_view name, T& out) {
  const Json* value = present(object, name);
  // A named local, because paths made while reading the value keep its address. A null value goes
  // on to `read` and is reported as the wrong type, not as missing.
  Path at = path.field(name);
  if (value == nullptr) return fail(at, "missing field");
  return read(*value, at, out);
}

// An optional member: missing or null leaves `out` empty.
template <typename T>
Status optional(const Json& object, const Path& path, std::string_view name, std::optional<T>& out) {
  // Cleared first, so a value from earlier use of the record cannot pass for one the client sent.
  out.reset();
  const Json* value = member(object, name);
  if (value == nullptr) return {};
  T decoded{};
  // Absence is fine, but a value of the wrong type is still an error. Decoding goes into a
  // temporary, so `out` stays empty on failure.
  ZARN_TRY(read(*value, path.field(name), decoded));
  out = std::move(decoded);
  return {};
}

Status read(const Json& value, const Path& path, Range& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "start", out.start));
  return required(value, path, "end", out.end);
}

// A required member that must be an object.
zarn_base::Result<const Json*> required_object(const Json& object, const Path& path, std::string_view name) {
  // The pointer returned on success points into `object`, so it is valid only while the caller's
  // JSON lives.
  const Json* value = present(object, name);
  if (value == nullptr) return fail(path.field(name), "missing field");
  ZARN_TRY(expect_object(*value, path.field(name)));
  return value;
}

// `textDocument.uri` of a params object.
Status read_document_uri(const Json& params, const Path& path, std::string& uri) {
  // The path is extended again for the inner lookup, so errors read "params.textDocument: missing
  // field" or "params.textDocument.uri: expected string", depending on the level that failed.
  ZARN_TRY_ASSIGN(const Json* document, required_object(params, path, "textDocument"));
  return required(*document, path.field("textDocument"), "uri", uri);
}

Status read(const Json& value, const Path& path, FormattingOptions& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "tabSize", out.tab_size));
  return required(value, path, "insertSpaces", out.insert_spaces);
}

Status read(const Json& value, const Path& path, ClientDiagnostic& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "range", out.range));
  ZARN_TRY(optional(value, path, "severity", out.severity));
  ZARN_TRY(optional(value, path, "source", out.source));
  ZARN_TRY(required(value, path, "message", out.message));
  // Missing, null and an empty array all end as an empty vector here; the record does not tell
  // them apart, unlike `severity` and `source`, which stay optional.
  std::optional<std::vector<std::int32_t>> tags;
  ZARN_TRY(optional(value, path, "tags", tags));
  out.tags = tags.value_or(std::vector<std::int32_t>{});
  return {};
}

Status read(const Json& value, const Path& path, CallHierarchyItemParams& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "name", out.name));
  ZARN_TRY(required(value, path, "kind", out.kind));
  ZARN_TRY(required(value, path, "uri", out.uri));
  ZARN_TRY(required(value, path, "range", out.range));
  ZARN_TRY(required(value, path, "selectionRange", out.selection_range));
  // Kept undecoded. Missing or null leaves the field as it was, which is empty in the fresh record
  // that `decode` makes.
  if (const Json* data = member(value, "data")) out.data = OpaqueJson(*data);
  return {};
}

Status read(const Json& value, const Path& path, ContentChange& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(optional(value, path, "range", out.range));
  // The length is checked for type and then dropped, since the record has no field for it; a
  // malformed one still fails the whole change.
  if (const Json* length = member(value, "rangeLength")) {
    std::uint32_t ignored = 0;
    ZARN_TRY(read(*length, path.field("rangeLength"), ignored));
  }
  return required(value, path, "text", out.text);
}

Status read(const Json& value, const Path& path, FileRename& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "oldUri", out.old_uri));
  return required(value, path, "newUri", out.new_uri);
}

Status read(const Json& value, const Path& path, FileEvent& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "uri", out.uri));
  // Read as a 64-bit integer with no check against known event types, so an unfamiliar number does
  // not fail the notification.
  return required(value, path, "type", out.type);
}

Status read(const Json& value, const Path& path, WorkspaceFolder& out) {
  ZARN_TRY(expect_object(value, path));
  ZARN_TRY(required(value, path, "uri", out.uri));
  return required(value, path, "name", out.name);
}

// The root of every path in this file. Child paths store its address, so it has to be a long-lived
// object and not a temporary.
const Path root{nullptr, "params", 0, false};

}  // namespace

// Like the binders below, it reports only the first bad field, so the order of the reads decides
// which one the client hears about: with both the uri and the position wrong, the error names the
// uri.
Status from_json(const Json& params, TextDocumentPositionParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  return required(params, root, "position", out.position);
}

Status from_json(const Json& params, TextDocumentParams& out) {
  ZARN_TRY(expect_object(params, root));
  return read_document_uri(params, root, out.uri);
}

Status from_json(const Json& params, WorkspaceSymbolParams& out) {
  ZARN_TRY(expect_object(params, root));
  return required(params, root, "query", out.query);
}

Status from_json(const Json& params, ReferenceParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  ZARN_TRY(required(params, root, "position", out.position));
  // The flag sits one level down, so the context is fetched as an object first; leaving out either
  // the context or the flag is an error, and the record's default is no fallback.
  ZARN_TRY_ASSIGN(const Json* context, required_object(params, root, "context"));
  Path at = root.field("context");
  return required(*context, at, "includeDeclaration", out.include_declaration);
}

Status from_json(const Json& params, RenameParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  ZARN_TRY(required(params, root, "position", out.position));
  return required(params, root, "newName", out.new_name);
}

Status from_json(const Json& params, InlayHintParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  return optional(params, root, "range", out.range);
}

Status from_json(const Json& params, DocumentFormattingParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  return required(params, root, "options", out.options);
}

Status from_json(const Json& params, DocumentRangeFormattingParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  ZARN_TRY(required(params, root, "range", out.range));
  return required(params, root, "options", out.options);
}

Status from_json(const Json& params, DocumentOnTypeFormattingParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  ZARN_TRY(required(params, root, "position", out.position));
  ZARN_TRY(required(params, root, "ch", out.ch));
  return required(params, root, "options", out.options);
}

Status from_json(const Json& params, CodeActionParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  ZARN_TRY(required(params, root, "range", out.range));
  ZARN_TRY_ASSIGN(const Json* context, required_object(params, root, "context"));
  Path at = root.field("context");
  ZARN_TRY(required(*context, at, "diagnostics", out.diagnostics));
  // `optional` keeps the difference the record relies on: missing or null gives no list, while []
  // gives a list that is present and empty.
  return optional(*context, at, "only", out.only);
}

Status from_json(const Json& params, CodeActionResolveParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(required(params, root, "title", out.title));
  // `member` treats null as absent, so a null payload becomes an empty OpaqueJson; `at` cannot
  // throw here because the key was just found.
  out.data = member(params, "data") != nullptr ? OpaqueJson(params.at("data")) : OpaqueJson();
  // Copies the whole object, unknown keys and `data` included, so nothing the client sent is lost
  // when the action is answered again.
  out.action = OpaqueJson(params);
  return {};
}

Status from_json(const Json& params, CompletionResolveParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(required(params, root, "label", out.label));
  // Same rule as for code actions: a null payload counts as none, while `item` below keeps the
  // object exactly as received.
  out.data = member(params, "data") != nullptr ? OpaqueJson(params.at("data")) : OpaqueJson();
  out.item = OpaqueJson(params);
  return {};
}

Status from_json(const Json& params, SelectionRangeParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  // An empty array is accepted and gives no positions; the vector keeps the order of the request.
  return required(params, root, "positions", out.positions);
}

Status from_json(const Json& params, CallHierarchyCallsParams& out) {
  ZARN_TRY(expect_object(params, root));
  return required(params, root, "item", out.item);
}

Status from_json(const Json& params, SemanticTokensDeltaParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  return required(params, root, "previousResultId", out.previous_result_id);
}

Status from_json(const Json& params, SemanticTokensRangeParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY(read_document_uri(params, root, out.uri));
  return required(params, root, "range", out.range);
}

Status from_json(const Json& params, DidOpenParams& out) {
  ZARN_TRY(expect_object(params, root));
  // All four fields belong to the document object, so it is fetched once and `at` serves as the
  // parent path for each of them.
  ZARN_TRY_ASSIGN(const Json* document, required_object(params, root, "textDocument"));
  Path at = root.field("textDocument");
  ZARN_TRY(required(*document, at, "uri", out.uri));
  ZARN_TRY(required(*document, at, "languageId", out.language_id));
  ZARN_TRY(required(*document, at, "version", out.version));
  return required(*document, at, "text", out.text);
}

Status from_json(const Json& params, DidChangeParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY_ASSIGN(const Json* document, required_object(params, root, "textDocument"));
  Path at = root.field("textDocument");
  ZARN_TRY(required(*document, at, "uri", out.uri));
  ZARN_TRY(required(*document, at, "version", out.version));
  // The changes sit beside `textDocument`, not inside it, hence `params` and `root` again. The
  // vector keeps the array's order, and one bad change fails the notification.
  return required(params, root, "contentChanges", out.changes);
}

Status from_json(const Json& params, DidCloseParams& out) {
  ZARN_TRY(expect_object(params, root));
  return read_document_uri(params, root, out.uri);
}

Status from_json(const Json& params, DidRenameFilesParams& out) {
  ZARN_TRY(expect_object(params, root));
  return required(params, root, "files", out.files);
}

Status from_json(const Json& params, DidChangeWatchedFilesParams& out) {
  ZARN_TRY(expect_object(params, root));
  return required(params, root, "changes", out.changes);
}

Status from_json(const Json& params, DidChangeConfigurationParams& out) {
  ZARN_TRY(expect_object(params, root));
  // Uses `find` and not `member` because null is a legal value here: it is stored as an OpaqueJson
  // that has a value, namely JSON null. Only a missing key fails.
  auto settings = params.find("settings");
  if (settings == params.end()) return fail(root.field("settings"), "missing field");
  out.settings = OpaqueJson(*settings);
  return {};
}

Status from_json(const Json& params, DidChangeWorkspaceFoldersParams& out) {
  ZARN_TRY(expect_object(params, root));
  ZARN_TRY_ASSIGN(const Json* event, required_object(params, root, "event"));
  Path at = root.field("event");
  // Both lists must be present, even when nothing was added or removed; an empty array is the way
  // to say so.
  ZARN_TRY(required(*event, at, "added", out.added));
  return required(*event, at, "removed", out.removed);
}

}  // namespace zarn_lsp::protocol::params
