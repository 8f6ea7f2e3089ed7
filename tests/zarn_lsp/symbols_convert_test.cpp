// Locations, symbols, call hierarchy items, signature help, prepare-rename
// answers and workspace edits as protocol records.
#include "zarn_lsp/protocol/symbols.h"

#include "zarn_lsp/state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace zarn_lsp::protocol::symbols {
namespace {

using zarn_base::TextRange;

// Two small files loaded into an analysis host, with a server state that starts without open
// documents. The tests use fixed byte offsets into these texts, so changing a text means working
// out the offsets again.
struct Workspace {
  zarn_ide::AnalysisHost host;
  state::ServerState state;

  Workspace() {
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/a.zarn", "fn f(x) { x }\nlet y = f(1);\n", 1});
    report.changes.push_back({"/w/lib/b.zarn", "let \xC3\xA9t\xC3\xA9 = 2;\n", 1});
    host.apply_change_report(std::move(report));
  }
  // The lookup is dereferenced unchecked, so `path` must be one of the two files loaded above.
  zarn_vfs::FileId file(std::string_view path) { return *host.snapshot().file_id_for_path(path); }
};

TEST(SymbolsConvert, LocationsAndReferences) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  auto a = ws.file("/w/a.zarn");
  auto b = ws.file("/w/lib/b.zarn");
  // The first range covers the whole function and the second its name. The location is made from
  // the name: characters 3 to 4, not 0 to 13.
  zarn_ide::NavigationTarget target{a, {0, 13}, {3, 4}, 3};
  EXPECT_EQ(goto_definition_response(files, {target}).dump(),
            R"([{"range":{"end":{"character":4,"line":0},"start":{"character":3,"line":0}},"uri":"file:///w/a.zarn"}])");
  // A target in an unknown file, or past its text, is left out.
  EXPECT_EQ(goto_definition_response(files, {{zarn_vfs::FileId(77), {0, 1}, {0, 1}, 3}, {b, {0, 99}, {0, 99}, 0}}),
            Json::array());
  // "été" is five bytes and three UTF-16 units.
  zarn_ide::ReferencesResult refs{{{b, {0, 16}, {4, 9}, 0}}, {{b, {4, 9}, 0}, {a, {22, 23}, 1}, {b, {5, 6}, 1}}};
  // Three references go in. {4, 9} is the declaration's own name and is skipped, {5, 6} cuts
  // through the first `é` and is dropped, and the call in the other file remains.
  auto without = references_to_lsp(files, refs, false);
  ASSERT_EQ(without.size(), 1u);  // the declaration site is skipped, the offset inside "é" dropped
  EXPECT_EQ(without[0]["uri"], "file:///w/a.zarn");
  auto with = references_to_lsp(files, refs, true);
  ASSERT_EQ(with.size(), 3u);  // the declaration's name twice: as declaration and as its reference
  EXPECT_EQ(with[0], with[1]);
  // The name starts at character 4 and is three units long, so it ends at 7, although its byte
  // offset there is 9.
  EXPECT_EQ(with[0]["range"]["end"]["character"], 7);
}

TEST(SymbolsConvert, DocumentAndWorkspaceSymbols) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  auto a = ws.file("/w/a.zarn");
  zarn_ide::DocumentSymbol x{"x", {}, {5, 6}, {5, 6}, zarn_hir::SymbolKind::Parameter};
  // The file has 28 bytes, so 500 is past its end and this symbol cannot be converted. Its own
  // child `x` would be fine by itself.
  zarn_ide::DocumentSymbol broken{"z", {x}, {0, 500}, {0, 1}, zarn_hir::SymbolKind::Variable};
  zarn_ide::DocumentSymbol f{"f", {x, broken}, {0, 13}, {3, 4}, zarn_hir::SymbolKind::Function};
  auto json = document_symbols_to_lsp(files, a, {f});
  ASSERT_TRUE(json);
  ASSERT_EQ(json->size(), 1u);
  EXPECT_EQ((*json)[0]["kind"], 12);
  ASSERT_EQ((*json)[0]["children"].size(), 1u);  // the broken child goes with its subtree
  EXPECT_EQ((*json)[0]["children"][0]["children"], Json::array());
  // Parameters are sent as 13, the protocol's Variable, because the protocol has no symbol kind
  // for them.
  EXPECT_EQ((*json)[0]["children"][0]["kind"], 13);
  // An unknown file gives no answer at all, unlike a bad symbol, which is merely left out of the
  // list.
  EXPECT_FALSE(document_symbols_to_lsp(files, zarn_vfs::FileId(77), {f}));

  // A deep outline converts without recursion.
  zarn_ide::DocumentSymbol deep{"d", {}, {0, 1}, {0, 1}, zarn_hir::SymbolKind::Variable};
  // Builds the tree from the inside out: each pass moves the tree so far into a new parent. 20000
  // passes around the first symbol make 20001 levels.
  for (int i = 0; i < 20000; ++i) {
    zarn_ide::DocumentSymbol outer{"d", {}, {0, 1}, {0, 1}, zarn_hir::SymbolKind::Variable};
    outer.children.push_back(std::move(deep));
    deep = std::move(outer);
  }
  auto deep_json = document_symbols_to_lsp(files, a, {deep});
  ASSERT_TRUE(deep_json);
  // Take the deep JSON apart level by level (its own destructor is iterative).
  Json* level = &(*deep_json)[0];
  // Starts at 1 for the outermost symbol, and each step down adds one.
  int depth = 1;
  while (!(*level)["children"].empty()) {
    level = &(*level)["children"][0];
    ++depth;
  }
  EXPECT_EQ(depth, 20001);
  // Release the deep trees level by level so no destructor recurses deeply.
  while (!deep.children.empty()) {
    // The child goes through a local first. It lives inside `deep.children`, which the assignment
    // to `deep` replaces, so assigning it directly would destroy the source during the move.
    auto inner = std::move(deep.children.front());
    deep = std::move(inner);
  }

  zarn_ide::WorkspaceSymbol sym{"f", std::string("a"), {0, 13}, {3, 4}, a, 1, zarn_hir::SymbolKind::Function};
  // The full range {0, 1} fits the file but the name range {400, 401} does not, and that is enough
  // to leave the symbol out of the answer.
  zarn_ide::WorkspaceSymbol past{"g", std::nullopt, {0, 1}, {400, 401}, a, 0, zarn_hir::SymbolKind::Variable};
  EXPECT_EQ(workspace_symbols_to_lsp(files, {{sym, "file:///w/a.zarn"}, {past, "file:///w/a.zarn"}}).dump(),
            R"([{"containerName":"a","kind":12,"location":{"range":{"end":{"character":4,"line":0},)"
            R"("start":{"character":3,"line":0}},"uri":"file:///w/a.zarn"},"name":"f"}])");
}

// A client sends an item back to ask for its calls, so the item must survive the trip through JSON
// unchanged.
TEST(SymbolsConvert, CallHierarchyItemsRoundTripThroughTheirPayload) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  auto a = ws.file("/w/a.zarn");
  zarn_ide::CallHierarchyItem item{"f", std::string("main"), {0, 13}, {3, 4}, a, zarn_hir::SymbolKind::Function};
  auto json = call_hierarchy_item_to_lsp(files, item);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["detail"], "main");
  EXPECT_EQ((*json)["kind"], 12);
  Json edited = *json;
  // The item is rebuilt from its `data` payload, not from the visible fields, so these two edits
  // must have no effect.
  edited["name"] = "renamed by the client";
  edited["uri"] = "file:///elsewhere.zarn";
  auto back = call_hierarchy_item_from_lsp(edited);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, item);
  // Decoding says nothing about whether the file and ranges still exist. This separate check
  // compares the item with the current analysis.
  EXPECT_TRUE(call_hierarchy_item_fits(analysis, *back));
  // Payloads naming unknown files or ranges past the text do not fit.
  back->file_id = zarn_vfs::FileId(77);
  EXPECT_FALSE(call_hierarchy_item_fits(analysis, *back));
  back->file_id = ws.file("/w/lib/b.zarn");
  // The first `é` takes bytes 4 and 5, so a range that starts at 5 splits it even though it lies
  // within the text.
  back->focus_range = {5, 6};  // inside "é"
  EXPECT_FALSE(call_hierarchy_item_fits(analysis, *back));
  // Each field of the payload is needed: without `focus_end` decoding fails instead of filling in
  // a default.
  edited["data"].erase("focus_end");
  EXPECT_FALSE(call_hierarchy_item_from_lsp(edited));

  // Outgoing call sites convert against the caller's file.
  auto b = ws.file("/w/lib/b.zarn");
  // The called item is in a.zarn but the call site is in b.zarn, which is why the caller's file is
  // passed on its own.
  zarn_ide::OutgoingCall out{item, {{0, 1}}};
  auto call = outgoing_call_to_lsp(files, b, out);
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)["fromRanges"].size(), 1u);
  EXPECT_EQ((*call)["to"]["uri"], "file:///w/a.zarn");
  // The second call site is past the text and is dropped, while the call itself is kept with the
  // first one. Here the item is the caller, so no separate file is needed.
  zarn_ide::IncomingCall in{item, {{22, 23}, {900, 901}}};
  EXPECT_EQ((*incoming_call_to_lsp(files, in))["fromRanges"].size(), 1u);
}

TEST(SymbolsConvert, SignatureHelp) {
  zarn_ide::SignatureHelp help;
  // Seven is more than any signature here has. It stays 7 at the top level, but for the first
  // signature it is held at 2, the last of its three parameters. The second has no parameters, so
  // its field is left out.
  help.active_parameter = 7;
  // Documentation of nothing but white space is left out, and ` docs ` below is trimmed to `docs`.
  // A parameter with a text gets it after its name, as in `x: count of items`.
  help.signatures.push_back({"fn f(a, b, c)", {{"a", std::nullopt}, {"x", std::string("count of items")}, {"c", std::nullopt}},
                             std::string("  \n"), std::nullopt});
  help.signatures.push_back({"fn g()", {}, std::string(" docs "), std::nullopt});
  EXPECT_EQ(signature_help_to_lsp(help).dump(),
            R"j({"activeParameter":7,"activeSignature":0,"signatures":[{"activeParameter":2,"label":"fn f(a, b, c)",)j"
            R"j("parameters":[{"label":"a"},{"label":"x: count of items"},{"label":"c"}]},{"documentation":)j"
            R"j({"kind":"markdown","value":"docs"},"label":"fn g()","parameters":[]}]})j");
}

// The order of choice is: a target holding the offset, then an edit holding it, then the first
// range that belongs to the file.
TEST(SymbolsConvert, PrepareRenameChoosesTheRangeAtTheOffset) {
  const std::string text = "import \"lib/b\" as b;\nlet x = b::y;\n";
  zarn_ide::PreparedRename prepared;
  // {7, 14} is the import path with its quotes, and {29, 30} the `b` before `::`.
  prepared.plan.edits = {{zarn_vfs::FileId(0), {7, 14}, 0}, {zarn_vfs::FileId(0), {29, 30}, 1}};
  // Offset 9 is inside the path. The range keeps the quotes, 7 to 14, while the placeholder is
  // given without them.
  EXPECT_EQ(prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 9)->dump(),
            R"({"placeholder":"lib/b","range":{"end":{"character":14,"line":0},"start":{"character":7,"line":0}}})");
  EXPECT_EQ((*prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 29))["placeholder"], "b");
  // No range holds the offset: the first one.
  EXPECT_EQ((*prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 0))["placeholder"], "lib/b");
  // Offset 7 is now in both the target's name range {7, 8} and the edit {7, 14}, and the target
  // wins. Its text is the opening quote alone, which is no pair and so is not stripped.
  prepared.plan.targets = {{zarn_vfs::FileId(0), {0, 20}, {7, 8}, 0}};
  EXPECT_EQ((*prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 7))["placeholder"], "\"");
  // An empty plan has no range to fall back on.
  EXPECT_FALSE(prepared_rename_to_lsp(text, zarn_vfs::FileId(0), zarn_ide::PreparedRename{}, 0));
  prepared.plan.targets = {{zarn_vfs::FileId(0), {0, 200}, {100, 200}, 0}};
  // The target holds offset 150, but the text is far shorter, so the chosen range cannot be
  // converted and there is no answer.
  EXPECT_FALSE(prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 150));
  // Targets and edits of other files are never chosen, even when their
  // offsets would fit this text.
  prepared.plan.targets = {{zarn_vfs::FileId(3), {0, 20}, {0, 6}, 0}};
  prepared.plan.edits = {{zarn_vfs::FileId(3), {21, 24}, 1}, {zarn_vfs::FileId(0), {29, 30}, 1}};
  // Offset 2 is inside the other file's target {0, 6}, which is passed over. What remains is the
  // edit at 29, chosen as the first range of this file.
  EXPECT_EQ((*prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 2))["placeholder"], "b");
  // Removes the one edit of this file, which leaves ranges of file 3 alone.
  prepared.plan.edits.pop_back();
  EXPECT_FALSE(prepared_rename_to_lsp(text, zarn_vfs::FileId(0), prepared, 2));
}

TEST(SymbolsConvert, WorkspaceEditsAreAllOrNothing) {
  Workspace ws;
  auto a = ws.file("/w/a.zarn");
  auto b = ws.file("/w/lib/b.zarn");
  // Opening a.zarn gives its edits version 7, while b.zarn is not open and gets null. The document
  // text `x` is too short for the edits below, yet they convert, because positions come from the
  // text in the analysis.
  ws.state.documents["file:///w/a.zarn"] = {"/w/a.zarn", std::make_shared<const std::string>("x"), "file:///w/a.zarn", 7};
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  zarn_ide::SourceChange change;
  change.file_edits = {{a, {{"g", {3, 4}}, {"g", {22, 23}}}}, {b, {{"z", {0, 3}}}}};
  // Renames come after the text edits in the answer. The edits name the files by their old URIs,
  // so they have to be applied before the files move.
  change.file_renames = {{"/w/lib/c.zarn", b}, {"/w/d.zarn", a}};
  EXPECT_EQ(source_change_to_workspace_edit(files, change)->dump(),
            R"({"documentChanges":[{"edits":[{"newText":"g","range":{"end":{"character":4,"line":0},"start":)"
            R"({"character":3,"line":0}}},{"newText":"g","range":{"end":{"character":9,"line":1},"start":{"character":8,)"
            R"("line":1}}}],"textDocument":{"uri":"file:///w/a.zarn","version":7}},{"edits":[{"newText":"z","range":)"
            R"({"end":{"character":3,"line":0},"start":{"character":0,"line":0}}}],"textDocument":{"uri":)"
            R"("file:///w/lib/b.zarn","version":null}},{"kind":"rename","newUri":"file:///w/lib/c.zarn","oldUri":)"
            R"("file:///w/lib/b.zarn"},{"kind":"rename","newUri":"file:///w/d.zarn","oldUri":"file:///w/a.zarn"}]})");
  // A relative path is the module path as written, relative to the working
  // directory: the file moves under that directory.
  zarn_ide::SourceChange relative;
  relative.file_renames = {{"lib/c.zarn", b}};
  auto moved = source_change_to_workspace_edit(files, relative);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["documentChanges"][0]["newUri"],
            "file://" + (std::filesystem::current_path() / "lib/c.zarn").string());
  // An empty change is still a valid answer with an empty list, not a failure.
  EXPECT_EQ(source_change_to_workspace_edit(files, {})->dump(), R"({"documentChanges":[]})");
  auto past = change;
  // This range is past the 15 bytes of b.zarn. The edits of a.zarn are still good, but half a
  // rename would break the program, so nothing is returned.
  past.file_edits[1].edits[0].range = {0, 300};
  EXPECT_FALSE(source_change_to_workspace_edit(files, past));
  auto unknown = change;
  // The same holds for a rename of an unknown file.
  unknown.file_renames[0].file_id = zarn_vfs::FileId(77);
  EXPECT_FALSE(source_change_to_workspace_edit(files, unknown));
  // A prepared rename with an empty plan gives no edit, unlike the empty change above.
  EXPECT_FALSE(rename_to_workspace_edit(files, zarn_ide::PreparedRename{}));
}

TEST(SymbolsConvert, UnresolvedCodeActions) {
  CodeActionResolvePayload payload{"file:///w/a.zarn", {{0, 0}, {0, 1}}, "import.organize", "source.organizeImports",
                                   "Organize imports", 0, 5};
  // Empty diagnostics and a false preferred flag are left out of the JSON instead of being written
  // as empty values. There is no `edit` either, since that is worked out when the client resolves
  // the action.
  Json plain = unresolved_code_action_to_lsp("Organize imports", "source.organizeImports", Json::array(), false, payload);
  EXPECT_FALSE(plain.contains("diagnostics"));
  EXPECT_FALSE(plain.contains("isPreferred"));
  EXPECT_FALSE(plain.contains("edit"));
  // The payload must come back equal, because resolving the action starts from it.
  EXPECT_EQ(resolve_code_action_payload(plain), payload);
  Json preferred = unresolved_code_action_to_lsp("t", "quickfix", Json::array({{{"message", "m"}}}), true, payload);
  EXPECT_EQ(preferred["isPreferred"], true);
  EXPECT_EQ(preferred["diagnostics"].size(), 1u);
  // An action without the payload cannot be resolved and gives nothing.
  EXPECT_FALSE(resolve_code_action_payload(Json{{"title", "t"}}));
}

}  // namespace
}  // namespace zarn_lsp::protocol::symbols
