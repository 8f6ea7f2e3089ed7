// Every navigation and cursor query answers at every offset of broken,
// random and self-referential workspaces without failing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

/// Returns how many offsets had a definition.
std::size_t query_everywhere(const DatabaseSnapshot& snap, FileId file) {
  std::size_t answered = 0;
  auto text = snap.file_text(file);
  EXPECT_NE(text, nullptr);
  // EXPECT_NE records the failure but does not stop, so this return keeps the null text from being
  // dereferenced below.
  if (text == nullptr) return 0;
  const auto end = static_cast<std::uint32_t>(text->size());
  // The bound is end + 1, so the queries also see the offset at the end of the text and one beyond
  // it: a 3-byte file is asked at 0 through 4.
  for (std::uint32_t at = 0; at <= end + 1; ++at) {
    if (!snap.goto_definition(file, at).empty()) ++answered;
    (void)snap.goto_type_definition(file, at);
    if (auto refs = snap.find_references(file, at)) {
      for (const LocatedReference& ref : refs->references) {
        // Empty ranges are allowed, inverted ones are not.
        EXPECT_LE(ref.range.start, ref.range.end);
      }
    }
    (void)snap.object_field_hover(file, at);
    for (const LocatedCallHierarchyItem& item : snap.prepare_call_hierarchy(file, at)) {
      (void)snap.incoming_calls(item.identity);
      (void)snap.outgoing_calls(item.identity);
    }
    (void)snap.rename_plan(file, at, "renamed");
    (void)snap.call_argument_count_for_cursor(file, at);
    (void)snap.call_argument_types_for_cursor(file, at);
    (void)snap.active_parameter_index_for_cursor(file, at);
    (void)snap.expected_type_at(file, at);
    (void)snap.inferred_expr_type_at(file, at);
  }
  return answered;
}

TEST(NavigationRobustness, BrokenAndSelfReferentialSources) {
  const std::vector<std::string> sources = {
      "fn f(a) { f(f(a)) }\nlet x = x.y.z;\nlet p = #{ a: p, b: p.a };\np = p.b;\n",
      "let a = b; let b = a; fn g() { g }\nlet q = if q { q } else { q };\n",
      "import \"main\" as self;\nlet v = self::v;\nexport v as w;\nfn h() { self::h() }\n",
      "fn (a, { let = ; #{ x: , }.x.( call!( call!(f, ) ) ]] \"unterminated\n",
      "let o = #{ \"quoted\": 1, plain: #{ deep: [|x| x.deep] } };\no.plain.deep;\no[\"quoted\"];\n",
      "switch x { 1 => #{ a: 1 }, _ => (#{ a: 2 }) }.a;\nlet s = { { { #{ z: 1 } } } }.z;\n",
      std::string("let bad = \"\xff\xfe\";\nlet c\xc3 = 1;\n\x80\x81 fn f() {}\n"),
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // Each source has to end in a newline, or the `//-` header of the second file would not start
    // a line of its own.
    testing::WorkspaceFixture ws("//- /w/main.zarn\n" + source + "//- /w/other.zarn\nimport \"main\" as m;\nm::v;\nm::f(1);\n");
    DatabaseSnapshot snap = ws.snapshot();
    (void)query_everywhere(snap, ws.file("/w/main.zarn"));
    // The importer's paths lead into main whatever main holds.
    EXPECT_GT(query_everywhere(snap, ws.file("/w/other.zarn")), 0u);
    (void)snap.workspace_symbols_matching(source.substr(0, 3));
  }
}

TEST(NavigationRobustness, RandomText) {
  // A fixed seed with plain modulo repeats the same texts on each run; the standard fixes the
  // sequence of mt19937 but not the results of its distributions.
  std::mt19937 rng(7);
  // The literal is split because a hex escape swallows all hex digits that follow it, so the
  // digits would otherwise join the last escape. The alphabet has neither `/` nor `$`, so random
  // text cannot form a fixture header or a cursor marker.
  const std::string alphabet = "abfnletimportxy:;.,(){}[]#\"!?|=+- \n\xc3\xa9\xff" "0123456789";
  for (int round = 0; round < 8; ++round) {
    std::string text;
    // Bytes are drawn one at a time, so the two bytes of the UTF-8 pair can end up apart and leave
    // invalid sequences in the text.
    for (int i = 0; i < 160; ++i) text += alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(text);
    testing::WorkspaceFixture ws("//- /w/r.zarn\n" + text + "\n");
    DatabaseSnapshot snap = ws.snapshot();
    (void)query_everywhere(snap, ws.file("/w/r.zarn"));
  }
}

}  // namespace
}  // namespace zarn_db::db
