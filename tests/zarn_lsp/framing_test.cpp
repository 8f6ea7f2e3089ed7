/*
 * Sends bytes through a real pipe to check how message framing splits, refuses and reassembles
 * bodies, and separately checks how a body is classified once it is out of its frame. The reader
 * tests go through read_all, which turns a whole input into a list of strings ending in how the
 * run ended, so a case can compare outcomes as plain text. The round-trip test runs writer and
 * reader at the same time, because its bodies exceed what a pipe buffers. Classification works on
 * strings alone and flattens its result to a short text for comparison.
 */
#include "zarn_lsp/transport/framing.h"
#include "zarn_lsp/transport/message.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace zarn_lsp::transport {
namespace {

// Everything the reader makes of `input`: bodies, then "EOF" or the error.
std::vector<std::string> read_all(std::string_view input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The whole input is written before anything reads, so it has to fit in the pipe's buffer or
  // this call would block for good. The longest input here is 20000 bytes. Closing the write end
  // afterwards is what lets the reader see the end.
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  FrameReader reader(fds[0]);
  std::vector<std::string> out;
  while (true) {
    auto frame = reader.read_frame();
    // Two layers are checked in order: the outer one holds an error, the inner one is empty at a
    // clean end of input. An empty body passes both and is kept as "".
    if (!frame) {
      out.push_back("error: " + frame.error().message);
      break;
    }
    if (!*frame) {
      out.push_back("EOF");
      break;
    }
    out.push_back(**frame);
  }
  ::close(fds[0]);
  return out;
}

TEST(FrameReader, SplitsWellFramedInput) {
  EXPECT_EQ(read_all("Content-Length: 2\r\n\r\n{}Content-Length: 3\r\nContent-Type: x\r\n\r\n[1]"),
            (std::vector<std::string>{"{}", "[1]", "EOF"}));
  // Header names match in any case, blanks around the number are skipped, and bare line feeds end
  // lines as well as CRLF.
  EXPECT_EQ(read_all("content-length:  2 \n\n{}"), (std::vector<std::string>{"{}", "EOF"}));
  EXPECT_EQ(read_all(""), (std::vector<std::string>{"EOF"}));
  EXPECT_EQ(read_all("Content-Length: 0\r\n\r\n"), (std::vector<std::string>{"", "EOF"}));
}

TEST(FrameReader, RejectsBadFramingWithoutTrustingTheHeader) {
  struct Case {
    std::string_view name, input, error;
  };
  // The two cases beyond the limit supply just two body bytes. Their expected error names the
  // limit (64 * 1024 * 1024 = 67108864), so the length must be refused from the header, before the
  // body is read.
  const Case cases[] = {
      {"missing length", "Content-Type: x\r\n\r\n{}", "missing Content-Length header"},
      {"duplicate length", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "duplicate Content-Length header"},
      {"non-numeric", "Content-Length: two\r\n\r\n{}", "invalid Content-Length header value `two`"},
      {"signed", "Content-Length: -2\r\n\r\n{}", "invalid Content-Length header value `-2`"},
      {"empty value", "Content-Length:\r\n\r\n{}", "invalid Content-Length header value ``"},
      {"overflowing", "Content-Length: 99999999999999999999999999\r\n\r\n{}",
       "message body exceeds the limit of 67108864 bytes"},
      {"over the cap", "Content-Length: 67108865\r\n\r\n{}", "message body exceeds the limit of 67108864 bytes"},
      {"end inside the header", "Content-Length: 2\r\n", "unexpected end of input inside a message header"},
      {"end inside a header line", "Content-Len", "unexpected end of input inside a message header"},
      {"end inside the body", "Content-Length: 10\r\n\r\n{}",
       "unexpected end of input inside a message body (2 of 10 bytes read)"},
      {"line without colon", "hello\r\n\r\n", "malformed message header line `hello`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = read_all(c.input);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "error: " + std::string(c.error));
  }
  // A header line without end is refused once it passes its limit.
  auto out = read_all(std::string(20000, 'x'));
  // The input holds no line end at all, yet the expected error is the length limit and not the end
  // of input: the limit has to be applied while the line is still being gathered.
  EXPECT_EQ(out.back(), "error: message header line longer than 8192 bytes");
}

TEST(WriteFrame, FramesReadBackWholeThroughAFullPipe) {
  // Bodies larger than the pipe holds are written in parts; each must come
  // out whole, in order, with nothing between.
  // Every body goes out whole, then again cut into 2, 3 and 12 pieces (some
  // empty; more than one write call takes).
  std::vector<std::string> sizes = {"{}", "", std::string(1 << 20, 'x'), "[1]", std::string(65536 * 3 + 7, 'y')};
  std::vector<std::string> bodies;
  for (int cuts : {1, 2, 3, 12}) {
    // The cut count is appended to the body, so a group's bodies differ from those of the other
    // groups and a swap between groups would show. The empty entry becomes "1", "2", "3" and "12".
    for (const auto& body : sizes) bodies.push_back(body + std::to_string(cuts));
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Writing needs its own thread: a write to a full pipe blocks until the loop below drains it.
  std::thread writer([&] {
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      const std::string& body = bodies[b];
      // Bodies lie in groups of five, one group per cut count: b = 7 gives 7 / 5 = 1, hence 2
      // pieces.
      const std::size_t cuts = std::vector<std::size_t>{1, 2, 3, 12}[b / sizes.size()];
      if (cuts == 1) {
        EXPECT_TRUE(write_frame(fds[1], body).has_value());
        continue;
      }
      std::vector<std::string_view> pieces;
      std::size_t at = 0;
      // Ends grow with the square of k. For the 4-byte body "{}12" and 12 cuts, 4 * k * k / 144 is
      // 0 up to k = 5, 1 for k = 6 to 8, 2 for 9 and 10, and 3 for 11, so most pieces are empty.
      for (std::size_t k = 1; k < cuts; ++k) {
        // Uneven cuts, with empty pieces where they fall together.
        std::size_t end = std::max(at, body.size() * k * k / (cuts * cuts));
        pieces.push_back(std::string_view(body).substr(at, end - at));
        at = end;
      }
      pieces.push_back(std::string_view(body).substr(at));
      EXPECT_TRUE(write_frame_pieces(fds[1], pieces).has_value());
    }
    ::close(fds[1]);
  });
  FrameReader reader(fds[0]);
  std::vector<std::string> read;
  while (true) {
    auto frame = reader.read_frame();
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    if (!*frame) break;
    read.push_back(**frame);
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(read, bodies);
}

TEST(ParseMessage, ClassifiesBodies) {
  struct Case {
    std::string_view name, body;
    std::string expected;  // kind, or the error code and id
  };
  const Case cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":1,"method":"m"})", "request"},
      {"string id", R"({"id":"a","method":"m","params":[1]})", "request"},
      {"notification", R"({"method":"m"})", "notification"},
      {"response", R"({"id":3,"result":null})", "response"},
      {"error response with null id", R"({"id":null,"error":{"code":1,"message":"x"}})", "response"},
      {"not JSON", "{x}", "-32700 null"},
      {"truncated JSON", R"({"id":1,)", "-32700 null"},
      {"invalid UTF-8", "{\"method\":\"\xFF\"}", "-32700 null"},
      {"array", "[1,2]", "-32600 null"},
      {"number", "7", "-32600 null"},
      {"method not a string", R"({"id":4,"method":3})", "-32600 4"},
      {"fractional id", R"({"id":1.5,"method":"m"})", "-32600 null"},
      {"object id", R"({"id":{},"method":"m"})", "-32600 null"},
      {"id alone", R"({"id":5})", "-32600 5"},
      {"too deep", std::string_view(), "-32600 null"},
  };
  // Brackets are balanced, so this is well-formed JSON; it is refused for its depth with -32600
  // and not as a parse error.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A default string_view has a null data pointer, unlike a view of a literal, which marks the
    // case that takes the deep text.
    auto parsed = parse_message(c.body.data() ? c.body : std::string_view(deep));
    std::string got;
    if (auto* bad = std::get_if<MalformedMessage>(&parsed)) {
      got = std::to_string(bad->code) + " " + bad->id.dump();
    } else {
      const Message& message = std::get<Message>(parsed);
      got = std::holds_alternative<Request>(message)    ? "request"
            : std::holds_alternative<Response>(message) ? "response"
                                                        : "notification";
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace zarn_lsp::transport
