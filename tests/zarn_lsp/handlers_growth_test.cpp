// The server's answers grow linearly with the document: for every nesting
// construct (k and 2k levels, closed and unclosed) and every long flat file
// (k and 4k repeats), the published diagnostics and the answers of semantic
// tokens, folding ranges, document symbols, inlay hints and formatting, as
// the request routes give them in process, grow at most in proportion
// (entries counted, not bytes: positions gain digits). Formatting counts the
// edits' text without blanks, as indentation grows with the depth by design.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_lsp/dispatch.h"
#include "zarn_lsp/state.h"
#include "zarn_test_support/growth.h"

namespace zarn_lsp {
namespace {

using Json = nlohmann::json;
using zarn_test_support::GrowthCounts;

constexpr std::string_view uri = "file:///growth/main.zarn";

Json answer(state::ServerState& state, std::string_view method, const Json& params) {
  dispatch::RequestRoute route = dispatch::find_request_route(method);
  if (route == nullptr) {
    ADD_FAILURE() << "no route for " << method;
    return Json();
  }
  dispatch::RequestResult result = route(state, method, params);
  if (!result.has_value()) {
    ADD_FAILURE() << method << ": " << result.error().message;
    return Json();
  }
  return result.value();
}

std::size_t array_size(const Json& value) { return value.is_array() ? value.size() : 0; }

// Document symbols and their children, walked without recursion.
std::size_t symbol_count(const Json& roots) {
  std::size_t count = 0;
  std::vector<const Json*> pending{&roots};
  while (!pending.empty()) {
    const Json* nodes = pending.back();
    pending.pop_back();
    if (!nodes->is_array()) continue;
    count += nodes->size();
    for (const Json& node : *nodes) {
      if (node.is_object() && node.contains("children")) pending.push_back(&node.at("children"));
    }
  }
  return count;
}

// The new text of the edits without its blanks.
std::size_t edit_non_blank_bytes(const Json& edits) {
  std::size_t bytes = 0;
  if (!edits.is_array()) return 0;
  for (const Json& edit : edits) {
    for (char c : edit.value("newText", std::string())) {
      bytes += (c == ' ' || c == '\t' || c == '\n') ? 0 : 1;
    }
  }
  return bytes;
}

GrowthCounts server_counts(const std::string& source) {
  state::ServerState state;
  auto updates = state.upsert_document(std::string(uri), 1, source);
  if (!updates) {
    ADD_FAILURE() << updates.error().message;
    return {};
  }
  std::size_t published = 0;
  for (const auto& update : *updates) published += update.diagnostics.size();
  const Json document = {{"textDocument", {{"uri", uri}}}};
  Json formatting = document;
  formatting["options"] = {{"tabSize", 4}, {"insertSpaces", true}};
  const Json tokens = answer(state, "textDocument/semanticTokens/full", document);
  return {{"published diagnostics", published},
          {"semantic token values", tokens.is_object() ? array_size(tokens.value("data", Json())) : 0},
          {"folding ranges", array_size(answer(state, "textDocument/foldingRange", document))},
          {"document symbols", symbol_count(answer(state, "textDocument/documentSymbol", document))},
          {"inlay hints", array_size(answer(state, "textDocument/inlayHint", document))},
          {"formatting non-blank bytes",
           edit_non_blank_bytes(answer(state, "textDocument/formatting", formatting))}};
}

TEST(ServerGrowth, NestingAnswersAtMostDoubleWithTheLevels) {
  // Slack for the formatting edits: a nest that breaks over lines gains a
  // trailing comma per level.
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(server_counts, 8, 64));
  zarn_test_support::expect_linear_growth(server_counts, 128, 64);
}

TEST(ServerGrowth, FlatFileAnswersAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(server_counts, 64));
  zarn_test_support::expect_linear_flat_growth(server_counts, 1000);
}

}  // namespace
}  // namespace zarn_lsp
