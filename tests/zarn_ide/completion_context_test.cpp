/*
 * Checks how completion reads the text around a cursor: the prefix being typed, a member receiver,
 * a module path, a doc tag or type, and a following paren. Most checks take one path: a fixture
 * string is parsed into text and cursor, completion_context runs on them, and the printed result
 * is compared whole. The others call the functions directly, for cursors out of range, for the
 * receiver scan alone and for very long input.
 */
#include "zarn_ide/completion/context.h"

#include "zarn_test_support/fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace zarn_ide::completion {
namespace {

// Optional parts are printed only when set, so one expected string pins both what is present and
// what is absent.
std::string render(const CompletionContext& context) {
  std::ostringstream out;
  out << context;
  return out.str();
}

// Renders the context at the fixture's `$0`.
std::string check_context(std::string_view fixture_text) {
  // Expected offsets count bytes of the text without the marker: `pri$0` after an 11-byte first
  // line has the prefix range 11..14.
  const zarn_test_support::Fixture fixture = zarn_test_support::parse_fixture(fixture_text);
  return render(completion_context(fixture.text(), fixture.cursor));
}

// A receiver's range starts at the receiver but runs on to the end of the prefix. In `x = foo.le`
// the receiver `foo` is printed with 4..10, which also covers the dot and `le`.
TEST(CompletionContext, PositionKinds) {
  struct Case {
    std::string_view name;
    std::string_view fixture;
    std::string_view expected;
  };
  // Some rows pin rules that are easy to break. A cursor right before a dot moves behind it, so
  // `foo$0.bar` reports offset 4, not 3. After `foo()` or `?` the context is still a member access
  // but has no receiver. An empty segment drops the whole module path, as in `a::::b`. `ä` takes
  // two bytes, so the prefix `bc` after it starts at byte 10.
  const Case cases[] = {
      {"statement start, empty", "let a = 1;\n$0", "prefix=\"\" 11..11 offset=11"},
      {"statement start, typing", "let a = 1;\npri$0", "prefix=\"pri\" 11..14 offset=14"},
      {"after dot at end", "foo.$0",
       "prefix=\"\" 4..4 offset=4 receiver=\"foo\" 0..4 member"},
      {"after dot, typing", "x = foo.le$0;",
       "prefix=\"le\" 8..10 offset=10 receiver=\"foo\" 4..10 member"},
      {"right before a dot moves past it", "foo$0.bar",
       "prefix=\"\" 4..4 offset=4 receiver=\"foo\" 0..4 member"},
      {"right before a dot followed by a paren", "a.b$0.(",
       "prefix=\"\" 4..4 offset=4 receiver=\"a.b\" 0..4 member paren"},
      {"dot at text start", "$0.x", "prefix=\"\" 1..1 offset=1 member"},
      {"call receiver is no chain", "foo().le$0",
       "prefix=\"le\" 6..8 offset=8 member"},
      {"dotted chain", "a.b.c.d$0",
       "prefix=\"d\" 6..7 offset=7 receiver=\"a.b.c\" 0..7 member"},
      {"range dots end the chain", "x..y.z$0",
       "prefix=\"z\" 5..6 offset=6 receiver=\"y\" 3..6 member"},
      {"optional member access", "a?.le$0", "prefix=\"le\" 3..5 offset=5 member"},
      {"module path", "alias::na$0", "prefix=\"na\" 7..9 offset=9 module_path=[alias]"},
      {"nested module path", "a::b::c$0", "prefix=\"c\" 6..7 offset=7 module_path=[a, b]"},
      {"empty module path after global", "x = ::na$0", "prefix=\"na\" 6..8 offset=8"},
      {"triple colon", ":::na$0", "prefix=\"na\" 3..5 offset=5"},
      {"empty inner segment", "a::::b$0", "prefix=\"b\" 5..6 offset=6"},
      {"object field value after space", "#{ name: va$0", "prefix=\"va\" 9..11 offset=11"},
      {"single colon after identifier", "key:va$0", "prefix=\"va\" 4..6 offset=6 after_colon"},
      {"single colon after bracket", "(:x$0", "prefix=\"x\" 2..3 offset=3"},
      {"single colon at text start", ":x$0", "prefix=\"x\" 1..2 offset=2"},
      {"inside arguments", "f(a, bo$0)", "prefix=\"bo\" 5..7 offset=7"},
      {"before a paren", "prin$0(x)", "prefix=\"prin\" 0..4 offset=4 paren"},
      {"in an import string", "import \"lib/ut$0\" as u;", "prefix=\"ut\" 12..14 offset=14"},
      {"non-ASCII letters end the prefix", "let x = äbc$0", "prefix=\"bc\" 10..12 offset=12"},
      {"doc tag, only @", "/// @$0", "prefix=\"\" 5..5 offset=5 doc=tag 5..5"},
      {"doc tag typed", "  /// @pa$0\nfn f() {}", "prefix=\"pa\" 7..9 offset=9 doc=tag 7..9"},
      {"inner doc type at cursor", "//! @type $0", "prefix=\"\" 10..10 offset=10 doc=type 10..10"},
      {"doc type typed", "/// @type ar$0", "prefix=\"ar\" 10..12 offset=12 doc=type 10..12"},
      {"return type at cursor", "/// @return $0", "prefix=\"\" 12..12 offset=12 doc=type 12..12"},
      {"param name then space", "/// @param name $0",
       "prefix=\"\" 16..16 offset=16 doc=type 16..16"},
      {"param type typed", "/// @param name ty$0",
       "prefix=\"ty\" 16..18 offset=18 doc=type 16..18"},
      {"field type typed", "/// @field name ty$0",
       "prefix=\"ty\" 16..18 offset=18 doc=type 16..18"},
      {"param name only", "/// @param name$0", "prefix=\"name\" 11..15 offset=15"},
      {"param tag and space", "/// @param $0", "prefix=\"\" 11..11 offset=11"},
      {"other tag", "/// @example x$0", "prefix=\"x\" 13..14 offset=14"},
      {"two slashes", "// @type $0", "prefix=\"\" 9..9 offset=9"},
      {"tag line on an earlier line", "/// @type\nx$0", "prefix=\"x\" 10..11 offset=11"},
      // The second word is the type being typed: past it, the range keeps
      // that word's length.
      {"return with description", "/// @return int de$0",
       "prefix=\"de\" 16..18 offset=18 doc=type 15..18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_context(c.fixture), c.expected);
  }
}

TEST(CompletionContext, CursorIsClampedToTheText) {
  // A cursor past the end is cut to the text length, here from 100 to 3.
  EXPECT_EQ(render(completion_context("abc", 100)), "prefix=\"abc\" 0..3 offset=3");
  // Inside the two bytes of `é` the cursor moves back to its first byte.
  EXPECT_EQ(render(completion_context("ab\xC3\xA9", 3)), "prefix=\"ab\" 0..2 offset=2");
  EXPECT_EQ(completion_context("", 0), CompletionContext{});
  // Invalid UTF-8 never moves the cursor below 0.
  EXPECT_EQ(render(completion_context("\x80\x80", 1)), "prefix=\"\" 0..0 offset=0");
}

TEST(CompletionContext, MemberChainReceiverStart) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"a.b.c.", 0}, {"f().", std::nullopt}, {"x..y.", 3}, {".", std::nullopt},
      {"  ab.", 2},  {"a?.", std::nullopt},  {"1.x.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The offset passed is that of the last byte, a dot in each row, so a new row must not have
    // empty text or the subtraction wraps. In `x..y.` the double dot ends the chain, which leaves
    // its start at 3, the `y`.
    EXPECT_EQ(member_chain_receiver_start(c.text, static_cast<std::uint32_t>(c.text.size() - 1)),
              c.expected);
  }
  EXPECT_EQ(member_chain_receiver_start("a.", 5), std::nullopt);
}

TEST(CompletionContext, LongLinesAndChainsStayLinear) {
  // One long dotted chain and one long run of colons: each backwards scan
  // passes over the text once.
  std::string chain;
  // Each round adds 3 bytes, so with the final `c` the text has 300001. No time is measured: a
  // scan that started over at each dot would show only as a very slow run.
  for (int i = 0; i < 100000; ++i) chain += "ab.";
  chain += "c";
  const CompletionContext context =
      completion_context(chain, static_cast<std::uint32_t>(chain.size()));
  ASSERT_TRUE(context.receiver.has_value());
  // The receiver is everything but the last dot and the prefix `c`, hence two bytes less.
  EXPECT_EQ(context.receiver->size(), chain.size() - 2);

  std::string path;
  for (int i = 0; i < 100000; ++i) path += "m::";
  path += "x";
  const CompletionContext module = completion_context(path, static_cast<std::uint32_t>(path.size()));
  ASSERT_TRUE(module.module_path.has_value());
  // Each `m::` gives one segment; the closing `x` is the prefix and does not count.
  EXPECT_EQ(module.module_path->size(), 100000u);
}

}  // namespace
}  // namespace zarn_ide::completion
