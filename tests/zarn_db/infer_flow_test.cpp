// Flow-sensitive types and narrowing through marked fixtures: conditional
// writes, complete overwrites, closures, annotations, self-referential
// writes, nullability verdicts and `type_of` guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/builtin/narrowing.h"
#include "zarn_db/infer/exprs/flow.h"
#include "zarn_db/infer/read_targets.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer {
namespace {

using testing::infer_source;
using testing::marked_types;
using Types = std::vector<std::string>;
using zarn_hir::TypeRef;

TypeRef ty(std::string_view text) {
  auto parsed = zarn_hir::parse_type_ref(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : TypeRef::Unknown;
}

std::string text(const std::optional<TypeRef>& type) {
  return type ? zarn_hir::ty::format(*type) : "-";
}

TEST(InferFlow, MapMergesAndNullableStripping) {
  // Object types have no annotation syntax: built here.
  const TypeRef a_int = TypeRef::object({{"a", TypeRef::Int}});
  const TypeRef b_bool = TypeRef::object({{"b", TypeRef::Bool}});
  struct Case {
    TypeRef left;
    TypeRef right;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {a_int, b_bool, "#{ a: int, b: bool }"},
           {a_int, ty("map<string, bool>"), "map<string, bool | int>"},
           {ty("map<int, bool>"), a_int, "map<int | string, bool | int>"},
           {ty("map<string, int>"), ty("array<int>"), "-"},
           {TypeRef::nullable(a_int), b_bool, "#{ a: int, b: bool }"},
           {a_int, TypeRef::nullable(b_bool), "#{ a: int, b: bool }"},
           {TypeRef::union_of({a_int, ty("map<string, float>")}), b_bool,
            "#{ a: int, b: bool } | map<string, float | bool>"},
           {TypeRef::Int, TypeRef::union_of({a_int, TypeRef::Int}), "-"},
       }) {
    SCOPED_TRACE(text(c.left) + " + " + text(c.right));
    EXPECT_EQ(text(helpers::infer_map_merge_result(&c.left, &c.right)), c.expected);
  }
  EXPECT_EQ(text(helpers::infer_map_merge_result(nullptr, &TypeRef::Int)), "-");

  EXPECT_EQ(text(exprs::strip_nullable(ty("() | int?"))), "int");
  EXPECT_EQ(text(exprs::strip_nullable(TypeRef::union_of({TypeRef::Unit, TypeRef::Unit}))),
            "never");
  EXPECT_EQ(text(exprs::strip_nullable(ty("int??"))), "int");
  EXPECT_EQ(text(exprs::nullish_only_type(ty("int?"))), "()");
  EXPECT_EQ(text(exprs::nullish_only_type(ty("int | string"))), "-");
  EXPECT_EQ(text(exprs::nullish_only_type(ty("int | () | string?"))), "()");
}

TEST(InferFlow, ReadTargetKeys) {
  const std::string source =
      "let a = f(); let i = 1; let j = 2;\n"
      "(a); ((a)); a.b; a[\"b\"]; a[0]; a[0]; a[i]; a[j]; a[f()]; a['c']; a.b.c; z;";
  auto inferred = infer_source(source);
  const zarn_hir::FileHir& hir = inferred.hir;
  // The key of the expression spelt `part`, at its `nth` occurrence after
  // the declarations.
  auto key = [&](std::string_view part, std::size_t nth = 0) {
    std::size_t at = source.find('\n');
    for (std::size_t i = 0; i <= nth; ++i) at = source.find(part, at + 1);
    const zarn_hir::TextRange range{static_cast<zarn_hir::TextSize>(at),
                                    static_cast<zarn_hir::TextSize>(at + part.size())};
    auto expr = zarn_hir::expr_at(hir, range);
    EXPECT_TRUE(expr) << part;
    return expr ? helpers::read_target_key_for_expr(hir, *expr) : std::nullopt;
  };
  ASSERT_TRUE(key("(a)"));
  EXPECT_EQ(key("(a)"), key("((a))"));
  EXPECT_TRUE(key("(a)")->segments.empty());
  EXPECT_TRUE(key("a.b"));
  EXPECT_NE(key("a.b"), key("a[\"b\"]"));
  EXPECT_TRUE(key("a[0]"));
  EXPECT_EQ(key("a[0]"), key("a[0]", 1));
  EXPECT_NE(key("a[i]"), key("a[j]"));
  EXPECT_FALSE(key("a[f()]"));
  EXPECT_FALSE(key("a['c']"));
  EXPECT_FALSE(key("z"));
  ASSERT_TRUE(key("a.b.c"));
  EXPECT_EQ(key("a.b.c")->segments.size(), 2u);

  // The index's lookup gives the same keys as the scan of the reads.
  const FileIndex index = build_file_index(hir);
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    EXPECT_EQ(helpers::read_target_key_for_expr(hir, e),
              helpers::read_target_key_for_expr(hir, index, e));
  }
}

TEST(InferFlow, ConditionalWritesAndCompleteOverwrites) {
  EXPECT_EQ(marked_types(R"zarn(
let a = 1; if c { a = "s"; $[a$]; } $[a$];
let b = 1; if c { b = "s" } else { b = 2.0 } $[b$];
let d = 1; if c { d = "s" } else if e { d = 2.0 } $[d$];
let f = 1; if c { f = "s" } else if e { f = 2.0 } else { f = true } $[f$];
let g = 1; if c { if e { g = "s" } } else { g = 2.0 } $[g$];
let h = 1; while c { h = "s"; } $[h$];
let i = 1; let k = || { i = "s" }; $[i$];
let j = 1; j = "s"; $[j$];
)zarn"),
            (Types{"a: string", "a: int | string", "b: string | float", "d: int | string | float",
                   "f: string | float | bool", "g: int | string | float", "h: int | string",
                   "i: int | string", "j: string"}));
}

TEST(InferFlow, AnnotationsAndSelfReferentialWrites) {
  EXPECT_EQ(marked_types(R"zarn(
/// @type int?
let a;
$[a$];
/// @type int?
let b = 1;
b = "s";
$[b$];
let x = [1];
x = [$[x$]];
let node = #{ next: 1 };
node = #{ next: $[node$] };
let w = [w];
)zarn"),
            (Types{"a: int?", "b: string", "x: array<int>", "node: #{ next: int }"}));
}

TEST(InferFlow, NullabilityVerdicts) {
  EXPECT_EQ(marked_types(R"zarn(
/// @type int?
let x = f();
if x != () { $[x$]; } else { $[x$]; }
if x == () { $[x$]; } else { $[x$]; }
if !(x == ()) { $[x$]; }
if x { $[x$]; } else { $[x$]; }
if a && x != () { $[x$]; } else { $[x$]; }
if a || x == () { $[x$]; } else { $[x$]; }
if x != () && x == () { $[x$]; }
if () != x { if a { $[x$]; } }
)zarn"),
            (Types{"x: int", "x: ()", "x: ()", "x: int", "x: int", "x: int", "x: int?",
                   "x: int", "x: int?", "x: int?", "x: int", "x: int?", "x: int"}));
}

TEST(InferFlow, TypeOfGuards) {
  EXPECT_EQ(marked_types(R"zarn(
/// @type int | string | ()
let x = f();
if type_of(x) == "int" { $[x$]; } else { $[x$]; }
if type_of(x) != "int" { $[x$]; }
if x.type_of() == "string" { $[x$]; }
if "int" == type_of(x) { $[x$]; }
if !(type_of(x) == "int" || type_of(x) == "()") { $[x$]; }
if type_of(x) == name { $[x$]; }
if type_of(x) == "int" && a { $[x$]; } else { $[x$]; }
/// @type int | float | string | bool
let y = f();
switch type_of(y) { "i64" | "f64" => $[y$], "string" => $[y$], _ => $[y$] }
switch type_of(y) { 1 => $[y$], _ => $[y$] }
/// @type any
let z = f();
if type_of(z) == "int" { $[z$]; }
)zarn"),
            (Types{"x: int", "x: string | ()", "x: string | ()", "x: string", "x: int",
                   "x: string", "x: int | string | ()", "x: int", "x: int | string | ()",
                   "y: int | float", "y: string", "y: bool", "y: int | float | string | bool",
                   "y: int | float | string | bool", "z: any"}));
}

TEST(InferFlow, MemberAndIndexPlaces) {
  EXPECT_EQ(marked_types(R"zarn(
let cfg = #{ port: 1, name: "n" };
$[cfg.port$]; $[cfg["name"]$]; $[cfg.missing$];
if type_of(cfg.port) == "string" { $[cfg.port$]; }
let m = #{};
m.a = 1;
$[m.a$];
let b = ["x"];
let d = $[b[0..1]$];
let e = $[b[0]$];
/// @type map<string, float>
let fm = f();
$[fm.k$];
)zarn"),
            (Types{"cfg.port: int", "cfg[\"name\"]: string", "cfg.missing: string | int",
                   "cfg.port: int", "m.a: int", "b[0..1]: array<string>", "b[0]: string",
                   "fm.k: float"}));
}

TEST(InferFlow, FieldValuesAndDocumentedFields) {
  EXPECT_EQ(marked_types(R"zarn(
let o = f();
o = #{ x: 1 };
$[o.x$];
/// @field y string
let p = f();
$[p.y$];
let q = if c { #{ v: 1 } } else { #{ v: "s" } };
$[q.v$];
let r = #{ inner: #{ deep: 2.0 } };
let s = r;
$[s.inner.deep$];
)zarn"),
            (Types{"o.x: int", "p.y: string", "q.v: int | string", "s.inner.deep: float"}));
}

TEST(InferFlow, SelfReferentialFieldValuesTerminate) {
  for (const char* text : {"let a = f(); a = a; let t = a.x;",
                           "let x = f(); let y = x; x = y; let t = x.v; let u = y.v;",
                           "let node = #{ next: () }; while node != () { node = node.next; }",
                           "let n = f(); n = n.next.next; n.next = n; let t = n.next.v;"}) {
    SCOPED_TRACE(text);
    auto inferred = infer_source(text);
    EXPECT_LT(inferred.types.rounds, 12u);
  }
}

}  // namespace
}  // namespace zarn_db::infer
