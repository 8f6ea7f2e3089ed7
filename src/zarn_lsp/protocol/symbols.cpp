/*
 * Turns the IDE's answers into protocol JSON, and turns the `data` of items a client sends back
 * into IDE records. Most converters take byte ranges through FileLookup or an IndexedText, which
 * give none for what does not convert; list builders then skip the entry, while single answers and
 * workspace edits give up as a whole. Call hierarchy items make a round trip: the outgoing item
 * carries a payload, the returned one is rebuilt from that payload, and a separate check compares
 * its ranges with a snapshot's text. Code actions carry a payload in the same way. Nothing is kept
 * here between calls.
 */
#include "zarn_lsp/protocol/symbols.h"

#include "zarn_base/strings.h"
#include "zarn_lsp/protocol/words.h"
#include "zarn_lsp/state.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>

namespace zarn_lsp::protocol::symbols {
namespace {

using zarn_base::TextRange;

// Both paths are normalised; trailing separators make no difference.
std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The size guard keeps the root "/" from shrinking to nothing, while "/src//" becomes "/src".
  // The result views the argument's characters, so it must not outlive them.
  return path;
}

// The version of the open document at `path`: of several, the one with the
// smallest URI text, so the answer does not depend on the table's order.
Json document_version(const state::ServerState& state, std::string_view path) {
  // Scans the whole document table, since more than one URI can lead to the same path. The pointer
  // refers into that table and is used only until the return.
  const state::ManagedDocument* found = nullptr;
  for (const auto& [uri, document] : state.documents) {
    if (without_trailing_separators(document.path) != without_trailing_separators(path)) continue;
    if (found == nullptr || uri < found->uri) found = &document;
  }
  // No open document at this path gives JSON null, which the protocol reads as a version that is
  // not known, so the key is still written.
  if (found == nullptr) return nullptr;
  return found->version;
}

Json text_edit_json(text::Range range, const std::string& new_text) {
  return {{"range", range_json(range)}, {"newText", new_text}};
}

}  // namespace

int symbol_kind_number(zarn_hir::SymbolKind kind) {
  // The numbers are the protocol's SymbolKind values: 13 variable, 14 constant, 12 function, 2
  // module. Parameters share the variable number, as the protocol has none for them. Several kinds
  // fall together here, so the number cannot be turned back into a kind; call hierarchy payloads
  // therefore carry the kind separately.
  switch (kind) {
    case zarn_hir::SymbolKind::Variable:
    case zarn_hir::SymbolKind::Parameter: return 13;
    case zarn_hir::SymbolKind::Constant: return 14;
    case zarn_hir::SymbolKind::Function: return 12;
    case zarn_hir::SymbolKind::ImportAlias:
    case zarn_hir::SymbolKind::ExportAlias: return 2;
  }
  // Reached only by a value outside the listed enumerators. The switch has no default, so
  // compilers that check enum switches can point out a newly added kind.
  return 13;
}

std::optional<Json> navigation_target_to_location(FileLookup& files, const zarn_ide::NavigationTarget& target) {
  // The focus range is used, so the client lands on the name and not on the whole declaration.
  return files.location(target.file_id, target.focus_range);
}

Json goto_definition_response(FileLookup& files, const std::vector<zarn_ide::NavigationTarget>& targets) {
  // Starting from an explicit array matters: a default Json is null, so without it an empty result
  // would be sent as null and not as [].
  Json out = Json::array();
  for (const auto& target : targets) {
    if (auto location = navigation_target_to_location(files, target)) out.push_back(std::move(*location));
  }
  return out;
}

Json references_to_lsp(FileLookup& files, const zarn_ide::ReferencesResult& result, bool include_declaration) {
  Json out = Json::array();
  if (include_declaration) {
    for (const auto& target : result.declarations) {
      if (auto location = navigation_target_to_location(files, target)) out.push_back(std::move(*location));
    }
  }
  for (const auto& reference : result.references) {
    // Declaration sites come from two places, the declarations list and the references of kind 0.
    // Both have to be held back when the client did not ask for declarations.
    if (!include_declaration && reference.kind == 0) continue;
    if (auto location = files.location(reference.file_id, reference.range)) out.push_back(std::move(*location));
  }
  return out;
}

std::optional<Json> document_symbols_to_lsp(FileLookup& files, zarn_vfs::FileId file,
                                            const std::vector<zarn_ide::DocumentSymbol>& symbols) {
  const IndexedText* text = files.text(file);
  if (text == nullptr) return std::nullopt;
  Json out = Json::array();
  // Each frame converts one symbol into `into` (an array of the parent's
  // children); its own children are pushed as frames below it.
  struct Frame {
    const zarn_ide::DocumentSymbol* symbol;
    Json* into;
  };
  std::vector<Frame> stack;
  // Pushed in reverse because the stack pops from the back. With A (children a1, a2) and B, the
  // stack starts as B, A; popping A pushes a2, a1, so the visit runs A, a1, a2, B, and each array
  // keeps source order. The frames point into the caller's symbols, which must stay unchanged
  // during the walk.
  for (auto it = symbols.rbegin(); it != symbols.rend(); ++it) stack.push_back({&*it, &out});
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    const auto& symbol = *frame.symbol;
    auto range = text->range(symbol.full_range);
    auto selection = text->range(symbol.selection_range);
    // Skipping before the children are pushed is what drops the subtree: without a parent element
    // there is no array for them to go into.
    if (!range || !selection) continue;  // left out with its subtree
    frame.into->push_back({{"name", symbol.name},
                           {"kind", symbol_kind_number(symbol.kind)},
                           {"range", range_json(*range)},
                           {"selectionRange", range_json(*selection)},
                           {"children", Json::array()}});
    // `children` lives in the new element's object (a map node of its own
    // allocation), so it stays put when the array holding the element grows.
    Json* children = &frame.into->back()["children"];
    for (auto child = symbol.children.rbegin(); child != symbol.children.rend(); ++child) {
      stack.push_back({&*child, children});
    }
  }
  return out;
}

Json workspace_symbols_to_lsp(FileLookup& files, const std::vector<WorkspaceSymbolMatch>& matches) {
  Json out = Json::array();
  for (const auto& match : matches) {
    auto range = files.range(match.symbol.file_id, match.symbol.focus_range);
    // The URI comes ready with the match, so only the range can fail here.
    if (!range) continue;
    Json symbol = {{"name", match.symbol.name},
                   {"kind", symbol_kind_number(match.symbol.kind)},
                   {"location", {{"uri", match.uri}, {"range", range_json(*range)}}}};
    // The key is left out when there is no container, and not written as null.
    if (match.symbol.container_name) symbol["containerName"] = *match.symbol.container_name;
    out.push_back(std::move(symbol));
  }
  return out;
}

std::optional<Json> call_hierarchy_item_to_lsp(FileLookup& files, const zarn_ide::CallHierarchyItem& item) {
  // An item needs text, a path and a URI together, because the client must be able both to open
  // the file and to place the ranges in it.
  if (files.text(item.file_id) == nullptr || !files.path(item.file_id)) return std::nullopt;
  auto uri = files.uri(item.file_id);
  if (!uri) return std::nullopt;
  auto full = files.range(item.file_id, item.full_range);
  auto focus = full ? files.range(item.file_id, item.focus_range) : std::nullopt;
  if (!full || !focus) return std::nullopt;
  // The fields are filled by position, so the order must follow the declaration of
  // CallHierarchyPayload. The four offsets in a row have the same type, and swapping two of them
  // would still compile. They stay byte offsets, unlike the line and character ranges written
  // beside them.
  CallHierarchyPayload payload{item.file_id.value,      item.name,          symbol_kind_to_payload(item.kind),
                               item.full_range.start,   item.full_range.end, item.focus_range.start,
                               item.focus_range.end,    item.container_name};
  Json out = {{"name", item.name},
              {"kind", symbol_kind_number(item.kind)},
              {"uri", *uri},
              {"range", range_json(*full)},
              {"selectionRange", range_json(*focus)},
              {"data", payload_to_json(payload)}};
  if (item.container_name) out["detail"] = *item.container_name;
  return out;
}

std::optional<zarn_ide::CallHierarchyItem> call_hierarchy_item_from_lsp(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto data = item.find("data");
  if (data == item.end()) return std::nullopt;
  // Only `data` is read; the name, URI and ranges that the client sent around it are ignored.
  // Decoding checks the payload's form but knows no text, so whether the offsets still fit a file
  // is left to call_hierarchy_item_fits.
  auto payload = call_hierarchy_payload_from_json(*data);
  if (!payload) return std::nullopt;
  zarn_ide::CallHierarchyItem out;
  out.name = payload->name;
  out.container_name = payload->container_name;
  out.full_range = {payload->full_start, payload->full_end};
  out.focus_range = {payload->focus_start, payload->focus_end};
  out.file_id = zarn_vfs::FileId(payload->file_id);
  out.kind = symbol_kind_from_payload(payload->kind);
  return out;
}

bool call_hierarchy_item_fits(const zarn_ide::Analysis& analysis, const zarn_ide::CallHierarchyItem& item) {
  auto text = analysis.file_text(item.file_id);
  if (text == nullptr) return false;
  for (TextRange range : {item.full_range, item.focus_range}) {
    // This must come before the boundary tests: once start <= end and end <= size hold, both
    // offsets lie within the text. An empty range at the very end passes.
    if (range.start > range.end || range.end > text->size()) return false;
    // In the three-byte text "aé" the range 1..3 fits, but 2..3 does not, since offset 2 falls
    // inside the two-byte character.
    if (!zarn_base::is_char_boundary(*text, range.start) || !zarn_base::is_char_boundary(*text, range.end)) {
      return false;
    }
  }
  return true;
}

namespace {

Json call_ranges(FileLookup& files, zarn_vfs::FileId file, const std::vector<TextRange>& ranges) {
  Json out = Json::array();
  for (const auto& range : ranges) {
    // A call site that does not convert is dropped on its own, so the call itself is still
    // reported, if need be with an empty list.
    if (auto converted = files.range(file, range)) out.push_back(range_json(*converted));
  }
  return out;
}

}  // namespace

std::optional<Json> incoming_call_to_lsp(FileLookup& files, const zarn_ide::IncomingCall& call) {
  auto from = call_hierarchy_item_to_lsp(files, call.from);
  if (!from || files.text(call.from.file_id) == nullptr) return std::nullopt;
  // The call sites lie in the caller, which for an incoming call is the `from` item, so its file
  // is the one to convert against.
  return Json{{"from", std::move(*from)}, {"fromRanges", call_ranges(files, call.from.file_id, call.ranges)}};
}

std::optional<Json> outgoing_call_to_lsp(FileLookup& files, zarn_vfs::FileId caller_file,
                                         const zarn_ide::OutgoingCall& call) {
  auto to = call_hierarchy_item_to_lsp(files, call.to);
  // The callee may live in another file than the caller, so a converted `to` says nothing about
  // the caller's text, and that is tested separately.
  if (!to || files.text(caller_file) == nullptr) return std::nullopt;
  return Json{{"to", std::move(*to)}, {"fromRanges", call_ranges(files, caller_file, call.ranges)}};
}

std::optional<std::string> non_empty_docs(std::string text) {
  auto trimmed = zarn_base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  // Copies the trimmed part into a string of its own, because the parameter `text` ends with this
  // call.
  return std::string(trimmed);
}

Json signature_parameter_to_lsp(const zarn_ide::SignatureParameter& parameter) {
  if (!parameter.documentation) return {{"label", parameter.label}};
  return {{"label", parameter.label + ": " + *parameter.documentation}};
}

Json signature_help_to_lsp(const zarn_ide::SignatureHelp& help) {
  Json signatures = Json::array();
  for (const auto& signature : help.signatures) {
    Json info = {{"label", signature.label}, {"parameters", Json::array()}};
    if (signature.documentation) {
      // Documentation of white space alone counts as absent, so the client gets no empty block.
      if (auto docs = non_empty_docs(*signature.documentation)) {
        info["documentation"] = {{"kind", "markdown"}, {"value", *docs}};
      }
    }
    for (const auto& parameter : signature.parameters) info["parameters"].push_back(signature_parameter_to_lsp(parameter));
    std::size_t count = signature.parameters.size();
    // Needs at least one parameter, or count - 1 would wrap around. The active index is clamped to
    // the last parameter of this signature: with 2 parameters and active index 5 it becomes 1. A
    // signature without parameters gets no such key, and the top-level index below is passed on
    // unclamped.
    if (count > 0 && count <= std::numeric_limits<std::uint32_t>::max()) {
      info["activeParameter"] = std::min<std::uint64_t>(help.active_parameter, count - 1);
    }
    signatures.push_back(std::move(info));
  }
  return {{"signatures", std::move(signatures)},
          {"activeSignature", help.active_signature},
          {"activeParameter", help.active_parameter}};
}

Json document_highlights_to_lsp(const IndexedText& text, const std::vector<zarn_ide::DocumentHighlight>& highlights) {
  Json out = Json::array();
  for (const auto& highlight : highlights) {
    auto range = text.range(highlight.range);
    if (!range) continue;
    // Protocol highlight kinds are 1 text, 2 read and 3 write; a value outside the enumerators
    // stays plain text.
    int kind = 1;
    switch (highlight.kind) {
      case zarn_ide::navigation::highlights::DocumentHighlightKind::Read: kind = 2; break;
      case zarn_ide::navigation::highlights::DocumentHighlightKind::Write: kind = 3; break;
      case zarn_ide::navigation::highlights::DocumentHighlightKind::Text: kind = 1; break;
    }
    out.push_back({{"range", range_json(*range)}, {"kind", kind}});
  }
  return out;
}

std::optional<Json> prepared_rename_to_lsp(std::string_view text, zarn_vfs::FileId file,
                                           const zarn_ide::PreparedRename& prepared, std::uint32_t offset) {
  // Offsets are comparable only within one file, so targets and edits of other files are filtered
  // out before the request's offset is tested.
  std::vector<TextRange> targets;
  for (const auto& target : prepared.plan.targets) {
    if (target.file_id == file) targets.push_back(target.focus_range);
  }
  std::vector<TextRange> edits;
  for (const auto& edit : prepared.plan.edits) {
    if (edit.file_id == file) edits.push_back(edit.range);
  }
  auto holding = [offset](const std::vector<TextRange>& ranges) -> std::optional<TextRange> {
    for (const auto& range : ranges) {
      // Half-open: for a range 4..7 the offsets 4 to 6 are inside and 7 is not. The first match in
      // list order wins.
      if (range.start <= offset && offset < range.end) return range;
    }
    return std::nullopt;
  };
  std::optional<TextRange> chosen = holding(targets);
  if (!chosen) chosen = holding(edits);
  // No range holds the offset, for instance with the cursor just behind the name, so the first
  // target stands in, and failing that the first edit.
  if (!chosen && !targets.empty()) chosen = targets.front();
  if (!chosen && !edits.empty()) chosen = edits.front();
  if (!chosen) return std::nullopt;
  // The text is copied because IndexedText takes a shared string, and only after a range was
  // chosen, so a request without one costs no copy.
  IndexedText indexed(std::make_shared<const std::string>(text));
  auto range = indexed.range(*chosen);
  // A reversed range has to be refused before the placeholder is cut out, as the unsigned
  // subtraction end - start would wrap.
  if (!range || chosen->end < chosen->start) return std::nullopt;
  if (!zarn_base::is_char_boundary(text, chosen->start) || !zarn_base::is_char_boundary(text, chosen->end)) {
    return std::nullopt;
  }
  return Json{{"range", range_json(*range)},
              {"placeholder", text::rename_placeholder(text.substr(chosen->start, chosen->end - chosen->start))}};
}

std::optional<Json> source_change_to_workspace_edit(FileLookup& files, const zarn_ide::SourceChange& change) {
  // The text edits go in before the renames. Clients apply documentChanges in order, so each edit
  // addresses its file under the old URI while that URI still holds.
  Json operations = Json::array();
  for (const auto& file_edit : change.file_edits) {
    auto path = files.path(file_edit.file_id);
    if (!path) return std::nullopt;
    const IndexedText* text = files.text(file_edit.file_id);
    if (text == nullptr) return std::nullopt;
    auto uri = files.uri(file_edit.file_id);
    if (!uri) return std::nullopt;
    Json edits = Json::array();
    for (const auto& edit : file_edit.edits) {
      auto range = text->range(edit.range);
      // One bad range abandons the whole change, since applying the remaining edits would leave
      // the code half changed.
      if (!range) return std::nullopt;
      edits.push_back(text_edit_json(*range, edit.new_text));
    }
    operations.push_back({{"textDocument", {{"uri", *uri}, {"version", document_version(files.state(), *path)}}},
                          {"edits", std::move(edits)}});
  }
  for (const auto& rename : change.file_renames) {
    auto path = files.path(rename.file_id);
    if (!path) return std::nullopt;
    auto old_uri = files.uri(rename.file_id);
    if (!old_uri) return std::nullopt;
    // A relative module path is one written relative to the working
    // directory (the imports that named the file beside their importer give
    // an absolute one): it names a place under that directory.
    std::filesystem::path new_path(rename.new_path);
    if (new_path.is_relative()) {
      std::error_code failed;
      std::filesystem::path cwd = std::filesystem::current_path(failed);
      if (failed) return std::nullopt;
      new_path = (cwd / new_path).lexically_normal();
    }
    auto new_uri = files.state().uri_for_path(new_path.string());
    if (!new_uri) return std::nullopt;
    operations.push_back({{"kind", "rename"}, {"oldUri", *old_uri}, {"newUri", *new_uri}});
  }
  return Json{{"documentChanges", std::move(operations)}};
}

std::optional<Json> rename_to_workspace_edit(FileLookup& files, const zarn_ide::PreparedRename& prepared) {
  // A prepared rename may carry a plan without a source change; then there is nothing to apply and
  // the answer is none.
  if (!prepared.source_change) return std::nullopt;
  return source_change_to_workspace_edit(files, *prepared.source_change);
}

Json unresolved_code_action_to_lsp(const std::string& title, const std::string& kind, const Json& diagnostics,
                                   bool is_preferred, const CodeActionResolvePayload& payload) {
  Json out = {{"title", title}, {"kind", kind}, {"data", payload_to_json(payload)}};
  // Optional keys are written only when they say something: diagnostics as a non-empty array,
  // isPreferred only when true.
  if (diagnostics.is_array() && !diagnostics.empty()) out["diagnostics"] = diagnostics;
  if (is_preferred) out["isPreferred"] = true;
  return out;
}

std::optional<CodeActionResolvePayload> resolve_code_action_payload(const Json& action) {
  if (!action.is_object()) return std::nullopt;
  auto data = action.find("data");
  if (data == action.end()) return std::nullopt;
  // Title and kind are taken from the payload, not from the action's own fields around it.
  return code_action_payload_from_json(*data);
}

}  // namespace zarn_lsp::protocol::symbols
