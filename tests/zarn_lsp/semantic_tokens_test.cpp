// Semantic token encoding and the result-id cache behind delta requests.
#include "zarn_lsp/handlers/semantic_tokens.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <string>

namespace zarn_lsp::handlers::queries {
namespace {

using Tokens = std::vector<EncodedSemanticToken>;

ClassifiedRange token(std::uint32_t start, std::uint32_t end, std::uint32_t type = 0, std::uint32_t bits = 0) {
  return {{start, end}, type, bits};
}

TEST(SemanticTokenEncoding, SplitsMultiLineTokensPerLine) {
  // A block comment over three lines, the middle one with CR LF.
  const std::string text = "x /* one\r\n two\n three */ y";
  auto encoded = encode_semantic_tokens(text, {token(0, 1, 8), token(2, 23, 1), token(24, 25, 8)});
  EXPECT_EQ(encoded, (Tokens{{0, 0, 1, 8, 0},
                             {0, 2, 7, 1, 0},    // "/* one\r": the carriage return stays in
                             {1, 0, 4, 1, 0},    // " two"
                             {1, 0, 8, 1, 0},    // " three */"
                             {0, 9, 1, 8, 0}}));
}

TEST(SemanticTokenEncoding, CountsUtf16AndDropsPiecesInsideCharacters) {
  // "é" is two bytes and one unit; the emoji is four bytes and two units.
  const std::string text = "é😀ab\nc";
  auto encoded = encode_semantic_tokens(text, {token(0, 2, 3), token(2, 6, 3), token(6, 8, 8, 6), token(9, 10, 8)});
  EXPECT_EQ(encoded, (Tokens{{0, 0, 1, 3, 0}, {0, 1, 2, 3, 0}, {0, 2, 2, 8, 6}, {1, 0, 1, 8, 0}}));
  // A token that starts or ends inside a character, or lies past the text.
  EXPECT_EQ(encode_semantic_tokens(text, {token(1, 2), token(2, 4), token(10, 12)}), Tokens{});
  // A multi-line token whose second piece ends inside a character keeps its
  // first piece only.
  EXPECT_EQ(encode_semantic_tokens("ab\n😀", {token(0, 5)}), (Tokens{{0, 0, 2, 0, 0}}));
}

TEST(SemanticTokenEncoding, AcceptsUnsortedAndOverlappingTokens) {
  const std::string text = "abcdef\nghijkl\nmnop";
  // Same start: the shorter first. A token inside the second line of a
  // multi-line token is sent after all its pieces with deltas stopped at 0.
  auto encoded = encode_semantic_tokens(text, {token(2, 10, 1), token(8, 9, 5), token(2, 4, 4)});
  EXPECT_EQ(encoded, (Tokens{{0, 2, 2, 4, 0}, {0, 0, 4, 1, 0}, {1, 0, 3, 1, 0}, {0, 1, 1, 5, 0}}));
  // Stable: equal ranges keep their given order.
  EXPECT_EQ(encode_semantic_tokens(text, {token(0, 1, 7), token(0, 1, 2)}),
            (Tokens{{0, 0, 1, 7, 0}, {0, 0, 1, 2, 0}}));
  // Empty tokens and a token on a line feed alone give nothing.
  EXPECT_EQ(encode_semantic_tokens(text, {token(3, 3), token(6, 7)}), Tokens{});
}

TEST(PositionIndex, MatchesTheLineWalkOnAnyTextAndOrder) {
  // The cursor-based walk against the one-offset-at-a-time conversion.
  std::mt19937 rng(7);
  const char* alphabet[] = {"a", " ", "é", "😀", "\n", "\r\n", "\xff", "\xe2\x82", "\x80", "\xf0\x9f"};
  // Long ASCII runs too, which the walk skips a word at a time.
  const char* runs[] = {"let value = 1;", "abcdefg", "abcdefgh", "abcdefghijklmnopq", "é", "😀", "\n", "\xff", "\x80", "\xf0\x9f"};
  for (int round = 0; round < 100; ++round) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += (round < 50 ? alphabet : runs)[rng() % 10];
    auto starts = protocol::text::line_start_offsets(text);
    const protocol::text::PositionIndex cursor(text, starts);
    std::vector<std::size_t> offsets;
    for (int i = 0; i < 100; ++i) offsets.push_back(rng() % (text.size() + 3));
    if (round % 2 == 0) std::sort(offsets.begin(), offsets.end());  // and unsorted every other round
    protocol::text::PositionIndex::Walk walk;
    for (auto offset : offsets) {
      auto expected = protocol::text::offset_to_position(text, offset);
      EXPECT_EQ(cursor.position(offset), expected) << round << " " << offset;
      EXPECT_EQ(cursor.position(offset, walk), expected) << round << " " << offset << " walking";
    }
  }
}

// The cache as the server state keeps it: URI to result id and flat tokens.
// The answers are the texts the server sends, read back as JSON.
struct CacheEntry {
  std::string result_id;
  std::vector<std::uint32_t> tokens;
};

struct TestCache {
  std::unordered_map<std::string, CacheEntry> entries;
  std::uint64_t next_id = 1;

  Json full(const std::string& uri, const Tokens& tokens) {
    return Json::parse(semantic_tokens_full_text(entries, next_id, uri, tokens));
  }
  Json delta(const std::string& uri, std::string_view previous, const Tokens& tokens) {
    return Json::parse(semantic_tokens_delta_text(entries, next_id, uri, previous, tokens));
  }
  void forget(const std::string& uri) { entries.erase(uri); }
  bool has_entry(const std::string& uri) const { return entries.count(uri) != 0; }
};

TEST(SemanticTokenCache, ResultIdsCountAcrossDocumentsAndDeltasEditTheMiddle) {
  TestCache cache;
  Tokens first{{0, 0, 1, 8, 0}, {0, 2, 1, 8, 0}, {1, 0, 3, 5, 0}};
  auto full = cache.full("file:///a.zarn", first);
  EXPECT_EQ(full.dump(), R"({"data":[0,0,1,8,0,0,2,1,8,0,1,0,3,5,0],"resultId":"1"})");
  EXPECT_EQ(cache.full("file:///b.zarn", {}).dump(), R"({"data":[],"resultId":"2"})");

  // Unchanged: one edit at the end deleting nothing, without data.
  auto same = cache.delta("file:///a.zarn", "1", first);
  EXPECT_EQ(same.dump(), R"({"edits":[{"deleteCount":0,"start":15}],"resultId":"3"})");

  // The middle token changed: one edit replacing it.
  Tokens second{{0, 0, 1, 8, 0}, {0, 2, 4, 9, 0}, {1, 0, 3, 5, 0}};
  EXPECT_EQ(cache.delta("file:///a.zarn", "3", second).dump(),
            R"({"edits":[{"data":[0,2,4,9,0],"deleteCount":5,"start":5}],"resultId":"4"})");
  // Removing the last token: the suffix never overlaps the prefix.
  Tokens third{{0, 0, 1, 8, 0}, {0, 2, 4, 9, 0}};
  EXPECT_EQ(cache.delta("file:///a.zarn", "4", third).dump(),
            R"({"edits":[{"deleteCount":5,"start":10}],"resultId":"5"})");
  // Repeated tokens: prefix and suffix stop at the shorter list.
  Tokens repeated{{0, 0, 1, 8, 0}, {0, 0, 1, 8, 0}, {0, 0, 1, 8, 0}};
  cache.full("file:///r.zarn", repeated);  // "6"
  EXPECT_EQ(cache.delta("file:///r.zarn", "6", Tokens(repeated.begin(), repeated.begin() + 1)).dump(),
            R"({"edits":[{"deleteCount":10,"start":5}],"resultId":"7"})");

  // Stale, unknown and byte-different ids answer a full result.
  EXPECT_EQ(cache.delta("file:///a.zarn", "4", first)["resultId"], "8");
  EXPECT_TRUE(cache.delta("file:///a.zarn", "4", first).contains("data"));
  EXPECT_TRUE(cache.delta("file:///a.zarn", " 9", first).contains("data"));
  EXPECT_TRUE(cache.delta("file:///new.zarn", "1", first).contains("data"));

  cache.forget("file:///a.zarn");
  EXPECT_FALSE(cache.has_entry("file:///a.zarn"));
  auto after_forget = cache.delta("file:///a.zarn", "12", first);
  EXPECT_TRUE(after_forget.contains("data"));
}

TEST(SemanticTokenCache, RangeAnswersCarryNoResultId) {
  EXPECT_EQ(semantic_tokens_range_text({}), R"({"data":[]})");
  EXPECT_EQ(semantic_tokens_range_text({{0, 1, 2, 3, 4}, {1, 0, 5, 6, 0xFFFFFFFFu}}),
            R"({"data":[0,1,2,3,4,1,0,5,6,4294967295]})");
}

}  // namespace
}  // namespace zarn_lsp::handlers::queries
