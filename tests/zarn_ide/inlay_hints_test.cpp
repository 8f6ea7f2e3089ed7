#include "zarn_ide/hints/inlay_hints.h"

#include "corpus.h"
#include "ide_fixture.h"
#include "workspace_corpus.h"
#include "zarn_test_support/flat_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::hints::inlay_hints {
namespace {

using testing::IdeWorkspace;

// The source with every hint written in at its offset as `⟨label⟩`.
std::string annotate(std::string_view source) {
  const IdeWorkspace ws(source);
  const std::string& text = ws.fixture.files.front().text;
  std::string out;
  std::size_t at = 0;
  const InlayHints hints = ws.analysis().inlay_hints(ws.file());
  for (const InlayHint& hint : hints) {
    out.append(text, at, hint.offset - at);
    at = hint.offset;
    out += "⟨" + std::string(hints.label(hint)) + "⟩";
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
  // Compared by text: the labels here are numbered the other way round.
  InlayHints expected;
  const std::uint32_t string = expected.add_label(": string");
  const std::uint32_t integer = expected.add_label(": int");
  expected.hints = {{5, integer, InlayHintKind::Variable}, {16, string, InlayHintKind::Variable}};
  EXPECT_EQ(hints, expected);
  EXPECT_EQ(hints.label(hints.hints[0]), ": int");
  EXPECT_EQ(hints.label(hints.hints[1]), ": string");
}

TEST(InlayHints, EachDistinctTextIsKeptOnce) {
  // Variables, parameters and returns of two types at many places: the
  // result holds one label per text, whatever kind of hint shows it.
  std::string source;
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    source += "fn f" + n + "(a) { a + 1 } let x" + n + " = f" + n + "(1); let s" + n + " = \"s\";\n";
  }
  const IdeWorkspace ws(source);
  const InlayHints hints = ws.analysis().inlay_hints(ws.file());
  EXPECT_EQ(hints.size(), 200u);
  std::vector<std::string_view> labels;
  for (std::size_t i = 0; i < hints.label_count(); ++i) labels.push_back(hints.label_at(i));
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string_view>{" -> int", ": int", ": string"}));
  for (const InlayHint& hint : hints) EXPECT_LT(hint.label, hints.label_count());
}

TEST(InlayHints, SearchFromAHintFindsTheLowerBound) {
  // Every key (present, absent, below and past all entries) from every
  // starting place, in sorted lists with repeats, against std::lower_bound.
  const std::vector<std::vector<int>> lists = {
      {}, {5}, {1, 3, 3, 3, 7, 9, 12, 12, 20}, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34}};
  for (const std::vector<int>& list : lists) {
    for (int key = -1; key <= 36; ++key) {
      const auto expected = static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), key) - list.begin());
      for (std::size_t hint = 0; hint <= list.size() + 2; ++hint) {
        SCOPED_TRACE(::testing::Message() << "size " << list.size() << ", key " << key << ", hint " << hint);
        EXPECT_EQ(lower_bound_near(list.size(), hint, [&](std::size_t i) { return list[i] < key; }), expected);
      }
    }
  }
}

TEST(InlayHints, EntriesOfOneOffsetComeByLabelThenKindWithoutRepeats) {
  // A table listing several entries at one place, out of order and
  // repeated (one type twice, and two types that read alike): the hints of
  // that place come by label text, then kind, each once.
  const IdeWorkspace ws("fn f(a) { a } f(1);");
  const auto hir = ws.analysis().snapshot().hir(ws.file());
  const auto inference = ws.analysis().snapshot().type_inference(ws.file());
  ASSERT_TRUE(hir && inference && inference->shown_types.fits(*hir));
  zarn_db::infer::FileTypeInference listed = *inference;
  using Kind = zarn_db::infer::ShownTypeKind;
  using zarn_hir::TypeRef;
  // A one-member union reads as its member.
  const TypeRef alike = TypeRef::union_of({TypeRef::Int});
  auto& table = listed.shown_types;
  table.labels = {{TypeRef::Int, false}, {TypeRef::Int, true}, {TypeRef::String, false},
                  {TypeRef::Bool, false}, {alike, false}};
  table.offsets = {2, 4, 4, 4, 4, 4, 4, 4, 9};
  table.kinds = {Kind::Variable, Kind::Return,   Kind::Variable, Kind::Parameter, Kind::Variable,
                 Kind::Variable, Kind::Variable, Kind::Variable, Kind::Return};
  table.label_of = {0, 1, 2, 0, 3, 2, 4, 0, 1};
  std::ostringstream shown;
  shown << inlay_hints_of_model(*hir, &listed);
  EXPECT_EQ(shown.str(),
            "2 variable \": int\"\n"
            "4 return \" -> int\"\n"
            "4 variable \": bool\"\n"
            "4 variable \": int\"\n"
            "4 parameter \": int\"\n"
            "4 variable \": string\"\n"
            "9 return \" -> int\"\n");
}

TEST(InlayHints, NothingWithoutAModel) {
  const IdeWorkspace ws("let a = 1;");
  EXPECT_TRUE(ws.analysis().inlay_hints(zarn_vfs::FileId{42}).empty());
}

TEST(InlayHints, OneWalkAnswersAsThePerSymbolQueries) {
  // The hints from one walk over the model with a dense table of symbol
  // types and a sort by offset, against the plain reading (a snapshot
  // query per symbol, a pass per kind of hint, a comparison sort of the
  // hints): generated files whole and broken, one whose offsets take three
  // bytes, hand-written corners (annotations, closures, several hints of
  // one kind at one place), the long flat shapes and a workspace of files
  // importing each other.
  std::vector<std::string> fixtures;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    std::string source = zarn_bench::generate_source(12 << 10, seed);
    if (seed % 2 == 0) {
      for (std::size_t i = seed; i < source.size(); i += 71) source[i] = "{(\"`/\n[]|#;:."[i % 13];
    }
    fixtures.push_back(std::move(source));
  }
  fixtures.push_back(zarn_bench::generate_source(96 << 10, 7));
  // Files cut anywhere: bodies and closures left open.
  for (std::uint64_t seed = 8; seed <= 10; ++seed) {
    std::string source = zarn_bench::generate_source(16 << 10, seed);
    source.resize(source.size() * (seed - 5) / 6);
    fixtures.push_back(std::move(source));
  }
  fixtures.push_back(
      "/// @param a int\n/// @return string\nfn f(a, b) { let c = a; to_string(b) }\n"
      "/// @type int\nlet annotated;\nlet g = |x, y| { if x { return y; } [x] };\n"
      "let h = |p| |q| p;\nfn twice(n) { n * 2 } let t = twice(2);\n"
      "fn Point.norm(k) { this.x * k }\nlet nested = || { let inner = 1; inner };\n");
  {
    // Hundreds of distinct types, each shown more than once, in variables,
    // parameters and returns: the labels kept per distinct type outgrow
    // their first table.
    std::string many;
    for (int i = 0; i < 300; ++i) {
      const std::string n = std::to_string(i);
      many += "let o" + n + " = #{ f" + n + ": " + n + " };\nlet p" + n + " = o" + n + ";\n";
      many += "fn g" + n + "(x) { o" + n + " } let q" + n + " = |y| [o" + n + "];\n";
    }
    fixtures.push_back(std::move(many));
  }
  for (const zarn_test_support::FlatShape& shape : zarn_test_support::flat_shapes()) {
    fixtures.push_back(shape.make(40).fixture());
  }
  zarn_bench::WorkspaceShape shape;
  shape.files = 8;
  shape.bytes_per_file = 5000;
  shape.hub_importers = 3;
  std::string workspace;
  for (const auto& file : zarn_bench::generate_workspace(shape)) workspace += "//- " + file.path + "\n" + file.text;
  fixtures.push_back(std::move(workspace));
  std::size_t compared = 0;
  for (std::string& fixture : fixtures) {
    std::replace(fixture.begin(), fixture.end(), '$', ' ');  // no fixture markers
    const IdeWorkspace ws(fixture);
    const Analysis analysis = ws.analysis();
    for (const auto& file : ws.fixture.files) {
      SCOPED_TRACE(fixture.substr(0, 80) + " / " + file.path);
      const zarn_vfs::FileId id = ws.file(file.path);
      const auto expected = inlay_hints_by_symbol_queries(analysis.snapshot(), id);
      compared += expected.size();
      EXPECT_EQ(inlay_hints(analysis.snapshot(), id), expected);
      // A model without the briefs lowering writes: read from its records.
      zarn_hir::FileHir bare = *analysis.snapshot().hir(id);
      bare.symbol_briefs.clear();
      bare.owned_bodies.clear();
      EXPECT_EQ(inlay_hints_of_model(bare, analysis.snapshot().type_inference(id).get()), expected);
      // The shown types read here instead of the table the inference
      // keeps: from its table of returns, and with the returns read from
      // the records as well.
      const auto inference = analysis.snapshot().type_inference(id);
      ASSERT_NE(inference, nullptr);
      EXPECT_TRUE(inference->body_returns.fits(*analysis.snapshot().hir(id)));
      EXPECT_TRUE(inference->shown_types.fits(*analysis.snapshot().hir(id)));
      zarn_db::infer::FileTypeInference without_shown = *inference;
      without_shown.shown_types = {};
      EXPECT_EQ(inlay_hints_of_model(*analysis.snapshot().hir(id), &without_shown), expected);
      EXPECT_EQ(inlay_hints_of_model(bare, &without_shown), expected);
      zarn_db::infer::FileTypeInference without_table = without_shown;
      without_table.body_returns = {};
      EXPECT_EQ(inlay_hints_of_model(*analysis.snapshot().hir(id), &without_table), expected);
      EXPECT_EQ(inlay_hints_of_model(bare, &without_table), expected);
      // The labels' texts the inference's table keeps against the per-call
      // rendering of its labels, and a table without them rendered by the
      // call.
      InlayHints rendered;
      render_labels(inference->shown_types, rendered);
      EXPECT_EQ(rendered.label_text(), *inference->shown_types.label_text);
      EXPECT_EQ(rendered.label_ends, inference->shown_types.label_ends);
      zarn_db::infer::FileTypeInference without_text = *inference;
      without_text.shown_types.label_text.reset();
      without_text.shown_types.label_ends.clear();
      EXPECT_EQ(inlay_hints_of_model(*analysis.snapshot().hir(id), &without_text), expected);
      // And without an inference, where annotations show.
      EXPECT_EQ(inlay_hints_of_model(bare, nullptr), inlay_hints_of_model(*analysis.snapshot().hir(id), nullptr));
    }
  }
  EXPECT_GT(compared, 500u);
}

}  // namespace
}  // namespace zarn_ide::hints::inlay_hints
