/*
 * Connects LSP method names to typed handlers and builds the server's answer to `initialize`. Two
 * compile-time tables pair each name with a route, a template instance that decodes the JSON
 * parameters and passes the typed value to its handler. The lookups at the end of the file search
 * those tables and give null for an unknown name. Both kinds of route differ on bad parameters: a
 * request answers with an error, a notification is logged and counts as handled. The advertised
 * capabilities are written by hand, separately from the tables, so a change to one usually needs
 * the matching change in the other.
 */
#include "zarn_lsp/dispatch.h"

#include "zarn_lsp/handlers/hover.h"
#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/handlers/requests.h"
#include "zarn_lsp/protocol/params.h"
#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/runtime/notifications.h"
#include "zarn_lsp/version.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <utility>

namespace zarn_lsp::dispatch {
namespace {

namespace params = protocol::params;
namespace R = handlers::requests;

// Events logged here carry the target of the notifications module, not of this one, so a log
// filter on that target also catches dropped notifications.
constexpr std::string_view log_target = "zarn_lsp::runtime::notifications";

// The name is a view, so its text must outlive the table; the entries below use string literals,
// which do.
template <typename Route>
struct TableEntry {
  std::string_view method;
  Route route;
};

// Handler is a template argument rather than a captured value, so each instance is a plain
// function that can sit in a constexpr table. The unnamed method parameter is there only to fit
// the shared route signature.
template <typename Params, TypedRequestHandler<Params> Handler>
RequestResult handled_request_route(state::ServerState& state, std::string_view, const Json& json) {
  auto decoded = params::decode<Params>(json);
  // The decoder's message becomes the request's error answer, and the handler does not run.
  if (!decoded) return invalid_params(std::move(decoded.error().message));
  return Handler(state, std::move(*decoded));
}

// Parameters that do not decode are logged and the notification dropped.
template <typename Params>
std::optional<Params> decode_notification_params(std::string_view method, const Json& json) {
  auto decoded = params::decode<Params>(json);
  if (!decoded) {
    runtime::logging::log_event(runtime::logging::LaunchLogLevel::Debug, log_target,
                                "ignoring notification whose params do not decode",
                                {{"method", std::string(method)}, {"error", decoded.error().message}});
    // The empty optional tells the route to stop; the reason has already been logged, with the
    // method name and the decoder's message.
    return std::nullopt;
  }
  return std::move(*decoded);
}

template <typename Params, TypedNotificationHandler<Params> Handler>
zarn_base::Result<void> handled_notification_route(transport::Connection& connection, state::ServerState& state,
                                                   std::string_view method, const Json& json) {
  auto decoded = decode_notification_params<Params>(method, json);
  // Returns success, because a JSON-RPC notification has no reply to carry an error and one bad
  // message should not look like a failed handler to the caller.
  if (!decoded) return {};
  return Handler(connection, state, std::move(*decoded));
}

// Every request method the server answers, with its parameter type and
// handler; a method missing here answers -32601.
constexpr std::array<TableEntry<RequestRoute>, 28> request_table{{
    {"workspace/symbol", handled_request_route<params::WorkspaceSymbolParams, R::workspace_symbol>},
    {"textDocument/hover", handled_request_route<params::TextDocumentPositionParams, handlers::hover::hover>},
    {"codeAction/resolve", handled_request_route<params::CodeActionResolveParams, R::resolve_code_action>},
    {"textDocument/rename", handled_request_route<params::RenameParams, R::rename>},
    {"completionItem/resolve", handled_request_route<params::CompletionResolveParams, R::resolve_completion>},
    {"textDocument/inlayHint", handled_request_route<params::InlayHintParams, R::inlay_hint>},
    {"textDocument/definition", handled_request_route<params::TextDocumentPositionParams, R::definition>},
    {"textDocument/declaration", handled_request_route<params::TextDocumentPositionParams, R::declaration>},
    {"textDocument/typeDefinition", handled_request_route<params::TextDocumentPositionParams, R::type_definition>},
    {"textDocument/references", handled_request_route<params::ReferenceParams, R::references>},
    {"textDocument/completion", handled_request_route<params::TextDocumentPositionParams, R::completion>},
    {"textDocument/formatting", handled_request_route<params::DocumentFormattingParams, R::formatting>},
    {"textDocument/rangeFormatting", handled_request_route<params::DocumentRangeFormattingParams, R::range_formatting>},
    {"textDocument/onTypeFormatting", handled_request_route<params::DocumentOnTypeFormattingParams, R::on_type_formatting>},
    {"textDocument/codeAction", handled_request_route<params::CodeActionParams, R::code_action>},
    {"textDocument/foldingRange", handled_request_route<params::TextDocumentParams, R::folding_range>},
    {"textDocument/selectionRange", handled_request_route<params::SelectionRangeParams, R::selection_range>},
    {"textDocument/signatureHelp", handled_request_route<params::TextDocumentPositionParams, R::signature_help>},
    {"textDocument/prepareRename", handled_request_route<params::TextDocumentPositionParams, R::prepare_rename>},
    {"textDocument/documentSymbol", handled_request_route<params::TextDocumentParams, R::document_symbol>},
    {"textDocument/documentHighlight", handled_request_route<params::TextDocumentPositionParams, R::document_highlight>},
    {"textDocument/linkedEditingRange", handled_request_route<params::TextDocumentPositionParams, R::linked_editing_range>},
    {"textDocument/prepareCallHierarchy", handled_request_route<params::TextDocumentPositionParams, R::prepare_call_hierarchy>},
    {"callHierarchy/incomingCalls", handled_request_route<params::CallHierarchyCallsParams, R::incoming_calls>},
    {"callHierarchy/outgoingCalls", handled_request_route<params::CallHierarchyCallsParams, R::outgoing_calls>},
    {"textDocument/semanticTokens/full", handled_request_route<params::TextDocumentParams, R::semantic_tokens_full>},
    {"textDocument/semanticTokens/full/delta", handled_request_route<params::SemanticTokensDeltaParams, R::semantic_tokens_delta>},
    {"textDocument/semanticTokens/range", handled_request_route<params::SemanticTokensRangeParams, R::semantic_tokens_range>},
}};

// The count is part of the type: an extra entry does not compile, but a count larger than the list
// would leave entries with an empty name, which `notification_methods` would then list.
constexpr std::array<TableEntry<NotificationRoute>, 7> notification_table{{
    {"textDocument/didOpen", handled_notification_route<params::DidOpenParams, runtime::notifications::did_open>},
    {"textDocument/didChange", handled_notification_route<params::DidChangeParams, runtime::notifications::did_change>},
    {"textDocument/didClose", handled_notification_route<params::DidCloseParams, runtime::notifications::did_close>},
    {"workspace/didChangeConfiguration", handled_notification_route<params::DidChangeConfigurationParams,
                                                             runtime::notifications::did_change_configuration>},
    {"workspace/didChangeWorkspaceFolders", handled_notification_route<params::DidChangeWorkspaceFoldersParams,
                                                                runtime::notifications::did_change_workspace_folders>},
    {"workspace/didChangeWatchedFiles", handled_notification_route<params::DidChangeWatchedFilesParams,
                                                            runtime::notifications::did_change_watched_files>},
    {"workspace/didRenameFiles",
     handled_notification_route<params::DidRenameFilesParams, runtime::notifications::did_rename_files>},
}};

// Compares whole names, case included, so `textDocument/semanticTokens/full` does not catch
// `textDocument/semanticTokens/full/delta`. The scan stops at the first match, so a second entry
// with the same name would never be reached. The null result requires a Route type that can be
// made from nullptr.
template <typename Route, std::size_t N>
Route find_in(const std::array<TableEntry<Route>, N>& table, std::string_view method) {
  for (const auto& entry : table) {
    if (entry.method == method) return entry.route;
  }
  return nullptr;
}

// Names come back in table order and still point at the table's literals, so they stay valid after
// the vector is gone.
template <typename Route, std::size_t N>
std::vector<std::string_view> methods_of(const std::array<TableEntry<Route>, N>& table) {
  std::vector<std::string_view> methods;
  for (const auto& entry : table) methods.push_back(entry.method);
  return methods;
}

}  // namespace

}  // namespace zarn_lsp::dispatch

namespace zarn_lsp::state {

// Each provider named here should have its routes in the tables: clients send a method because it
// is advertised. In nlohmann's brace syntax a list made only of pairs that start with a string
// becomes an object, which is why real arrays are spelled `Json::array`.
Json ServerState::capabilities() {
  auto legend = handlers::queries::semantic_token_legend();
  Json caps = Json::object();
  // In LSP, change kind 2 is incremental sync: after the opening text, `didChange` may carry
  // ranged edits instead of the whole document.
  caps["textDocumentSync"] = {{"openClose", true}, {"change", 2}};
  caps["completionProvider"] = {{"resolveProvider", true},
                                {"triggerCharacters", Json::array({".", ":", "@"})}};
  caps["hoverProvider"] = true;
  // The comma is in both lists: a trigger character opens the help, while a retrigger character
  // counts only when help is already showing.
  caps["signatureHelpProvider"] = {{"triggerCharacters", Json::array({"(", ","})},
                                   {"retriggerCharacters", Json::array({","})}};
  caps["declarationProvider"] = true;
  caps["definitionProvider"] = true;
  caps["typeDefinitionProvider"] = true;
  caps["referencesProvider"] = true;
  caps["documentHighlightProvider"] = true;
  caps["documentSymbolProvider"] = true;
  caps["workspaceSymbolProvider"] = true;
  caps["codeActionProvider"] = {
      {"codeActionKinds",
       Json::array({"quickfix", "refactor", "source", "source.fixAll", "source.organizeImports"})},
      {"resolveProvider", true}};
  // An empty options object still announces the feature; leaving the key out would switch it off.
  caps["documentFormattingProvider"] = Json::object();
  caps["documentRangeFormattingProvider"] = Json::object();
  // LSP takes the first character as a string and the others as an array, so both `;` and `}`
  // trigger formatting.
  caps["documentOnTypeFormattingProvider"] = {{"firstTriggerCharacter", ";"},
                                              {"moreTriggerCharacter", Json::array({"}"})}};
  // Announces `textDocument/prepareRename`, which lets the client check a position before asking
  // for the new name.
  caps["renameProvider"] = {{"prepareProvider", true}};
  caps["foldingRangeProvider"] = true;
  caps["selectionRangeProvider"] = true;
  caps["linkedEditingRangeProvider"] = true;
  caps["callHierarchyProvider"] = true;
  // Clients read token types and modifiers as positions in these two lists, so the legend's order
  // must agree with the numbers the semantic token handlers send.
  caps["semanticTokensProvider"] = {
      {"legend", {{"tokenTypes", legend.token_types}, {"tokenModifiers", legend.token_modifiers}}},
      {"range", true},
      {"full", {{"delta", true}}}};
  caps["inlayHintProvider"] = Json::object();
  // Limits rename notifications to `.zarn` files at any depth; with `matches` set to `file`,
  // renaming a folder does not match the filter.
  Json file_filter = {{"scheme", "file"}, {"pattern", {{"glob", "**/*.zarn"}, {"matches", "file"}}}};
  caps["workspace"] = {
      {"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}},
      {"fileOperations", {{"didRename", {{"filters", Json::array({file_filter})}}}}}};
  return caps;
}

Json ServerState::initialize_result() {
  return {{"capabilities", capabilities()}, {"serverInfo", {{"name", "zarn-lsp"}, {"version", std::string(server_version)}}}};
}

}  // namespace zarn_lsp::state

namespace zarn_lsp::dispatch {

// Each constructor fills one of three members: a JSON value, already rendered text, or an error.
RequestResult::RequestResult(Json value) : value_(std::make_unique<Json>(std::move(value))) {}
RequestResult::RequestResult(RenderedResult rendered)
    : rendered_(std::make_unique<std::string>(std::move(rendered.text))) {}
RequestResult::RequestResult(RequestError error) : error_(std::move(error)) {}
// Rendered text is parsed on the first call and the value kept, so later calls return the same
// object; changes made through it do not reach the rendered text. Text that does not parse gives a
// discarded value instead of an exception. An error result holds neither form, so callers must
// rule that out first.
Json& RequestResult::value() {
  if (value_ == nullptr) value_ = std::make_unique<Json>(Json::parse(*rendered_, nullptr, /*allow_exceptions=*/false));
  return *value_;
}
// Defaulted where the full Json type is included, since destroying a `unique_ptr` needs the
// complete type. A moved-from result has both pointers null.
RequestResult::RequestResult(RequestResult&&) noexcept = default;
RequestResult& RequestResult::operator=(RequestResult&&) noexcept = default;
RequestResult::~RequestResult() = default;

RequestError invalid_params(std::string message) {
  return {transport::error_codes::invalid_params, std::move(message)};
}

RequestError internal_error(std::string message) {
  return {transport::error_codes::internal_error, std::move(message)};
}

// The name is copied into the message, so the error may outlive the view passed in.
RequestError method_not_found(std::string_view method) {
  return {transport::error_codes::method_not_found, fmt::format("unhandled method `{}`", method)};
}

RequestRoute find_request_route(std::string_view method) { return find_in(request_table, method); }

NotificationRoute find_notification_route(std::string_view method) { return find_in(notification_table, method); }

std::vector<std::string_view> request_methods() { return methods_of(request_table); }

std::vector<std::string_view> notification_methods() { return methods_of(notification_table); }

}  // namespace zarn_lsp::dispatch
