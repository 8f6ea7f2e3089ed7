/*
 * Checks how inferred types and symbol signatures are turned into display text. Tables fix the
 * exact text of each kind of type, and two more tests stress very wide and very deep types. The
 * writer that appends many types to one string is compared with plain rendering, which serves as
 * the reference, over hand-made types and over those inferred for generated scripts.
 */
#include "zarn_ide/types.h"

#include "corpus.h"
#include "ide_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::SymbolKind;
using zarn_hir::TypeRef;

// Shortens the function types in the tables below; both arguments are taken by value and moved
// into the new type.
TypeRef fun(std::vector<TypeRef> params, TypeRef ret) {
  return TypeRef::function(FunctionTypeRef{std::move(params), std::move(ret)});
}

TEST(FormatTypeRef, EveryVariant) {
  struct Case {
    std::string_view name;
    TypeRef type;
    std::string_view expected;
  };
  // The text cannot always be turned back into the type: a union with a nullable last member and a
  // nullable union both read `int | string?`, as no brackets are added. Object fields are sorted
  // by name, so `b` given before `a` still prints `a` first. An object without fields keeps the
  // blanks of both braces, which gives two in a row.
  const std::vector<Case> cases = {
      {"unknown", TypeRef::Unknown, "unknown"},
      {"any", TypeRef::Any, "any"},
      {"never", TypeRef::Never, "never"},
      {"dynamic", TypeRef::Dynamic, "Dynamic"},
      {"bool", TypeRef::Bool, "bool"},
      {"int", TypeRef::Int, "int"},
      {"float", TypeRef::Float, "float"},
      {"decimal", TypeRef::Decimal, "decimal"},
      {"string", TypeRef::String, "string"},
      {"char", TypeRef::Char, "char"},
      {"blob", TypeRef::Blob, "blob"},
      {"timestamp", TypeRef::Timestamp, "timestamp"},
      {"fn pointer", TypeRef::FnPtr, "Fn"},
      {"unit", TypeRef::Unit, "()"},
      {"range", TypeRef::Range, "range"},
      {"inclusive range", TypeRef::RangeInclusive, "range="},
      {"named as written", TypeRef::named("my Thing"), "my Thing"},
      {"generic", TypeRef::generic("Pair", {TypeRef::Int, TypeRef::String}), "Pair<int, string>"},
      {"generic without args", TypeRef::generic("Box", {}), "Box<>"},
      {"object sorted by name",
       TypeRef::object({ObjectField{"b", TypeRef::String}, ObjectField{"a", TypeRef::Int}}),
       "#{ a: int, b: string }"},
      {"object without fields", TypeRef::object({}), "#{  }"},
      {"array", TypeRef::array(TypeRef::Int), "array<int>"},
      {"map of arrays", TypeRef::map(TypeRef::String, TypeRef::array(TypeRef::Int)),
       "map<string, array<int>>"},
      {"nullable", TypeRef::nullable(TypeRef::Int), "int?"},
      {"union with nullable member",
       TypeRef::union_of({TypeRef::Int, TypeRef::nullable(TypeRef::String)}), "int | string?"},
      {"nullable union has no brackets",
       TypeRef::nullable(TypeRef::union_of({TypeRef::Int, TypeRef::String})), "int | string?"},
      {"ambiguous", TypeRef::ambiguous({TypeRef::Int, TypeRef::Float}), "ambiguous<int | float>"},
      {"function", fun({TypeRef::Int, TypeRef::String}, TypeRef::Bool),
       "fun(int, string) -> bool"},
      {"function without params", fun({}, TypeRef::Unit), "fun() -> ()"},
      {"array of functions", TypeRef::array(fun({TypeRef::Int}, TypeRef::Bool)),
       "array<fun(int) -> bool>"},
      {"function returning union", fun({}, TypeRef::union_of({TypeRef::Int, TypeRef::Bool})),
       "fun() -> int | bool"},
      {"object of objects",
       TypeRef::object({ObjectField{"inner", TypeRef::object({ObjectField{"x", TypeRef::Int}})},
                        ObjectField{"f", fun({TypeRef::Int}, TypeRef::Int)}}),
       "#{ f: fun(int) -> int, inner: #{ x: int } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_type_ref(c.type), c.expected);
  }
}

// Members keep the order they were given in, so T2 comes before T10, which sorting by name would
// reverse. The exact comparison also means a long union is not shortened.
TEST(FormatTypeRef, WideUnionRendersEveryMemberInOrder) {
  std::vector<TypeRef> members;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "T";
    name += std::to_string(i);
    if (i != 0) expected += " | ";
    expected += name;
    // The name is moved away here, so it has to be added to the expected text first.
    members.push_back(TypeRef::named(std::move(name)));
  }
  EXPECT_EQ(format_type_ref(TypeRef::union_of(std::move(members))), expected);
}

TEST(FormatTypeRef, DeepTypesStayWithinTheTypeDepthBound) {
  // Types nest at most max_type_depth levels; deeper ones collapse to
  // unknown when built, so the text is bounded as well.
  for (std::uint32_t depth : {64u, zarn_hir::ty::max_type_depth, 1000u}) {
    SCOPED_TRACE(depth);
    TypeRef type = TypeRef::Int;
    // Starts at 1 because `int` itself is the first level: depth 64 means 63 arrays around it.
    for (std::uint32_t i = 1; i < depth; ++i) type = TypeRef::array(type);
    const std::string text = format_type_ref(type);
    // Each array level adds seven characters, `array<` and `>`, and the innermost text is at most
    // the seven of `unknown`, so a chain of the greatest depth just fits the bound.
    EXPECT_LE(text.size(), 7 * std::size_t{zarn_hir::ty::max_type_depth});
    // The exact text is only fixed up to the bound. Beyond it the check above limits the length
    // and leaves open where the collapse shows.
    if (depth <= zarn_hir::ty::max_type_depth) {
      std::string expected;
      for (std::uint32_t i = 1; i < depth; ++i) expected += "array<";
      expected += "int";
      expected.append(depth - 1, '>');
      EXPECT_EQ(text, expected);
    }
  }
}

TEST(TypeTextWriter, WritesTheTextEachTypeRendersTo) {
  // Types written one after another, with text between them, into one
  // text: it reads as the plain renderings put together, however often a
  // type comes again, alone or inside others. The types are the variants
  // with repeats nested at several depths, then every type inference gives
  // to generated files (whole, broken, cut), where long overload and union
  // types share members.
  const TypeRef pair = TypeRef::generic("Pair", {TypeRef::Int, TypeRef::named("N")});
  // `pair` is used both directly and inside a nullable, and the types below nest this object
  // again, so one type comes up at several depths.
  const TypeRef object = TypeRef::object({ObjectField{"p", pair}, ObjectField{"q", TypeRef::nullable(pair)}});
  const TypeRef either = TypeRef::union_of({pair, TypeRef::String, object});
  std::vector<std::vector<TypeRef>> lists = {{
      TypeRef::Unknown,
      TypeRef::named("N"),
      pair,
      TypeRef::map(pair, pair),
      object,
      either,
      TypeRef::ambiguous({either, pair, TypeRef::array(either)}),
      fun({pair, either, pair}, either),
      TypeRef::array(TypeRef::array(fun({object}, TypeRef::map(TypeRef::String, object)))),
      TypeRef::object({}),
      TypeRef::generic("Box", {}),
  }};
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    std::string source = zarn_bench::generate_source(24 << 10, seed);
    // Seed 2 is broken and seed 3 is cut to two thirds, usually in the middle of a construct;
    // seeds 1 and 4 stay whole.
    if (seed == 2) {
      for (std::size_t i = seed; i < source.size(); i += 53) source[i] = "{(\"`/\n[]|#;:."[i % 13];
    }
    if (seed == 3) source.resize(source.size() * 2 / 3);
    std::replace(source.begin(), source.end(), '$', ' ');  // no fixture markers
    const testing::IdeWorkspace ws(source);
    const auto inference = ws.analysis().snapshot().type_inference(ws.file());
    ASSERT_NE(inference, nullptr);
    // The reference is valid only until the next list is added, so it is taken anew in each round.
    std::vector<TypeRef>& types = lists.emplace_back();
    for (const auto& [symbol, type] : inference->symbol_types) types.push_back(type);
    for (std::uint32_t slot = 0; slot < inference->expr_types.size(); ++slot) {
      // A slot can be without a type, in which case the lookup gives null and the slot is skipped.
      if (const TypeRef* type = inference->expr_types.get(slot)) types.push_back(*type);
    }
  }
  for (const std::vector<TypeRef>& types : lists) {
    SCOPED_TRACE(types.size());
    // Both texts begin with a character that is not from a type, so the writer has to work on a
    // string that is not empty at the start.
    std::string written = "<";
    std::string expected = "<";
    // The writer appends to `written` itself, and the loop also adds separators to that string
    // directly between calls. The writer must therefore cope with text it did not write.
    TypeTextWriter writer(written);
    // Twice through, the second time backwards: every type comes again.
    for (std::size_t i = 0; i < 2 * types.size(); ++i) {
      // With three types the order is 0, 1, 2, 2, 1, 0: at i = 3 the index is 6 - 1 - 3 = 2. The
      // last type is thus repeated at once and the first after all the others.
      const TypeRef& type = types[i < types.size() ? i : 2 * types.size() - 1 - i];
      writer.append(type);
      written += " ; ";
      append_type_ref(expected, type);
      expected += " ; ";
    }
    EXPECT_EQ(written, expected);
  }
}

// A known function type overrides the symbol kind, so a variable or parameter holding one prints
// as `fn`. A bare `Fn` has no parameters to show and prints as `let f: Fn`, even for a function
// symbol. Import and export aliases print as `let` once a type is known.
TEST(FormatSymbolSignature, ByKindAndType) {
  // The cases store pointers to these two types, so they have to outlive the table.
  const TypeRef fn_type = fun({TypeRef::Int}, TypeRef::Bool);
  const TypeRef object = TypeRef::object({ObjectField{"x", TypeRef::Int}});
  struct Case {
    std::string_view name;
    SymbolKind kind;
    // Null means no type is known; the signature is then only the word for the kind and the name.
    const TypeRef* type;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"v", SymbolKind::Variable, nullptr, "let v"},
      {"p", SymbolKind::Parameter, nullptr, "param p"},
      {"c", SymbolKind::Constant, nullptr, "const c"},
      {"f", SymbolKind::Function, nullptr, "fn f"},
      {"alias", SymbolKind::ImportAlias, nullptr, "import alias"},
      {"e", SymbolKind::ExportAlias, nullptr, "export e"},
      {"name", SymbolKind::Variable, &fn_type, "fn name(int) -> bool"},
      {"p", SymbolKind::Parameter, &fn_type, "fn p(int) -> bool"},
      {"v", SymbolKind::Variable, &TypeRef::Int, "let v: int"},
      {"p", SymbolKind::Parameter, &TypeRef::Int, "param p: int"},
      {"c", SymbolKind::Constant, &TypeRef::String, "const c: string"},
      {"alias", SymbolKind::ImportAlias, &object, "let alias: #{ x: int }"},
      {"e", SymbolKind::ExportAlias, &TypeRef::Int, "let e: int"},
      {"f", SymbolKind::Function, &TypeRef::FnPtr, "let f: Fn"},
  };
  for (const Case& c : cases) {
    // Uses the expected text as the label because names such as `p` and `v` occur in several
    // cases.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_symbol_signature(c.name, c.kind, c.type), c.expected);
  }
}

}  // namespace
}  // namespace zarn_ide
