#include "zarn_lsp/protocol/uri.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zarn_lsp::protocol::uri {
namespace {

TEST(PathFromUri, AcceptsLocalHierarchicalUris) {
  struct Case {
    std::string_view uri, path;
  };
  // Decoding also normalises: `.` and doubled or trailing slashes vanish, and `..` removes the
  // segment before it, so `/w/./x/../a.zarn` becomes `/w/a.zarn`. Letter case stays. %FF is not
  // valid UTF-8 and comes out as EF BF BD, the replacement character, so that row could not be
  // turned back into its URI.
  const Case cases[] = {
      {"file:///w/a.zarn", "/w/a.zarn"},
      {"file://localhost/w/a.zarn", "/w/a.zarn"},
      {"file://LocalHost/w/a.zarn", "/w/a.zarn"},
      {"file://user@localhost:8080/w/a.zarn", "/w/a.zarn"},
      {"file://:8080/w/a.zarn", "/w/a.zarn"},
      {"custom:/w/a.zarn", "/w/a.zarn"},
      {"file:///w/My%20Project/%C3%A9t%C3%A9.zarn", "/w/My Project/\xC3\xA9t\xC3\xA9.zarn"},
      {"file:///w/a%23b%3Fc%25d.zarn", "/w/a#b?c%d.zarn"},
      {"file:///w/./x/../a.zarn", "/w/a.zarn"},
      {"file:///w//a.zarn/", "/w/a.zarn"},
      {"file:///w/a.zarn?query#fragment", "/w/a.zarn"},
      {"file:///", "/"},
      {"file:///c:/w/a.zarn", "/c:/w/a.zarn"},
      {"file:///W/A.ZARN", "/W/A.ZARN"},
      {"file:///w/%FF.zarn", "/w/\xEF\xBF\xBD.zarn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto path = path_from_uri(c.uri);
    // The streamed message is evaluated only when the assertion fails, which is when there is an
    // error to read.
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, c.path);
  }
  // A very long path converts both ways, with no recursion per segment.
  std::string long_path;
  // Makes 100,000 segments of two bytes each, 200,000 bytes in all.
  for (int i = 0; i < 100000; ++i) long_path += "/d";
  auto uri = file_uri_from_path(long_path);
  ASSERT_TRUE(uri) << uri.error().message;
  auto back = path_from_uri(*uri);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, long_path);
}

TEST(PathFromUri, RejectsWhatNamesNoLocalFile) {
  struct Case {
    std::string_view uri, message;
  };
  const Case cases[] = {
      {"untitled:Untitled-1", "expected a file:// URI, got `untitled:Untitled-1`"},
      {"file://server/share/a.zarn", "expected a file:// URI, got `file://server/share/a.zarn`"},
      {"file://127.0.0.1/a.zarn", "expected a file:// URI, got `file://127.0.0.1/a.zarn`"},
      {"file://[::1]/a.zarn", "expected a file:// URI, got `file://[::1]/a.zarn`"},
      {"file://localhost.example/a.zarn", "expected a file:// URI, got `file://localhost.example/a.zarn`"},
      {"file:///w/a%00b.zarn", "expected a file:// URI, got `file:///w/a%00b.zarn`"},
      {"file:///w/%00", "expected a file:// URI, got `file:///w/%00`"},
      {"/w/a.zarn", "invalid URI `/w/a.zarn`: relative URL without a base"},
      {"", "invalid URI ``: empty input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto path = path_from_uri(c.uri);
    ASSERT_FALSE(path) << *path;
    EXPECT_EQ(path.error().message, c.message);
  }
  auto spaced = path_from_uri("file:///w/a b.zarn");
  ASSERT_FALSE(spaced);
  // `rfind` with position 0 can match only at the start, so this compares the prefix and leaves
  // the wording of the reason open.
  EXPECT_EQ(spaced.error().message.rfind("invalid URI `file:///w/a b.zarn`: ", 0), 0u);
  // An embedded NUL in the URI text itself is not cut off at the NUL.
  ASSERT_FALSE(path_from_uri(std::string_view("file:///w/a\0b", 13)));
}

TEST(FileUriFromPath, EncodesReservedBytesAndRoundTrips) {
  struct Case {
    std::string_view path, uri;
  };
  // Escaping works on bytes: the two bytes C3 A9 of one letter become %C3%A9. A literal `%`
  // becomes %25, without which decoding would take it for the start of an escape.
  const Case cases[] = {
      {"/w/a.zarn", "file:///w/a.zarn"},
      {"/", "file:///"},
      {"/w/My Project/a.zarn", "file:///w/My%20Project/a.zarn"},
      {"/w/a#b?c%d.zarn", "file:///w/a%23b%3Fc%25d.zarn"},
      {"/w/<\"`{}>.zarn", "file:///w/%3C%22%60%7B%7D%3E.zarn"},
      {"/w/\xC3\xA9t\xC3\xA9.zarn", "file:///w/%C3%A9t%C3%A9.zarn"},
      {"/w/tab\there", "file:///w/tab%09here"},
      {"/w/[x]^a|b.zarn", "file:///w/%5Bx%5D%5Ea%7Cb.zarn"},
      {"/w/del\x7F", "file:///w/del%7F"},
      {"/w/a-b_c~d!$&'()*+,;=:@.zarn", "file:///w/a-b_c~d!$&'()*+,;=:@.zarn"},
      {"/W/Mixed.Case", "file:///W/Mixed.Case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto uri = file_uri_from_path(c.path);
    ASSERT_TRUE(uri) << uri.error().message;
    EXPECT_EQ(*uri, c.uri);
    auto back = path_from_uri(*uri);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c.path);
  }
}

TEST(FileUriFromPath, RefusesRelativePaths) {
  // A path counts as absolute only with a leading slash, so the drive form `C:/w/a.zarn` is
  // refused like the empty path.
  for (std::string_view path : {"w/a.zarn", "", "C:/w/a.zarn", "."}) {
    SCOPED_TRACE(path);
    auto uri = file_uri_from_path(path);
    ASSERT_FALSE(uri);
    EXPECT_EQ(uri.error().message, "failed to build file:// URI from `" + std::string(path) + "`");
  }
}

}  // namespace
}  // namespace zarn_lsp::protocol::uri
