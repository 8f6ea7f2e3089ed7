/*
 * Checks how edits reach the stored text of open documents and how URIs, paths and positions map
 * onto it. The change tests feed a text and a list of changes to one function and compare the new
 * text or the error. The document tests each fill a fresh ServerState through upsert_document and
 * then query it by URI, position or path. In the tables the expected string is either the result
 * or the error message, so one comparison covers both outcomes.
 */
#include "zarn_lsp/protocol/text.h"
#include "zarn_lsp/runtime/notifications.h"
#include "zarn_lsp/runtime/util.h"
#include "zarn_lsp/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn_lsp {
namespace {

using protocol::params::ContentChange;
using protocol::text::Position;
using protocol::text::Range;

// Lines and columns start at 0, columns count UTF-16 units and the end is exclusive. Equal ends
// therefore insert.
ContentChange ranged(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2, std::string text) {
  return ContentChange{Range{{l1, c1}, {l2, c2}}, std::move(text)};
}

ContentChange whole(std::string text) { return ContentChange{std::nullopt, std::move(text)}; }

TEST(ContentChanges, ApplyInOrderAgainstTheTextSoFar) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<ContentChange> changes;
    std::string expected;  // the new text, or the error message
  };
  const Case cases[] = {
      {"no changes", "abc", {}, "abc"},
      {"insert at equal ends", "abc", {ranged(0, 1, 0, 1, "X")}, "aXbc"},
      {"empty text deletes", "abc", {ranged(0, 0, 0, 2, "")}, "c"},
      {"second refers to the first's result", "ab\ncd", {ranged(0, 0, 0, 0, "x\n"), ranged(1, 0, 1, 2, "Y")},
       "x\nY\ncd"},
      {"whole text then ranged", "old", {whole("a\nb"), ranged(1, 1, 1, 1, "c")}, "a\nbc"},
      {"ranged then whole", "old", {ranged(0, 0, 0, 1, "x"), whole("new")}, "new"},
      {"across lines", "ab\ncd\nef", {ranged(0, 1, 2, 1, "-")}, "a-f"},
      {"utf-16 columns", "a\xF0\x9F\x98\x80" "b", {ranged(0, 3, 0, 4, "c")}, "a\xF0\x9F\x98\x80" "c"},
      {"end of the last line", "ab", {ranged(0, 2, 0, 2, "!")}, "ab!"},
      {"start past the line's end", "ab\n", {ranged(0, 4, 0, 4, "x")}, "change start is outside the current document"},
      {"start inside a surrogate pair", "\xF0\x9F\x98\x80", {ranged(0, 1, 0, 2, "x")},
       "change start is outside the current document"},
      {"end after the last line", "ab\n", {ranged(0, 0, 2, 0, "x")}, "change end is outside the current document"},
      {"end before start", "abc", {ranged(0, 2, 0, 1, "x")}, "change range is invalid for the current document"},
      {"a later change fails", "abc", {ranged(0, 0, 0, 3, ""), ranged(0, 1, 0, 1, "x")},
       "change start is outside the current document"},
  };
  for (const Case& c : cases) {
    // An error in one change fails the whole list: in the last case the deletion leaves an empty
    // text, so column 1 is outside it.
    auto applied = runtime::notifications::apply_content_changes(c.text, c.changes);
    EXPECT_EQ(applied ? *applied : applied.error().message, c.expected) << c.name;
  }
}

TEST(Documents, StoreReplaceAndClose) {
  state::ServerState state;
  ASSERT_TRUE(state.upsert_document("file:///w/a%20b.zarn", 1, "one"));
  const state::ManagedDocument* doc = state.document("file:///w/a%20b.zarn");
  ASSERT_NE(doc, nullptr);
  // The path is percent-decoded, while the URI keeps the editor's spelling because it is the
  // lookup key.
  EXPECT_EQ(doc->path, "/w/a b.zarn");
  EXPECT_EQ(doc->uri, "file:///w/a%20b.zarn");
  EXPECT_EQ(doc->version, 1);
  EXPECT_EQ(*doc->text, "one");

  // A copy handed out stays valid and unchanged across a later change.
  auto copy = protocol::text::open_document_text_by_uri(state, "file:///w/a%20b.zarn");
  ASSERT_TRUE(state.upsert_document("file:///w/a%20b.zarn", 7, "two"));
  EXPECT_EQ(*copy, "one");
  EXPECT_EQ(*state.document("file:///w/a%20b.zarn")->text, "two");
  EXPECT_EQ(state.document("file:///w/a%20b.zarn")->version, 7);

  // URIs are keys by their text: another spelling of the path is another document.
  EXPECT_EQ(state.document("file:///w/a b.zarn"), nullptr);
  EXPECT_EQ(protocol::text::open_document_text_by_uri(state, "file:///w/other.zarn"), nullptr);

  // A URI without a local path is refused and nothing is stored.
  auto refused = state.upsert_document("untitled:Untitled-1", 1, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "expected a file:// URI, got `untitled:Untitled-1`");
  // The second upsert replaced the first entry and the refused one added none.
  EXPECT_EQ(state.documents.size(), 1u);

  // The closed file is nowhere on disk: its diagnostics are cleared once.
  auto cleared = state.close_document("file:///w/a%20b.zarn");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].uri, "file:///w/a%20b.zarn");
  EXPECT_TRUE(cleared[0].diagnostics.empty());
  EXPECT_FALSE(cleared[0].version.has_value());
  EXPECT_TRUE(state.close_document("file:///w/a%20b.zarn").empty());
  EXPECT_TRUE(state.documents.empty());
}

TEST(Documents, PositionsConvertAgainstTheOpenText) {
  state::ServerState state;
  ASSERT_TRUE(state.upsert_document("file:///w/a.zarn", 1, "a\xF0\x9F\x98\x80" "b\nxy"));
  struct Case {
    std::string_view uri;
    Position position;
    std::string expected;
  };
  const Case cases[] = {
      {"file:///w/a.zarn", {0, 0}, "0"},
      {"file:///w/a.zarn", {0, 3}, "5"},
      {"file:///w/a.zarn", {0, 5}, "7"},
      {"file:///w/a.zarn", {1, 2}, "9"},
      {"file:///w/a.zarn", {0, 2}, "position is outside document `file:///w/a.zarn`"},
      {"file:///w/a.zarn", {1, 3}, "position is outside document `file:///w/a.zarn`"},
      {"file:///w/a.zarn", {2, 0}, "position is outside document `file:///w/a.zarn`"},
      {"file:///w/b.zarn", {0, 0}, "document `file:///w/b.zarn` is not open"},
  };
  for (const Case& c : cases) {
    auto offset = runtime::util::position_to_offset_for_uri(state, c.uri, c.position);
    EXPECT_EQ(offset ? std::to_string(*offset) : offset.error().message, c.expected) << c.position;
  }
}

TEST(Documents, UriForPathPrefersTheEditorsOwnUri) {
  state::ServerState state;
  // The editor spells the path with an encoded letter; printing would not.
  ASSERT_TRUE(state.upsert_document("file:///w/%61.zarn", 1, ""));
  ASSERT_TRUE(state.upsert_document("file:///w/b%20c.zarn", 1, ""));
  ASSERT_TRUE(state.upsert_document("file://localhost/w/b%20c.zarn", 1, ""));
  struct Case {
    std::string_view path;
    std::string expected;
  };
  // Open documents match by decoded, normalised path, so %61 answers for a. Two open URIs name
  // /w/b c.zarn; the expected one was opened first and also sorts first. A path without an open
  // document gets a freshly encoded URI.
  const Case cases[] = {
      {"/w/a.zarn", "file:///w/%61.zarn"},
      {"/w/./x/../a.zarn", "file:///w/%61.zarn"},
      {"/w/b c.zarn", "file:///w/b%20c.zarn"},
      {"/w/other file.zarn", "file:///w/other%20file.zarn"},
      {"w/a.zarn", "failed to build file:// URI from `w/a.zarn`"},
  };
  for (const Case& c : cases) {
    auto uri = state.uri_for_path(c.path);
    EXPECT_EQ(uri ? *uri : uri.error().message, c.expected) << c.path;
  }
}

}  // namespace
}  // namespace zarn_lsp
