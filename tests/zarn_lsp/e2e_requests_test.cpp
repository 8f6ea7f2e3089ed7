// End-to-end over pipes on workspaces on disk: every request of the
// dispatch table with a representative fixture, its exact answers kept as
// golden transcripts (the workspace root written as $ROOT), and hostile
// requests that must each get an error answer while the server goes on.
#include "lsp_client.h"
#include "temp_workspace.h"

#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zarn_lsp_test {
namespace {

// Both coordinates are zero-based, as in the protocol. The braces make a JSON object because each
// element is a pair that starts with a string.
Json pos(int line, int character) { return {{"line", line}, {"character", character}}; }
// The end is exclusive: range(4, 8, 4, 12) covers the four characters of size in main_source.
Json range(int l1, int c1, int l2, int c2) { return {{"start", pos(l1, c1)}, {"end", pos(l2, c2)}}; }

// A two-file workspace: a module with a function and an exported constant,
// and a main file that imports it, declares a function with a local and
// calls both.
constexpr const char* util_source =
    "/// Doubles a number.\n"
    "fn double(x) { x * 2 }\n"
    "const LIMIT = 10;\n"
    "export LIMIT;\n";

// The numbers on the right are zero-based lines. Tests address symbols by line and column: (8, 13)
// is inside area, (9, 19) inside double and (4, 9) inside size. An edit that shifts a line or
// column moves these targets and changes the golden transcripts.
constexpr const char* main_source =
    "import \"lib/util\" as util;\n"             // 0
    "\n"                                          // 1
    "/// The area of a rectangle.\n"              // 2
    "fn area(w, h) {\n"                           // 3
    "    let size = w * h;\n"                     // 4
    "    size + size\n"                           // 5
    "}\n"                                         // 6
    "\n"                                          // 7
    "let total = area(2, 3);\n"                   // 8
    "let shown = util::double(total);\n"          // 9
    "print(shown);\n";                            // 10

using Files = std::vector<std::pair<std::string, std::string>>;

// One server process over one temporary workspace, started and initialised by the constructor. A
// test opens documents, sends requests through call or record, compares the transcript with
// expect_transcript and ends with shut_down. The ids, the transcript and the workspace belong to
// the session, so tests share nothing through it.
class Session {
 public:
  explicit Session(const Files& files, Json init_options = nullptr) {
    // The files go to disk before initialize, so they are already there when the server is told of
    // the workspace folder.
    for (const auto& [path, text] : files) ws_.write(path, text);
    Json params = {{"capabilities", Json::object()},
                   {"workspaceFolders", Json::array({{{"uri", ws_.uri()}, {"name", "ws"}}})}};
    // Left out altogether when null, so the server sees a missing key and not an explicit null.
    if (!init_options.is_null()) params["initializationOptions"] = std::move(init_options);
    server_.initialize(params);
  }

  std::string uri(std::string_view relative) const { return ws_.uri(relative); }
  const TempWorkspace& workspace() const { return ws_; }
  ServerProcess& server() { return server_; }

  // Sends the editor's text, which may differ from the file on disk or have no file at all. A
  // notification gets no answer, so a failure here shows only in the requests that follow.
  void open(std::string_view relative, std::string_view text, int version = 1) {
    server_.notify("textDocument/didOpen", {{"textDocument",
                                             {{"uri", uri(relative)}, {"languageId", "zarn"}, {"version", version},
                                              {"text", text}}}});
  }

  // Sends a request and returns its whole response (result or error).
  Json call(std::string_view method, Json params, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Ids start at 101 and rise by one, which keeps them apart from the fixed 9999 in shut_down.
    int id = ++next_id_;
    server_.request(id, method, std::move(params));
    auto reply = server_.read_response(id, timeout);
    if (!reply) {
      // Records a failure but does not stop the test. The null returned below has neither result
      // nor error, so callers that check for one of these keys fail as well.
      ADD_FAILURE() << "no answer to " << method << "\n" << server_.stderr_text();
      return nullptr;
    }
    Json out = *reply;
    // Without these two members an answer does not show its place in the sequence, so a request
    // added earlier does not change the ids in later golden entries.
    out.erase("jsonrpc");
    out.erase("id");
    return out;
  }

  // `call`, recording the exchange in the transcript under `title`.
  Json record(std::string_view title, std::string_view method, Json params) {
    // params is copied into call because the transcript entry below still needs it.
    Json reply = call(method, params);
    transcript_ += "## " + std::string(title) + "\n> " + std::string(method) + " " + anonymise(params.dump()) +
                   "\n< " + anonymise(reply.dump(1)) + "\n\n";
    return reply;
  }

  // Compares everything recorded so far as one text, so it belongs after the last record; an
  // exchange recorded later would not be compared.
  void expect_transcript(std::string_view golden) {
    zarn_test_support::expect_golden(std::string(ZARN_TEST_DATA_DIR) + "/requests/" + std::string(golden),
                                     transcript_);
  }

  void shut_down() {
    // The answer to shutdown is awaited before exit is sent: by the protocol the server exits with
    // 0 only if shutdown came first. ASSERT_TRUE leaves just this function on a failure, and it
    // needs the return type void.
    server_.request(9999, "shutdown", nullptr);
    ASSERT_TRUE(server_.read_response(9999));
    server_.notify("exit");
    EXPECT_EQ(server_.wait_exit(), 0) << server_.stderr_text();
  }

  std::string anonymise(std::string text) const {
    const std::string& root = ws_.root();
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
      text.replace(at, root.size(), "$ROOT");
    }
    return text;
  }

 private:
  // Declared before server_, so it is created first and destroyed last: the workspace object
  // outlives the process object that works in it.
  TempWorkspace ws_;
  ServerProcess server_{std::vector<std::string>{}};
  int next_id_ = 100;
  std::string transcript_;
};

Json doc(const Session& s, std::string_view relative) { return {{"uri", s.uri(relative)}}; }

// The parameters shared by the position requests. Callers add further keys, such as context or
// newName, to the returned value.
Json at(const Session& s, std::string_view relative, int line, int character) {
  return {{"textDocument", doc(s, relative)}, {"position", pos(line, character)}};
}

TEST(RequestAnswers, NavigationAcrossFiles) {
  Session s(Files{{"main.zarn", main_source}, {"lib/util.zarn", util_source}});
  s.open("main.zarn", main_source);
  s.record("definition of a call", "textDocument/definition", at(s, "main.zarn", 8, 13));
  s.record("declaration answers as definition", "textDocument/declaration", at(s, "main.zarn", 8, 13));
  s.record("definition in the imported module", "textDocument/definition", at(s, "main.zarn", 9, 19));
  s.record("type definition", "textDocument/typeDefinition", at(s, "main.zarn", 9, 26));
  // This is size at its declaration. Both references requests start from it and differ only in
  // whether that declaration is to be listed.
  Json with = at(s, "main.zarn", 4, 9);
  with["context"] = {{"includeDeclaration", true}};
  s.record("references with the declaration", "textDocument/references", with);
  with["context"] = {{"includeDeclaration", false}};
  s.record("references without the declaration", "textDocument/references", with);
  with["position"] = pos(1, 0);
  s.record("references where there is no symbol", "textDocument/references", with);
  s.record("highlights of a local", "textDocument/documentHighlight", at(s, "main.zarn", 5, 5));
  s.record("document symbols", "textDocument/documentSymbol", {{"textDocument", doc(s, "main.zarn")}});
  s.record("workspace symbols matching", "workspace/symbol", {{"query", "dou"}});
  s.record("every workspace symbol", "workspace/symbol", {{"query", ""}});
  s.expect_transcript("navigation.txt");
  s.shut_down();
}

TEST(RequestAnswers, StructureAndHints) {
  Session s(Files{{"main.zarn", main_source}, {"lib/util.zarn", util_source}});
  s.open("main.zarn", main_source);
  s.record("folding", "textDocument/foldingRange", {{"textDocument", doc(s, "main.zarn")}});
  s.record("selection on an identifier and in white space", "textDocument/selectionRange",
           {{"textDocument", doc(s, "main.zarn")}, {"positions", Json::array({pos(4, 9), pos(7, 0)})}});
  s.record("inlay hints of the whole document", "textDocument/inlayHint", {{"textDocument", doc(s, "main.zarn")}});
  s.record("inlay hints of a range", "textDocument/inlayHint",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(8, 0, 9, 0)}});
  // The request after this repeats the whole-document one above, so the two transcript entries
  // show what the switched-off settings remove.
  s.server().notify("workspace/didChangeConfiguration",
                    {{"settings", {{"zarn", {{"inlayHints", {{"parameters", false}, {"returnTypes", false}}}}}}}});
  s.record("inlay hints with parameter and return hints switched off", "textDocument/inlayHint",
           {{"textDocument", doc(s, "main.zarn")}});
  s.record("linked editing of a local", "textDocument/linkedEditingRange", at(s, "main.zarn", 4, 9));
  s.record("linked editing on a module path", "textDocument/linkedEditingRange", at(s, "main.zarn", 0, 10));
  // Column 20 is on the 3 in area(2, 3): the parenthesis opens at column 16 and the comma is at
  // 18.
  s.record("signature help at the second argument", "textDocument/signatureHelp", at(s, "main.zarn", 8, 20));
  s.expect_transcript("structure.txt");
  s.shut_down();
}

TEST(RequestAnswers, CompletionAndResolve) {
  Session s(Files{{"main.zarn", main_source}, {"lib/util.zarn", util_source}});
  const std::string edited = std::string(main_source) + "let more = util::d";
  s.open("main.zarn", edited);
  Json list = s.record("module members", "textDocument/completion", at(s, "main.zarn", 11, 18));
  ASSERT_TRUE(list.contains("result"));
  Json item;
  // The resolve cases below need an item with data, and the first one will do. If there is none,
  // item stays null and the assertion ends the test before data is edited.
  for (const Json& candidate : list["result"]["items"]) {
    if (candidate.contains("data")) {
      item = candidate;
      break;
    }
  }
  ASSERT_FALSE(item.is_null()) << list.dump(1);
  s.record("resolve", "completionItem/resolve", item);
  s.record("resolve without data answers the item", "completionItem/resolve", {{"label", "plain"}});
  // Each variation starts from a fresh copy of item and spoils a single field, so its answer can
  // be traced to that field. Unlike the payloads in the hostile test, these are meant to return
  // the item and not an error.
  Json edited_item = item;
  edited_item["data"]["resolve_offset"] = 4000000;
  s.record("resolve with an offset past the text answers the item", "completionItem/resolve", edited_item);
  edited_item = item;
  edited_item["data"]["resolve_file_id"] = 77;
  s.record("resolve with an unknown file answers the item", "completionItem/resolve", edited_item);
  edited_item = item;
  edited_item["data"].erase("exported");
  s.record("resolve with a required key missing answers the item", "completionItem/resolve", edited_item);
  s.record("completion in an empty statement", "textDocument/completion", at(s, "main.zarn", 7, 0));
  s.expect_transcript("completion.txt");
  s.shut_down();
}

TEST(RequestAnswers, RenameAcrossFilesWithAFileMove) {
  Session s(Files{{"main.zarn", main_source}, {"lib/util.zarn", util_source}});
  // Version 7 instead of the default 1 makes the document's version recognisable if it appears in
  // an answer.
  s.open("main.zarn", main_source, 7);
  s.record("prepare rename of a local", "textDocument/prepareRename", at(s, "main.zarn", 4, 9));
  s.record("prepare rename of a module path", "textDocument/prepareRename", at(s, "main.zarn", 0, 10));
  s.record("prepare rename on white space", "textDocument/prepareRename", at(s, "main.zarn", 1, 0));
  // The edits in the answers are not applied to the document, so every rename below works on the
  // same text and the positions stay valid.
  Json params = at(s, "main.zarn", 3, 4);
  params["newName"] = "surface";
  s.record("rename a function", "textDocument/rename", params);
  params = at(s, "main.zarn", 9, 19);
  params["newName"] = "twice";
  s.record("rename a function of the imported module", "textDocument/rename", params);
  params = at(s, "main.zarn", 0, 10);
  // On the import path the new name is itself a module path, without the .zarn ending, in the form
  // the import uses.
  params["newName"] = "lib/helpers";
  s.record("rename the module file", "textDocument/rename", params);
  params = at(s, "main.zarn", 4, 9);
  params["newName"] = "1bad";
  s.record("rename to an invalid name", "textDocument/rename", params);
  s.expect_transcript("rename.txt");
  s.shut_down();
}

TEST(RequestAnswers, CallHierarchyRoundTripsItsPayloads) {
  // report calls area in its own file and double in another, which gives the outgoing request one
  // target of each kind.
  const std::string source =
      "import \"lib/util\" as util;\n"
      "fn area(w, h) { w * h }\n"
      "fn report() {\n"
      "    area(1, 2) + util::double(3)\n"
      "}\n";
  Session s(Files{{"main.zarn", source}, {"lib/util.zarn", util_source}});
  s.open("main.zarn", source);
  Json area = s.record("prepare at a called function", "textDocument/prepareCallHierarchy", at(s, "main.zarn", 1, 4));
  Json report = s.record("prepare at a calling function", "textDocument/prepareCallHierarchy", at(s, "main.zarn", 2, 4));
  // The requests below index result[0], so a missing, null or empty result has to stop the test
  // here.
  ASSERT_TRUE(area["result"].is_array() && !area["result"].empty()) << area.dump();
  ASSERT_TRUE(report["result"].is_array() && !report["result"].empty()) << report.dump();
  s.record("incoming calls of the called function", "callHierarchy/incomingCalls", {{"item", area["result"][0]}});
  // Call sites in the calling file, also of a function of another file.
  s.record("outgoing calls of the calling function", "callHierarchy/outgoingCalls", {{"item", report["result"][0]}});
  // Keeps data and changes only the name and the URI. elsewhere.zarn is not among the workspace's
  // files, so a lookup through the URI would not lead to area.
  Json renamed = area["result"][0];
  renamed["name"] = "changed by the client";
  renamed["uri"] = s.uri("elsewhere.zarn");
  s.record("the payload, not the item's name or URI, decides", "callHierarchy/incomingCalls", {{"item", renamed}});
  s.expect_transcript("call_hierarchy.txt");
  s.shut_down();
}

TEST(RequestAnswers, SemanticTokensFullDeltaAndRange) {
  Session s(Files{{"main.zarn", main_source}, {"lib/util.zarn", util_source}});
  s.open("main.zarn", main_source);
  Json full = s.record("full", "textDocument/semanticTokens/full", {{"textDocument", doc(s, "main.zarn")}});
  ASSERT_TRUE(full.contains("result"));
  // The ids count up with the full and delta answers: 1 here, 2 for the unchanged delta, 3 after
  // the edit and 4 for the full answer to the stale id. The range requests take none, since 4 is
  // still the last id when the document is closed. The literal ids below depend on this order, so
  // another full or delta request in between means renumbering them.
  EXPECT_EQ(full["result"]["resultId"], "1");
  s.record("delta against the cached result, nothing changed", "textDocument/semanticTokens/full/delta",
           {{"textDocument", doc(s, "main.zarn")}, {"previousResultId", "1"}});
  // Replaces size, columns 8 to 12, with area2 in the declaration alone. That line grows by one
  // character, while the other lines keep their columns.
  s.server().notify("textDocument/didChange",
                    {{"textDocument", {{"uri", s.uri("main.zarn")}, {"version", 2}}},
                     {"contentChanges", Json::array({{{"range", range(4, 8, 4, 12)}, {"text", "area2"}}})}});
  s.record("delta after an edit", "textDocument/semanticTokens/full/delta",
           {{"textDocument", doc(s, "main.zarn")}, {"previousResultId", "2"}});
  s.record("delta with a stale id answers a full result", "textDocument/semanticTokens/full/delta",
           {{"textDocument", doc(s, "main.zarn")}, {"previousResultId", "1"}});
  s.record("range", "textDocument/semanticTokens/range",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(8, 0, 9, 0)}});
  s.record("range covering no token", "textDocument/semanticTokens/range",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(1, 0, 1, 0)}});
  // Closing forgets the cached tokens: after reopening, the last id is
  // stale.
  s.server().notify("textDocument/didClose", {{"textDocument", doc(s, "main.zarn")}});
  s.open("main.zarn", main_source, 3);
  s.record("delta after the document was closed and reopened", "textDocument/semanticTokens/full/delta",
           {{"textDocument", doc(s, "main.zarn")}, {"previousResultId", "4"}});
  s.expect_transcript("semantic_tokens.txt");
  s.shut_down();
}

TEST(RequestAnswers, FormattingWithConfigurationAndSettings) {
  const std::string messy =
      "fn f(a,b){\n"
      "let  x=a+b;\n"
      "if x>1 { return [1,2,3]; }\n"
      "x\n"
      "}\n";
  // zarn.toml lies beside t.zarn and not beside or above main.zarn. The same text is thus
  // formatted with and without a configuration file, while the client's options ask for two spaces
  // in both cases.
  Session s(Files{{"main.zarn", messy}, {"tabs/zarn.toml", "[formatting]\nindent_style = \"tabs\"\n"}, {"tabs/t.zarn", messy}});
  s.open("main.zarn", messy);
  s.open("tabs/t.zarn", messy);
  Json options = {{"tabSize", 2}, {"insertSpaces", true}};
  s.record("whole document", "textDocument/formatting", {{"textDocument", doc(s, "main.zarn")}, {"options", options}});
  s.record("whole document under a zarn.toml", "textDocument/formatting",
           {{"textDocument", doc(s, "tabs/t.zarn")}, {"options", options}});
  s.record("a range", "textDocument/rangeFormatting",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(1, 0, 1, 11)}, {"options", options}});
  s.record("on typing ;", "textDocument/onTypeFormatting",
           {{"textDocument", doc(s, "main.zarn")}, {"position", pos(1, 11)}, {"ch", ";"}, {"options", options}});
  s.record("on typing }", "textDocument/onTypeFormatting",
           {{"textDocument", doc(s, "main.zarn")}, {"position", pos(4, 1)}, {"ch", "}"}, {"options", options}});
  // closed.zarn is not opened in this test, so the transcript shows the answer to a typed line
  // feed when the document is not open.
  s.record("on typing a line feed", "textDocument/onTypeFormatting",
           {{"textDocument", doc(s, "closed.zarn")}, {"position", pos(0, 0)}, {"ch", "\n"}, {"options", options}});
  // With a limit of 12, return [1, 2, 3]; is too long for one line: it has 17 characters before
  // any indentation.
  s.server().notify("workspace/didChangeConfiguration",
                    {{"settings", {{"zarn", {{"formatting", {{"maxLineLength", 12}, {"trailingCommas", false}}}}}}}});
  s.record("after the client's settings changed", "textDocument/formatting",
           {{"textDocument", doc(s, "main.zarn")}, {"options", options}});
  // Ten characters long, so it stays within the limit of 12 that is still set, and (0, 10) is
  // right after the semicolon. The document exists only in the editor, not on disk.
  const std::string tidy = "let x = 1;\n";
  s.open("tidy.zarn", tidy);
  s.record("an already formatted document", "textDocument/formatting",
           {{"textDocument", doc(s, "tidy.zarn")}, {"options", options}});
  s.record("on typing ; where nothing changes", "textDocument/onTypeFormatting",
           {{"textDocument", doc(s, "tidy.zarn")}, {"position", pos(0, 10)}, {"ch", ";"}, {"options", options}});
  s.expect_transcript("formatting.txt");
  s.shut_down();
}

TEST(RequestAnswers, CodeActionsAndResolve) {
  const std::string source =
      "import \"lib/util\" as util;\n"
      "import \"lib/extra\" as extra;\n"
      "let a = double(2);\n"
      "let b = util::LIMIT;\n";
  Session s(Files{{"main.zarn", source}, {"lib/util.zarn", util_source}, {"lib/extra.zarn", "fn other() { 1 }\n"}});
  s.open("main.zarn", source);
  Json all = s.record("every action at an unresolved name", "textDocument/codeAction",
                      {{"textDocument", doc(s, "main.zarn")}, {"range", range(2, 9, 2, 9)},
                       {"context", {{"diagnostics", Json::array()}}}});
  s.record("only quick fixes", "textDocument/codeAction",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(2, 9, 2, 9)},
            {"context", {{"diagnostics", Json::array()}, {"only", Json::array({"quickfix"})}}}});
  s.record("only source actions over the imports", "textDocument/codeAction",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(0, 0, 1, 0)},
            {"context", {{"diagnostics", Json::array()}, {"only", Json::array({"source"})}}}});
  // Here only is present but empty, a different input from the first request, which leaves the key
  // out.
  s.record("an empty only list", "textDocument/codeAction",
           {{"textDocument", doc(s, "main.zarn")}, {"range", range(0, 0, 3, 0)},
            {"context", {{"diagnostics", Json::array()}, {"only", Json::array()}}}});
  // Sends each offered action back just as it came, data included. The document has not changed in
  // between, so the actions still fit its text.
  if (all.contains("result") && all["result"].is_array()) {
    for (const Json& action : all["result"]) s.record("resolve " + action["title"].get<std::string>(), "codeAction/resolve", action);
  }
  Json organize = s.record("whole-file actions", "textDocument/codeAction",
                           {{"textDocument", doc(s, "main.zarn")}, {"range", range(3, 0, 3, 0)},
                            {"context", {{"diagnostics", Json::array()}, {"only", Json::array({"source"})}}}});
  if (organize.contains("result") && organize["result"].is_array() && !organize["result"].empty()) {
    // Kept from before the edit. The change below has no range, so it replaces the whole text; it
    // drops the lib/extra import and the unresolved double, and the stored action no longer
    // matches anything on offer.
    Json action = organize["result"].back();
    s.server().notify("textDocument/didChange",
                      {{"textDocument", {{"uri", s.uri("main.zarn")}, {"version", 2}}},
                       {"contentChanges",
                        Json::array({{{"text", "import \"lib/util\" as util;\nlet a = 1;\nlet b = util::LIMIT;\n\n"}}})}});
    s.record("resolving an action the edit removed answers null", "codeAction/resolve", action);
  }
  s.expect_transcript("code_actions.txt");
  s.shut_down();
}

TEST(RequestAnswers, HostileRequestsAnswerErrorsAndTheServerGoesOn) {
  Session s(Files{{"main.zarn", main_source}, {"lib/util.zarn", util_source}});
  s.open("main.zarn", main_source);
  // A complete call hierarchy item, built by hand and not itself sent. The variants below copy it
  // and break one thing each, so an error can be put down to that one thing. Such data comes back
  // from the client, so the server has to check that its ids and offsets fit.
  Json item = {{"name", "area"},
               {"kind", 12},
               {"uri", s.uri("main.zarn")},
               {"range", range(3, 0, 6, 1)},
               {"selectionRange", range(3, 3, 3, 7)},
               {"data",
                {{"file_id", 0},
                 {"name", "area"},
                 {"kind", "Function"},
                 {"full_start", 0},
                 {"full_end", 10},
                 {"focus_start", 3},
                 {"focus_end", 7},
                 {"container_name", nullptr}}}};
  struct Hostile {
    const char* title;
    const char* method;
    Json params;
  };
  Json past_file = item;
  past_file["data"]["file_id"] = 4000;
  Json past_text = item;
  past_text["data"]["focus_end"] = 90000;
  Json reversed = item;
  // One more than full_end, which is 10, so the range runs backwards by the smallest step.
  reversed["data"]["full_start"] = 11;
  Json no_focus_end = item;
  no_focus_end["data"].erase("focus_end");
  Json no_data = item;
  no_data.erase("data");
  // The base for the codeAction/resolve variants, used in the same way: copied, then broken in one
  // place.
  Json action = {{"title", "Organize imports"},
                 {"data",
                  {{"uri", s.uri("main.zarn")},
                   {"request_range", range(0, 0, 0, 0)},
                   {"id", "import.organize"},
                   {"kind", "source.organizeImports"},
                   {"title", "Organize imports"},
                   {"target_start", 0},
                   {"target_end", 5}}}};
  Json bad_range = action;
  bad_range["data"]["request_range"]["start"]["line"] = "0";
  Json bad_uri = action;
  bad_uri["data"]["uri"] = "not a uri";
  Json closed_uri = action;
  closed_uri["data"]["uri"] = s.uri("closed.zarn");
  const Hostile hostile[] = {
      {"call item of an unknown file", "callHierarchy/incomingCalls", {{"item", past_file}}},
      {"call item past its file's text", "callHierarchy/outgoingCalls", {{"item", past_text}}},
      {"call item with a reversed range", "callHierarchy/incomingCalls", {{"item", reversed}}},
      {"call item without focus_end", "callHierarchy/incomingCalls", {{"item", no_focus_end}}},
      {"call item without data", "callHierarchy/outgoingCalls", {{"item", no_data}}},
      {"code action with a string line", "codeAction/resolve", bad_range},
      {"code action without data", "codeAction/resolve", {{"title", "x"}}},
      {"code action with an invalid uri", "codeAction/resolve", bad_uri},
      {"code action of a closed document", "codeAction/resolve", closed_uri},
      {"prepare rename in array form", "textDocument/prepareRename",
       Json::array({doc(s, "main.zarn"), pos(0, 0)})},
      {"completion resolve in array form", "completionItem/resolve", Json::array({"label"})},
      {"code action resolve in array form", "codeAction/resolve", Json::array({"title"})},
      {"definition past the end of a line", "textDocument/definition", at(s, "main.zarn", 0, 400)},
      {"definition past the last line", "textDocument/definition", at(s, "main.zarn", 400, 0)},
      {"hover in a closed document", "textDocument/hover", at(s, "closed.zarn", 0, 0)},
      {"completion in a closed document", "textDocument/completion", at(s, "closed.zarn", 0, 0)},
      {"formatting a closed document", "textDocument/formatting",
       {{"textDocument", doc(s, "closed.zarn")}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}},
      {"range formatting past the end", "textDocument/rangeFormatting",
       {{"textDocument", doc(s, "main.zarn")},
        {"range", range(0, 0, 400, 0)},
        {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}},
      {"range formatting reversed", "textDocument/rangeFormatting",
       {{"textDocument", doc(s, "main.zarn")},
        {"range", range(2, 0, 1, 0)},
        {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}},
      {"on-type past the end", "textDocument/onTypeFormatting",
       {{"textDocument", doc(s, "main.zarn")},
        {"position", pos(400, 0)},
        {"ch", ";"},
        {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}},
      {"semantic tokens of a closed document", "textDocument/semanticTokens/full",
       {{"textDocument", doc(s, "closed.zarn")}}},
      {"semantic token range past the end", "textDocument/semanticTokens/range",
       {{"textDocument", doc(s, "main.zarn")}, {"range", range(0, 0, 400, 0)}}},
      {"selection with a second position outside", "textDocument/selectionRange",
       {{"textDocument", doc(s, "main.zarn")}, {"positions", Json::array({pos(0, 0), pos(400, 0)})}}},
      {"inlay hints with a range past the end", "textDocument/inlayHint",
       {{"textDocument", doc(s, "main.zarn")}, {"range", range(0, 0, 400, 0)}}},
      {"code actions with a reversed range", "textDocument/codeAction",
       {{"textDocument", doc(s, "main.zarn")}, {"range", range(2, 0, 1, 0)}, {"context", {{"diagnostics", Json::array()}}}}},
      {"folding of a closed document", "textDocument/foldingRange", {{"textDocument", doc(s, "closed.zarn")}}},
      {"linked editing past the end of a line", "textDocument/linkedEditingRange", at(s, "main.zarn", 0, 400)},
  };
  // One session serves all the rows, so a request that upset the server would show in those after
  // it. EXPECT_TRUE lets the loop run on after a failure.
  for (const auto& h : hostile) {
    Json reply = s.record(h.title, h.method, h.params);
    EXPECT_TRUE(reply.contains("error")) << h.title << ": " << reply.dump();
  }
  // The server still answers.
  Json after = s.record("still answering", "textDocument/definition", at(s, "main.zarn", 8, 13));
  // A valid request has to bring a result here; an error would also count as an answer but not as
  // a working server.
  EXPECT_TRUE(after.contains("result"));
  s.expect_transcript("hostile.txt");
  s.shut_down();
}

}  // namespace
}  // namespace zarn_lsp_test

namespace zarn_lsp_test {
namespace {

// A 100,000-term operator chain on one line and 2,000 nested parentheses:
// every request over them answers, and the server goes on.
TEST(RequestAnswers, HugeChainsAndDeepNestingAreAnswered) {
  std::string chain = "let x = 1;\nlet y = x";
  for (int i = 0; i < 100000; ++i) chain += " + x";
  chain += ";\nlet z = " + std::string(2000, '(') + "x" + std::string(2000, ')') + ";\n";
  Session s(Files{{"main.zarn", chain}});
  s.open("main.zarn", chain);
  const int last_x = static_cast<int>(chain.find('\n', 11) - 11 - 1);
  struct Ask {
    const char* method;
    Json params;
  };
  const Ask asks[] = {
      {"textDocument/documentHighlight", at(s, "main.zarn", 0, 4)},
      {"textDocument/references",
       {{"textDocument", doc(s, "main.zarn")}, {"position", pos(0, 4)}, {"context", {{"includeDeclaration", true}}}}},
      {"textDocument/semanticTokens/full", {{"textDocument", doc(s, "main.zarn")}}},
      {"textDocument/foldingRange", {{"textDocument", doc(s, "main.zarn")}}},
      {"textDocument/selectionRange",
       {{"textDocument", doc(s, "main.zarn")}, {"positions", Json::array({pos(1, last_x), pos(2, 2010)})}}},
      {"textDocument/documentSymbol", {{"textDocument", doc(s, "main.zarn")}}},
      {"textDocument/inlayHint", {{"textDocument", doc(s, "main.zarn")}}},
      {"textDocument/completion", at(s, "main.zarn", 1, last_x)},
      {"textDocument/formatting",
       {{"textDocument", doc(s, "main.zarn")}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}},
      {"textDocument/prepareRename", at(s, "main.zarn", 0, 4)},
      {"textDocument/linkedEditingRange", at(s, "main.zarn", 0, 4)},
  };
  // Generous: under the sanitizers on a busy machine the first answer also
  // waits for the analysis of the opened file.
  for (const auto& ask : asks) {
    // Uses call and not record, so these large answers stay out of the transcript. An error is
    // accepted as an answer too; silence until the timeout fails, because call then returns null.
    Json reply = s.call(ask.method, ask.params, std::chrono::minutes(3));
    EXPECT_TRUE(reply.contains("result") || reply.contains("error")) << ask.method;
  }
  // Column 8 is the first x of the chain. Here an error is not enough: the definition must be
  // answered with a result after all the heavy requests.
  EXPECT_TRUE(s.call("textDocument/definition", at(s, "main.zarn", 1, 8), std::chrono::minutes(3)).contains("result"));
  s.shut_down();
}

}  // namespace
}  // namespace zarn_lsp_test
