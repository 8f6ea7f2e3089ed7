#include "zarn_ide/hints/inlay_hints.h"

#include "ide_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zarn_ide::hints::inlay_hints {
namespace {

using testing::IdeWorkspace;

// The source with every hint written in at its offset as `⟨label⟩`.
std::string annotate(std::string_view source) {
  const IdeWorkspace ws(source);
  const std::string& text = ws.fixture.files.front().text;
  std::string out;
  std::size_t at = 0;
  for (const InlayHint& hint : ws.analysis().inlay_hints(ws.file())) {
    out.append(text, at, hint.offset - at);
    at = hint.offset;
    out += "⟨" + hint.label + "⟩";
  }
  out.append(text, at);
  return out;
}

TEST(InlayHints, TypesAfterNamesAndBeforeBodies) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"variables; constants get none", "let x = 1; const K = \"s\"; let s = \"a\";",
       "let x⟨: int⟩ = 1; const K = \"s\"; let s⟨: string⟩ = \"a\";"},
      {"unknown and Dynamic types are left out", "let u = nothing; let a = [];",
       "let u = nothing; let a⟨: array<unknown>⟩ = [];"},
      {"function parameters and return", "fn twice(n) { n * 2 } twice(4);",
       "fn twice(n⟨: int⟩) ⟨ -> int⟩{ n * 2 } twice(4);"},
      {"a function whose return is unknown gets no return hint", "fn f() { let a = 1; }",
       "fn f() { let a⟨: int⟩ = 1; }"},
      {"a closure whose body ends in a return takes no type from its tail",
       "let f = |x| { return \"s\"; 1 };", "let f⟨: fun(unknown) -> string⟩ = ⟨ -> string⟩|x| { return \"s\"; 1 };"},
      {"closure returns joined in first-seen order", "let f = |x| { if x { return 1; } \"s\" };",
       "let f⟨: fun(unknown) -> int | string⟩ = ⟨ -> int | string⟩|x| { if x { return 1; } \"s\" };"},
      {"one type returned twice", "let f = |x| { if x { return 1; } return 2; };",
       "let f⟨: fun(unknown) -> int⟩ = ⟨ -> int⟩|x| { if x { return 1; } return 2; };"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(annotate(c.source), c.expected);
  }
}

TEST(InlayHints, SortedByOffsetThenLabelWithoutRepeats) {
  const IdeWorkspace ws("let a = 1; let b = \"x\";");
  const auto hints = ws.analysis().inlay_hints(ws.file());
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0], (InlayHint{": int", 5, InlayHintKind::Variable}));
  EXPECT_EQ(hints[1], (InlayHint{": string", 16, InlayHintKind::Variable}));
}

TEST(InlayHints, NothingWithoutAModel) {
  const IdeWorkspace ws("let a = 1;");
  EXPECT_TRUE(ws.analysis().inlay_hints(zarn_vfs::FileId{42}).empty());
}

}  // namespace
}  // namespace zarn_ide::hints::inlay_hints
