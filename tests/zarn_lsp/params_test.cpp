/*
 * Decodes JSON params into typed records and checks either the resulting fields or the exact error
 * text. For the error cases, outcome reduces every decode to one string, so binders for different
 * record types can share a single table. An error names the offending field by its path from
 * `params`, with array elements given by index, followed by what was wrong with it. The remaining
 * tests decode directly to see where values land, and pin down how null differs from an absent
 * key.
 */
#include "zarn_lsp/protocol/params.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace zarn_lsp::protocol::params {
namespace {

using Json = nlohmann::json;

// Record appears only in the explicit template argument, as it cannot be deduced from the JSON.
// Each instantiation has the same plain signature, which is what lets the table below hold them
// side by side.
template <typename Record>
std::string outcome(const Json& params) {
  auto decoded = decode<Record>(params);
  return decoded ? "ok" : decoded.error().message;
}

// In these initializers a brace list made up only of pairs that start with a string becomes a JSON
// object, and other non-empty lists become arrays. The double braces here therefore give an object
// with one key, while {"only", {1}} further down holds the array [1].
Json doc(std::string_view uri = "file:///a.zarn") { return {{"uri", uri}}; }
// The parameters are Json rather than integers so that cases can pass values a position must
// refuse, such as -1, 1.5, 4294967296 or "x", without building the object by hand.
Json pos(Json line = 1, Json character = 2) { return {{"line", line}, {"character", character}}; }
// A well-formed range from 0:0 to 1:2. FieldsLandInTheRecord compares against these numbers, so
// changing them here means changing them there.
Json range() { return {{"start", pos(0, 0)}, {"end", pos(1, 2)}}; }

TEST(ParamsBinders, GoodAndBadParamsNameTheBadField) {
  struct Case {
    std::string_view name;
    // Chooses the record type for the row; each one is an instantiation of outcome.
    std::function<std::string(const Json&)> bind;
    Json params;
    std::string expected;  // "ok" or the error message
  };
  // Named once because many rows use it, including the prepare rename row, which shares this
  // record.
  auto position = outcome<TextDocumentPositionParams>;
  // Numeric rows sit just past a limit: 4294967296 is one more than the largest unsigned 32-bit
  // value, and 2147483648 is one more than the largest signed one. Rows with arrays check the
  // index in the path: in the selection ranges row the first position is good and the second has
  // "x" as its character, so the error names params.positions[1].character. Empty arrays are
  // written Json::array() because an empty brace list would not produce an array.
  const Case cases[] = {
      {"position", position, {{"textDocument", doc()}, {"position", pos()}}, "ok"},
      {"unknown keys ignored", position, {{"textDocument", doc()}, {"position", pos()}, {"workDoneToken", 1}}, "ok"},
      {"params null", position, nullptr, "params: expected object"},
      {"params array", position, Json::array({doc(), pos()}), "params: expected object"},
      {"missing document", position, {{"position", pos()}}, "params.textDocument: missing field"},
      {"uri not a string", position, {{"textDocument", {{"uri", 3}}}, {"position", pos()}},
       "params.textDocument.uri: expected string"},
      {"negative line", position, {{"textDocument", doc()}, {"position", pos(-1)}},
       "params.position.line: expected unsigned 32-bit integer"},
      {"line past u32", position, {{"textDocument", doc()}, {"position", pos(4294967296)}},
       "params.position.line: expected unsigned 32-bit integer"},
      {"fractional column", position, {{"textDocument", doc()}, {"position", pos(1, 1.5)}},
       "params.position.character: expected unsigned 32-bit integer"},
      {"missing column", position, {{"textDocument", doc()}, {"position", {{"line", 1}}}},
       "params.position.character: missing field"},
      {"workspace symbol", outcome<WorkspaceSymbolParams>, {{"query", ""}}, "ok"},
      {"references without context", outcome<ReferenceParams>, {{"textDocument", doc()}, {"position", pos()}},
       "params.context: missing field"},
      {"references", outcome<ReferenceParams>,
       {{"textDocument", doc()}, {"position", pos()}, {"context", {{"includeDeclaration", true}}}}, "ok"},
      {"rename without a name", outcome<RenameParams>, {{"textDocument", doc()}, {"position", pos()}},
       "params.newName: missing field"},
      {"inlay hints without range", outcome<InlayHintParams>, {{"textDocument", doc()}}, "ok"},
      {"inlay hints with null range", outcome<InlayHintParams>, {{"textDocument", doc()}, {"range", nullptr}}, "ok"},
      {"inlay hints with a bad range", outcome<InlayHintParams>,
       {{"textDocument", doc()}, {"range", {{"start", pos()}}}}, "params.range.end: missing field"},
      {"formatting", outcome<DocumentFormattingParams>,
       {{"textDocument", doc()}, {"options", {{"tabSize", 4}, {"insertSpaces", true}, {"x", "y"}}}}, "ok"},
      {"formatting without insertSpaces", outcome<DocumentFormattingParams>,
       {{"textDocument", doc()}, {"options", {{"tabSize", 4}}}}, "params.options.insertSpaces: missing field"},
      {"range formatting", outcome<DocumentRangeFormattingParams>,
       {{"textDocument", doc()}, {"range", range()}, {"options", {{"tabSize", 2}, {"insertSpaces", false}}}}, "ok"},
      {"on-type without ch", outcome<DocumentOnTypeFormattingParams>,
       {{"textDocument", doc()}, {"position", pos()}, {"options", {{"tabSize", 2}, {"insertSpaces", false}}}},
       "params.ch: missing field"},
      {"code action", outcome<CodeActionParams>,
       {{"textDocument", doc()},
        {"range", range()},
        {"context", {{"diagnostics", {{{"range", range()}, {"message", "m"}, {"severity", 1}, {"tags", {1}}}}}}}},
       "ok"},
      {"code action diagnostic without message", outcome<CodeActionParams>,
       {{"textDocument", doc()}, {"range", range()}, {"context", {{"diagnostics", {{{"range", range()}}}}}}},
       "params.context.diagnostics[0].message: missing field"},
      {"code action only not strings", outcome<CodeActionParams>,
       {{"textDocument", doc()}, {"range", range()}, {"context", {{"diagnostics", Json::array()}, {"only", {1}}}}},
       "params.context.only[0]: expected string"},
      {"code action resolve", outcome<CodeActionResolveParams>, {{"title", "t"}, {"data", {{"id", "x"}}}}, "ok"},
      {"code action resolve array form", outcome<CodeActionResolveParams>, Json::array({"t"}),
       "params: expected object"},
      {"completion resolve array form", outcome<CompletionResolveParams>, Json::array({"label"}),
       "params: expected object"},
      {"completion resolve", outcome<CompletionResolveParams>, {{"label", "x"}}, "ok"},
      {"prepare rename array form", position, Json::array({doc(), pos()}), "params: expected object"},
      {"selection ranges", outcome<SelectionRangeParams>,
       {{"textDocument", doc()}, {"positions", {pos(), pos(3, "x")}}}, "params.positions[1].character: expected unsigned 32-bit integer"},
      {"incoming calls", outcome<CallHierarchyCallsParams>,
       {{"item", {{"name", "f"}, {"kind", 12}, {"uri", "file:///a.zarn"}, {"range", range()}, {"selectionRange", range()}}}},
       "ok"},
      {"incoming calls without selection range", outcome<CallHierarchyCallsParams>,
       {{"item", {{"name", "f"}, {"kind", 12}, {"uri", "file:///a.zarn"}, {"range", range()}}}},
       "params.item.selectionRange: missing field"},
      {"semantic tokens delta", outcome<SemanticTokensDeltaParams>, {{"textDocument", doc()}, {"previousResultId", "3"}}, "ok"},
      {"semantic tokens range without range", outcome<SemanticTokensRangeParams>, {{"textDocument", doc()}},
       "params.range: missing field"},
      {"did open", outcome<DidOpenParams>,
       {{"textDocument", {{"uri", "file:///a.zarn"}, {"languageId", "zarn"}, {"version", 1}, {"text", ""}}}}, "ok"},
      {"did open version past i32", outcome<DidOpenParams>,
       {{"textDocument", {{"uri", "file:///a.zarn"}, {"languageId", "zarn"}, {"version", 2147483648}, {"text", ""}}}},
       "params.textDocument.version: expected 32-bit integer"},
      {"did change", outcome<DidChangeParams>,
       {{"textDocument", {{"uri", "file:///a.zarn"}, {"version", 2}}},
        {"contentChanges", {{{"range", range()}, {"rangeLength", 3}, {"text", "x"}}, {{"text", "whole"}}}}},
       "ok"},
      {"did change text missing", outcome<DidChangeParams>,
       {{"textDocument", {{"uri", "file:///a.zarn"}, {"version", 2}}}, {"contentChanges", {{{"range", range()}}}}},
       "params.contentChanges[0].text: missing field"},
      {"did close", outcome<DidCloseParams>, {{"textDocument", doc()}}, "ok"},
      {"did rename files", outcome<DidRenameFilesParams>, {{"files", {{{"oldUri", "a"}, {"newUri", 2}}}}},
       "params.files[0].newUri: expected string"},
      {"watched files with other types", outcome<DidChangeWatchedFilesParams>,
       {{"changes", {{{"uri", "file:///a.zarn"}, {"type", 7}}}}}, "ok"},
      {"configuration null", outcome<DidChangeConfigurationParams>, {{"settings", nullptr}}, "ok"},
      {"configuration missing", outcome<DidChangeConfigurationParams>, Json::object(), "params.settings: missing field"},
      {"workspace folders", outcome<DidChangeWorkspaceFoldersParams>,
       {{"event", {{"added", {{{"uri", "file:///w"}, {"name", "w"}}}}, {"removed", Json::array()}}}}, "ok"},
      {"workspace folders without removed", outcome<DidChangeWorkspaceFoldersParams>,
       {{"event", {{"added", Json::array()}}}}, "params.event.removed: missing field"},
  };
  // A non-fatal check lets the remaining rows run after a mismatch, and the row name tells which
  // one failed.
  for (const Case& c : cases) EXPECT_EQ(c.bind(c.params), c.expected) << c.name;
}

// A binder could accept its input and still put a value in the wrong place, which the table above
// would not notice. The distinct numbers in the first range, 0:1 to 2:3, would expose swapped
// lines and characters or swapped ends.
TEST(ParamsBinders, FieldsLandInTheRecord) {
  auto change = decode<DidChangeParams>(
      Json{{"textDocument", {{"uri", "file:///a.zarn"}, {"version", -3}}},
           {"contentChanges", {{{"range", {{"start", pos(0, 1)}, {"end", pos(2, 3)}}}, {"text", "x"}}, {{"text", "y"}}}}});
  ASSERT_TRUE(change);
  // The uri and version are nested under `textDocument` in the JSON but sit directly in the
  // record.
  EXPECT_EQ(change->uri, "file:///a.zarn");
  // Versions are signed, so a negative one is kept as it is.
  EXPECT_EQ(change->version, -3);
  ASSERT_EQ(change->changes.size(), 2u);
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ(change->changes[0].range, (Range{{0, 1}, {2, 3}}));
  EXPECT_EQ(change->changes[0].text, "x");
  // A change without a range leaves the optional empty; that is how a full replacement of the text
  // is told apart from an edit.
  EXPECT_FALSE(change->changes[1].range);

  Json action = {{"title", "Fix"}, {"kind", "quickfix"}, {"data", {{"id", "a"}}}};
  auto resolve = decode<CodeActionResolveParams>(action);
  ASSERT_TRUE(resolve);
  ASSERT_TRUE(resolve->data.has_value());
  // `data` holds just the nested value, whereas `action` keeps the whole object, its title, kind
  // and data included.
  EXPECT_EQ(resolve->data.json(), action.at("data"));
  EXPECT_EQ(resolve->action.json(), action);
  auto item = decode<CompletionResolveParams>(Json{{"label", "x"}, {"data", nullptr}});
  ASSERT_TRUE(item);
  // The key is present here with a null value, and the record still reports no data.
  EXPECT_FALSE(item->data.has_value());

  auto hints = decode<InlayHintParams>(Json{{"textDocument", doc()}, {"range", range()}});
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->range, std::optional<Range>(Range{{0, 0}, {1, 2}}));

  auto only = decode<CodeActionParams>(
      Json{{"textDocument", doc()}, {"range", range()}, {"context", {{"diagnostics", Json::array()}, {"only", Json::array()}}}});
  ASSERT_TRUE(only);
  // Two separate checks: the optional is set because the key was sent, and the list inside it is
  // empty. An empty `only` must not be confused with one that was left out.
  ASSERT_TRUE(only->only);
  EXPECT_TRUE(only->only->empty());
}

}  // namespace
}  // namespace zarn_lsp::protocol::params

namespace zarn_lsp::protocol::params {
namespace {

// For a required field, null is a value of the wrong type, so the message says what was expected
// instead of "missing field". The rule holds at each depth tried here: a string, a whole object,
// and a number inside a nested position. An optional field such as `data` takes null without an
// error. `settings` in the table above is a third case, where null is accepted but leaving out the
// key is an error.
TEST(ParamsBinders, NullIsMissingOnlyForOptionalFields) {
  EXPECT_EQ(outcome<WorkspaceSymbolParams>(Json{{"query", nullptr}}), "params.query: expected string");
  EXPECT_EQ(outcome<TextDocumentParams>(Json{{"textDocument", nullptr}}), "params.textDocument: expected object");
  EXPECT_EQ(outcome<TextDocumentPositionParams>(
                Json{{"textDocument", {{"uri", "file:///a"}}}, {"position", {{"line", nullptr}, {"character", 0}}}}),
            "params.position.line: expected unsigned 32-bit integer");
  EXPECT_EQ(outcome<CodeActionResolveParams>(Json{{"title", "t"}, {"data", nullptr}}), "ok");
}

}  // namespace
}  // namespace zarn_lsp::protocol::params
