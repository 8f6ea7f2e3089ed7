// End-to-end over pipes on workspaces on disk: the start-up load and its
// progress, document events, file events, folder changes and the
// diagnostics they publish.
#include "lsp_client.h"
#include "temp_workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zarn_lsp_test {
namespace {

// Runs the server as a child process on temporary directories and checks what it publishes as
// files, buffers and folders change. A typical test writes files, initializes the server, takes
// the start-up messages out of the way, sends one event and reads the diagnostics it causes. Small
// builders make the JSON, and sync is the barrier between steps: once its request is answered,
// drain yields what was sent before, which is how a test shows that nothing was published. Some
// tests also count lines in the server's log. Each test has its own workspace and server, so no
// state passes between them.
Json folder(const std::string& uri) { return {{"uri", uri}, {"name", "ws"}}; }

// Without progress the window capability is left out altogether, and the server then sends no
// progress messages that a test would have to step over.
Json init_params(const std::vector<std::string>& folder_uris, bool progress) {
  // Starting from an explicit array makes an empty folder list serialize as [] and not as null.
  Json folders = Json::array();
  for (const std::string& uri : folder_uris) folders.push_back(folder(uri));
  Json caps = progress ? Json{{"window", {{"workDoneProgress", true}}}} : Json::object();
  return {{"capabilities", caps}, {"workspaceFolders", folders}};
}

Json did_open(const std::string& uri, int version, std::string_view text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "zarn"}, {"version", version}, {"text", text}}}};
}

// Positions count from zero and the end is exclusive, as in LSP. Equal start and end give an empty
// range, which a change uses to insert text: range_json(0, 8, 0, 8) inserts before column 8.
Json range_json(int l1, int c1, int l2, int c2) {
  return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

// The errors among the published diagnostics (unused-symbol warnings are
// left out: the fixtures do not care about them).
Json errors_of(const Json& params) {
  Json errors = Json::array();
  for (const Json& d : params.at("diagnostics")) {
    // Severity 1 is Error in LSP; warnings, information and hints have higher numbers.
    if (d.at("severity") == 1) errors.push_back(d);
  }
  return errors;
}

// Gives the codes of the errors alone, in published order, so comparing with a one-element vector
// also proves there is no second error.
std::vector<std::string> codes_of(const Json& params) {
  std::vector<std::string> codes;
  for (const Json& d : errors_of(params)) codes.push_back(d.at("code").get<std::string>());
  return codes;
}

// Ends a session in the order LSP asks for: shutdown, its answer, then exit, which must give exit
// code 0. The assertion returns only from this helper, so a caller goes on after a failure here.
void shut_down(ServerProcess& server) {
  server.request(99, "shutdown", nullptr);
  auto reply = server.read_response(99);
  ASSERT_TRUE(reply);
  server.notify("exit");
  EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
}

// Syncs with the server: every message it sent before answering this
// request is read (and kept) by the time this returns.
void sync(ServerProcess& server, int id) {
  // Only the arrival of the reply counts; whether it holds a result or an error is not looked at.
  server.request(id, "zarn/sync");
  ASSERT_TRUE(server.read_response(id));
}

TEST(StartUp, ProgressThenDiagnosticsOfEveryLoadedFile) {
  TempWorkspace ws;
  ws.write("root/a.zarn", "import \"b\" as b;\nlet x = ;\n");
  ws.write("root/b.zarn", "import \"../outside/ext\" as e;\nlet y = 1;\n");
  ws.write("root/sub/c.zarn", "");
  ws.write("outside/ext.zarn", "");
  ws.write("outside/not_loaded.zarn", "");

  ServerProcess server({});
  // The untitled folder names no directory on disk. It must be passed over without spoiling the
  // load of the real one, so the count below stays at 4.
  server.initialize(init_params({ws.uri("root"), "untitled:Folder"}, true));
  // This is a request from the server, with an id of its own. It has to come before the first
  // progress value, because it announces the token that those values use.
  auto create = server.read_message();
  ASSERT_TRUE(create);
  EXPECT_EQ(*create, (Json{{"jsonrpc", "2.0"},
                           {"id", 2},
                           {"method", "window/workDoneProgress/create"},
                           {"params", {{"token", "zarn/workspace-warmup/1"}}}}));
  // Takes exactly the next message. If that is missing or is not progress, the result is a null
  // value, so the comparison at the call fails with a readable difference instead of an exception.
  auto progress_value = [&]() -> Json {
    auto m = server.read_message();
    if (!m || m->value("method", "") != "$/progress") return Json();
    EXPECT_EQ(m->at("params").at("token"), "zarn/workspace-warmup/1");
    return m->at("params").at("value");
  };
  EXPECT_EQ(progress_value(), (Json{{"kind", "begin"},
                                    {"title", "Loading Zarn workspace"},
                                    {"cancellable", false},
                                    {"message", "Scanning workspace files..."},
                                    {"percentage", 0}}));
  EXPECT_EQ(progress_value(),
            (Json{{"kind", "report"}, {"cancellable", false}, {"message", "Loaded 4 Zarn files."}, {"percentage", 100}}));
  std::set<std::string> published;
  // The four publications must sit between the "report" and "end" values. Their order is left
  // open, so the URIs go into a set; four messages that fill a set of four also show that no file
  // was published twice.
  for (int i = 0; i < 4; ++i) {
    auto m = server.read_message();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->value("method", ""), "textDocument/publishDiagnostics") << *m;
    const Json& params = m->at("params");
    // A version belongs to an open document, and these files were only read from disk.
    EXPECT_FALSE(params.contains("version"));
    published.insert(params.at("uri").get<std::string>());
    if (params.at("uri") == ws.uri("root/a.zarn")) {
      Json errors = errors_of(params);
      ASSERT_EQ(errors.size(), 1u) << params;
      const Json& d = errors[0];
      EXPECT_EQ(d.at("code"), "syntax/expected-expression");
      EXPECT_EQ(d.at("source"), "zarn-analyzer");
      EXPECT_EQ(d.at("severity"), 1);
      EXPECT_EQ(d.at("range").at("start"), (Json{{"line", 1}, {"character", 8}}));
      // Optional fields without content must be left out, not sent as empty lists.
      EXPECT_FALSE(d.contains("tags"));
      EXPECT_FALSE(d.contains("relatedInformation"));
    }
  }
  EXPECT_EQ(published, (std::set<std::string>{ws.uri("outside/ext.zarn"), ws.uri("root/a.zarn"),
                                              ws.uri("root/b.zarn"), ws.uri("root/sub/c.zarn")}));
  EXPECT_EQ(progress_value(), (Json{{"kind", "end"}, {"message", "Zarn workspace is ready."}}));
  // The client's answer to the create request changes nothing.
  server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"error", {{"code", -32601}, {"message", "no"}}}});
  shut_down(server);
}

// Covers two start-ups: one from rootUri alone by a client without progress support, and one whose
// only folder cannot be loaded.
TEST(StartUp, WithoutProgressSupportOrRoots) {
  TempWorkspace ws;
  ws.write("a.zarn", "let = 1;\n");
  ws.write("b.zarn", "\xFF not text\n");  // skipped, the load goes on
  {
    ServerProcess server({"--log-level", "info"});
    // The folder list is present but empty, so the root has to come from rootUri.
    server.initialize({{"capabilities", Json::object()}, {"workspaceFolders", Json::array()}, {"rootUri", ws.uri()}});
    auto diagnostics = server.read_diagnostics(ws.uri("a.zarn"));
    ASSERT_TRUE(diagnostics);
    EXPECT_FALSE(diagnostics->at("diagnostics").empty());
    sync(server, 3);
    // Any progress message would fail the first check, since this client did not offer support for
    // it. The second shows that the undecodable file, whose first byte cannot occur in UTF-8, gets
    // no publication at all.
    for (const Json& m : server.drain(100ms)) {
      EXPECT_EQ(m.value("method", ""), "textDocument/publishDiagnostics") << m;
      EXPECT_NE(m.at("params").at("uri"), ws.uri("b.zarn"));
    }
    shut_down(server);
  }
  {
    // No usable root: nothing is loaded and nothing sent until a document opens.
    ServerProcess server({"--log-level", "info"});
    // An https folder is no local directory. Progress support is switched on, so the empty drain
    // below also proves that no progress is started for a load that does not happen.
    server.initialize(init_params({"https://host/remote"}, true));
    sync(server, 3);
    EXPECT_TRUE(server.drain(100ms).empty());
    shut_down(server);
    // The log is searched after shut_down, when the server has been waited for and no further line
    // can be on its way from it.
    EXPECT_EQ(server.stderr_text().find("loading workspace zarn files"), std::string::npos);
  }
}

TEST(DocumentEvents, OpenChangeAndClosePublishTheirDiagnostics) {
  TempWorkspace ws;
  ws.write("a.zarn", "import \"b\" as b;\n");
  ws.write("b.zarn", "let y = 1;\n");
  ServerProcess server({});
  server.initialize(init_params({ws.uri()}, false));
  // The publications of the start-up load must be gone first, or the next read for b.zarn could
  // return one of them in place of the answer to didOpen.
  server.drain(200ms);
  const std::string b = ws.uri("b.zarn");

  // On disk this file is valid, so the error below can only come from the text of the buffer.
  server.notify("textDocument/didOpen", did_open(b, 5, "let y = ;\n"));
  auto opened = server.read_diagnostics(b);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->at("version"), 5);
  EXPECT_EQ(codes_of(*opened), std::vector<std::string>{"syntax/expected-expression"});

  // A ranged change fixes it.
  server.notify("textDocument/didChange", {{"textDocument", {{"uri", b}, {"version", 6}}},
                                           {"contentChanges", {{{"range", range_json(0, 8, 0, 8)}, {"text", "1"}}}}});
  // Inserting "1" at column 8 turns "let y = ;" into "let y = 1;", so the error has to disappear.
  auto fixed = server.read_diagnostics(b);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->at("version"), 6);
  EXPECT_TRUE(errors_of(*fixed).empty());

  // A whole text, then a ranged change against it: the error lands on line 1.
  server.notify("textDocument/didChange",
                {{"textDocument", {{"uri", b}, {"version", 7}}},
                 {"contentChanges",
                  {{{"text", "let z = 2;\nlet w = 3;\n"}}, {{"range", range_json(1, 8, 1, 9)}, {"text", ""}}}}});
  auto broken = server.read_diagnostics(b);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->at("version"), 7);
  ASSERT_EQ(errors_of(*broken).size(), 1u);
  EXPECT_EQ(errors_of(*broken)[0].at("range").at("start"), (Json{{"line", 1}, {"character", 8}}));

  // No change at all: nothing is published.
  server.notify("textDocument/didChange",
                {{"textDocument", {{"uri", b}, {"version", 8}}}, {"contentChanges", Json::array()}});
  // The sync answer shows that the server has got past the empty change, so an empty drain means
  // it chose to send nothing rather than that it was still busy.
  sync(server, 3);
  EXPECT_TRUE(server.drain(100ms).empty());

  // Closing a workspace file publishes its disk diagnostics without a version.
  server.notify("textDocument/didClose", {{"textDocument", {{"uri", b}}}});
  // The buffer was broken when it closed, but the disk still holds "let y = 1;". The missing
  // errors show that the server went back to the file.
  auto closed = server.read_diagnostics(b);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->contains("version"));
  EXPECT_TRUE(errors_of(*closed).empty());

  // A document outside the workspace is cleared when closed.
  TempWorkspace other;
  other.write("loose.zarn", "");
  server.notify("textDocument/didOpen", did_open(other.uri("loose.zarn"), 1, "let = 0;\n"));
  ASSERT_TRUE(server.read_diagnostics(other.uri("loose.zarn")));
  // With the file gone before the close, neither a buffer nor a disk text is left to diagnose, so
  // the list must be empty although the last one was not.
  other.remove("loose.zarn");
  server.notify("textDocument/didClose", {{"textDocument", {{"uri", other.uri("loose.zarn")}}}});
  auto loose = server.read_diagnostics(other.uri("loose.zarn"));
  ASSERT_TRUE(loose);
  EXPECT_TRUE(loose->at("diagnostics").empty());
  EXPECT_FALSE(loose->contains("version"));
  shut_down(server);
}

// a.zarn has a syntax error of its own, which gives it diagnostics that stay the same whatever
// value b.zarn exports.
TEST(DocumentEvents, ImportersAreRepublishedOnlyWhenTheirDiagnosticsChange) {
  TempWorkspace ws;
  ws.write("a.zarn", "import \"b\" as b;\nlet = b::missing;\n");
  ws.write("b.zarn", "export let y = 1;\n");
  ServerProcess server({});
  server.initialize(init_params({ws.uri()}, false));
  ASSERT_TRUE(server.read_diagnostics(ws.uri("a.zarn")));
  // Reading a.zarn's diagnostics does not prove that the load has finished. The sync and the drain
  // remove what is left of it, b.zarn's first publication included.
  sync(server, 2);
  server.drain(100ms);
  const std::string b = ws.uri("b.zarn");
  server.notify("textDocument/didOpen", did_open(b, 1, "export let y = 1;\n"));
  ASSERT_TRUE(server.read_diagnostics(b));
  // b changes, a is re-analysed with the same problems: only b is sent.
  server.notify("textDocument/didChange", {{"textDocument", {{"uri", b}, {"version", 2}}},
                                           {"contentChanges", {{{"text", "export let y = 2;\n"}}}}});
  auto changed = server.read_diagnostics(b);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->at("version"), 2);
  sync(server, 3);
  // By now b.zarn's update has been read, so any message left over is a failure, and a.zarn's
  // unchanged list is the one this loop is there to catch.
  for (const Json& m : server.drain(100ms)) ADD_FAILURE() << "re-sent: " << m;
  shut_down(server);
}

// The publications (URIs, in order) sent up to the answer of a sync
// request, and the files the server diagnosed for them: the sums of the
// `rebuilt` and `affected` counts it logged since `log_from`.
struct Published {
  // A vector, not a set, so that order and repeated publications remain visible to the comparison.
  std::vector<std::string> uris;
  std::size_t rebuilt = 0;
  std::size_t affected = 0;
};

// Reads messages one by one up to the sync answer, then adds up the counts from the log. log_from
// is an offset into the log text that keeps lines of earlier events out of the sums; zero takes in
// the whole log.
Published published_until_sync(ServerProcess& server, int id, std::size_t log_from) {
  Published out;
  server.request(id, "zarn/sync");
  while (true) {
    auto m = server.read_message();
    if (!m) {
      ADD_FAILURE() << "no answer to the sync request";
      return out;
    }
    // A notification has no id and yields null here, which never equals a number, so only the
    // answer to this request ends the loop.
    if (m->value("id", Json()) == id) break;
    if (m->value("method", "") == "textDocument/publishDiagnostics") out.uris.push_back(m->at("params").at("uri"));
  }
  server.wait_for_log("received lsp request method=zarn/sync");
  const std::string& log = server.stderr_text();
  const std::string_view event = "diagnosing files for a change rebuilt=";
  for (auto at = log.find(event, log_from); at != std::string::npos; at = log.find(event, at + 1)) {
    // If the last line has no newline yet, end is npos and the length computed from it simply
    // takes the rest of the text.
    std::size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    // stoul stops at the first character that is not a digit, so it reads the number right after
    // the event text and ignores the rest of the line. The 9 below is the length of "affected=".
    out.rebuilt += std::stoul(line.substr(event.size()));
    out.affected += std::stoul(line.substr(line.find("affected=") + 9));
  }
  return out;
}

// Since a.zarn sorts before m.zarn, seeing m.zarn first cannot be a side effect of alphabetical
// order. The log counts tell "not computed" apart from "computed but not sent".
TEST(DocumentEvents, KeystrokesPublishTheirOwnDocumentFirstAndSkipImportersThatReadNothingOfThem) {
  // `a.zarn` imports `m.zarn` and sorts before it.
  TempWorkspace ws;
  const std::string module =
      "/// The largest batch.\n/// @type int\nconst LIMIT = 60;\n\n/// Doubles.\nfn twice(x) { x * 2 }\n";
  ws.write("a.zarn", "import \"m\" as m;\nprint(m::twice(m::LIMIT));\n");
  ws.write("m.zarn", module);
  ServerProcess server({"--log-level", "debug"});
  server.initialize(init_params({ws.uri()}, false));
  ASSERT_TRUE(server.read_diagnostics(ws.uri("m.zarn")));
  sync(server, 2);
  server.drain(100ms);
  const std::string m = ws.uri("m.zarn");
  const std::string a = ws.uri("a.zarn");
  server.notify("textDocument/didOpen", did_open(m, 1, module));
  // Called for its effect: it consumes the publications that follow didOpen, so the first
  // keystroke does not collect them as its own.
  Published opened = published_until_sync(server, 3, 0);
  int version = 1;
  // Replaces the columns from..to on one line of m.zarn and returns what the server did about it.
  // The version goes up with each call because all edits build on the same buffer.
  auto type = [&](int line, int from, int to, std::string_view text, int id) {
    // The log length is taken before the change is sent, so every line the change causes lies
    // behind it.
    std::size_t log_from = server.stderr_text().size();
    server.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", m}, {"version", ++version}}},
                   {"contentChanges", {{{"range", range_json(line, from, line, to)}, {"text", text}}}}});
    return published_until_sync(server, id, log_from);
  };
  struct Keystroke {
    const char* name;
    int line, from, to;
    std::string_view text;
  };
  const Keystroke unread[] = {
      {"retyping the annotated constant's value", 2, 15, 16, "1"},
      {"typing a letter in a doc comment", 0, 4, 4, "x"},
      {"deleting it again", 0, 4, 5, ""},
      {"typing in the function's doc comment", 4, 11, 11, "!"},
  };
  int id = 10;
  for (const Keystroke& k : unread) {
    SCOPED_TRACE(k.name);
    Published p = type(k.line, k.from, k.to, k.text, ++id);
    EXPECT_EQ(p.uris, std::vector<std::string>{m});
    // The importer's diagnostics were not even computed.
    EXPECT_EQ(p.rebuilt, 1u);
    // rebuilt counts the edited document alone; affected counts files diagnosed because of it, so
    // zero here means that a.zarn was left out of the work.
    EXPECT_EQ(p.affected, 0u);
  }
  // Renaming the function breaks the importer: the edited document's update
  // still goes out first, then the importer's.
  Published renamed = type(5, 3, 8, "thrice", ++id);
  EXPECT_EQ(renamed.uris, (std::vector<std::string>{m, a}));
  EXPECT_EQ(renamed.affected, 1u);
  (void)opened;
  shut_down(server);
}

// The search goes on one character after each hit, so overlapping matches would each be counted.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Writing to the workspace does not tell the server anything by itself: each step changes the disk
// first and then sends the event, because the server reads the file when it handles that event.
TEST(FileEvents, CreatedChangedAndDeletedFilesAndImportTargets) {
  TempWorkspace ws;
  ws.write("root/a.zarn", "import \"../ext/t\" as t;\n");
  ServerProcess server({"--log-level", "debug"});
  server.initialize(init_params({ws.uri("root")}, false));
  ASSERT_TRUE(server.read_diagnostics(ws.uri("root/a.zarn")));
  // The numbers are the LSP change types: 1 created, 2 changed, 3 deleted. All entries go out in a
  // single notification, which the crawl count further down depends on.
  auto watched = [&](std::vector<std::pair<std::string, int>> changes) {
    Json list = Json::array();
    for (auto& [uri, type] : changes) list.push_back({{"uri", uri}, {"type", type}});
    server.notify("workspace/didChangeWatchedFiles", {{"changes", list}});
  };
  // Gives the running total of crawls found in the log. Tests compare two totals, so crawls from
  // start-up or earlier steps do not matter.
  auto crawls = [&] {
    sync(server, 50);
    server.wait_for_log("received lsp request method=zarn/sync");
    return count_of(server.stderr_text(), "workspace crawled");
  };

  // Created: loaded and published.
  ws.write("root/new.zarn", "let = ;\n");
  watched({{ws.uri("root/new.zarn"), 1}});
  auto created = server.read_diagnostics(ws.uri("root/new.zarn"));
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->at("diagnostics").empty());

  // Changed on disk.
  ws.write("root/new.zarn", "let ok = 1;\n");
  watched({{ws.uri("root/new.zarn"), 2}});
  auto changed = server.read_diagnostics(ws.uri("root/new.zarn"));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(errors_of(*changed).empty());

  // Deleted: its diagnostics are cleared.
  ws.write("root/new.zarn", "let = ;\n");
  // The error is put back and published first, so that the deletion has diagnostics to clear;
  // after the valid text above, an empty list would prove less.
  watched({{ws.uri("root/new.zarn"), 2}});
  ASSERT_TRUE(server.read_diagnostics(ws.uri("root/new.zarn")));
  ws.remove("root/new.zarn");
  watched({{ws.uri("root/new.zarn"), 3}});
  auto deleted = server.read_diagnostics(ws.uri("root/new.zarn"));
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->at("diagnostics").empty());

  // An import target outside the root appears, then vanishes.
  ws.write("ext/t.zarn", "let = 2;\n");
  // This file lies outside the only root. It matters to the server because root/a.zarn imports it,
  // and its import pointed at nothing until now.
  watched({{ws.uri("ext/t.zarn"), 1}});
  auto appeared = server.read_diagnostics(ws.uri("ext/t.zarn"));
  ASSERT_TRUE(appeared);
  EXPECT_FALSE(appeared->at("diagnostics").empty());
  ws.remove("ext/t.zarn");
  watched({{ws.uri("ext/t.zarn"), 3}});
  auto vanished = server.read_diagnostics(ws.uri("ext/t.zarn"));
  ASSERT_TRUE(vanished);
  EXPECT_TRUE(vanished->at("diagnostics").empty());

  // One crawl for a notification listing several changes; none for other
  // change types or for open documents.
  std::size_t before = crawls();
  ws.write("root/x.zarn", "");
  ws.write("root/y.zarn", "");
  // Three entries for two files, with x.zarn listed twice, must still cost one crawl.
  watched({{ws.uri("root/x.zarn"), 1}, {ws.uri("root/y.zarn"), 1}, {ws.uri("root/x.zarn"), 2}});
  EXPECT_EQ(crawls(), before + 1);
  // LSP defines only the types 1 to 3, so an entry of type 4 is ignored and the total stays where
  // it was.
  watched({{ws.uri("root/x.zarn"), 4}});
  EXPECT_EQ(crawls(), before + 1);
  server.notify("textDocument/didOpen", did_open(ws.uri("root/y.zarn"), 1, ""));
  // The total is taken again after opening, so a crawl that the opening itself may cause is not
  // charged to the file event below.
  std::size_t after_open = crawls();
  // While y.zarn is open its buffer is what counts, so news about the file on disk gives no reason
  // to crawl.
  watched({{ws.uri("root/y.zarn"), 2}});
  EXPECT_EQ(crawls(), after_open);
  shut_down(server);
}

// Compares the full message as well as the code. The module must be given as the import spells it,
// such as "./a", not as a file name or URI.
bool has_broken_import(const Json& params, std::string_view module) {
  for (const Json& d : params.at("diagnostics")) {
    if (d.at("code") == "linked-import/broken" &&
        d.at("message") == "import module `" + std::string(module) + "` does not resolve to an existing workspace file") {
      return true;
    }
  }
  return false;
}

TEST(FileEvents, ImportersFollowTargetsThatExportNothing) {
  // An import target that exports nothing gives its importer a link but no
  // dependency edge; the importer must still follow the target's comings
  // and goings.
  for (const char* target : {"let aa = 1;\n", ""}) {
    SCOPED_TRACE(target);
    TempWorkspace ws;
    ws.write("imp.zarn", "import \"./a\" as a;\na;\n");
    ws.write("a.zarn", target);
    ServerProcess server({});
    server.initialize(init_params({ws.uri()}, false));
    auto loaded = server.read_diagnostics(ws.uri("imp.zarn"));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(has_broken_import(*loaded, "./a"));
    // Leftover start-up messages would satisfy the reads below, so they are removed before the
    // first deletion.
    sync(server, 2);
    server.drain(100ms);
    auto watched = [&](int type) {
      server.notify("workspace/didChangeWatchedFiles", {{"changes", {{{"uri", ws.uri("a.zarn")}, {"type", type}}}}});
    };

    // Deleted: the target is cleared (an empty one had nothing to clear)
    // and its importer reports the broken import.
    ws.remove("a.zarn");
    watched(3);
    // True for the target that has text. Waiting for the empty one to be cleared would fail, since
    // nothing was ever shown for it.
    if (*target != '\0') {
      auto cleared = server.read_diagnostics(ws.uri("a.zarn"));
      ASSERT_TRUE(cleared);
      EXPECT_TRUE(cleared->at("diagnostics").empty());
    }
    // Nothing touched imp.zarn itself, so this publication can only come from the server following
    // the link to the deleted target.
    auto broken = server.read_diagnostics(ws.uri("imp.zarn"));
    ASSERT_TRUE(broken) << "the importer was not in the update";
    EXPECT_TRUE(has_broken_import(*broken, "./a")) << *broken;

    // Created again on disk: the importer's error goes.
    ws.write("a.zarn", target);
    watched(1);
    auto mended = server.read_diagnostics(ws.uri("imp.zarn"));
    ASSERT_TRUE(mended) << "the importer was not in the update";
    EXPECT_FALSE(has_broken_import(*mended, "./a")) << *mended;

    // Deleted again, then opened as a new buffer that is on no disk.
    ws.remove("a.zarn");
    watched(3);
    auto broken_again = server.read_diagnostics(ws.uri("imp.zarn"));
    ASSERT_TRUE(broken_again);
    EXPECT_TRUE(has_broken_import(*broken_again, "./a"));
    // No file exists at this point, so the import can resolve only through the open buffer.
    server.notify("textDocument/didOpen", did_open(ws.uri("a.zarn"), 1, target));
    auto opened = server.read_diagnostics(ws.uri("imp.zarn"));
    ASSERT_TRUE(opened) << "the importer was not in the update";
    EXPECT_FALSE(has_broken_import(*opened, "./a")) << *opened;
    shut_down(server);
  }
}

// Joins three renames in one notification: an open document, an entry that names no file on disk,
// and a closed file.
TEST(FileEvents, RenamesMoveOpenDocumentsAndClearTheOldUri) {
  TempWorkspace ws;
  ws.write("a.zarn", "let = 1;\n");
  ws.write("c.zarn", "");
  ServerProcess server({});
  server.initialize(init_params({ws.uri()}, false));
  server.drain(200ms);
  server.notify("textDocument/didOpen", did_open(ws.uri("a.zarn"), 3, "let = 1;\n"));
  ASSERT_TRUE(server.read_diagnostics(ws.uri("a.zarn")));
  // The files move on disk before the notification, since didRenameFiles tells the server about
  // renames that have already happened.
  ASSERT_EQ(std::rename(ws.path("a.zarn").c_str(), ws.path("b.zarn").c_str()), 0);
  ASSERT_EQ(std::rename(ws.path("c.zarn").c_str(), ws.path("d.zarn").c_str()), 0);
  // The second entry cannot be applied: the first is still published.
  server.notify("workspace/didRenameFiles",
                {{"files",
                  {{{"oldUri", ws.uri("a.zarn")}, {"newUri", ws.uri("b.zarn")}},
                   {{"oldUri", "untitled:Untitled-1"}, {"newUri", ws.uri("x.zarn")}},
                   {{"oldUri", ws.uri("c.zarn")}, {"newUri", ws.uri("d.zarn")}}}}});
  // The old URI no longer stands for an open document, so its clearing message carries no version,
  // whereas the new URI takes over version 3 from the buffer.
  auto old_uri = server.read_diagnostics(ws.uri("a.zarn"));
  ASSERT_TRUE(old_uri);
  EXPECT_TRUE(old_uri->at("diagnostics").empty());
  EXPECT_FALSE(old_uri->contains("version"));
  auto new_uri = server.read_diagnostics(ws.uri("b.zarn"));
  ASSERT_TRUE(new_uri);
  EXPECT_EQ(new_uri->at("version"), 3);
  EXPECT_FALSE(new_uri->at("diagnostics").empty());
  // The moved document answers under its new URI.
  server.request(4, "textDocument/hover",
                 {{"textDocument", {{"uri", ws.uri("b.zarn")}}}, {"position", {{"line", 0}, {"character", 0}}}});
  // Only the presence of a result is checked, so a null hover would pass as well. A URI that the
  // server did not hold as open would be answered with an error instead.
  EXPECT_TRUE(server.read_response(4)->contains("result"));
  shut_down(server);
}

// The last publication per URI among `messages`.
std::map<std::string, Json> last_published(const std::vector<Json>& messages) {
  std::map<std::string, Json> out;
  for (const Json& m : messages) {
    if (m.value("method", "") != "textDocument/publishDiagnostics") continue;
    // A later message for the same URI replaces the earlier one, so the map holds what a client
    // would be showing at the end.
    out.insert_or_assign(m.at("params").at("uri").get<std::string>(), m.at("params"));
  }
  return out;
}

// Unlike codes_of this keeps every severity, because the tests that use it look for a warning
// about an unused symbol.
std::vector<std::string> messages_of(const Json& params) {
  std::vector<std::string> out;
  for (const Json& d : params.at("diagnostics")) out.push_back(d.at("message").get<std::string>());
  return out;
}

// A closed file keeps its diagnostics across a move: the old URI is cleared
// and the new one gets them, without a version. Moved by the client on its
// own and as the server's module rename asks.
TEST(FileEvents, RenamingAClosedFileMovesItsDiagnostics) {
  // The one diagnostic of "let rr = 1;". It serves as the marker that must disappear from the old
  // URI and turn up under the new one.
  const std::vector<std::string> unused = {"unused symbol `rr`"};
  {
    TempWorkspace ws;
    ws.write("r.zarn", "let rr = 1;\n");
    ServerProcess server({});
    server.initialize(init_params({ws.uri()}, false));
    auto loaded = server.read_diagnostics(ws.uri("r.zarn"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(messages_of(*loaded), unused);
    sync(server, 3);
    server.drain(50ms);
    ASSERT_EQ(std::rename(ws.path("r.zarn").c_str(), ws.path("r2.zarn").c_str()), 0);
    server.notify("workspace/didRenameFiles",
                  {{"files", {{{"oldUri", ws.uri("r.zarn")}, {"newUri", ws.uri("r2.zarn")}}}}});
    sync(server, 4);
    // The last state per URI is compared, not the sequence, so publications in between would do no
    // harm.
    auto published = last_published(server.drain(50ms));
    ASSERT_TRUE(published.contains(ws.uri("r.zarn")));
    // Comparing the whole object also rules out a version field, which a check for an empty list
    // would miss.
    EXPECT_EQ(published[ws.uri("r.zarn")], (Json{{"uri", ws.uri("r.zarn")}, {"diagnostics", Json::array()}}));
    ASSERT_TRUE(published.contains(ws.uri("r2.zarn")));
    EXPECT_EQ(messages_of(published[ws.uri("r2.zarn")]), unused);
    EXPECT_FALSE(published[ws.uri("r2.zarn")].contains("version"));
    shut_down(server);
  }
  {
    TempWorkspace ws;
    ws.write("r.zarn", "let rr = 1;\n");
    // The same text is used for the file, for the open buffer and as the base for the edits the
    // server returns, so the columns in those edits fit it.
    const std::string importer = "import \"./r\" as m;\nm;\n";
    ws.write("imp.zarn", importer);
    ServerProcess server({});
    server.initialize(init_params({ws.uri()}, false));
    sync(server, 3);
    server.drain(50ms);
    server.notify("textDocument/didOpen", did_open(ws.uri("imp.zarn"), 1, importer));
    // Column 9 is inside the quoted path "./r", which starts at column 7, so the request renames
    // the module and not the alias m.
    Json params = {{"textDocument", {{"uri", ws.uri("imp.zarn")}}},
                   {"position", {{"line", 0}, {"character", 9}}},
                   {"newName", "./r2"}};
    server.request(5, "textDocument/rename", params);
    auto answer = server.read_response(5);
    ASSERT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no answer");
    // Applied as a client does: the importer's edit, then the move.
    std::string edited = importer;
    bool moved = false;
    for (const Json& change : answer->at("result").at("documentChanges")) {
      // In documentChanges a file operation carries a "kind" field, while a text edit does not,
      // and this tells the two forms apart.
      if (change.contains("kind")) {
        ASSERT_EQ(change.at("kind"), "rename");
        EXPECT_EQ(change.at("oldUri"), ws.uri("r.zarn"));
        EXPECT_EQ(change.at("newUri"), ws.uri("r2.zarn"));
        moved = true;
        continue;
      }
      ASSERT_EQ(change.at("textDocument").at("uri"), ws.uri("imp.zarn"));
      ASSERT_EQ(change.at("edits").size(), 1u);
      const Json& edit = change.at("edits")[0];
      ASSERT_EQ(edit.at("range").at("start").at("line"), 0);
      ASSERT_EQ(edit.at("range").at("end").at("line"), 0);
      std::size_t from = edit.at("range").at("start").at("character").get<std::size_t>();
      std::size_t to = edit.at("range").at("end").at("character").get<std::size_t>();
      edited.replace(from, to - from, edit.at("newText").get<std::string>());
    }
    ASSERT_TRUE(moved);
    // The request asked for "./r2", but the edit writes the path as "r2", without the leading
    // "./".
    EXPECT_EQ(edited, "import \"r2\" as m;\nm;\n");
    server.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", ws.uri("imp.zarn")}, {"version", 2}}},
                   {"contentChanges", {{{"text", edited}}}}});
    // The edit is in before the file moves on disk.
    sync(server, 7);
    // Only now does the move happen on disk, after the importer's new text has been handled, just
    // as a client works through the returned changes in order.
    ASSERT_EQ(std::rename(ws.path("r.zarn").c_str(), ws.path("r2.zarn").c_str()), 0);
    server.notify("workspace/didRenameFiles",
                  {{"files", {{{"oldUri", ws.uri("r.zarn")}, {"newUri", ws.uri("r2.zarn")}}}}});
    sync(server, 6);
    auto published = last_published(server.drain(50ms));
    ASSERT_TRUE(published.contains(ws.uri("r.zarn")));
    // The importer was edited and is open, so it may publish as well; only the two URIs of the
    // moved file are looked at.
    EXPECT_TRUE(published[ws.uri("r.zarn")].at("diagnostics").empty());
    ASSERT_TRUE(published.contains(ws.uri("r2.zarn")));
    EXPECT_EQ(messages_of(published[ws.uri("r2.zarn")]), unused);
    EXPECT_FALSE(published[ws.uri("r2.zarn")].contains("version"));
    shut_down(server);
  }
}

// An editor started in the workspace root: an import path written relative
// to that directory names a file the server loads under its absolute path,
// and the import links to it.
TEST(Imports, PathsRelativeToTheWorkingDirectoryLink) {
  // The import in sub/main.zarn has no match beside that file, since there is no sub/lib
  // directory. It can resolve only from the directory the server runs in.
  TempWorkspace ws;
  ws.write("lib/util.zarn", "fn helper() {\n    1\n}\n");
  const std::string main_text = "import \"lib/util\" as util;\nutil::helper();\n";
  ws.write("sub/main.zarn", main_text);
  // The last argument starts the server inside the workspace root, which is what gives "lib/util"
  // its meaning here.
  ServerProcess server({}, {}, ws.root());
  server.initialize(init_params({ws.uri()}, false));
  auto loaded = server.read_diagnostics(ws.uri("sub/main.zarn"));
  ASSERT_TRUE(loaded);
  // An import that failed to link would show up as a diagnostic, so the empty array is the proof.
  // It is checked once for the file on disk and again for the open buffer.
  EXPECT_EQ(loaded->at("diagnostics"), Json::array());
  server.notify("textDocument/didOpen", did_open(ws.uri("sub/main.zarn"), 1, main_text));
  auto opened = server.read_diagnostics(ws.uri("sub/main.zarn"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->at("diagnostics"), Json::array());
  Json at_helper = {{"textDocument", {{"uri", ws.uri("sub/main.zarn")}}},
                    {"position", {{"line", 1}, {"character", 8}}}};
  server.request(4, "textDocument/definition", at_helper);
  auto definition = server.read_response(4);
  ASSERT_TRUE(definition);
  // The target range covers the name alone: in "fn helper() {" it runs from column 3 to column 9,
  // with the end not included.
  EXPECT_EQ(definition->at("result"), (Json::array({{{"uri", ws.uri("lib/util.zarn")}, {"range", range_json(0, 3, 0, 9)}}})));
  server.request(5, "textDocument/hover", at_helper);
  auto hover = server.read_response(5);
  ASSERT_TRUE(hover);
  ASSERT_TRUE(hover->at("result").is_object()) << *hover;
  EXPECT_NE(hover->at("result").dump().find("helper"), std::string::npos) << *hover;
  // Renaming the module keeps the path relative to the working directory
  // and moves the file under that directory.
  server.request(6, "textDocument/rename",
                 {{"textDocument", {{"uri", ws.uri("sub/main.zarn")}}},
                  {"position", {{"line", 0}, {"character", 10}}},
                  {"newName", "lib/helpers"}});
  auto renamed = server.read_response(6);
  ASSERT_TRUE(renamed);
  ASSERT_TRUE(renamed->contains("result")) << *renamed;
  // The edited range 7 to 17 takes in the path with both quotes, so the new text has to bring its
  // own. Version 1 is the one given at didOpen. The edit must come before the file operation,
  // since arrays compare in order.
  EXPECT_EQ(renamed->at("result").at("documentChanges"),
            (Json::array({{{"textDocument", {{"uri", ws.uri("sub/main.zarn")}, {"version", 1}}},
                           {"edits", Json::array({{{"range", range_json(0, 7, 0, 17)}, {"newText", "\"lib/helpers\""}}})}},
                          {{"kind", "rename"}, {"oldUri", ws.uri("lib/util.zarn")}, {"newUri", ws.uri("lib/helpers.zarn")}}})))
      << *renamed;
  shut_down(server);
}

// Each folder holds one broken file, so the added one has something to publish and the removed one
// has something to clear.
TEST(FolderEvents, AddedFoldersLoadAndRemovedFoldersClear) {
  TempWorkspace ws;
  ws.write("one/a.zarn", "let = 1;\n");
  ws.write("two/b.zarn", "let = 2;\n");
  ServerProcess server({});
  server.initialize(init_params({ws.uri("one")}, false));
  ASSERT_TRUE(server.read_diagnostics(ws.uri("one/a.zarn")));
  // Adds and removes folders in one event. The untitled entry names no directory and must not keep
  // the other changes from taking effect.
  server.notify("workspace/didChangeWorkspaceFolders",
                {{"event", {{"added", {folder(ws.uri("two")), folder("untitled:x")}}, {"removed", {folder(ws.uri("one"))}}}}});
  auto added = server.read_diagnostics(ws.uri("two/b.zarn"));
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->at("diagnostics").empty());
  auto removed = server.read_diagnostics(ws.uri("one/a.zarn"));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->at("diagnostics").empty());
  shut_down(server);
}

// The document exists only as a buffer; the workspace directory stays empty and merely supplies a
// URI.
TEST(Requests, HoverRendersMarkdownForSeveralKinds) {
  TempWorkspace ws;
  ServerProcess server({});
  server.initialize();
  const std::string a = ws.uri("a.zarn");
  server.notify("textDocument/didOpen", did_open(a, 1,
                                                 "/// Doubles a number.\n"
                                                 "fn double(x) { x * 2 }\n"
                                                 "let total = double(21);\n"
                                                 "print(total);\n"));
  ASSERT_TRUE(server.read_diagnostics(a));
  struct Case {
    std::string_view name;
    int line;
    int character;
    std::vector<std::string> contains;  // empty: a null result
  };
  const Case cases[] = {
      {"a documented function at its call", 2, 13, {"```zarn\n", "double", "### Documentation\n\nDoubles a number.", "### Source\n\n"}},
      {"a variable", 3, 7, {"```zarn\n", "total", "### Source\n\n"}},
      {"a builtin function", 3, 1, {"```zarn\n", "print", "### Source\n\n"}},
      {"nothing under the cursor", 1, 22, {}},
  };
  int id = 20;
  for (const Case& c : cases) {
    server.request(++id, "textDocument/hover",
                   {{"textDocument", {{"uri", a}}}, {"position", {{"line", c.line}, {"character", c.character}}}});
    auto reply = server.read_response(id);
    ASSERT_TRUE(reply) << c.name;
    const Json& result = reply->at("result");
    // An empty list of parts stands for "no hover". The reply must then hold a null result, not an
    // error and not an empty object.
    if (c.contains.empty()) {
      EXPECT_TRUE(result.is_null()) << c.name << ": " << result;
      continue;
    }
    ASSERT_TRUE(result.is_object()) << c.name << ": " << *reply;
    EXPECT_FALSE(result.contains("range")) << c.name;
    EXPECT_EQ(result.at("contents").at("kind"), "markdown") << c.name;
    std::string value = result.at("contents").at("value").get<std::string>();
    // Finding the code fence somewhere is not enough; the hover text has to begin with it.
    EXPECT_EQ(value.rfind("```zarn\n", 0), 0u) << c.name << ": " << value;
    for (const std::string& part : c.contains) EXPECT_NE(value.find(part), std::string::npos) << c.name << ": " << value;
  }
  shut_down(server);
}

TEST(Requests, BadRequestsAnswerErrorsAndTheServerGoesOn) {
  TempWorkspace ws;
  ServerProcess server({});
  server.initialize();
  const std::string a = ws.uri("a.zarn");
  server.notify("textDocument/didOpen", did_open(a, 1, "let x = 1;\nab"));
  ASSERT_TRUE(server.read_diagnostics(a));
  // Returns the whole reply, not just the result, because most of the calls look for the error in
  // it.
  auto hover_at = [&](int id, const std::string& uri, Json position) {
    server.request(id, "textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", position}});
    return *server.read_response(id);
  };
  struct Case {
    std::string_view name;
    std::string uri;
    Json position;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"never opened", ws.uri("b.zarn"), {{"line", 0}, {"character", 0}}, -32603,
       "document `" + ws.uri("b.zarn") + "` is not open"},
      {"past the end of its line", a, {{"line", 1}, {"character", 3}}, -32602,
       "position is outside document `" + a + "`"},
      {"past the last line", a, {{"line", 2}, {"character", 0}}, -32602, "position is outside document `" + a + "`"},
  };
  int id = 10;
  for (const Case& c : cases) {
    Json reply = hover_at(++id, c.uri, c.position);
    // The error object is compared as a whole, so an additional field such as "data" would fail
    // too.
    EXPECT_EQ(reply.at("error"), (Json{{"code", c.code}, {"message", c.message}})) << c.name;
  }
  // The end of the last line is inside the document.
  EXPECT_TRUE(hover_at(++id, a, {{"line", 1}, {"character", 2}}).contains("result"));
  shut_down(server);
}

// A `zarn.toml` that cannot be used is passed over by formatting and
// logged at WARN with its path and reason, once per state of the file
// however many requests and documents meet it.
TEST(Formatting, BrokenConfigurationFileIsLoggedOncePerState) {
  TempWorkspace ws;
  const std::string broken = "[formatting]\nmax_line_length = -5\n";
  ws.write("zarn.toml", broken);
  ServerProcess server({"--log-level", "debug"});
  server.initialize(init_params({ws.uri()}, false));
  // Neither document exists on disk; both are opened under URIs in the directory of the one
  // zarn.toml, so both lead to the same configuration file.
  for (const char* name : {"a.zarn", "b.zarn"}) {
    server.notify("textDocument/didOpen", did_open(ws.uri(name), 1, "let  x = 1;\n"));
  }
  int id = 10;
  auto format = [&](const char* name) {
    server.request(++id, "textDocument/formatting",
                   {{"textDocument", {{"uri", ws.uri(name)}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
    auto answer = server.read_response(id);
    ASSERT_TRUE(answer);
    // The request is not affected: the other settings format the text.
    EXPECT_EQ(answer->at("result"),
              (Json::array({{{"range", range_json(0, 0, 1, 0)}, {"newText", "let x = 1;\n"}}})))
        << *answer;
  };
  // The WARN lines written so far, once everything before this call is in.
  auto warnings = [&] {
    // The method name is new on each call, such as zarn/mark-14 after the first three format
    // calls, so an older log line cannot satisfy the wait. The newline after it keeps one number
    // from matching the start of a longer one.
    std::string marker = "zarn/mark-" + std::to_string(++id);
    server.request(id, marker);
    EXPECT_TRUE(server.read_response(id));
    EXPECT_TRUE(server.wait_for_log("method=" + marker + "\n"));
    std::vector<std::string> out;
    std::istringstream lines(server.stderr_text());
    for (std::string line; std::getline(lines, line);) {
      // Only lines that begin with the level are counted, so the word WARN inside some other
      // message does not add to the total.
      if (line.rfind(" WARN ", 0) == 0) out.push_back(line);
    }
    return out;
  };
  format("a.zarn");
  format("a.zarn");
  format("b.zarn");
  auto logged = warnings();
  // Three requests over two documents met the same broken file, and that may leave one warning
  // only.
  ASSERT_EQ(logged.size(), 1u) << server.stderr_text();
  EXPECT_NE(logged[0].find("zarn_lsp::handlers::formatting"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("path=" + ws.path("zarn.toml")), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("error=failed to parse `" + ws.path("zarn.toml") + "`"), std::string::npos) << logged[0];
  // Broken another way: a new state, logged again.
  ws.write("zarn.toml", "[formatting]\nmax_line_length = \"wide\"\n");
  // Two more requests meet the second broken state, which adds a single warning and brings the
  // total to 2.
  format("b.zarn");
  format("a.zarn");
  EXPECT_EQ(warnings().size(), 2u) << server.stderr_text();
  // Mended, then broken as at first: logged again.
  ws.write("zarn.toml", "[formatting]\nmax_line_length = 100\n");
  // This request lets the server see the valid file. Without it the first broken text would return
  // with no good state observed in between, and the third warning would not test what it is meant
  // to.
  format("a.zarn");
  ws.write("zarn.toml", broken);
  format("a.zarn");
  format("b.zarn");
  // One warning for each of the three broken states. The valid state adds none, and neither does
  // the second document that meets the last broken one.
  EXPECT_EQ(warnings().size(), 3u) << server.stderr_text();
  shut_down(server);
}

}  // namespace
}  // namespace zarn_lsp_test
