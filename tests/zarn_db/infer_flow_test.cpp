// Flow-sensitive types and narrowing through marked fixtures: conditional
// writes, complete overwrites, closures, annotations, self-referential
// writes, nullability verdicts and `type_of` guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/builtin/narrowing.h"
#include "zarn_db/infer/objects.h"
#include "zarn_db/infer/exprs/flow.h"
#include "zarn_db/infer/read_targets.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::infer {
namespace {

using testing::infer_source;
using testing::marked_types;
using Types = std::vector<std::string>;
using zarn_hir::TypeRef;

// A text that does not parse is recorded as a non-fatal failure and becomes `Unknown`, so the
// calling test still runs to its end and reports its other mismatches too.
TypeRef ty(std::string_view text) {
  auto parsed = zarn_hir::parse_type_ref(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : TypeRef::Unknown;
}

// An absent type is spelt "-", so the expected strings below can tell "no type was found" apart
// from a real type such as `unknown` or `never`.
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
  // Two objects pool their fields. An object meeting a map is widened to a map: field names count
  // as string keys, and the map's own types come first on either side, so `map<int, bool>` with
  // `#{ a: int }` gives keys `int | string` and values `bool | int`. Nullability on either operand
  // is dropped before merging, and a union is merged member by member. An operand that is no map
  // or object, such as the array or the plain int, leaves no result at all.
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
  // A null pointer stands for an operand without a type; the merge then has no result instead of
  // taking the other side's type.
  EXPECT_EQ(text(helpers::infer_map_merge_result(nullptr, &TypeRef::Int)), "-");

  EXPECT_EQ(text(exprs::strip_nullable(ty("() | int?"))), "int");
  EXPECT_EQ(text(exprs::strip_nullable(TypeRef::union_of({TypeRef::Unit, TypeRef::Unit}))),
            "never");
  EXPECT_EQ(text(exprs::strip_nullable(ty("int??"))), "int");
  // The complement of stripping: what is left when only the null part is kept. A type that cannot
  // be null gives no type, and the two sources of null in `int | () | string?` fold into a single
  // `()`.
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
    // Searching starts at the line break so that the declarations are skipped. Each pass begins
    // one past the previous hit, so `nth` 0 runs the loop once and `nth` 1 reaches the second
    // `a[0]`.
    std::size_t at = source.find('\n');
    for (std::size_t i = 0; i <= nth; ++i) at = source.find(part, at + 1);
    const zarn_hir::TextRange range{static_cast<zarn_hir::TextSize>(at),
                                    static_cast<zarn_hir::TextSize>(at + part.size())};
    auto expr = zarn_hir::expr_at(hir, range);
    EXPECT_TRUE(expr) << part;
    return expr ? helpers::read_target_key_for_expr(hir, *expr) : std::nullopt;
  };
  // Asserted because the optional is dereferenced two lines further on. Parentheses leave no trace
  // in a key, and a bare variable is a root with no segments.
  ASSERT_TRUE(key("(a)"));
  EXPECT_EQ(key("(a)"), key("((a))"));
  EXPECT_TRUE(key("(a)")->segments.empty());
  EXPECT_TRUE(key("a.b"));
  // Keys follow the spelling of the path: `.b` and `["b"]` stay apart although both read a field
  // called b, while two separate `a[0]` share one key.
  EXPECT_NE(key("a.b"), key("a[\"b\"]"));
  EXPECT_TRUE(key("a[0]"));
  EXPECT_EQ(key("a[0]"), key("a[0]", 1));
  // An index variable is part of the key, so different variables give different places. A call or
  // a character literal as index has no key form, and `z` has no key because nothing declares it.
  EXPECT_NE(key("a[i]"), key("a[j]"));
  EXPECT_FALSE(key("a[f()]"));
  EXPECT_FALSE(key("a['c']"));
  EXPECT_FALSE(key("z"));
  ASSERT_TRUE(key("a.b.c"));
  // Segments count the steps after the root, so `a.b.c` has two; the variable `a` is not one of
  // them.
  EXPECT_EQ(key("a.b.c")->segments.size(), 2u);

  // The index's lookup gives the same keys as the scan of the reads, and
  // the check that builds no key agrees with both.
  const FileIndex index = build_file_index(hir);
  // A member or index expression's own read tells as much.
  auto own_read = [](const zarn_hir::FileHir& model, const FileIndex& file_index,
                     zarn_hir::ExprId e) -> const zarn_hir::SymbolRead* {
    const zarn_hir::ExprInfo* info = model.expr(e);
    const auto& reads = file_index.flow.read_of_expr;
    // The order of these tests matters: the null check guards the access to the kind, and the size
    // check guards the subscript into `reads`. Names are left out on purpose, since the shortcut
    // compared below is asked only about member and index expressions.
    if (info == nullptr ||
        (info->kind != zarn_hir::ExprKind::Field && info->kind != zarn_hir::ExprKind::Index) ||
        e.index() >= reads.size() || reads[e.index()] == FileIndex::none) {
      return nullptr;
    }
    return &model.reads[reads[e.index()]];
  };
  std::size_t own_reads = 0;
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    const auto scanned = helpers::read_target_key_for_expr(hir, e);
    EXPECT_EQ(scanned, helpers::read_target_key_for_expr(hir, index, e));
    EXPECT_EQ(scanned.has_value(), helpers::has_read_target_key(hir, index, e));
    if (const zarn_hir::SymbolRead* read = own_read(hir, index, e)) {
      EXPECT_EQ(scanned.has_value(), helpers::read_has_target_key(hir, *read));
      ++own_reads;
    }
  }
  // The second source line spells nine member and index expressions, and `a.b.c` holds one more
  // inside it. Requiring eight keeps the comparison in the loop from passing merely because no
  // expression had a read of its own.
  EXPECT_GE(own_reads, 8u);
  // The same agreement on a wider set of snippets. Here only the presence of a key is compared,
  // not its contents.
  for (const std::string& snippet : testing::lookup_snippets()) {
    auto more = infer_source(snippet);
    const FileIndex more_index = build_file_index(more.hir);
    for (const zarn_hir::ExprId e : more.hir.exprs.ids()) {
      const bool keyed = helpers::read_target_key_for_expr(more.hir, e).has_value();
      EXPECT_EQ(keyed, helpers::has_read_target_key(more.hir, more_index, e)) << snippet;
      if (const zarn_hir::SymbolRead* read = own_read(more.hir, more_index, e)) {
        EXPECT_EQ(keyed, helpers::read_has_target_key(more.hir, *read)) << snippet;
      }
    }
  }
}

TEST(InferFlow, ObjectFieldLookupFindsTheFieldOfThatName) {
  // Objects of few fields are scanned, larger ones searched: both find
  // what a plain search by name finds, present or not, for names that
  // share prefixes and lengths.
  const std::vector<std::string> names = {"",   "a",  "b",   "ab",  "ba",   "abc", "next",
                                          "nexu", "x",  "xy",  "xyz", "next2", "n",  "tag",
                                          "len", "k0", "k1",  "k10", "k2",   "zz"};
  // The count runs from no fields to all twenty, so the lookup is tried on both sides of the size
  // where it changes from scanning to searching.
  for (std::size_t count = 0; count <= names.size(); ++count) {
    std::vector<zarn_hir::ObjectField> fields;
    for (std::size_t i = 0; i < count; ++i) {
      fields.push_back({names[i], i % 2 == 0 ? TypeRef::Int : TypeRef::String});
    }
    const TypeRef object = TypeRef::object(fields);
    // The fields are read back from the type because the lookup works on the order the type keeps,
    // which need not be the order of insertion above.
    const auto sorted = object.fields();
    // The probes mix hits and near misses: "nex" is only a prefix of stored names, "k3" and "zzz"
    // are in no object, and "zz" appears only once all twenty names are in.
    for (const std::string_view probe :
         {std::string_view("a"), std::string_view("next"), std::string_view("nex"),
          std::string_view("k1"), std::string_view("k3"), std::string_view(""),
          std::string_view("zz"), std::string_view("zzz")}) {
      const auto plain = std::find_if(sorted.begin(), sorted.end(), [&](const auto& field) {
        return field.name == probe;
      });
      const zarn_hir::ObjectField* expected = plain == sorted.end() ? nullptr : &*plain;
      // Addresses are compared, not values: the lookup has to return the very element inside
      // `sorted`, or null when the name is absent.
      EXPECT_EQ(helpers::find_object_field(sorted, probe), expected)
          << count << " fields, probe '" << probe << "'";
    }
  }
}

TEST(InferFlow, MemberReadsThroughPlacesWithoutKeys) {
  // A read whose path has an index of no key form (`a[i + 1]`) is typed
  // from its receiver rather than from the root's path; both give the field.
  EXPECT_EQ(marked_types(R"zarn(
let a = #{ b: #{ c: 1 } }; let i = 0;
$[a.b.c$]; $[a["b"].c$]; $[a[i + 1].c$]; $[a[i + 1]$];
)zarn"),
            (Types{"a.b.c: int", "a[\"b\"].c: int", "a[i + 1].c: int", "a[i + 1]: #{ c: int }"}));
}

TEST(InferFlow, ConditionalWritesAndCompleteOverwrites) {
  // Inside its branch a write is certain, so `a` is string there and `int | string` afterwards.
  // The first int disappears only if every path overwrites it: `b` and `f` end in an `else`, `d`
  // does not, and the inner `if e` of `g` leaves one path open. A loop may run zero times and a
  // closure may not have run, so `h` and `i` keep int, while the straight-line write to `j`
  // replaces it.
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
  // An annotation types the variable only until a write decides otherwise, so `b` is string after
  // `b = "s"`. A read inside the value being written sees the type from before that write;
  // otherwise `x = [x]` would nest an array into itself. An empty array takes its element type
  // from elsewhere: from the later `e = [1]`, or from the annotation of `g`, which `g = [g]` does
  // not wrap further. `w` has no mark and only has to let inference end.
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
let e = $[[]$];
e = [1];
/// @type array<float>
let g = $[[]$];
g = [g];
)zarn"),
            (Types{"a: int?", "b: string", "x: array<int>", "node: #{ next: int }",
                   "[]: array<int>", "[]: array<float>"}));
}

TEST(InferFlow, NullabilityVerdicts) {
  // A true `x` rules out null, but a false one proves nothing, so that else branch stays `int?`.
  // With `&&` the test holds only in the then branch; with `||` its opposite holds only in the
  // else branch. The contradictory `x != () && x == ()` falls back to the declared `int?` instead
  // of giving `never`. The last line checks swapped operands and a narrowing that reaches into a
  // nested `if`.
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
  // The else side is the declared union less the guarded member, so `int | string | ()` without
  // int is `string | ()`. Nothing is narrowed when the compared name is not a literal, nor in the
  // else of `... && a`, where `a` may be what failed. In a switch the `_` arm receives what the
  // earlier arms left: int, float and string are taken from `y`, so bool remains. A non-string arm
  // such as `1` turns narrowing off for the `_` arm as well, and `any` stays `any`.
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
  // A field the object lacks is typed as the union of the values it has, here in field-name order,
  // hence `string | int`. A guard that no member satisfies, as for `cfg.port`, leaves the type
  // alone. A write to `m.a` adds the field to an empty map, a range index keeps the array where a
  // single index gives the element, and a map answers any member name with its value type.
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
  // A field type can come from several places: the object written last, a `@field` line where the
  // call result tells nothing, each branch of an `if` (united on reading), or another variable
  // whose nested fields are followed.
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
  // These variables feed their own fields, so a naive pass could add a layer of nesting each
  // round. The types are not checked here, only that the rounds stop well short of running on.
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

namespace zarn_db::infer {
namespace {

TEST(InferMembers, HostMethodsOfArraysMapsAndUnions) {
  // The argument of `get` does not select a field: the result unites all values and adds `()` for
  // a missing key, although `x` alone is int. A nullable receiver is looked up by its inner type,
  // so `o.to_float()` is float, while bool has no such method and gives no type. On `w` the
  // object's own `tag` field decides the type; on the number, which has no fields, `tag` still
  // gives int.
  EXPECT_EQ(marked_types(R"zarn(
let a = [1, 2];
let p = $[a.pop()$];
let i = $[a.index_of(1, 0)$];
let m = #{ x: 1, y: "s" };
let g = $[m.get("x")$];
/// @type map<string, int>
let n = f();
let v = $[n.values()$];
/// @type int?
let o = f();
let t = $[o.to_float()$];
/// @type bool
let b = f();
let u = $[b.to_float()$];
let w = #{ tag: "t" };
let x = $[w.tag$];
let s = $[1.tag$];
)zarn"),
            (Types{"a.pop(): int | ()", "a.index_of(1, 0): int", "m.get(\"x\"): (int | string) | ()",
                   "n.values(): array<int>", "o.to_float(): float", "b.to_float(): -",
                   "w.tag: string", "1.tag: int"}));
}

TEST(InferMembers, SpecialisedSignatures) {
  auto sig = [](const TypeRef& receiver, std::string_view method, std::optional<std::size_t> n) {
    // Only the number of arguments matters in these cases, so the list holds default entries.
    // Without a count the signature lookup receives a null pointer, which is different from an
    // empty list.
    ArgTypeList args(n.value_or(0));
    auto found = objects::specialized_builtin_method_signature(receiver, method,
                                                               n ? &args : nullptr);
    return found ? zarn_hir::ty::format(TypeRef::function(*found)) : std::string("-");
  };
  const TypeRef ints = TypeRef::array(TypeRef::Int);
  // The receiver's element type is filled into the signature, and the argument count picks the
  // form: `pop` with one argument matches none, and `index_of` with two takes the longer one. With
  // no argument list the shorter form is given. An object without fields has no value type to
  // offer, so `get` yields `unknown | ()`.
  EXPECT_EQ(sig(ints, "pop", 0), "fun() -> int | ()");
  EXPECT_EQ(sig(ints, "pop", 1), "-");
  EXPECT_EQ(sig(TypeRef::array(TypeRef::String), "index_of", 2), "fun(string, int) -> int");
  EXPECT_EQ(sig(TypeRef::array(TypeRef::String), "index_of", std::nullopt), "fun(string) -> int");
  EXPECT_EQ(sig(ty("map<string, int>"), "set", 2), "fun(string, int) -> ()");
  EXPECT_EQ(sig(TypeRef::object({}), "get", 1), "fun(string) -> unknown | ()");
  EXPECT_EQ(sig(TypeRef::Int, "get", 1), "-");
  // A union's members are looked up one by one; unit has no host methods.
  const auto& types = builtin::builtin_catalog().types;
  EXPECT_FALSE(objects::host_method_signature_for_type(TypeRef::Bool, "to_string", types, nullptr));
  EXPECT_FALSE(objects::host_method_signature_for_type(TypeRef::Decimal, "to_string", types, nullptr));
}

TEST(InferMembers, FieldMethodAmbiguity) {
  // The question is whether `x.name` could mean a stored entry as well as a method. That holds for
  // objects and maps, also beneath a nullable or as just one member of a union, but not for ints
  // or arrays.
  EXPECT_TRUE(objects::type_supports_field_method_ambiguity(TypeRef::object({})));
  EXPECT_TRUE(objects::type_supports_field_method_ambiguity(TypeRef::nullable(ty("map<string, int>"))));
  EXPECT_TRUE(objects::type_supports_field_method_ambiguity(TypeRef::union_of({TypeRef::Int, TypeRef::object({})})));
  EXPECT_FALSE(objects::type_supports_field_method_ambiguity(TypeRef::Int));
  EXPECT_FALSE(objects::type_supports_field_method_ambiguity(ty("array<int>")));
  EXPECT_EQ(text(objects::inferred_object_value_union(
                TypeRef::object({{"a", TypeRef::Int}, {"b", TypeRef::String}}).fields())),
            "int | string");
  // With no fields there is nothing to unite, and the answer is no type, not `never`.
  EXPECT_EQ(text(objects::inferred_object_value_union({})), "-");
}

}  // namespace
}  // namespace zarn_db::infer

namespace zarn_db::infer {
namespace {

TEST(InferMembers, TypedMethodsOnArraysAndMaps) {
  // The receiver in `fn array.sum()` names a kind without element types, so `array<int>` matches
  // it, and `map` covers both an object literal and a declared map. The result type comes from the
  // function body. A string has no `sum`, so that call has no type.
  EXPECT_EQ(marked_types(R"zarn(
fn array.sum() { 0 }
fn map.keys2() { ["k"] }
fn int.twice() { 2.0 }
let a = [1];
let s = $[a.sum()$];
let m = #{ x: 1 };
let k = $[m.keys2()$];
/// @type map<string, int>
let n = f();
let l = $[n.keys2()$];
let t = $[1.twice()$];
let u = $["s".sum()$];
)zarn"),
            (Types{"a.sum(): int", "m.keys2(): array<string>", "n.keys2(): array<string>",
                   "1.twice(): float", "\"s\".sum(): -"}));
}

}  // namespace
}  // namespace zarn_db::infer

namespace zarn_db::infer {
namespace {

std::string repeat(std::string_view part, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += part;
  return out;
}

// Long and deep forms of every construct the flow types walk: `else if`
// chains, nested narrowing `if`s, long logical conditions, nested switches
// and long chains of variables through fields. k and 2k of each give the
// same answers.
TEST(InferFlow, LongAndDeepConstructs) {
  for (const std::size_t k : {100u, 200u}) {
    SCOPED_TRACE(k);
    // A complete `else if` chain of k branches overwrites x.
    std::string chain = "let x = 1; if c0 { x = \"s\" }";
    // Counting starts at 1 because the opening `if` is already the first branch. The k string
    // writes fold into one member, and the final `else` makes the chain complete, so the initial
    // int is gone.
    for (std::size_t i = 1; i < k; ++i) chain += " else if c { x = \"s\" }";
    chain += " else { x = 2.0 } $[x$];";
    EXPECT_EQ(marked_types(chain), Types{"x: string | float"});

    // k nested narrowing ifs.
    const std::string nested = "/// @type int?\nlet x = f();\n" + repeat("if x != () { ", k) +
                               "$[x$];" + repeat(" }", k);
    EXPECT_EQ(marked_types(nested), Types{"x: int"});

    // A condition of k terms: the test of x stands first (deepest) or last.
    const std::string last = "/// @type int?\nlet x = f();\nif a" + repeat(" && a", k) +
                             " && x != () { $[x$]; }";
    EXPECT_EQ(marked_types(last), Types{"x: int"});
    const std::string first =
        "/// @type int?\nlet x = f();\nif x != ()" + repeat(" && a", k) + " { $[x$]; }";
    // With the test of x at the far end of the condition, only the presence of one answer is
    // checked; its type is deliberately left open here, unlike the case above.
    const Types deep = marked_types(first);
    ASSERT_EQ(deep.size(), 1u);

    // k nested switches on type_of.
    const std::string switches = "/// @type int | string\nlet x = f();\n" +
                                 repeat("switch type_of(x) { \"int\" => ", k) + "$[x$]" +
                                 repeat(", _ => 0 }", k) + ";";
    EXPECT_EQ(marked_types(switches), Types{"x: int"});

    // A chain of k variables through a field, read back from the end.
    std::string links = "let n0 = #{ next: 1 };\n";
    for (std::size_t i = 1; i < k; ++i) {
      links += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
    }
    // Variable i holds variable i - 1 in its field, so for k = 100 the read `n99.next.next` lands
    // on the object of `n97`. Its printed type is long, so only its opening is looked for.
    links += "let t = $[n" + std::to_string(k - 1) + ".next.next$];";
    const Types read = marked_types(links);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NE(read.front().find(": #{ next:"), std::string::npos) << read.front();
  }
}

}  // namespace
}  // namespace zarn_db::infer


namespace zarn_db::infer {
namespace {

TEST(InferMembers, ImportedModuleMembersAndGlobalPaths) {
  const auto fixture = zarn_test_support::parse_fixture(R"zarn(
import "lib" as lib;
let a = $[lib::size$];
let b = $[lib::inner::name$];
let c = $[lib::missing$];
const LIMIT = 3;
fn f() { $[global::LIMIT$] }
)zarn");
  const auto parse = zarn_syntax::parse_text(fixture.text());
  // The types start empty: the members of the imported module have to be passed to inference, so
  // it is run separately below on the lowered model.
  testing::Inferred inferred{zarn_hir::lowering::lower_file(parse), {}};
  const auto& catalog = builtin::builtin_catalog();
  // `name` exists twice, as bool directly in `lib` and as string in `lib::inner`. Matching on the
  // last name alone could return bool for `lib::inner::name`; the expected string shows that the
  // whole path counts.
  const std::vector<ImportedModuleMember> members{
      {{"lib"}, "size", TypeRef::Int},
      {{"lib", "inner"}, "name", TypeRef::String},
      {{"lib"}, "name", TypeRef::Bool},
  };
  inferred.types = infer_file_types(inferred.hir, {}, catalog.globals, catalog.types, {}, members, {});
  Types got;
  for (const auto& range : fixture.ranges_named("")) {
    got.push_back(testing::expr_type_text(inferred, {range.start, range.end}));
  }
  // The "-" belongs to `lib::missing`: a name absent from the member table gets no type, and the
  // other members are not used as a substitute. The last mark reaches the file's constant from
  // inside a function.
  EXPECT_EQ(got, (Types{"int", "string", "-", "int"}));
}

TEST(InferNarrowing, GuardTables) {
  using builtin::semantics::TypeOfGuard;
  namespace sem = builtin::semantics;
  EXPECT_FALSE(sem::type_of_guard_from_name(""));
  // Several spellings share one kind, such as "i64" for int and "object" for map. Matching is
  // case-sensitive, so "Int" is taken as the name of a custom type.
  EXPECT_EQ(sem::type_of_guard_from_name("i64")->kind, TypeOfGuard::Kind::Int);
  EXPECT_EQ(sem::type_of_guard_from_name("object")->kind, TypeOfGuard::Kind::Map);
  EXPECT_EQ(sem::type_of_guard_from_name("Int")->kind, TypeOfGuard::Kind::Named);

  std::vector<TypeRef> members;
  // A nullable is flattened into its parts with unit in front, so `(int | string)?` gives three
  // members that a guard can keep or drop one at a time.
  sem::collect_refinement_members(TypeRef::nullable(ty("int | string")), members);
  std::vector<std::string> texts;
  for (const TypeRef& m : members) texts.push_back(text(m));
  EXPECT_EQ(texts, (std::vector<std::string>{"()", "int", "string"}));

  const TypeOfGuard widget = *sem::type_of_guard_from_name("widget");
  const TypeRef mixed = TypeRef::union_of(
      {TypeRef::named("widget"), TypeRef::generic("widget", {TypeRef::Int}), TypeRef::Int});
  // A named guard compares the name only, so the plain and the generic `widget` are both kept, or
  // both removed. If no member matches, the result is no type.
  EXPECT_EQ(text(sem::retain_type_of_guard(mixed, widget)), "widget | widget<int>");
  EXPECT_EQ(text(sem::exclude_type_of_guard(mixed, widget)), "int");
  EXPECT_EQ(text(sem::retain_type_of_guard(TypeRef::Int, widget)), "-");
  // `any` and `unknown` might hold a value of the guarded type, so they survive retaining, even
  // with an empty guard list, while the int beside them is dropped.
  EXPECT_EQ(text(sem::retain_type_of_guard(ty("int | any"), widget)), "any");
  EXPECT_EQ(text(sem::retain_many_type_of_guards(ty("int | unknown"), {})), "unknown");
  // Excluding nothing keeps all members, but the result is rebuilt from the flattened parts and
  // therefore prints as `() | int` where the input was `int?`.
  EXPECT_EQ(text(sem::exclude_many_type_of_guards(ty("int?"), {})), "() | int");
  const TypeOfGuard fn = *sem::type_of_guard_from_name("Fn");
  const TypeRef callables = TypeRef::union_of(
      {TypeRef::FnPtr, TypeRef::function({{}, TypeRef::Int}), TypeRef::Int});
  // "Fn" covers the bare function pointer as well as a function type with a full signature.
  EXPECT_EQ(text(sem::retain_type_of_guard(callables, fn)), "Fn | fun() -> int");
  EXPECT_EQ(text(sem::retain_type_of_guard(ty("array<int> | map<string, int>"),
                                           *sem::type_of_guard_from_name("map"))),
            "map<string, int>");
}

}  // namespace
}  // namespace zarn_db::infer

namespace zarn_db::infer {
namespace {

// Every prefix of a text full of narrowing, overwrites, field values and
// switches infers without a crash and in bounded rounds: broken code hands
// the flow walks half-built conditions, branches and arms.
TEST(InferFlow, EveryPrefixOfFlowCodeInfers) {
  const std::string text = R"zarn(/// @type int | string | ()
let x = f();
if x != () && type_of(x) == "int" { x = x + 1; } else if x == () { x = "s"; } else { x = 2.0; }
switch type_of(x) { "i64" | "f64" => x, "string" => x, _ => x }
let node = #{ next: node, v: 1 };
while node != () { node = node.next; node.v = node.v + 1; }
let a = a; let p = q; let q = p; let t = p.v.w;
let cfg = #{}; cfg.port = 1; if type_of(cfg.port) == "int" { cfg.port; }
let g = || { x = [x]; };
)zarn";
  // The cut moves three bytes at a time, starting from the empty text, so it falls within words,
  // operators and strings as well as between statements.
  for (std::size_t n = 0; n <= text.size(); n += 3) {
    auto inferred = testing::infer_source(text.substr(0, n));
    // The limit is looser than for the small self-referential cases because this text combines
    // several such cycles. The printed number is the length of the prefix, enough to rebuild a
    // failing input.
    EXPECT_LT(inferred.types.rounds, 40u) << n;
  }
}

}  // namespace
}  // namespace zarn_db::infer
