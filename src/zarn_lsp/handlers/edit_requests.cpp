// Handlers of the requests that propose edits: code actions and their
// resolution, and the three formatting requests.
#include "zarn_lsp/handlers/requests.h"

#include "zarn_lsp/handlers/code_actions.h"
#include "zarn_lsp/handlers/formatting.h"
#include "zarn_lsp/protocol/diagnostics.h"
#include "zarn_lsp/protocol/symbols.h"
#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zarn_lsp::handlers::requests {

// Declared outside the unnamed namespace on purpose: the definition is in navigation.cpp under the
// same outer namespace, and a declaration inside the unnamed one would name a different function
// with no definition. It picks the error code from the first word of the message.
dispatch::RequestError request_error(zarn_base::Error error);

namespace {

namespace symbols = protocol::symbols;

// The diagnostics of the file with their fixes.
std::vector<code_actions::DiagnosticFixes> diagnostic_fixes(const state::Analysis& analysis, state::FileId file) {
  std::vector<code_actions::DiagnosticFixes> out;
  // A file the analysis has no text for yields an empty list, so code actions are still computed,
  // only without diagnostics to attach.
  auto text = analysis.file_text(file);
  if (text == nullptr) return out;
  const auto line_starts = protocol::text::line_start_offsets(*text);
  for (auto& entry : analysis.diagnostics_with_fixes(file)) {
    const auto& d = entry.diagnostic;
    // The fields are copied, not moved, because d.range is needed again when the entry is stored.
    // Only the fixes and the converted diagnostic are moved.
    state::Diagnostic published{d.message, d.tags, d.code, d.range, d.severity};
    // A diagnostic whose range does not convert is left out with its fixes.
    auto converted = protocol::diagnostics::diagnostic_to_lsp(*text, line_starts, published);
    if (!converted) continue;
    out.push_back({d.range, std::move(*converted), std::move(entry.fixes)});
  }
  return out;
}

// Shared by the listing and the resolving request. Resolving depends on both computing actions the
// same way, so that an id, kind, title and target given out by the first can be found again by the
// second.
dispatch::RequestValue<std::vector<code_actions::ResolvedCodeAction>> actions_for(
    ServerState& state, std::string_view uri, protocol::text::Range range,
    const std::vector<params::ClientDiagnostic>& context, const std::optional<std::vector<std::string>>& only) {
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, uri));
  auto& [analysis, file] = opened;
  auto actions = code_actions::code_actions_for_range(analysis, file, uri, range, diagnostic_fixes(analysis, file),
                                                      context, only);
  if (!actions) return request_error(std::move(actions.error()));
  return std::move(*actions);
}

// A uri without a managed document, or a document without a path, leaves the path empty.
// formatter_options then looks for no configuration file and uses the client's settings and the
// request's indentation alone.
zarn_fmt::FormatOptions options_for(ServerState& state, std::string_view uri,
                                    const params::FormattingOptions& options) {
  const state::ManagedDocument* document = state.document(uri);
  std::optional<std::string> path;
  if (document != nullptr) path = document->path;
  // The error gate lives in the server state so that it outlasts the request; a gate created here
  // would forget which broken files were already logged.
  return queries::formatter_options(state.settings, path, options.tab_size, options.insert_spaces,
                                    state.format_config_errors);
}

// Keeps three outcomes apart: a failure becomes an error answer, an empty answer becomes null, and
// edits are passed on as ready JSON text without being parsed again. Hence the double dereference,
// first of the result and then of the optional.
RequestResult format_answer(zarn_base::Result<queries::FormatAnswer> answer) {
  if (!answer) return request_error(std::move(answer.error()));
  if (!*answer) return Json(nullptr);
  return dispatch::RenderedResult{std::move(**answer)};
}

}  // namespace

// Sends actions without their edits. Each carries a payload with the uri, the requested range and
// the action's identity, enough for resolve_code_action to compute it again, so nothing is stored
// on the server between the two requests.
RequestResult code_action(ServerState& state, params::CodeActionParams p) {
  ZARN_TRY_ASSIGN(auto actions, actions_for(state, p.uri, p.range, p.diagnostics, p.only));
  Json out = Json::array();
  for (const auto& action : actions) {
    // The payload is filled by position, so the order here must follow the order of its fields.
    protocol::symbols::CodeActionResolvePayload payload{p.uri,       p.range,           action.id,
                                                        action.kind, action.title,      action.target.start,
                                                        action.target.end};
    out.push_back(symbols::unresolved_code_action_to_lsp(action.title, action.kind, Json(action.diagnostics),
                                                         action.is_preferred, payload));
  }
  return out;
}

// Runs the computation again for the range of the first request and picks the matching action. The
// client's diagnostics and kind filter are not in the payload, so the search runs with no
// diagnostics and no filter.
RequestResult resolve_code_action(ServerState& state, params::CodeActionResolveParams p) {
  std::optional<protocol::symbols::CodeActionResolvePayload> payload;
  if (p.action.has_value()) payload = symbols::resolve_code_action_payload(p.action.json());
  if (!payload) return dispatch::invalid_params("missing code action resolve payload");
  // The payload comes back from the client, so its uri is checked before it is used to look up a
  // document.
  if (!protocol::uri::path_from_uri(payload->uri)) {
    return dispatch::invalid_params(fmt::format("invalid code action uri `{}`", payload->uri));
  }
  ZARN_TRY_ASSIGN(auto actions, actions_for(state, payload->uri, payload->request_range, {}, std::nullopt));
  for (const auto& action : actions) {
    // All five values must agree. The id alone is not relied on: an action whose target moved from
    // 10..14 to 12..16 after an edit no longer matches, and the answer is null.
    if (action.id != payload->id || action.kind != payload->kind || action.title != payload->title ||
        action.target.start != payload->target_start || action.target.end != payload->target_end) {
      continue;
    }
    // actions_for keeps its analysis to itself, so the conversion takes its own snapshot.
    auto analysis = state.analysis_host.snapshot();
    protocol::FileLookup files(analysis, state);
    auto edit = symbols::source_change_to_workspace_edit(files, action.source_change);
    if (!edit) return Json(nullptr);
    // Starts from the client's own action and sets only its edit, so the other fields go back as
    // they came.
    Json answer = p.action.json();
    answer["edit"] = std::move(*edit);
    return answer;
  }
  // The document changed so that the action is gone.
  return Json(nullptr);
}

RequestResult formatting(ServerState& state, params::DocumentFormattingParams p) {
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  return format_answer(
      queries::format_document_edits(opened.first, opened.second, p.uri, options_for(state, p.uri, p.options)));
}

// Range ends that do not fit the document fail with messages starting with "range", which
// request_error reports as invalid parameters.
RequestResult range_formatting(ServerState& state, params::DocumentRangeFormattingParams p) {
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  return format_answer(queries::format_range_edits(opened.first, opened.second, p.uri, p.range,
                                                   options_for(state, p.uri, p.options)));
}

RequestResult on_type_formatting(ServerState& state, params::DocumentOnTypeFormattingParams p) {
  // Any other typed text formats nothing, not even for a closed document.
  if (!queries::formats_on_type(p.ch)) return Json(nullptr);
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, p.uri));
  return format_answer(queries::format_on_type_edits(opened.first, opened.second, p.uri, p.position, p.ch,
                                                     options_for(state, p.uri, p.options)));
}

}  // namespace zarn_lsp::handlers::requests

#include "zarn_lsp/handlers/semantic_tokens.h"

namespace zarn_lsp::handlers::requests {
namespace {

// No range means the tokens of the whole file.
dispatch::RequestValue<std::vector<queries::EncodedSemanticToken>> tokens_for(
    ServerState& state, const std::string& uri, const std::optional<protocol::text::Range>& range) {
  ZARN_TRY_ASSIGN(auto opened, runtime::util::analysis_for_open_document(state, uri));
  auto tokens = queries::semantic_tokens_of_file(opened.first, opened.second, uri, range);
  if (!tokens) return request_error(std::move(tokens.error()));
  return std::move(*tokens);
}

}  // namespace

RequestResult semantic_tokens_full(ServerState& state, params::TextDocumentParams p) {
  ZARN_TRY_ASSIGN(auto tokens, tokens_for(state, p.uri, std::nullopt));
  return dispatch::RenderedResult{queries::semantic_tokens_full_text(
      state.semantic_token_cache, state.next_semantic_tokens_result_id, p.uri, tokens)};
}

// Computes the full token list just as semantic_tokens_full does and shares its cache and id
// counter; the previous result id names the answer the client wants the difference from.
RequestResult semantic_tokens_delta(ServerState& state, params::SemanticTokensDeltaParams p) {
  ZARN_TRY_ASSIGN(auto tokens, tokens_for(state, p.uri, std::nullopt));
  return dispatch::RenderedResult{queries::semantic_tokens_delta_text(
      state.semantic_token_cache, state.next_semantic_tokens_result_id, p.uri, p.previous_result_id, tokens)};
}

// Neither the cache nor the id counter is handed over here, so a partial answer does not become
// the base of a later delta.
RequestResult semantic_tokens_range(ServerState& state, params::SemanticTokensRangeParams p) {
  ZARN_TRY_ASSIGN(auto tokens, tokens_for(state, p.uri, p.range));
  return dispatch::RenderedResult{queries::semantic_tokens_range_text(tokens)};
}

}  // namespace zarn_lsp::handlers::requests
