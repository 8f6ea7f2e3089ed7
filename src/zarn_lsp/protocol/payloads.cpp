/*
 * Turns the payloads of completion items, call hierarchy items and code actions into JSON, and
 * reads them back when they return. The writers produce objects keyed by field name; the readers
 * go through `Fields`, which also takes an array in declaration order, and give nullopt as soon as
 * one field is missing or does not fit. Enums travel as names, looked up in tables whose index is
 * the enum value. Writer keys, reader keys and table order must therefore change together.
 */
#include "zarn_lsp/protocol/payloads.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <string_view>

namespace zarn_lsp::protocol {
namespace {

// The position of a name is the numeric value of its SymbolKindPayload, since both directions cast
// between index and enum. Reordering the table or the enum alone would silently swap kinds.
constexpr std::array<std::string_view, 6> symbol_kind_names{"Variable",    "Parameter",   "Constant",
                                                             "Function",    "ImportAlias", "ExportAlias"};

// The match is exact and case-sensitive: "Function" gives index 3, while "function" or the number
// 3 gives nullopt.
std::optional<SymbolKindPayload> symbol_kind_from_name(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < symbol_kind_names.size(); ++i) {
    if (text == symbol_kind_names[i]) return static_cast<SymbolKindPayload>(i);
  }
  return std::nullopt;
}

Json symbol_kind_json(SymbolKindPayload kind) {
  return std::string(symbol_kind_names[static_cast<std::size_t>(kind)]);
}

// The fields of one record, read from its object form (by name) or its
// array form (by declaration position). The array form must list every
// field, so a reader knows up front whether the shape fits.
class Fields {
 public:
  Fields(const Json& data, std::size_t count) : data_(data) {
    // The count binds only the array form, where a field is known by its position alone: nine
    // entries for a ten-field record are refused. An object passes with any keys; missing ones
    // show up in `get`, and extra ones are ignored.
    shape_ok_ = data.is_object() || (data.is_array() && data.size() == count);
  }

  bool shape_ok() const { return shape_ok_; }

  // The value of field `index` named `name`, or null when it is missing.
  const Json* get(std::size_t index, std::string_view name) const {
    // Indexing is valid only after `shape_ok()` returned true, which guarantees that the array has
    // an entry for each index below the count.
    if (data_.is_array()) return &data_[index];
    auto it = data_.find(name);
    return it == data_.end() ? nullptr : &*it;
  }

 private:
  // A reference, so the JSON must outlive this reader and the pointers it hands out.
  const Json& data_;
  bool shape_ok_ = false;
};

// A null pointer stands for a missing field, so in this and the following `read` overloads a
// lookup result can be passed on unchecked, and absence fails like a wrong type.
bool read(const Json* value, std::string& out) {
  if (value == nullptr || !value->is_string()) return false;
  out = value->get_ref<const std::string&>();
  return true;
}

bool read(const Json* value, bool& out) {
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

// Only a non-negative integer written without fraction or exponent: the JSON
// reader keeps those as unsigned numbers.
bool read(const Json* value, std::uint32_t& out) {
  if (value == nullptr || !value->is_number_unsigned()) return false;
  auto number = value->get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(number);
  return true;
}

bool read(const Json* value, SymbolKindPayload& out) {
  if (value == nullptr) return false;
  auto kind = symbol_kind_from_name(*value);
  if (!kind) return false;
  out = *kind;
  return true;
}

// Optional fields: a missing key and null are both absent.
template <typename T>
bool read_optional(const Json* value, std::optional<T>& out) {
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  T inner{};
  // A value that is present but of the wrong type fails the record; it is not taken as absent.
  if (!read(value, inner)) return false;
  out = std::move(inner);
  return true;
}

// Absent is written as null instead of dropping the key, and `read_optional` turns that null back
// into an empty optional.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

// Takes the object form only, even when the enclosing record came as an array. The end() tests
// stand before the reads in the && chain, so no iterator is dereferenced for a missing key.
bool read(const Json* value, text::Position& out) {
  if (value == nullptr || !value->is_object()) return false;
  auto line = value->find("line");
  auto character = value->find("character");
  return line != value->end() && character != value->end() && read(&*line, out.line) &&
         read(&*character, out.character);
}

bool read(const Json* value, text::Range& out) {
  if (value == nullptr || !value->is_object()) return false;
  auto start = value->find("start");
  auto end = value->find("end");
  return start != value->end() && end != value->end() && read(&*start, out.start) && read(&*end, out.end);
}

// nlohmann turns a braced list of pairs that start with a string into an object, so this gives
// {"line": 3, "character": 7} and not nested arrays.
Json position_json(text::Position position) { return {{"line", position.line}, {"character", position.character}}; }

}  // namespace

// Maps by name, not by a cast, so the two enums may number their kinds differently;
// `symbol_kind_from_payload` is the inverse for the six kinds listed.
SymbolKindPayload symbol_kind_to_payload(zarn_hir::SymbolKind kind) {
  switch (kind) {
    case zarn_hir::SymbolKind::Variable: return SymbolKindPayload::Variable;
    case zarn_hir::SymbolKind::Parameter: return SymbolKindPayload::Parameter;
    case zarn_hir::SymbolKind::Constant: return SymbolKindPayload::Constant;
    case zarn_hir::SymbolKind::Function: return SymbolKindPayload::Function;
    case zarn_hir::SymbolKind::ImportAlias: return SymbolKindPayload::ImportAlias;
    case zarn_hir::SymbolKind::ExportAlias: return SymbolKindPayload::ExportAlias;
  }
  // Reached only by a value outside the cases above.
  return SymbolKindPayload::Variable;
}

zarn_hir::SymbolKind symbol_kind_from_payload(SymbolKindPayload kind) {
  switch (kind) {
    case SymbolKindPayload::Variable: return zarn_hir::SymbolKind::Variable;
    case SymbolKindPayload::Parameter: return zarn_hir::SymbolKind::Parameter;
    case SymbolKindPayload::Constant: return zarn_hir::SymbolKind::Constant;
    case SymbolKindPayload::Function: return zarn_hir::SymbolKind::Function;
    case SymbolKindPayload::ImportAlias: return zarn_hir::SymbolKind::ImportAlias;
    case SymbolKindPayload::ExportAlias: return zarn_hir::SymbolKind::ExportAlias;
  }
  return zarn_hir::SymbolKind::Variable;
}

}  // namespace zarn_lsp::protocol

namespace zarn_lsp::protocol::completion {
namespace {

using protocol::read;

// Indexed by the tag's enum value, like the symbol kinds. "Symbol" holds its place to keep the
// later indexes right, but is never written or accepted as a bare string.
constexpr std::array<std::string_view, 5> completion_kind_names{"Member", "Symbol", "Keyword", "Snippet", "Type"};
constexpr std::array<std::string_view, 7> completion_source_names{"Visible", "Project", "AutoImport", "Module",
                                                                  "Member",  "Builtin", "Postfix"};

Json kind_json(const CompletionKindPayload& kind) {
  // The one tag that carries data: a function gives {"Symbol": "Function"}, while a keyword is
  // just "Keyword".
  if (kind.tag == CompletionKindPayloadTag::Symbol) return {{"Symbol", symbol_kind_json(kind.symbol)}};
  return std::string(completion_kind_names[static_cast<std::size_t>(kind.tag)]);
}

bool read(const Json* value, CompletionKindPayload& out) {
  if (value == nullptr) return false;
  // An object can only mean the Symbol form, so whatever does not fit it fails here and never
  // reaches the string lookup.
  if (value->is_object()) {
    // The data-carrying variant: exactly one key, "Symbol".
    if (value->size() != 1) return false;
    auto it = value->find("Symbol");
    if (it == value->end()) return false;
    auto symbol = symbol_kind_from_name(*it);
    if (!symbol) return false;
    out = {CompletionKindPayloadTag::Symbol, *symbol};
    return true;
  }
  if (!value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  for (std::size_t i = 0; i < completion_kind_names.size(); ++i) {
    auto tag = static_cast<CompletionKindPayloadTag>(i);
    // "Symbol" without its symbol kind does not decode.
    if (tag != CompletionKindPayloadTag::Symbol && text == completion_kind_names[i]) {
      // The struct has a symbol slot for each tag; for these it gets a filler that `kind_json`
      // does not write out.
      out = {tag, SymbolKindPayload::Variable};
      return true;
    }
  }
  return false;
}

bool read(const Json* value, CompletionSourcePayload& out) {
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  // The index found is cast to the enum, so the table must follow the order of
  // CompletionSourcePayload: "Module" sits at index 3 and becomes the source with value 3.
  for (std::size_t i = 0; i < completion_source_names.size(); ++i) {
    if (text == completion_source_names[i]) {
      out = static_cast<CompletionSourcePayload>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

// The keys must match those in `completion_payload_from_json`. The order of the assignments has no
// effect on the object, as nlohmann::json sorts its keys by default.
Json payload_to_json(const CompletionResolvePayload& payload) {
  Json out = Json::object();
  out["label"] = payload.label;
  out["kind"] = kind_json(payload.kind);
  out["source"] = std::string(completion_source_names[static_cast<std::size_t>(payload.source)]);
  out["origin"] = optional_json(payload.origin);
  out["signature_detail"] = optional_json(payload.signature_detail);
  out["sort_text"] = payload.sort_text;
  out["file_id"] = optional_json(payload.file_id);
  out["exported"] = payload.exported;
  out["resolve_file_id"] = payload.resolve_file_id;
  out["resolve_offset"] = payload.resolve_offset;
  return out;
}

std::optional<CompletionResolvePayload> completion_payload_from_json(const Json& data) {
  // The 10 is the number of fields read below. A new field needs a higher count, its own index and
  // the same key in the writer; with the old count, arrays carrying the extra entry would be
  // refused.
  Fields fields(data, 10);
  if (!fields.shape_ok()) return std::nullopt;
  CompletionResolvePayload out;
  // The chain stops at the first field that fails. An object without "origin" still decodes, with
  // the origin empty, but one without "label" does not.
  bool ok = read(fields.get(0, "label"), out.label) && read(fields.get(1, "kind"), out.kind) &&
            read(fields.get(2, "source"), out.source) && read_optional(fields.get(3, "origin"), out.origin) &&
            read_optional(fields.get(4, "signature_detail"), out.signature_detail) &&
            read(fields.get(5, "sort_text"), out.sort_text) && read_optional(fields.get(6, "file_id"), out.file_id) &&
            read(fields.get(7, "exported"), out.exported) &&
            read(fields.get(8, "resolve_file_id"), out.resolve_file_id) &&
            read(fields.get(9, "resolve_offset"), out.resolve_offset);
  // `out` may be half filled at this point, so it is dropped whole.
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace zarn_lsp::protocol::completion

namespace zarn_lsp::protocol::symbols {

// The kind is written by name and a missing container as null, the forms that
// `call_hierarchy_payload_from_json` expects back.
Json payload_to_json(const CallHierarchyPayload& payload) {
  Json out = Json::object();
  out["file_id"] = payload.file_id;
  out["name"] = payload.name;
  out["kind"] = symbol_kind_json(payload.kind);
  out["full_start"] = payload.full_start;
  out["full_end"] = payload.full_end;
  out["focus_start"] = payload.focus_start;
  out["focus_end"] = payload.focus_end;
  out["container_name"] = optional_json(payload.container_name);
  return out;
}

Json payload_to_json(const CodeActionResolvePayload& payload) {
  Json out = Json::object();
  out["uri"] = payload.uri;
  // Nested objects for start and end, the only shape the Range reader accepts.
  out["request_range"] = {{"start", position_json(payload.request_range.start)},
                          {"end", position_json(payload.request_range.end)}};
  out["id"] = payload.id;
  out["kind"] = payload.kind;
  out["title"] = payload.title;
  out["target_start"] = payload.target_start;
  out["target_end"] = payload.target_end;
  return out;
}

std::optional<CallHierarchyPayload> call_hierarchy_payload_from_json(const Json& data) {
  // Eight fields, numbered in the order of the reads below; the array form depends on that order,
  // the object form on the names.
  Fields fields(data, 8);
  if (!fields.shape_ok()) return std::nullopt;
  CallHierarchyPayload out;
  bool ok = read(fields.get(0, "file_id"), out.file_id) && read(fields.get(1, "name"), out.name) &&
            read(fields.get(2, "kind"), out.kind) && read(fields.get(3, "full_start"), out.full_start) &&
            read(fields.get(4, "full_end"), out.full_end) && read(fields.get(5, "focus_start"), out.focus_start) &&
            read(fields.get(6, "focus_end"), out.focus_end) &&
            read_optional(fields.get(7, "container_name"), out.container_name);
  // A reversed range names no text.
  if (!ok || out.full_start > out.full_end || out.focus_start > out.focus_end) return std::nullopt;
  // Equal bounds pass the test above, so an empty range such as 5 to 5 is kept, while 6 to 5 is
  // refused.
  return out;
}

std::optional<CodeActionResolvePayload> code_action_payload_from_json(const Json& data) {
  Fields fields(data, 7);
  if (!fields.shape_ok()) return std::nullopt;
  CodeActionResolvePayload out;
  // The string fields are taken as they come, with no check of their content; whoever uses the
  // payload has to cope with an unknown id or kind.
  bool ok = read(fields.get(0, "uri"), out.uri) && read(fields.get(1, "request_range"), out.request_range) &&
            read(fields.get(2, "id"), out.id) && read(fields.get(3, "kind"), out.kind) &&
            read(fields.get(4, "title"), out.title) && read(fields.get(5, "target_start"), out.target_start) &&
            read(fields.get(6, "target_end"), out.target_end);
  // Checked after the reads, since the offsets mean something only once both have decoded; an
  // empty target, start equal to end, is accepted.
  if (!ok || out.target_start > out.target_end) return std::nullopt;
  return out;
}

}  // namespace zarn_lsp::protocol::symbols
