/*
 * Answers the requests that look things up in the code, such as jumps, references, symbols,
 * completion and call hierarchy, and also computes renames. Most handlers resolve the uri and
 * position to a file and offset, query an analysis snapshot, and convert the result through a
 * FileLookup or the open document's text. A failed lookup leaves early as an error answer, while
 * finding nothing is a success answered with null or an empty list. Resolving a completion and
 * listing calls start instead from a payload the client sends back, which is checked against a
 * fresh snapshot before use.
 */
#include "zarn_lsp/handlers/requests.h"

#include "zarn_base/strings.h"
#include "zarn_lsp/handlers/selection.h"
#include "zarn_lsp/handlers/structure.h"
#include "zarn_lsp/protocol/completion_convert.h"
#include "zarn_lsp/protocol/symbols.h"
#include "zarn_lsp/runtime/util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zarn_lsp::handlers::requests {

// Errors of a computation: bad positions and ranges are the client's
// (-32602), everything else (a document the database lost) the server's.
dispatch::RequestError request_error(zarn_base::Error error) {
  const std::string& message = error.message;
  // Searching backwards from index 0 can match only at the start, so this is a prefix test. The
  // wording of messages therefore decides the error code: "range end is outside document" is the
  // client's error, "document ... is missing file text" the server's. Rewording a message can
  // change its code.
  bool client_side = message.rfind("position ", 0) == 0 || message.rfind("range ", 0) == 0;
  if (client_side) return dispatch::invalid_params(message);
  return dispatch::internal_error(message);
}

namespace {

using protocol::FileLookup;
using protocol::IndexedText;
namespace symbols = protocol::symbols;

// Brings requests with extra fields, such as references, into the shape that
// with_text_document_position takes.
params::TextDocumentPositionParams position_params(const std::string& uri, protocol::text::Position position) {
  return {uri, position};
}

dispatch::RequestError not_open(std::string_view uri) {
  return dispatch::internal_error(fmt::format("document `{}` is not open", uri));
}

// The position helper hands back only the targets, so a snapshot is taken here for converting
// them. Targets may lie in other files, which is why a FileLookup is used and not the text of the
// requesting document.
Json goto_answer(ServerState& state, const std::vector<zarn_ide::NavigationTarget>& targets) {
  auto analysis = state.analysis_host.snapshot();
  FileLookup files(analysis, state);
  return symbols::goto_definition_response(files, targets);
}

}  // namespace

RequestResult definition(ServerState& state, params::TextDocumentPositionParams p) {
  ZARN_TRY_ASSIGN(auto targets, runtime::util::with_text_document_position(
                                    state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                      return a.goto_definition(f, o);
                                    }));
  return goto_answer(state, targets);
}

// Declarations are not told apart from definitions: both requests give the same answer.
RequestResult declaration(ServerState& state, params::TextDocumentPositionParams p) {
  return definition(state, std::move(p));
}

RequestResult type_definition(ServerState& state, params::TextDocumentPositionParams p) {
  ZARN_TRY_ASSIGN(auto targets, runtime::util::with_text_document_position(
                                    state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                      return a.goto_type_definition(f, o);
                                    }));
  return goto_answer(state, targets);
}

RequestResult references(ServerState& state, params::ReferenceParams p) {
  ZARN_TRY_ASSIGN(auto found, runtime::util::with_text_document_position(
                                  state, position_params(p.uri, p.position),
                                  [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                    return a.find_references(f, o);
                                  }));
  // Null means that the search gave no result at all. Whether the declaration is listed is decided
  // later, in the conversion; the search itself does not know the flag.
  if (!found) return Json(nullptr);
  auto analysis = state.analysis_host.snapshot();
  FileLookup files(analysis, state);
  return symbols::references_to_lsp(files, *found, p.include_declaration);
}

RequestResult document_highlight(ServerState& state, params::TextDocumentPositionParams p) {
  ZARN_TRY_ASSIGN(auto highlights, runtime::util::with_text_document_position(
                                       state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                         return a.document_highlights(f, o);
                                       }));
  // Highlights lie in the requested document alone, so its open text is enough to convert them and
  // no FileLookup is needed.
  auto text = protocol::text::open_document_text_by_uri(state, p.uri);
  if (text == nullptr) return not_open(p.uri);
  return symbols::document_highlights_to_lsp(IndexedText(text), highlights);
}

RequestResult document_symbol(ServerState& state, params::TextDocumentParams p) {
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  auto& [analysis, file] = opened;
  FileLookup files(analysis, state);
  auto json = symbols::document_symbols_to_lsp(files, file, analysis.document_symbols(file));
  if (!json) return Json(nullptr);
  return std::move(*json);
}

RequestResult workspace_symbol(ServerState& state, params::WorkspaceSymbolParams p) {
  auto analysis = state.analysis_host.snapshot();
  // An empty query lists all workspace symbols instead of matching against an empty string.
  auto found = p.query.empty() ? analysis.workspace_symbols() : analysis.workspace_symbols_matching(p.query);
  std::vector<symbols::WorkspaceSymbolMatch> matches;
  matches.reserve(found.size());
  for (auto& symbol : found) {
    auto path = analysis.normalized_path(symbol.file_id);
    // A symbol without a path or uri fails the whole request rather than being dropped from the
    // list.
    if (!path) {
      return dispatch::internal_error(fmt::format("workspace symbol `{}` is missing a normalized path", symbol.name));
    }
    auto uri = state.uri_for_path(*path);
    if (!uri) return dispatch::internal_error(std::move(uri.error().message));
    // The symbol is moved only now, after its file id and name have been used above.
    matches.push_back({std::move(symbol), std::move(*uri)});
  }
  FileLookup files(analysis, state);
  return symbols::workspace_symbols_to_lsp(files, matches);
}

RequestResult folding_range(ServerState& state, params::TextDocumentParams p) {
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  auto& [analysis, file] = opened;
  // The text is taken from the same analysis as the folding ranges, so their offsets fit it.
  auto text = analysis.file_text(file);
  if (text == nullptr) return dispatch::internal_error(fmt::format("document `{}` is missing file text", p.uri));
  return queries::folding_ranges_json(*text, analysis.folding_ranges(file));
}

// Needs only the open text and the positions, so no analysis is taken. A bad position is reported
// through request_error.
RequestResult selection_range(ServerState& state, params::SelectionRangeParams p) {
  auto text = protocol::text::open_document_text_by_uri(state, p.uri);
  if (text == nullptr) return not_open(p.uri);
  auto answer = queries::selection_ranges_json(p.uri, *text, p.positions);
  if (!answer) return request_error(std::move(answer.error()));
  return std::move(*answer);
}

RequestResult inlay_hint(ServerState& state, params::InlayHintParams p) {
  // Declared outside the block so that the hints outlive the analysis, which is released at the
  // closing brace before the conversion starts. The hints are limited to the requested range and
  // the client's settings while the analysis is still at hand.
  zarn_ide::InlayHints hints;
  {
    ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
    auto& [analysis, file] = opened;
    auto kept = queries::inlay_hints_of_file(analysis, file, p.uri, state.settings.inlay_hints, p.range);
    if (!kept) return request_error(std::move(kept.error()));
    hints = std::move(*kept);
  }
  auto text = protocol::text::open_document_text_by_uri(state, p.uri);
  if (text == nullptr) return not_open(p.uri);
  return queries::inlay_hints_json(*text, hints);
}

RequestResult linked_editing_range(ServerState& state, params::TextDocumentPositionParams p) {
  // The offset and the analysis are fetched in two steps because the query below needs the
  // analysis, the file, the text and the offset together, while the position helper passes on only
  // the result of its callback.
  ZARN_TRY_ASSIGN(std::uint32_t offset, runtime::util::request_offset(state, p.uri, p.position));
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  auto text = protocol::text::open_document_text_by_uri(state, p.uri);
  if (text == nullptr) return not_open(p.uri);
  auto answer = queries::linked_editing_ranges_json(opened.first, opened.second, *text, offset);
  if (!answer) return Json(nullptr);
  return std::move(*answer);
}

RequestResult signature_help(ServerState& state, params::TextDocumentPositionParams p) {
  ZARN_TRY_ASSIGN(auto help, runtime::util::with_text_document_position(
                                 state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                   return a.signature_help(f, o);
                                 }));
  // No signature at the position is a normal outcome and is answered with null.
  if (!help) return Json(nullptr);
  return symbols::signature_help_to_lsp(*help);
}

RequestResult prepare_rename(ServerState& state, params::TextDocumentPositionParams p) {
  // Carries the file and offset out of the callback along with the result, because the conversion
  // below needs all three.
  struct Found {
    std::optional<zarn_ide::PreparedRename> prepared;
    state::FileId file;
    std::uint32_t offset = 0;
  };
  ZARN_TRY_ASSIGN(Found found, runtime::util::with_text_document_position(
                                   state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                     return Found{a.prepare_rename(f, o), f, o};
                                   }));
  // Null tells the client that nothing at this position can be renamed; the same answer is given
  // below when the prepared rename does not convert.
  if (!found.prepared) return Json(nullptr);
  auto text = protocol::text::open_document_text_by_uri(state, p.uri);
  if (text == nullptr) return not_open(p.uri);
  auto answer = symbols::prepared_rename_to_lsp(*text, found.file, *found.prepared, found.offset);
  if (!answer) return Json(nullptr);
  return std::move(*answer);
}

// Has three ways to end without an edit: null when there is nothing to rename, an error when the
// rename is refused, and null when the change cannot be converted.
RequestResult rename(ServerState& state, params::RenameParams p) {
  ZARN_TRY_ASSIGN(std::uint32_t offset, runtime::util::request_offset(state, p.uri, p.position));
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  auto& [analysis, file] = opened;
  auto prepared = zarn_ide::navigation::rename::prepare_rename_impl(analysis, file, offset, p.new_name);
  if (!prepared) return Json(nullptr);
  // A rename without a source change was refused. Its issues are joined into one message, for
  // example "first issue; second issue", and returned as invalid parameters so that the client can
  // show the reasons.
  if (!prepared->source_change) {
    std::string message;
    for (const auto& issue : prepared->plan.issues) {
      if (!message.empty()) message += "; ";
      message += issue.message;
    }
    return dispatch::invalid_params(std::move(message));
  }
  FileLookup files(analysis, state);
  auto edit = symbols::rename_to_workspace_edit(files, *prepared);
  if (!edit) return Json(nullptr);
  return std::move(*edit);
}

RequestResult completion(ServerState& state, params::TextDocumentPositionParams p) {
  ZARN_TRY_ASSIGN(auto items, runtime::util::with_text_document_position(
                                  state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                    return a.completions(f, o);
                                  }));
  auto analysis = state.analysis_host.snapshot();
  FileLookup files(analysis, state);
  // Unlike in the other handlers, a missing open text is no error here: the list is then written
  // with a null text pointer.
  std::optional<IndexedText> text;
  if (auto open = protocol::text::open_document_text_by_uri(state, p.uri)) text.emplace(std::move(open));
  // Written as text: the list can hold thousands of items.
  return dispatch::RenderedResult{protocol::completion::completion_list_json(files, text ? &*text : nullptr, items)};
}

RequestResult resolve_completion(ServerState& state, params::CompletionResolveParams p) {
  if (!p.item.has_value()) return Json(nullptr);
  const Json& item = p.item.json();
  auto decoded = protocol::completion::completion_item_from_lsp(item);
  // An item that does not decode goes back unchanged, so the client keeps what it already had
  // instead of getting an error.
  if (!decoded) return item;
  auto analysis = state.analysis_host.snapshot();
  // A payload edited by the client is no payload: its request position must
  // name a known file and a character boundary of its text, its declaring
  // file a known file.
  auto text = analysis.file_text(decoded->resolve_position->file_id);
  // The order of the tests matters: the text must exist before its size is read, and the offset
  // must be within it before the boundary test. An offset equal to the size is accepted, since a
  // cursor may stand at the end of the text.
  if (text == nullptr || decoded->resolve_position->offset > text->size() ||
      !zarn_base::is_char_boundary(*text, decoded->resolve_position->offset) ||
      (decoded->file_id && analysis.file_text(*decoded->file_id) == nullptr)) {
    return item;
  }
  // Consumes the decoded item, so it has to follow the checks above, which still read it.
  auto resolved = analysis.resolve_completion(std::move(*decoded));
  FileLookup files(analysis, state);
  IndexedText indexed(std::move(text));
  std::string out;
  protocol::completion::append_completion_item_json(out, files, &indexed, resolved);
  return dispatch::RenderedResult{std::move(out)};
}

RequestResult prepare_call_hierarchy(ServerState& state, params::TextDocumentPositionParams p) {
  ZARN_TRY_ASSIGN(auto items, runtime::util::with_text_document_position(
                                  state, p, [](const state::Analysis& a, state::FileId f, std::uint32_t o) {
                                    return a.prepare_call_hierarchy(f, o);
                                  }));
  auto analysis = state.analysis_host.snapshot();
  FileLookup files(analysis, state);
  Json out = Json::array();
  for (const auto& item : items) {
    // An item that does not convert is left out and the others are still sent. With none left the
    // answer is an empty array, not null.
    if (auto json = symbols::call_hierarchy_item_to_lsp(files, item)) out.push_back(std::move(*json));
  }
  return out;
}

namespace {

// The item of a calls request, rebuilt from its payload and checked against
// the snapshot; an edited or stale payload is an error answer.
dispatch::RequestValue<zarn_ide::CallHierarchyItem> calls_item(const state::Analysis& analysis,
                                                               const params::CallHierarchyCallsParams& p) {
  std::optional<zarn_ide::CallHierarchyItem> item;
  // Only the data field is needed to rebuild the item, so it is wrapped in an object of its own,
  // the shape the converter reads. Missing data leaves the item empty and ends in the same error
  // as data that does not decode or does not fit.
  if (p.item.data.has_value()) item = symbols::call_hierarchy_item_from_lsp(Json{{"data", p.item.data.json()}});
  if (!item || !symbols::call_hierarchy_item_fits(analysis, *item)) {
    return dispatch::invalid_params("missing call hierarchy item payload");
  }
  return std::move(*item);
}

}  // namespace

RequestResult incoming_calls(ServerState& state, params::CallHierarchyCallsParams p) {
  // One snapshot serves the check, the query and the conversion, so an item found to fit is used
  // against the very state it was checked with.
  auto analysis = state.analysis_host.snapshot();
  ZARN_TRY_ASSIGN(auto item, calls_item(analysis, p));
  FileLookup files(analysis, state);
  Json out = Json::array();
  for (const auto& call : analysis.incoming_calls(item)) {
    if (auto json = symbols::incoming_call_to_lsp(files, call)) out.push_back(std::move(*json));
  }
  return out;
}

RequestResult outgoing_calls(ServerState& state, params::CallHierarchyCallsParams p) {
  auto analysis = state.analysis_host.snapshot();
  ZARN_TRY_ASSIGN(auto item, calls_item(analysis, p));
  FileLookup files(analysis, state);
  Json out = Json::array();
  for (const auto& call : analysis.outgoing_calls(item)) {
    // The file of the requested item is passed along because the places of outgoing calls lie in
    // the caller, which is this item, and not in the function being called.
    if (auto json = symbols::outgoing_call_to_lsp(files, item.file_id, call)) out.push_back(std::move(*json));
  }
  return out;
}

}  // namespace zarn_lsp::handlers::requests
