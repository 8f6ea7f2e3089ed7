// Diagnostic conversion and hover rendering.
#include "zarn_lsp/protocol/diagnostics.h"
#include "zarn_lsp/protocol/hover.h"
#include "zarn_lsp/state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zarn_lsp::protocol {
namespace {

using zarn_db::db::ProjectDiagnosticCode;
using zarn_db::db::ProjectDiagnosticTag;

// The defaults give a diagnostic of severity 0 without tags, so a test names just the part it
// varies.
state::Diagnostic diagnostic(ProjectDiagnosticCode code, zarn_base::TextRange range, std::uint8_t severity = 0,
                             std::vector<ProjectDiagnosticTag> tags = {}) {
  return state::Diagnostic{"the message", std::move(tags), std::move(code), range, severity};
}

TEST(DiagnosticConversion, CodesSeveritiesAndTags) {
  using zarn_hir::SemanticDiagnosticCode;
  using zarn_hir::SemanticDiagnosticTag;
  struct Case {
    ProjectDiagnosticCode code;
    std::string expected;
  };
  // The expected code is a group, a slash and the name in kebab case. The catch-all syntax error
  // appends its message after a colon, whereas the symbol name "x" of the unused-symbol code does
  // not appear in the result.
  const Case cases[] = {
      {ProjectDiagnosticCode::syntax(zarn_syntax::SyntaxErrorCode::ExpectedExpression), "syntax/expected-expression"},
      {ProjectDiagnosticCode::syntax(zarn_syntax::SyntaxErrorCode::InvalidExportTargetShape),
       "syntax/invalid-export-target-shape"},
      {ProjectDiagnosticCode::syntax(zarn_syntax::SyntaxErrorCode::other("expected block after `do`")),
       "syntax/other:expected block after `do`"},
      {ProjectDiagnosticCode::semantic(SemanticDiagnosticCode{SemanticDiagnosticTag::UnusedSymbol, "x", ""}),
       "semantic/unused-symbol"},
      {ProjectDiagnosticCode::semantic(
           SemanticDiagnosticCode{SemanticDiagnosticTag::FunctionDocTagsOnNonFunction, "", ""}),
       "semantic/function-doc-tags-on-non-function"},
      {ProjectDiagnosticCode::linked_import_broken(), "linked-import/broken"},
      {ProjectDiagnosticCode::linked_import_ambiguous(), "linked-import/ambiguous"},
      {ProjectDiagnosticCode::import_member_unresolved(), "import-member/unresolved"},
      {ProjectDiagnosticCode::caller_scope_required(), "call/caller-scope-required"},
  };
  for (const Case& c : cases) {
    auto converted = diagnostics::diagnostic_to_lsp("abc", diagnostic(c.code, {0, 1}));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->at("code"), c.expected);
    EXPECT_EQ(converted->at("source"), "zarn-analyzer");
    EXPECT_EQ(converted->at("message"), "the message");
    // The internal severity 0 becomes 1, the protocol's Error.
    EXPECT_EQ(converted->at("severity"), 1);
    // Optional members without content must be missing altogether, not null or empty.
    for (const char* absent : {"tags", "relatedInformation", "codeDescription", "data"}) {
      EXPECT_FALSE(converted->contains(absent)) << absent;
    }
  }
  auto code = ProjectDiagnosticCode::linked_import_broken();
  EXPECT_EQ(diagnostics::diagnostic_to_lsp("abc", diagnostic(code, {0, 1}, 1))->at("severity"), 2);
  // Anything other than 0 is expected to come out as 2, Warning: both 1 and the out-of-range 7 do.
  EXPECT_EQ(diagnostics::diagnostic_to_lsp("abc", diagnostic(code, {0, 1}, 7))->at("severity"), 2);
  // The protocol's number for the Unnecessary tag is 1.
  EXPECT_EQ(diagnostics::diagnostic_to_lsp("abc", diagnostic(code, {0, 1}, 1, {ProjectDiagnosticTag::Unnecessary}))
                ->at("tags"),
            Json::array({1}));
}

TEST(DiagnosticConversion, RangesInUtf16AgainstTheGivenText) {
  // "é" is two bytes and one UTF-16 unit; the emoji four bytes and two units.
  const std::string text = "a\xC3\xA9" "b\n\xF0\x9F\x98\x80x\n";
  struct Case {
    zarn_base::TextRange range;
    std::string expected;  // start-end as line:character, or "dropped"
  };
  const Case cases[] = {
      {{0, 1}, "0:0-0:1"},
      {{1, 4}, "0:1-0:3"},
      {{5, 10}, "1:0-1:3"},
      {{4, 5}, "0:3-1:0"},
      {{11, 11}, "2:0-2:0"},
      {{2, 4}, "dropped"},   // inside "é"
      {{5, 7}, "dropped"},   // inside the emoji
      {{0, 12}, "dropped"},  // past the end of the text
  };
  auto pos = [](const Json& p) {
    return std::to_string(p.at("line").get<int>()) + ":" + std::to_string(p.at("character").get<int>());
  };
  for (const Case& c : cases) {
    auto converted = diagnostics::diagnostic_to_lsp(text, diagnostic(ProjectDiagnosticCode::linked_import_broken(), c.range));
    // A range that does not convert yields no diagnostic at all, rather than one moved to the
    // nearest character.
    std::string got = converted ? pos(converted->at("range").at("start")) + "-" + pos(converted->at("range").at("end"))
                                : "dropped";
    EXPECT_EQ(got, c.expected) << c.range.start << ".." << c.range.end;
  }
}

// Builds a hover with just a signature and a type source, the least that the cases below start
// from.
state::HoverResult hover_of(std::string signature, state::HoverTypeSource source = state::HoverTypeSource::Inferred) {
  state::HoverResult hover;
  hover.signature = std::move(signature);
  hover.type_source = source;
  return hover;
}

TEST(HoverRendering, BlocksInOrderEachOnlyWithContent) {
  struct Case {
    std::string_view name;
    state::HoverResult hover;
    std::string expected;
  };
  // Takes the hover by value, changes that copy and returns it, so a table entry can be written as
  // one expression.
  auto with = [](state::HoverResult h, auto change) {
    change(h);
    return h;
  };
  const std::string code = "```zarn\nfn f()\n```";
  // Blocks are joined by a blank line, in the order signature, documentation, source, further
  // signatures, overloads, notes. Documentation gets a heading unless it opens with Markdown
  // structure of its own, such as "# " or a fence. "1.5 units" resembles a numbered list, but no
  // blank follows "1.", so it counts as plain text.
  const Case cases[] = {
      {"signature only", hover_of("fn f()"), code + "\n\n### Source\n\nInferred"},
      {"documentation", with(hover_of("fn f()", state::HoverTypeSource::Declared),
                             [](auto& h) { h.documentation = "  Does things.\n"; }),
       code + "\n\n### Documentation\n\nDoes things.\n\n### Source\n\nDeclared"},
      {"white-space documentation adds an empty block", with(hover_of("fn f()"), [](auto& h) {
         // The last three bytes are U+2003, an em space, so trimming must know Unicode white
         // space. The text shrinks to nothing but its block remains, which puts two separators,
         // four newlines, in a row.
         h.documentation = " \n\t\xE2\x80\x83";
       }),
       code + "\n\n\n\n### Source\n\nInferred"},
      {"markdown documentation stands alone",
       with(hover_of("fn f()"), [](auto& h) { h.documentation = "# Title\ntext"; }),
       code + "\n\n# Title\ntext\n\n### Source\n\nInferred"},
      {"a fence stands alone", with(hover_of("fn f()"), [](auto& h) { h.documentation = "```\nx\n```"; }),
       code + "\n\n```\nx\n```\n\n### Source\n\nInferred"},
      {"1. without a blank gets the heading", with(hover_of("fn f()"), [](auto& h) { h.documentation = "1.5 units"; }),
       code + "\n\n### Documentation\n\n1.5 units\n\n### Source\n\nInferred"},
      {"signatures equal to the shown one are left out", with(hover_of("fn f()", state::HoverTypeSource::Structural),
                                                            [](auto& h) {
                                                              // This equals the shown signature exactly, so its
                                                              // block is dropped.
                                                              h.declared_signature = "fn f()";
                                                              // The comparison is by exact text: one extra blank
                                                              // makes this signature different, and it is shown.
                                                              h.inferred_signature = "fn f( )";
                                                            }),
       code + "\n\n### Source\n\nStructural\n\n### Inferred Signature\n\n```zarn\nfn f( )\n```"},
      {"declared signature", with(hover_of("fn f()"), [](auto& h) { h.declared_signature = "fn f(a)"; }),
       code + "\n\n### Source\n\nInferred\n\n### Declared Signature\n\n```zarn\nfn f(a)\n```"},
      {"overloads and notes", with(hover_of("fn f()"), [](auto& h) {
         // Each overload gets a fence of its own under one shared heading.
         h.other_overloads = {"fn f(a)", "fn f(a, b)"};
         // Notes form a single list, so their lines are joined by one newline, not by the blank
         // line used between blocks.
         h.notes = {"one", "two", "three"};
       }),
       code +
           "\n\n### Source\n\nInferred\n\n### Other Overloads\n\n```zarn\nfn f(a)\n```\n\n```zarn\nfn f(a, b)\n```"
           "\n\n### Notes\n\n- one\n- two\n- three"},
  };
  for (const Case& c : cases) {
    Json lsp = hover::hover_to_lsp(c.hover);
    // The whole object is compared, so a member beside contents, such as a range, would fail the
    // case.
    EXPECT_EQ(lsp, (Json{{"contents", {{"kind", "markdown"}, {"value", c.expected}}}})) << c.name;
  }
}

}  // namespace
}  // namespace zarn_lsp::protocol
