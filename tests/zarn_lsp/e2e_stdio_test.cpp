// End-to-end: the built server over pipes.
#include "lsp_client.h"

#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zarn_lsp_test {
namespace {

// Searching backwards from position 0 can match at position 0 alone, so this tests the beginning
// of the text without scanning the rest. An empty prefix matches any text.
bool starts_with(std::string_view text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Builds a request as a value, so case tables can hold it and send it later. When params are left
// out the message still carries an empty object, not a missing member.
Json request_json(int id, std::string_view method, Json params = Json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// Ends a healthy session and checks it ended cleanly.
void shut_down(ServerProcess& server) {
  // Id 99 lies above the ids the tests use for their own requests, so this reply can't be confused
  // with one of theirs. A test must have read its earlier replies before calling this, because the
  // next message read is taken as the shutdown reply.
  server.request(99, "shutdown", nullptr);
  auto reply = server.read_message();
  // A failed ASSERT returns from this helper alone. The calling test goes on, and the server has
  // then not been told to exit.
  ASSERT_TRUE(reply);
  // The whole object is compared, so an extra or missing member fails too. The parentheses around
  // Json keep the commas inside its braces from being split into separate macro arguments.
  EXPECT_EQ(*reply, (Json{{"jsonrpc", "2.0"}, {"id", 99}, {"result", nullptr}}));
  server.notify("exit");
  // Waiting for the exit comes first, so callers that compare stderr after this helper see the
  // output of a finished process.
  EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
}

TEST(Initialize, AnswersTheSameCapabilitiesToEveryClient) {
  // Two extremes: the bare minimum, and a client that prefers utf-8, asks for progress and sends
  // formatting options. Both are held against the same golden file, so a capability that starts to
  // depend on the client's params breaks one of the rounds.
  const Json clients[] = {
      {{"capabilities", Json::object()}},
      {{"processId", 42},
       {"rootUri", nullptr},
       {"capabilities",
        {{"window", {{"workDoneProgress", true}}},
         {"general", {{"positionEncodings", {"utf-8", "utf-16"}}}},
         {"textDocument", {{"synchronization", {{"willSave", true}}}}}}},
       {"initializationOptions", {{"zarn", {{"formatting", {{"maxLineLength", 80}}}}}}},
       {"trace", "verbose"},
       {"clientInfo", {{"name", "editor"}, {"version", "1"}}}},
  };
  for (const Json& params : clients) {
    // A process serves one handshake, since a second `initialize` is refused as an unhandled
    // method. Each set of params therefore needs its own server.
    ServerProcess server({});
    Json result = server.initialize(params);
    // The golden file holds the result indented by two spaces with one newline at the end. A
    // change to any advertised capability needs that file updated as well.
    zarn_test_support::expect_golden(std::string(ZARN_TEST_DATA_DIR) + "/initialize_result.json",
                                     result.dump(2) + "\n");
    shut_down(server);
    EXPECT_EQ(server.stderr_text(), "");  // nothing is logged at the default level
  }
}

TEST(Initialize, RequestsBeforeInitializeGetServerNotInitialized) {
  ServerProcess server({});
  server.request(7, "textDocument/hover", {{"textDocument", {{"uri", "file:///a.zarn"}}}});
  server.notify("textDocument/didOpen");  // skipped while waiting
  // Even `shutdown` is refused at this stage and does not start a shutdown, or the handshake below
  // would fail. Its string id sits beside the numeric 7 to check that ids come back with their
  // JSON type unchanged.
  server.send({{"jsonrpc", "2.0"}, {"id", "str"}, {"method", "shutdown"}});
  // Replies are expected in sending order. If the didOpen between the two requests were answered,
  // its reply would take the place of the one for "str" and fail the id check.
  for (Json id : {Json(7), Json("str")}) {
    auto reply = server.read_message();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("id"), id);
    EXPECT_EQ(reply->at("error").at("code"), -32002);
    EXPECT_TRUE(starts_with(reply->at("error").at("message").get<std::string>(), "expected initialize request, got "));
  }
  // The same process must still accept a normal handshake, which shows that early requests are
  // recoverable, unlike the deviations in the next test.
  server.initialize();
  shut_down(server);
}

TEST(Initialize, FatalDeviationsEndTheProcess) {
  struct Case {
    std::string_view name;
    std::vector<Json> messages;
    std::string_view error_prefix;
    // Text that must appear somewhere in the report. An empty value is found in any string, so it
    // switches this check off.
    std::string_view error_mentions;
  };
  // A valid first message, used by the row where the handshake itself succeeds and the fault is a
  // request arriving where `initialized` is due.
  const Json init = request_json(1, "initialize", {{"capabilities", Json::object()}});
  const Case cases[] = {
      {"exit before initialize", {{{"jsonrpc", "2.0"}, {"method", "exit"}}},
       "Error: expected initialize request, got ", "exit"},
      {"response before initialize", {{{"jsonrpc", "2.0"}, {"id", 3}, {"result", 1}}},
       "Error: expected initialize request, got ", "result"},
      {"request before initialized", {init, request_json(2, "textDocument/hover")},
       "Error: expected initialized notification, got: ", "textDocument/hover"},
      {"params are an array", {request_json(1, "initialize", Json::array({1}))}, "Error: invalid type: array", ""},
      {"capabilities missing", {request_json(1, "initialize", Json::object())}, "Error: missing field `capabilities`",
       ""},
      {"folders of the wrong type",
       {request_json(1, "initialize", {{"capabilities", Json::object()}, {"workspaceFolders", "file:///w"}})},
       "Error: invalid type: string", "workspaceFolders"},
      {"progress flag of the wrong type",
       {request_json(1, "initialize", {{"capabilities", {{"window", {{"workDoneProgress", "yes"}}}}}})},
       "Error: invalid type: string", "workDoneProgress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server({});
    for (const Json& message : c.messages) server.send(message);
    EXPECT_EQ(server.wait_exit(), 1);
    const std::string& err = server.stderr_text();
    EXPECT_TRUE(starts_with(err, c.error_prefix)) << err;
    EXPECT_NE(err.find(c.error_mentions), std::string::npos) << err;
    // The first newline must also be the last character. For empty stderr both sides would be npos
    // and compare equal; the prefix check above is what rules that out.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one report line: " << err;
    // Undecodable parameters are never answered.
    if (c.messages.size() == 1 && c.messages[0].value("method", "") == "initialize") {
      // The condition picks the rows made of a lone `initialize`, the ones whose params are
      // malformed. The response row has no method and yields the default "", and the row that
      // begins with a valid `initialize` has two messages, because there a reply is due.
      EXPECT_FALSE(server.read_message(100ms));
    }
  }
}

TEST(Lifecycle, NormalAndAbnormalEndings) {
  struct Case {
    std::string_view name;
    std::vector<Json> after_initialized;
    // Closes the server's input after the messages, making end of input the event under test. In
    // the other rows the input stays open, so the server has to end because of a message.
    bool close_input;
    int status;
    std::string_view error_prefix;  // empty: no error report
  };
  const Json shutdown = request_json(5, "shutdown");
  const Json exit = {{"jsonrpc", "2.0"}, {"method", "exit"}};
  // Status 0 covers `exit` without a preceding `shutdown` and end of input in a running session.
  // Once `shutdown` has been received the rules tighten: anything but `exit`, end of input
  // included, gives status 1.
  const Case cases[] = {
      {"shutdown then exit", {shutdown, exit}, false, 0, ""},
      {"exit without shutdown", {exit}, false, 0, ""},
      {"end of input", {}, true, 0, ""},
      {"a change during shutdown",
       {shutdown, {{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", Json::object()}}},
       false, 1, "Error: unexpected message during shutdown: "},
      {"a request during shutdown", {shutdown, request_json(6, "textDocument/hover")}, false, 1,
       "Error: unexpected message during shutdown: "},
      {"end of input during shutdown", {shutdown}, true, 1,
       "Error: channel disconnected waiting for exit notification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The main loop's closing line is logged at info and would be absent at the default level. The
    // price is that stderr holds other lines too, so the error report has to be searched for below
    // instead of being compared whole.
    ServerProcess server({"--log-level", "info"});
    server.initialize();
    for (const Json& message : c.after_initialized) server.send(message);
    if (c.close_input) server.close_input();
    EXPECT_EQ(server.wait_exit(), c.status);
    // Only a normal end leaves the main loop with its log line; an error
    // ends the process at once with one report, its last line.
    const std::string& err = server.stderr_text();
    bool loop_exited = err.find(" INFO zarn_lsp::runtime::stdio: zarn-lsp main loop exited\n") != std::string::npos;
    EXPECT_EQ(loop_exited, c.status == 0) << err;
    auto report = err.find("Error: ");
    if (c.error_prefix.empty()) {
      EXPECT_EQ(report, std::string::npos) << err;
    } else {
      ASSERT_NE(report, std::string::npos) << err;
      // The report must begin a line: either it opens the output or a newline stands just before
      // it.
      EXPECT_TRUE(report == 0 || err[report - 1] == '\n') << err;
      EXPECT_TRUE(starts_with(std::string_view(err).substr(report), c.error_prefix)) << err;
      // The first newline after the start of the report is the last character of the output, so
      // the report is one line and nothing follows it.
      EXPECT_EQ(err.find('\n', report), err.size() - 1) << err;
    }
  }
}

TEST(Lifecycle, NothingIsReadAfterExit) {
  ServerProcess server({});
  server.initialize();
  // Both parts go out in one write, so the malformed bytes are on their way together with `exit`.
  // If the server treated them as a frame, it would report a missing length and end with status 1.
  server.write_raw(frame(R"({"jsonrpc":"2.0","method":"exit"})") + "not a frame at all\r\n\r\n");
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

TEST(Lifecycle, EndOfInputBeforeInitializeIsAnError) {
  {
    ServerProcess server({});
    server.close_input();
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(), "Error: disconnected channel\n");
  }
  {
    ServerProcess server({});
    // The header promises 5 bytes and one arrives, hence "1 of 5" in the report. Before the
    // handshake the framing error appears behind "disconnected channel: "; in an initialized
    // session it stands alone, as the Framing test expects.
    server.write_raw("Content-Length: 5\r\n\r\n{");
    server.close_input();
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(),
              "Error: disconnected channel: unexpected end of input inside a message body (1 of 5 bytes read)\n");
  }
  {
    // Answered `initialize`, but the client never sent `initialized`.
    ServerProcess server({});
    server.request(1, "initialize", {{"capabilities", Json::object()}});
    // Reading the answer first makes sure the server has got past `initialize`, so the closed
    // input meets it while it waits for `initialized`.
    ASSERT_TRUE(server.read_response(1));
    server.close_input();
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(), "Error: disconnected channel\n");
  }
}

TEST(Dispatch, UnknownRequestsAndBadBodiesAreAnsweredAndTheServerGoesOn) {
  ServerProcess server({});
  server.initialize();
  server.request(2, "initialize", {{"capabilities", Json::object()}});
  // The capital H is deliberate input: method names are matched by exact case, so this is an
  // unknown method and not a hover request.
  server.request(3, "textDocument/Hover");
  server.send({{"jsonrpc", "2.0"}, {"id", 4}, {"result", {{"ignored", true}}}});  // a response: dropped
  // Request 2 is still answered with its normal error, so this cancellation does not replace or
  // suppress the reply.
  server.notify("$/cancelRequest", {{"id", 2}});
  server.notify("someTool/unknownNotification");
  EXPECT_EQ(*server.read_message(),
            (Json{{"jsonrpc", "2.0"}, {"id", 2}, {"error", {{"code", -32601}, {"message", "unhandled method `initialize`"}}}}));
  // Replies come in order, ids 2 and then 3. An answer to the dropped response or to either
  // notification would be read below in place of the first bad body's reply.
  EXPECT_EQ(server.read_message()->at("error").at("message"), "unhandled method `textDocument/Hover`");

  struct Bad {
    std::string_view name;
    std::string body;
    int code;
    // The id the error must carry: null where none can be taken from the body, and 8 where the
    // object was readable and just its method was wrong.
    Json id;
  };
  // Code -32700 means the body is not valid JSON text, -32600 that it is not an acceptable
  // request. In the UTF-8 row, byte C3 opens a two-byte sequence but a quote follows. The nested
  // row never closes its brackets, yet expects -32600, so the depth must be rejected before the
  // missing ends are noticed.
  const Bad bad[] = {
      {"not JSON", "{not json", -32700, nullptr},
      {"invalid UTF-8", "{\"method\":\"\xC3\"}", -32700, nullptr},
      {"array", "[]", -32600, nullptr},
      {"method not a string", R"({"jsonrpc":"2.0","id":8,"method":false})", -32600, 8},
      {"deeply nested", std::string(200000, '['), -32600, nullptr},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // The frame around the body is correct, so the reader knows where the next message starts and
    // the session can continue. Damage to the frame itself is fatal, as the Framing test shows.
    server.write_raw(frame(b.body));
    auto reply = server.read_message();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("id"), b.id);
    EXPECT_EQ(reply->at("error").at("code"), b.code);
  }
  shut_down(server);
}

TEST(Framing, BrokenFramesEndTheRunWithAnError) {
  struct Case {
    std::string_view name, bytes, error;
  };
  // The overflowing length is ten times 2^64 and the capped one is 2^32. Cut to 64 or 32 bits,
  // each would become 0 and pass as an empty body, so both must reach the limit error instead. Two
  // lengths are refused even when they agree, and `{"jsonrpc"` is 10 bytes, giving "10 of 20".
  const Case cases[] = {
      {"missing length", "Content-Type: application/json\r\n\r\n{}", "Error: missing Content-Length header\n"},
      {"duplicated length", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "Error: duplicate Content-Length header\n"},
      {"non-numeric length", "Content-Length: 0x10\r\n\r\n", "Error: invalid Content-Length header value `0x10`\n"},
      {"overflowing length", "Content-Length: 184467440737095516160\r\n\r\n",
       "Error: message body exceeds the limit of 67108864 bytes\n"},
      {"length over the cap", "Content-Length: 4294967296\r\n\r\n",
       "Error: message body exceeds the limit of 67108864 bytes\n"},
      {"end inside a header", "Content-Length: 20\r\n", "Error: unexpected end of input inside a message header\n"},
      {"end inside a body", "Content-Length: 20\r\n\r\n{\"jsonrpc\"",
       "Error: unexpected end of input inside a message body (10 of 20 bytes read)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server({});
    server.initialize();
    server.write_raw(c.bytes);
    // The truncated rows need the end of input: without it the server would go on waiting for the
    // rest of the header or body.
    server.close_input();
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(), c.error);
  }
}

TEST(Transport, VanishedClientIsAnErrorNotASignal) {
  ServerProcess server({});
  server.initialize();
  // Must come before the request, so that no reader is left when the answer is written. Writing to
  // such a pipe raises SIGPIPE, which by default kills the process; the test demands a reported
  // error and status 1 instead.
  server.close_output();
  server.request(2, "textDocument/hover");  // its answer cannot be written
  EXPECT_EQ(server.wait_exit(), 1);
  EXPECT_EQ(server.stderr_text(), "Error: disconnected channel: failed to write to the client: Broken pipe\n");
}

TEST(CommandLine, HelpAndUsageErrors) {
  {
    ServerProcess server({"--help"});
    EXPECT_EQ(server.wait_exit(), 0);
    for (std::string_view expected :
         {"Zarn language server", "Usage: zarn-lsp [OPTIONS]", "--transport <TRANSPORT>:{stdio,tcp}=stdio",
          "--tcp-listen <TCP_LISTEN>=127.0.0.1:9257", "--log-level <LOG_LEVEL>:{trace,debug,info,warn,error,off}=warn",
          "--log-target <LOG_TARGET>:{auto,stdout,stderr}=auto"}) {
      // Help is looked for in the stream that otherwise carries protocol messages, while the usage
      // errors below are expected on stderr.
      EXPECT_NE(server.protocol_output().find(expected), std::string::npos) << expected << "\n" << server.protocol_output();
    }
  }
  struct Case {
    std::vector<std::string> args;
    std::string_view mentions;
  };
  // Values are matched by exact case, so `WARN` is refused although `warn` is valid. The last rows
  // cover an option without its value and a short form that does not exist.
  const Case cases[] = {
      {{"--log-level", "verbose"}, "verbose not in {trace,debug,info,warn,error,off}"},
      {{"--log-level", "WARN"}, "WARN not in"},
      {{"--transport=pipe"}, "pipe not in {stdio,tcp}"},
      {{"--log-target", "file"}, "file not in {auto,stdout,stderr}"},
      {{"--bogus"}, "--bogus"},
      {{"positional"}, "positional"},
      {{"--transport"}, "--transport"},
      {{"-t", "tcp"}, "-t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ServerProcess server(c.args);
    // Status 2 sets command line mistakes apart from the status 1 of a failed session.
    EXPECT_EQ(server.wait_exit(), 2);
    const std::string& err = server.stderr_text();
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    EXPECT_NE(err.find("Usage: zarn-lsp [OPTIONS]"), std::string::npos) << err;
    EXPECT_NE(err.find("--help"), std::string::npos) << err;
  }
}

TEST(CommandLine, EnvironmentIsNotReadForOptions) {
  // The names are the option names in capitals. If TRANSPORT were honoured the handshake over the
  // pipes would get no answer, and LOG_LEVEL=trace would fill the stderr that must end up empty.
  ServerProcess server({}, {"TRANSPORT=tcp", "LOG_LEVEL=trace", "TCP_LISTEN=127.0.0.1:1"});
  server.initialize();  // served over the pipes
  shut_down(server);
  EXPECT_EQ(server.stderr_text(), "");
}

TEST(Logging, LinesAtEachLevel) {
  // Beginnings of the expected lines, in the order the main thread writes them. The first five
  // characters are the level, padded on the left, so INFO carries a leading space; the filter
  // below relies on that width.
  const std::string trace_lines[] = {
      " INFO zarn_lsp::runtime::stdio: starting zarn-lsp over stdio",
      " INFO zarn_lsp::runtime::stdio: waiting for client initialization",
      "DEBUG zarn_lsp::transport: < {\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\"",
      "DEBUG zarn_lsp::transport: > {\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":",
      " INFO zarn_lsp::runtime::stdio: client initialization completed",
      " INFO zarn_lsp::runtime::stdio: loading workspace zarn files roots=[\"/w/a\",\"/w/b\"]",
      "DEBUG zarn_lsp::runtime::event_loop: received lsp request method=custom/thing",
      "TRACE zarn_lsp::runtime::event_loop: received lsp response id=\"r1\"",
      "DEBUG zarn_lsp::runtime::event_loop: received lsp notification method=$/cancelRequest",
      "DEBUG zarn_lsp::runtime::event_loop: received lsp request method=shutdown",
      "DEBUG zarn_lsp::runtime::event_loop: received shutdown request",
      " INFO zarn_lsp::runtime::stdio: zarn-lsp main loop exited",
  };
  struct Case {
    std::string level;
    std::string_view kept;  // the level words whose lines are written
  };
  // Levels are joined by one space, and the padding of " INFO" adds another, which explains the
  // double space. At debug, " INFO" and "DEBUG" are found in the string and "TRACE" is not.
  const Case cases[] = {{"trace", "TRACE DEBUG  INFO"}, {"debug", "DEBUG  INFO"}, {"info", " INFO"},
                        {"warn", ""},                   {"error", ""},            {"off", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ServerProcess server({"--log-level", c.level});
    // The folders cover the root rules at once: /w/b and /w/a/ become ["/w/a","/w/b"], sorted and
    // without the trailing slash. The untitled folder and the one on a remote host are left out,
    // and rootUri is ignored because usable folders exist.
    server.initialize({{"capabilities", Json::object()},
                       {"workspaceFolders",
                        {{{"uri", "file:///w/b"}, {"name", "b"}},
                         {{"uri", "untitled:x"}, {"name", "x"}},
                         {{"uri", "file://host/share"}, {"name", "remote"}},
                         {{"uri", "file:///w/a/"}, {"name", "a"}}}},
                       {"rootUri", "file:///ignored"}});
    server.request(2, "custom/thing");
    server.send({{"jsonrpc", "2.0"}, {"id", "r1"}, {"result", nullptr}});
    server.notify("$/cancelRequest", {{"id", 2}});
    // Takes the reply to custom/thing off the stream; otherwise shut_down would read it in place
    // of its own.
    EXPECT_TRUE(server.read_message());
    shut_down(server);

    std::string expected_order;
    std::size_t at = 0;
    const std::string& err = server.stderr_text();
    for (const std::string& line : trace_lines) {
      bool kept = !c.kept.empty() && c.kept.find(line.substr(0, 5)) != std::string_view::npos;
      // The newline in front ties the match to the start of a line. The very first line has none
      // before it, so the check that follows sets its position to 0.
      auto found = err.find("\n" + line);
      if (starts_with(err, line)) found = 0;
      if (!kept) {
        EXPECT_EQ(found, std::string::npos) << line;
        continue;
      }
      ASSERT_NE(found, std::string::npos) << line << "\n" << err;
      // The connection layer logs from its own threads: present, but in no
      // fixed order relative to the main thread's lines.
      if (line.find("zarn_lsp::transport") != std::string::npos) continue;
      // Equality has to be allowed: the first line is found at 0, which is also where `at` starts.
      EXPECT_GE(found, at) << "out of order: " << line;
      at = found;
    }
    if (c.kept.empty()) {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(Logging, RootUriIsUsedOnlyWithoutUsableFolders) {
  struct Case {
    std::string_view name;
    Json params;
    std::string_view roots_line;  // empty: no workspace is loaded
  };
  const Case cases[] = {
      {"empty folders", {{"workspaceFolders", Json::array()}, {"rootUri", "file:///r/"}}, "roots=[\"/r\"]"},
      {"no usable folder", {{"workspaceFolders", {{{"uri", "untitled:1"}, {"name", "u"}}}}, {"rootUri", "file:///r"}},
       "roots=[\"/r\"]"},
      {"nothing usable", {{"workspaceFolders", nullptr}, {"rootUri", "untitled:1"}}, ""},
      {"nothing at all", Json::object(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server({"--log-level", "info"});
    Json params = c.params;
    // Added to every row because `initialize` without capabilities ends the process. The row is
    // const, hence the copy.
    params["capabilities"] = Json::object();
    server.initialize(params);
    shut_down(server);
    auto found = server.stderr_text().find("loading workspace zarn files");
    if (c.roots_line.empty()) {
      EXPECT_EQ(found, std::string::npos);
    } else {
      EXPECT_NE(server.stderr_text().find(std::string("loading workspace zarn files ") + std::string(c.roots_line)),
                std::string::npos)
          << server.stderr_text();
    }
  }
}

}  // namespace
}  // namespace zarn_lsp_test

namespace zarn_lsp_test {
namespace {

// Line and character are taken as Json, not as integers, so a test can pass values outside the
// valid range, such as -1.
Json text_document_position(std::string_view uri, Json line, Json character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

TEST(Dispatch, BadParamsAreAnsweredInvalidParamsAndTheServerGoesOn) {
  ServerProcess server({});
  server.initialize();
  struct Bad {
    std::string_view method;
    Json params;
    std::string message;
  };
  // The expected message gives the path to the offending field. The array rows list params by
  // position, which is refused in favour of an object. The rename row has a valid position but no
  // newName. No document is open here, so these errors must come from decoding, before a handler
  // looks for the document.
  const Bad bad[] = {
      {"textDocument/hover", nullptr, "params: expected object"},
      {"textDocument/hover", text_document_position("file:///a.zarn", -1, 0),
       "params.position.line: expected unsigned 32-bit integer"},
      {"textDocument/definition", {{"textDocument", {{"uri", 5}}}}, "params.textDocument.uri: expected string"},
      {"textDocument/prepareRename", Json::array({{{"uri", "file:///a.zarn"}}, {{"line", 0}, {"character", 0}}}),
       "params: expected object"},
      {"completionItem/resolve", Json::array({"label"}), "params: expected object"},
      {"codeAction/resolve", Json::array({"title"}), "params: expected object"},
      {"textDocument/rename", text_document_position("file:///a.zarn", 0, 0), "params.newName: missing field"},
  };
  // Incremented before use: the seven rows get ids 11 to 17 and the inlay hint request gets 18.
  int id = 10;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.method);
    server.request(++id, b.method, b.params);
    auto reply = server.read_message();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Json{{"jsonrpc", "2.0"},
                            {"id", id},
                            {"error", {{"code", -32602}, {"message", b.message}}}}));
  }
  // Inlay hints decode without a range: the handler runs and finds the
  // document not open.
  server.request(++id, "textDocument/inlayHint", {{"textDocument", {{"uri", "file:///a.zarn"}}}});
  EXPECT_EQ(server.read_message()->at("error"),
            (Json{{"code", -32603}, {"message", "document `file:///a.zarn` is not open"}}));
  shut_down(server);
}

TEST(Documents, UntitledBuffersAndUndecodableNotificationsAreIgnored) {
  ServerProcess server({"--log-level", "debug"});
  server.initialize();
  const std::string untitled = "untitled:Untitled-1";
  server.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", untitled}, {"languageId", "zarn"}, {"version", 1}, {"text", "let x = 1;"}}}});
  server.notify("textDocument/didChange", {{"textDocument", {{"uri", untitled}, {"version", 2}}},
                                           {"contentChanges", {{{"text", "let y = 2;"}}}}});
  server.notify("textDocument/didClose", {{"textDocument", {{"uri", untitled}}}});
  // Params that do not decode: nothing can be answered, the notification is dropped.
  server.notify("textDocument/didOpen", {{"textDocument", {{"uri", 1}}}});
  server.notify("workspace/didChangeConfiguration", Json::object());
  // A real file goes through open, change and close.
  server.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", "file:///w/a.zarn"}, {"languageId", "zarn"}, {"version", 1}, {"text", "ab\n"}}}});
  // "ab\n" has two lines, the second one empty, so position 1:0 is the end of the text and a valid
  // place to insert. The change turns the text into "ab\nc".
  server.notify("textDocument/didChange",
                {{"textDocument", {{"uri", "file:///w/a.zarn"}, {"version", 2}}},
                 {"contentChanges", {{{"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 0}}}}}, {"text", "c"}}}}});
  server.notify("textDocument/didClose", {{"textDocument", {{"uri", "file:///w/a.zarn"}}}});
  // Sent after all the notifications; its answer is awaited before the published messages are
  // collected. The error also shows that the dropped notifications left the session working.
  server.request(2, "zarn/unknownRequest");
  EXPECT_EQ(server.read_response(2)->at("error").at("code"), -32601);
  // Only the real file was published: its open, change and close.
  for (const Json& message : server.drain()) {
    EXPECT_EQ(message.at("params").at("uri"), "file:///w/a.zarn") << message;
  }
  // The server is still running and its log arrives on a separate pipe from the replies, so a
  // reply does not prove that the log text has arrived. Wait for a line before searching the log.
  EXPECT_TRUE(server.wait_for_log("ignoring document that is not a local file method=textDocument/didClose"));
  const std::string& log = server.stderr_text();
  for (std::string_view method : {"textDocument/didOpen", "textDocument/didChange"}) {
    EXPECT_NE(log.find("ignoring document that is not a local file method=" + std::string(method) +
                       " uri=\"untitled:Untitled-1\""),
              std::string::npos)
        << method;
  }
  EXPECT_NE(log.find("ignoring notification whose params do not decode method=textDocument/didOpen "
                     "error=params.textDocument.uri: expected string"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ignoring notification whose params do not decode method=workspace/didChangeConfiguration "
                     "error=params.settings: missing field"),
            std::string::npos);
  EXPECT_NE(log.find("opening document uri=\"file:///w/a.zarn\" version=1"), std::string::npos);
  EXPECT_NE(log.find("changing document uri=\"file:///w/a.zarn\" version=2"), std::string::npos);
  EXPECT_NE(log.find("closing document uri=\"file:///w/a.zarn\""), std::string::npos);
  shut_down(server);
}

TEST(Documents, ChangesThatCannotApplyEndTheServer) {
  struct Case {
    std::string_view name;
    bool open_first;
    Json change;
    std::string error;
  };
  // Builds one incremental change that replaces the range from l1:c1 to l2:c2 with "x". Lines and
  // characters count from zero.
  auto ranged = [](int l1, int c1, int l2, int c2) {
    return Json{{"range", {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}}},
                {"text", "x"}};
  };
  const Case cases[] = {
      {"not open", false, {{"text", "x"}}, "Error: document `file:///w/a.zarn` is not open"},
      {"end after the last line", true, ranged(0, 0, 2, 0), "Error: change end is outside the current document"},
      {"start past the line's end", true, ranged(0, 4, 0, 4), "Error: change start is outside the current document"},
      {"end before start", true, ranged(0, 2, 0, 1), "Error: change range is invalid for the current document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server({});
    server.initialize();
    if (c.open_first) {
      server.notify("textDocument/didOpen", {{"textDocument",
                                              {{"uri", "file:///w/a.zarn"}, {"languageId", "zarn"}, {"version", 1}, {"text", "ab\n"}}}});
    }
    server.notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///w/a.zarn"}, {"version", 2}}},
                                             {"contentChanges", {c.change}}});
    // A notification that fails to decode is dropped and the server goes on, but one that decodes
    // and cannot be applied is fatal.
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(), c.error + "\n");
  }
}

}  // namespace
}  // namespace zarn_lsp_test
