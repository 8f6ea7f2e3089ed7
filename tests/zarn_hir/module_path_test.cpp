// Namespace paths taken apart (parts, root symbol, import of an alias root)
// and the members offered after `.` on object maps of the file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/lowered.h"

namespace zarn_hir {
namespace {

// An expression id only means something in the model it came from, so the two travel together. The
// id keeps the value 0xFFFFFFFF when no expression was found.
struct Marked {
  FileHir hir;
  ExprId expr;
};

/// Lowers a fixture and finds the expression of its one `$[ $]` range.
Marked lower_marked(std::string_view source) {
  auto lowered = zarn_test_support::lower_fixture(source);
  auto ranges = lowered.fixture.ranges_named("");
  // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns one. The empty check below therefore has to guard ranges[0].
  EXPECT_EQ(ranges.size(), 1u);
  Marked out{std::move(lowered.hir), ExprId(0xFFFFFFFFu)};
  if (ranges.empty()) return out;
  auto id = expr_at(out.hir, TextRange{ranges[0].start, ranges[0].end});
  EXPECT_TRUE(id) << "no expression at the marked range";
  if (id) out.expr = *id;
  return out;
}

// Joins with single blanks. An absent list reads "none" but a present, empty one reads "", so a
// case expecting "none" also rules out an empty list.
std::string join(const std::optional<std::vector<std::string>>& parts) {
  if (!parts) return "none";
  std::string out;
  for (const auto& p : *parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// Gives name and kind, as in "a:Variable", so a case fails when the root resolves to a symbol of
// the right name but the wrong kind.
std::string symbol_name(const FileHir& hir, std::optional<SymbolId> id) {
  if (!id) return "none";
  std::ostringstream os;
  os << hir.symbols[*id].name << ':' << hir.symbols[*id].kind;
  return os.str();
}

// The number printed is the import's id, counted from 0: for b::x::y after imports a and b the
// text is "import 1 via b: b x y".
std::string imported(const FileHir& hir, ExprId expr) {
  auto path = imported_module_path(hir, expr);
  if (!path) return "none";
  std::ostringstream os;
  os << "import " << path->import.value << " via " << hir.symbols[path->alias].name << ": "
     << join(path->parts);
  return os.str();
}

// Parts come from the syntax alone, so an unresolved root still gives "nope f", while `global`
// itself is no part. An alias as root is not enough for an import: the one declared inside a fn
// body resolves to an ImportAlias, yet gives no import.
TEST(ModulePath, PartsRootAndImportOfPaths) {
  struct Case {
    std::string_view name, fixture, parts, root, import;
  };
  const Case cases[] = {
      {"file-level import alias", "import \"m\" as alias;\n$[alias::f$];", "alias f",
       "alias:ImportAlias", "import 0 via alias: alias f"},
      {"second import", "import \"a\" as a;\nimport \"b\" as b;\n$[b::x::y$];", "b x y",
       "b:ImportAlias", "import 1 via b: b x y"},
      {"local variable root", "let alias = 1;\n$[alias::f$];", "alias f", "alias:Variable",
       "none"},
      {"function root", "fn alias() {}\n$[alias::f$];", "alias f", "alias:Function", "none"},
      {"import inside a fn body", "fn g() { import \"m\" as alias; $[alias::f$]; }", "alias f",
       "alias:ImportAlias", "none"},
      {"unresolved root", "$[nope::f$];", "nope f", "none", "none"},
      {"global path", "$[global::x$];", "x", "none", "none"},
      {"parenthesised base", "import \"m\" as alias;\n$[(alias)::f$];", "alias f",
       "alias:ImportAlias", "import 0 via alias: alias f"},
      {"blank after the parenthesis", "import \"m\" as alias;\n$[( alias )::f$];", "alias f",
       "alias:ImportAlias", "import 0 via alias: alias f"},
      {"comment after the parenthesis", "let a = 1;\n$[(/* c */ a)::f$];", "a f", "a:Variable",
       "none"},
      {"nested parentheses", "let a = 1;\n$[((( a )))::f::g$];", "a f g", "a:Variable", "none"},
      {"unit base has no parts", "$[()::f$];", "none", "none", "none"},
      {"operator base has no parts", "let a = 1;\n$[(a + 1)::f$];", "none", "none", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = lower_marked(c.fixture);
    // Confirms that the markers picked the whole path and not its base or a segment; otherwise the
    // comparisons below would be about another expression.
    ASSERT_EQ(m.hir.exprs[m.expr].kind, ExprKind::Path);
    EXPECT_EQ(join(expr_path_parts(m.hir, m.expr)), c.parts);
    // On a path both functions must agree. They part ways on a lone name, which has parts but no
    // qualified ones.
    EXPECT_EQ(join(qualified_path_parts(m.hir, m.expr)), c.parts);
    EXPECT_EQ(symbol_name(m.hir, expr_root_symbol(m.hir, m.expr)), c.root);
    EXPECT_EQ(imported(m.hir, m.expr), c.import);
  }
}

TEST(ModulePath, NamesAndParenthesesOutsidePaths) {
  struct Case {
    std::string_view name, fixture, parts, root;
  };
  const Case cases[] = {
      {"resolved name", "let a = 1;\n$[a$];", "a", "a:Variable"},
      {"unresolved name", "$[a$];", "a", "none"},
      {"parenthesised name", "let a = 1;\n$[(a)$];", "a", "a:Variable"},
      {"unit", "$[()$];", "none", "none"},
      {"call", "fn f() {}\n$[f()$];", "none", "none"},
      {"literal", "$[1$];", "none", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = lower_marked(c.fixture);
    EXPECT_EQ(join(expr_path_parts(m.hir, m.expr)), c.parts);
    EXPECT_EQ(symbol_name(m.hir, expr_root_symbol(m.hir, m.expr)), c.root);
    // Only path expressions have qualified parts and imports.
    EXPECT_EQ(qualified_path_parts(m.hir, m.expr), std::nullopt);
    EXPECT_EQ(qualified_path_name(m.hir, m.expr), std::nullopt);
    EXPECT_EQ(imported_module_path(m.hir, m.expr), std::nullopt);
  }
}

// The alias stays in the joined name as written; it is not replaced by the imported "m".
TEST(ModulePath, QualifiedNameJoinsWithDoubleColons) {
  auto m = lower_marked("import \"m\" as alias;\n$[alias::inner::f$];");
  EXPECT_EQ(qualified_path_name(m.hir, m.expr), "alias::inner::f");
}

TEST(ModulePath, DeepParenthesesAndForeignIdsEnd) {
  std::string source = "let a = 1;\n";
  constexpr int depth = 400;
  // Wraps the name in 400 parentheses on each side. The blank before it keeps the name from
  // starting right after the innermost parenthesis.
  source += std::string(depth, '(') + " a" + std::string(depth, ')') + "::f;";
  FileHir hir = zarn_test_support::lower_source(source);
  std::optional<ExprId> path;
  for (std::size_t i = 0; i < hir.exprs.size(); ++i) {
    if (hir.exprs[ExprId::from_index(i)].kind == ExprKind::Path) path = ExprId::from_index(i);
  }
  ASSERT_TRUE(path);
  EXPECT_EQ(join(expr_path_parts(hir, *path)), "a f");
  EXPECT_EQ(symbol_name(hir, expr_root_symbol(hir, *path)), "a:Variable");

  // Five past the end of this model's table, so every query has to notice that the id is out of
  // range before reading a record.
  ExprId foreign(static_cast<std::uint32_t>(hir.exprs.size() + 5));
  EXPECT_EQ(expr_path_parts(hir, foreign), std::nullopt);
  EXPECT_EQ(expr_root_symbol(hir, foreign), std::nullopt);
  EXPECT_EQ(qualified_path_parts(hir, foreign), std::nullopt);
  EXPECT_EQ(imported_module_path(hir, foreign), std::nullopt);
  EXPECT_TRUE(member_completions_for_expr(hir, foreign).empty());
}

TEST(ModulePath, SelfReferentialRecordsEnd) {
  // A hand-made model whose paren contains only itself and whose path is
  // its own base: every walk stops.
  FileHir hir;
  hir.scopes.resize(1);
  // The paren covers 0 to 3 and the path starts at 4, so no other expression lies inside the
  // paren.
  hir.exprs.push_back(ExprInfo{TextRange{0, 3}, ScopeId(0), ExprKind::Paren});
  hir.exprs.push_back(ExprInfo{TextRange{4, 9}, ScopeId(0), ExprKind::Path});
  // Both ids are 1, the path's own id, so following the base leads straight back to the same
  // record.
  hir.paths.push_back(PathExprInfo{{}, ExprId(1), ExprId(1), false});
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(expr_path_parts(hir, ExprId(i)), std::nullopt);
    EXPECT_EQ(expr_root_symbol(hir, ExprId(i)), std::nullopt);
    EXPECT_EQ(imported_module_path(hir, ExprId(i)), std::nullopt);
  }
}

// Prints one completion per line, so the comparison also covers their order and any duplicates. No
// completions give an empty string.
std::string members(std::string_view fixture) {
  auto m = lower_marked(fixture);
  std::ostringstream os;
  for (const auto& member : member_completions_for_expr(m.hir, m.expr)) os << member << '\n';
  return os.str();
}

TEST(ModulePath, MemberCompletions) {
  struct Case {
    std::string_view name, fixture, expected;
  };
  // Offsets count the text without its markers: in `#{ a: 1, a: 2.5 }` the first `a` is at 3..4
  // and the second, at 9, is dropped. A doc tag wins over a literal field of the same name and
  // carries no range. Across two literals the first `z` also stays, as int and not the later char.
  // Parentheses are not looked through here, unlike for path parts, so `(o)` offers nothing.
  const Case cases[] = {
      {"doc tag before literal field",
       "/// @field x int the x coordinate\nlet p = #{ x: 1, y: \"s\" };\n$[p$];",
       "x: int -- the x coordinate (doc)\ny: string @51..52 (field)\n"},
      {"field written twice keeps the first", "$[#{ a: 1, a: 2.5 }$];",
       "a: int @3..4 (field)\n"},
      {"sorted by name", "$[#{ b: 1, a: true }$];", "a: bool @9..10 (field)\nb: int @3..4 (field)\n"},
      {"fields of every literal written", "let o = #{ z: 1 };\no = #{ a: [1], z: 'c' };\n$[o$];",
       "a: array<unknown> @26..27 (field)\nz: int @11..12 (field)\n"},
      {"field without a value type", "let v = 1;\n$[#{ k: v, n: () }$];",
       "k @14..15 (field)\nn @20..21 (field)\n"},
      {"nested object type", "$[#{ o: #{ i: 1 } }$];", "o: #{ i: int } @3..4 (field)\n"},
      {"unresolved name", "$[q$];", ""},
      {"neither object nor name", "let o = #{ a: 1 };\n$[(o)$];", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(members(c.fixture), c.expected);
  }
}

}  // namespace
}  // namespace zarn_hir
