#include "zarn_lsp/dispatch.h"

#include "zarn_lsp/handlers/queries.h"
#include "zarn_lsp/version.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace zarn_lsp::dispatch {
namespace {

template <typename Handler>
struct TableEntry {
  std::string_view method;
  Handler handler;
};

// Requests and notifications are added here as their handlers are built.
constexpr std::array<TableEntry<RequestHandler>, 0> request_table{};
constexpr std::array<TableEntry<NotificationHandler>, 0> notification_table{};

template <typename Handler, std::size_t N>
Handler find_in(const std::array<TableEntry<Handler>, N>& table, std::string_view method) {
  for (const auto& entry : table) {
    if (entry.method == method) return entry.handler;
  }
  return nullptr;
}

}  // namespace

}  // namespace zarn_lsp::dispatch

namespace zarn_lsp::state {

Json ServerState::capabilities() {
  auto legend = handlers::queries::semantic_token_legend();
  Json caps = Json::object();
  caps["textDocumentSync"] = {{"openClose", true}, {"change", 2}};
  caps["completionProvider"] = {{"resolveProvider", true},
                                {"triggerCharacters", Json::array({".", ":", "@"})}};
  caps["hoverProvider"] = true;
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
  caps["documentFormattingProvider"] = Json::object();
  caps["documentRangeFormattingProvider"] = Json::object();
  caps["documentOnTypeFormattingProvider"] = {{"firstTriggerCharacter", ";"},
                                              {"moreTriggerCharacter", Json::array({"}"})}};
  caps["renameProvider"] = {{"prepareProvider", true}};
  caps["foldingRangeProvider"] = true;
  caps["selectionRangeProvider"] = true;
  caps["linkedEditingRangeProvider"] = true;
  caps["callHierarchyProvider"] = true;
  caps["semanticTokensProvider"] = {
      {"legend", {{"tokenTypes", legend.token_types}, {"tokenModifiers", legend.token_modifiers}}},
      {"range", true},
      {"full", {{"delta", true}}}};
  caps["inlayHintProvider"] = Json::object();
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

RequestResult::RequestResult(Json value) : value_(std::make_unique<Json>(std::move(value))) {}
RequestResult::RequestResult(RequestError error) : error_(std::move(error)) {}
RequestResult::RequestResult(RequestResult&&) noexcept = default;
RequestResult& RequestResult::operator=(RequestResult&&) noexcept = default;
RequestResult::~RequestResult() = default;

RequestError invalid_params(std::string message) {
  return {transport::error_codes::invalid_params, std::move(message)};
}

RequestError internal_error(std::string message) {
  return {transport::error_codes::internal_error, std::move(message)};
}

RequestHandler find_request_handler(std::string_view method) { return find_in(request_table, method); }

NotificationHandler find_notification_handler(std::string_view method) {
  return find_in(notification_table, method);
}

}  // namespace zarn_lsp::dispatch
