/*
 * Checks type values, their text form and the parser of that text against one another. The
 * factories of TypeRef build the values, format writes one as text and parse_type_ref reads it
 * back, so many tests are round trips. Facts that a type reports about its whole tree, such as its
 * size or vague parts, are compared with slow walks written here. The tests that count live nodes
 * read the counter first and compare once everything they built is gone, also across threads.
 * Random input comes from fixed seeds, so that a failing run can be repeated.
 */
#include "zarn_hir/ty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "zarn_base/strings.h"
#include "zarn_hir/ty_parser.h"
#include "zarn_test_support/random_types.h"

namespace zarn_hir::ty {
namespace {

using zarn_base::trim_white_space;
using zarn_base::white_space_len;

TypeRef fun(std::vector<TypeRef> params, TypeRef ret) {
  return TypeRef::function(FunctionTypeRef{std::move(params), std::move(ret)});
}

TypeRef named(std::string_view name) { return TypeRef::named(std::string(name)); }

// One value of every variant, with the text `format` gives it and whether
// that text parses back to the same value (objects and ambiguous types have
// a display form only).
struct VariantCase {
  TypeRef type;
  std::string_view text;
  bool round_trips;
};

// The rows stand in the order of TypeKind: the test compares each row's index with its kind, so a
// new variant has to go in at its own place. The object is given as `b`, `a` and printed as `a`,
// `b`, because its fields are sorted.
std::vector<VariantCase> every_variant() {
  return {
      {TypeRef::Unknown, "unknown", true},
      {TypeRef::Any, "any", true},
      {TypeRef::Never, "never", true},
      {TypeRef::Dynamic, "Dynamic", true},
      {TypeRef::Bool, "bool", true},
      {TypeRef::Int, "int", true},
      {TypeRef::Float, "float", true},
      {TypeRef::Decimal, "decimal", true},
      {TypeRef::String, "string", true},
      {TypeRef::Char, "char", true},
      {TypeRef::Blob, "blob", true},
      {TypeRef::Timestamp, "timestamp", true},
      {TypeRef::FnPtr, "Fn", true},
      {TypeRef::Unit, "()", true},
      {TypeRef::Range, "range", true},
      {TypeRef::RangeInclusive, "range=", true},
      {named("a::Point"), "a::Point", true},
      {TypeRef::generic("Pair", {TypeRef::Int, TypeRef::array(TypeRef::String)}),
       "Pair<int, array<string>>", true},
      {TypeRef::object({{"b", TypeRef::String}, {"a", TypeRef::Int}}), "#{ a: int, b: string }",
       false},
      {TypeRef::array(TypeRef::Int), "array<int>", true},
      {TypeRef::map(TypeRef::String, TypeRef::array(TypeRef::Int)), "map<string, array<int>>",
       true},
      {TypeRef::nullable(TypeRef::Int), "int?", true},
      {TypeRef::union_of({TypeRef::Int, TypeRef::nullable(TypeRef::String)}), "int | string?",
       true},
      {TypeRef::ambiguous({TypeRef::Int, TypeRef::Float}), "ambiguous<int | float>", false},
      {fun({TypeRef::Int, TypeRef::String}, TypeRef::Bool), "fun(int, string) -> bool", true},
  };
}

TEST(TypeRef, FormatsAndRoundTripsEveryVariant) {
  const auto cases = every_variant();
  ASSERT_EQ(cases.size(), 25U);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const VariantCase& c = cases[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<std::size_t>(c.type.kind()), i);
    EXPECT_EQ(format(c.type), c.text);
    const auto parsed = parse_type_ref(c.text);
    if (c.round_trips) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, c.type);
    } else {
      // Two outcomes are accepted for a text meant for display: it is refused, or it parses to
      // some other type. If it read back as equal, the row would belong to the round trips.
      EXPECT_TRUE(!parsed || *parsed != c.type);
    }
  }
}

// The whole text has to be one type, with nothing but white space around it; `int junk` is refused
// and not cut short. A postfix `?` binds tighter than `|`, and the return type of `fun` takes the
// rest, so `fun(int) -> int | string` returns a union.
TEST(ParseTypeRef, AnnotationGrammar) {
  const TypeRef union_int_string = TypeRef::union_of({TypeRef::Int, TypeRef::String});
  struct Case {
    std::string_view text;
    std::optional<TypeRef> expected;
  };
  // Several rows mark the limits of a rule: `array <int>` parses while `Pair <int>` does not, a
  // trailing comma is accepted in `fun(int,)` and refused in `Pair<int,>`, and `fn` is an ordinary
  // name while a bare `fun` is an error. Parentheses count as structure in `(a | b) | c`, which is
  // a union inside a union.
  const Case cases[] = {
      {"int", TypeRef::Int},
      {"  int  ", TypeRef::Int},
      {"\t\n int \r\n", TypeRef::Int},
      {"int junk", std::nullopt},
      {"Int", named("Int")},
      {"dynamic", TypeRef::Dynamic},
      {"Dynamic", TypeRef::Dynamic},
      {"Fn", TypeRef::FnPtr},
      {"FnPtr", TypeRef::FnPtr},
      {"fn", named("fn")},
      {"funny", named("funny")},
      {"range=", TypeRef::RangeInclusive},
      {"range =", std::nullopt},
      {"range", TypeRef::Range},
      {"range=?", TypeRef::nullable(TypeRef::RangeInclusive)},
      {"array<int>", TypeRef::array(TypeRef::Int)},
      {"array <int>", TypeRef::array(TypeRef::Int)},
      {"array< int >", TypeRef::array(TypeRef::Int)},
      {"array", std::nullopt},
      {"array<>", std::nullopt},
      {"array<int, string>", std::nullopt},
      {"array<int", std::nullopt},
      {"map<string, int>", TypeRef::map(TypeRef::String, TypeRef::Int)},
      {"map <string ,int >", TypeRef::map(TypeRef::String, TypeRef::Int)},
      {"map<string>", std::nullopt},
      {"map<string, int, bool>", std::nullopt},
      {"int<string>", std::nullopt},
      {"Pair<int, string>", TypeRef::generic("Pair", {TypeRef::Int, TypeRef::String})},
      {"Pair<int , string >", TypeRef::generic("Pair", {TypeRef::Int, TypeRef::String})},
      {"Box<int | string>", TypeRef::generic("Box", {union_int_string})},
      {"Pair <int>", std::nullopt},
      {"Pair<int,>", std::nullopt},
      {"Pair<>", std::nullopt},
      {"Pair<int", std::nullopt},
      {"a::b", named("a::b")},
      {"9lives", named("9lives")},
      {"_", named("_")},
      {"caf\xC3\xA9", std::nullopt},
      {"()", TypeRef::Unit},
      {"( )", TypeRef::Unit},
      {"(int)", TypeRef::Int},
      {"((int))", TypeRef::Int},
      {"(int", std::nullopt},
      {"(int | string)?", TypeRef::nullable(union_int_string)},
      {"int | string?",
       TypeRef::union_of({TypeRef::Int, TypeRef::nullable(TypeRef::String)})},
      {"int??", TypeRef::nullable(TypeRef::nullable(TypeRef::Int))},
      {"int ? ?", TypeRef::nullable(TypeRef::nullable(TypeRef::Int))},
      {"int|string", union_int_string},
      {"a | b | c", TypeRef::union_of({named("a"), named("b"), named("c")})},
      {"(a | b) | c",
       TypeRef::union_of({TypeRef::union_of({named("a"), named("b")}), named("c")})},
      {"int |", std::nullopt},
      {"|int", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"?", std::nullopt},
      {"fun(int, string) -> bool", fun({TypeRef::Int, TypeRef::String}, TypeRef::Bool)},
      {"fun() -> ()", fun({}, TypeRef::Unit)},
      {"fun ( ) ->()", fun({}, TypeRef::Unit)},
      {"fun(int,) -> int", fun({TypeRef::Int}, TypeRef::Int)},
      {"fun(int) -> int | string", fun({TypeRef::Int}, union_int_string)},
      {"fun(int) -> int?", fun({TypeRef::Int}, TypeRef::nullable(TypeRef::Int))},
      {"fun(fun() -> int) -> fun() -> bool",
       fun({fun({}, TypeRef::Int)}, fun({}, TypeRef::Bool))},
      {"fun(int)", std::nullopt},
      {"fun(int) - > int", std::nullopt},
      {"fun int -> int", std::nullopt},
      {"fun(,) -> int", std::nullopt},
      {"fun(int int) -> int", std::nullopt},
      {"fun(int) ->", std::nullopt},
      {"fun", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_type_ref(c.text), c.expected);
  }
}

TEST(ParseTypeRef, UnicodeWhiteSpaceSeparatesButOtherTextDoesNot) {
  // U+3000, U+00A0, U+2028, U+2029, U+0085, U+1680, U+205F, U+202F, U+200A
  EXPECT_EQ(parse_type_ref("\xE3\x80\x80int\xC2\xA0"), TypeRef::Int);
  EXPECT_EQ(parse_type_ref("int\xE2\x80\xA8|\xE2\x80\xA9string"),
            TypeRef::union_of({TypeRef::Int, TypeRef::String}));
  EXPECT_EQ(parse_type_ref("\xC2\x85\xE1\x9A\x80\xE2\x81\x9F\xE2\x80\xAF\xE2\x80\x8Aint"),
            TypeRef::Int);
  // U+200B (zero width space) is no white space; lone and truncated bytes
  // are just unreadable text.
  for (std::string_view text : {"\xE2\x80\x8Bint", "int\xC2", "\xE2\x80", "int\xFF", "\x00int"}) {
    // In `int\xC2` the last byte begins a two-byte character that does not follow. It is not
    // skipped as white space, so it remains as text after `int` and the parse is refused.
    EXPECT_EQ(parse_type_ref(text), std::nullopt);
  }
}

// Parentheses are needed where the parser would group otherwise. A function followed by `|` or `?`
// would draw that into its return type, so it is wrapped as the first member and under `?`, but
// stands bare as the last member. A union inside a union is wrapped, as its nesting would be lost.
TEST(TypeRefFormat, AddsParenthesesOnlyWhereNeededToParseBack) {
  const TypeRef a = named("a");
  const TypeRef b = named("b");
  const TypeRef f = fun({}, TypeRef::Int);
  struct Case {
    TypeRef type;
    std::string_view text;
  };
  const Case cases[] = {
      {TypeRef::union_of({TypeRef::union_of({a, b}), TypeRef::Int}), "(a | b) | int"},
      {TypeRef::union_of({TypeRef::Int, TypeRef::union_of({a, b})}), "int | (a | b)"},
      {TypeRef::nullable(TypeRef::union_of({a, b})), "(a | b)?"},
      {TypeRef::nullable(f), "(fun() -> int)?"},
      {TypeRef::union_of({f, a}), "(fun() -> int) | a"},
      {TypeRef::union_of({a, f}), "a | fun() -> int"},
      {fun({}, TypeRef::union_of({a, b})), "fun() -> a | b"},
      {fun({TypeRef::union_of({a, b}), f}, f), "fun(a | b, fun() -> int) -> fun() -> int"},
      {TypeRef::array(fun({TypeRef::Int}, TypeRef::Bool)), "array<fun(int) -> bool>"},
      {TypeRef::map(TypeRef::union_of({a, b}), TypeRef::nullable(TypeRef::Unit)),
       "map<a | b, ()?>"},
      {TypeRef::union_of({TypeRef::union_of({a, f}), b}), "(a | fun() -> int) | b"},
      {TypeRef::generic("Box", {TypeRef::nullable(TypeRef::nullable(a))}), "Box<a?" "?>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format(c.type), c.text);
    EXPECT_EQ(parse_type_ref(c.text), c.type);
  }
  EXPECT_EQ(format(TypeRef::object({})), "#{  }");
  EXPECT_EQ(format(FunctionTypeRef{{TypeRef::Int}, TypeRef::Unit}), "fun(int) -> ()");
}

// Equality follows the structure exactly: `int | string` differs from `string | int`, a union of
// one member is not reduced to that member, and a generic without arguments is not the named type
// of the same name.
TEST(TypeRef, EqualityAndHashAreStructural) {
  // Built twice from scratch: equal, with equal hashes.
  const auto build = [] {
    return TypeRef::map(TypeRef::String,
                        TypeRef::object({{"pos", TypeRef::array(TypeRef::Int)},
                                         {"cb", fun({TypeRef::Int}, TypeRef::nullable(named("P")))}}));
  };
  EXPECT_EQ(build(), build());
  EXPECT_EQ(build().hash(), build().hash());
  const TypeRef copy = build();
  EXPECT_EQ(TypeRef(copy), copy);

  // Every pair of these is different.
  const std::vector<TypeRef> distinct = {
      TypeRef::Unknown,
      TypeRef::Int,
      named("int"),
      named("Int"),
      TypeRef::generic("Int", {}),
      TypeRef::generic("Int", {TypeRef::Int}),
      TypeRef::union_of({TypeRef::Int, TypeRef::String}),
      TypeRef::union_of({TypeRef::String, TypeRef::Int}),
      TypeRef::union_of({TypeRef::Int}),
      TypeRef::ambiguous({TypeRef::Int, TypeRef::String}),
      TypeRef::map(TypeRef::String, TypeRef::Int),
      TypeRef::map(TypeRef::Int, TypeRef::String),
      TypeRef::array(TypeRef::Int),
      TypeRef::nullable(TypeRef::Int),
      TypeRef::object({{"a", TypeRef::Int}}),
      TypeRef::object({{"a", TypeRef::String}}),
      TypeRef::object({{"b", TypeRef::Int}}),
      TypeRef::object({}),
      fun({TypeRef::Int}, TypeRef::Int),
      fun({}, TypeRef::Int),
      fun({TypeRef::Int}, TypeRef::Unknown),
      TypeRef::FnPtr,
  };
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = 0; j < distinct.size(); ++j) {
      EXPECT_EQ(distinct[i] == distinct[j], i == j) << distinct[i] << " vs " << distinct[j];
    }
  }
  std::unordered_set<TypeRef> set(distinct.begin(), distinct.end());
  // Inserting copies must leave the size at 22, one entry for each type in the list; a hash that
  // differed between equal values could add some of them again.
  for (const TypeRef& t : distinct) set.insert(TypeRef(t));
  EXPECT_EQ(set.size(), distinct.size());
  EXPECT_TRUE(set.contains(TypeRef::union_of({TypeRef::String, TypeRef::Int})));
}

/// Vague parts as the accessor documents them, found by walking the type.
bool walked_vague_parts(const TypeRef& t) {
  const TypeKind k = t.kind();
  if (k == TypeKind::Unknown || k == TypeKind::Never || k == TypeKind::FnPtr ||
      k == TypeKind::Ambiguous) {
    return true;
  }
  if (k == TypeKind::Array) return walked_vague_parts(t.element());
  if (k == TypeKind::Nullable) return walked_vague_parts(t.inner());
  if (k == TypeKind::Map) return walked_vague_parts(t.key()) || walked_vague_parts(t.value());
  if (k == TypeKind::Object) {
    return std::any_of(t.fields().begin(), t.fields().end(),
                       [](const ObjectField& f) { return walked_vague_parts(f.type); });
  }
  if (k == TypeKind::Function) {
    const FunctionTypeRef& sig = t.signature();
    return std::any_of(sig.params.begin(), sig.params.end(), walked_vague_parts) ||
           walked_vague_parts(sig.ret);
  }
  // Generics and unions end up here without a look at their parts: `array<unknown>` has vague
  // parts, `Box<unknown>` and `unknown | int` have none. Any and Dynamic do not count as vague
  // either.
  return false;
}

/// Pushes every type `t` holds directly, whatever its variant.
void push_parts(const TypeRef& t, std::vector<const TypeRef*>& stack) {
  // args, fields and members are empty for variants that have none, so these loops need no check
  // of the kind. The pushed pointers refer into `t`, which has to outlive the stack.
  for (const TypeRef& a : t.args()) stack.push_back(&a);
  for (const ObjectField& f : t.fields()) stack.push_back(&f.type);
  for (const TypeRef& m : t.members()) stack.push_back(&m);
  // element, key, value and inner return Unknown on another variant. Without the check of the kind
  // each leaf would push an Unknown, whose own element is Unknown again, and the walks would not
  // end.
  if (t.kind() == TypeKind::Array) stack.push_back(&t.element());
  if (t.kind() == TypeKind::Map) {
    stack.push_back(&t.key());
    stack.push_back(&t.value());
  }
  if (t.kind() == TypeKind::Nullable) stack.push_back(&t.inner());
  if (t.kind() == TypeKind::Function) {
    for (const TypeRef& p : t.signature().params) stack.push_back(&p);
    stack.push_back(&t.signature().ret);
  }
}

/// Whether a named type is anywhere in the type's tree, found by walking it.
bool walked_mentions_named(const TypeRef& root) {
  std::vector<const TypeRef*> stack{&root};
  while (!stack.empty()) {
    const TypeRef* t = stack.back();
    stack.pop_back();
    if (t->kind() == TypeKind::Named) return true;
    push_parts(*t, stack);
  }
  return false;
}

TEST(TypeRef, SharedNodesAgreeWithStructuralEquality) {
  // Random types of every variant (many of them equal along different
  // builds), objects of many fields, chains at the depth bound, and unions
  // and objects built from those: `==` must agree with a walk of both
  // trees, equal types must be one node with one hash, and each node's
  // record of vague parts and of named parts must agree with a walk.
  using zarn_test_support::structurally_equal;
  // Two generators with one seed give the same list, which is how the test builds the types a
  // second time. The list has 500 + 30 + 30 + 150 = 710 entries.
  const auto build = [](std::uint32_t seed) {
    zarn_test_support::RandomTypes random(seed);
    std::vector<TypeRef> types;
    for (int i = 0; i < 500; ++i) types.push_back(random.type(1 + static_cast<int>(random.pick(5))));
    for (int i = 0; i < 30; ++i) types.push_back(random.type(3, 40));
    for (int i = 0; i < 30; ++i) {
      // Asks for depths from the bound down to two less, so that the unions and objects below can
      // meet both a composite that still fits and one that degrades to unknown.
      types.push_back(random.chain(max_type_depth - static_cast<std::uint32_t>(random.pick(3))));
    }
    for (int i = 0; i < 150; ++i) {
      // `a` and `b` refer into the vector that grows here. The new type is complete before
      // push_back runs, so they are no longer needed when the elements move.
      const TypeRef& a = types[random.pick(types.size())];
      const TypeRef& b = types[random.pick(types.size())];
      types.push_back(random.pick(2) == 0 ? TypeRef::union_of({a, b})
                                          : TypeRef::object({{"x", a}, {"y", b}}));
    }
    return types;
  };
  const std::vector<TypeRef> types = build(11);
  std::size_t equal_pairs = 0;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const TypeRef& a = types[i];
    ASSERT_EQ(a.has_vague_parts(), walked_vague_parts(a)) << a;
    ASSERT_EQ(a.mentions_named(), walked_mentions_named(a)) << a;
    for (std::size_t j = 0; j < types.size(); ++j) {
      const TypeRef& b = types[j];
      const bool same = structurally_equal(a, b);
      ASSERT_EQ(a == b, same) << a << " vs " << b;
      if (!same) continue;
      ASSERT_EQ(a.node_id(), b.node_id());
      ASSERT_EQ(a.hash(), b.hash());
      if (i != j) ++equal_pairs;
    }
  }
  EXPECT_GT(equal_pairs, types.size());
  // Built again from nothing: the same nodes.
  const std::vector<TypeRef> again = build(11);
  ASSERT_EQ(again.size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(again[i].node_id(), types[i].node_id()) << types[i];
  }
}

TEST(TypeRef, NodesAreSharedAcrossThreadsAndFreedWithTheirLastReference) {
  // Read before the inner block, whose end destroys `kept`, `deep` and the rest. Moving one of
  // them out of that block would leave its nodes counted at the final check.
  const std::size_t live_before = detail::live_type_nodes();
  {
    // Every thread builds the same types over and over and drops them
    // again, so the last reference to a node goes on one thread while
    // another builds the same type.
    constexpr int thread_count = 4;
    constexpr int rounds = 300;
    std::vector<std::vector<TypeRef>> kept(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
      threads.emplace_back([&kept, t] {
        for (int round = 0; round < rounds; ++round) {
          zarn_test_support::RandomTypes random(5);
          std::vector<TypeRef> made;
          for (int i = 0; i < 40; ++i) made.push_back(random.type(4));
          // Each thread writes its own slot, so no lock is needed, and the main thread reads the
          // slots after the joins. Earlier rounds drop their types right away.
          if (round == rounds - 1) kept[t] = std::move(made);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    zarn_test_support::RandomTypes random(5);
    for (std::size_t i = 0; i < kept[0].size(); ++i) {
      const TypeRef expected = random.type(4);
      for (int t = 0; t < thread_count; ++t) {
        EXPECT_TRUE(zarn_test_support::structurally_equal(kept[t][i], expected)) << kept[t][i];
        EXPECT_EQ(kept[t][i].node_id(), expected.node_id());
      }
    }
    // A type past the depth bound leaves no node behind.
    TypeRef deep = TypeRef::Int;
    for (std::uint32_t i = 0; i < 2 * max_type_depth; ++i) deep = TypeRef::array(std::move(deep));
  }
  EXPECT_EQ(detail::live_type_nodes(), live_before);
}

TEST(TypeRef, ObjectFieldsAreSortedAndUnique) {
  const TypeRef obj = TypeRef::object(
      {{"b", TypeRef::Int}, {"a", TypeRef::String}, {"b", TypeRef::Bool}, {"B", TypeRef::Int}});
  // Four fields go in and three come out, ordered by byte value: `B` stands before `a` because
  // upper case letters have the smaller codes.
  ASSERT_EQ(obj.fields().size(), 3U);
  EXPECT_EQ(obj.fields()[0], (ObjectField{"B", TypeRef::Int}));
  EXPECT_EQ(obj.fields()[1], (ObjectField{"a", TypeRef::String}));
  // Of two fields with one name the later one stays.
  EXPECT_EQ(obj.fields()[2], (ObjectField{"b", TypeRef::Bool}));
  EXPECT_EQ(obj, TypeRef::object({{"a", TypeRef::String}, {"b", TypeRef::Bool}, {"B", TypeRef::Int}}));
}

// A wrong accessor gives an empty or Unknown result and no error. An Unknown from element may thus
// mean `array<unknown>` or no array at all, and the kind has to be asked to tell them apart.
TEST(TypeRef, AccessorsOfAnotherVariantAreEmpty) {
  const TypeRef t = TypeRef::array(TypeRef::Int);
  EXPECT_EQ(t.element(), TypeRef::Int);
  EXPECT_EQ(t.name(), "");
  EXPECT_TRUE(t.args().empty());
  EXPECT_TRUE(t.members().empty());
  EXPECT_TRUE(t.fields().empty());
  EXPECT_EQ(t.key(), TypeRef::Unknown);
  EXPECT_EQ(t.value(), TypeRef::Unknown);
  EXPECT_EQ(t.inner(), TypeRef::Unknown);
  EXPECT_EQ(t.signature(), FunctionTypeRef{});
  EXPECT_EQ(TypeRef::Int.element(), TypeRef::Unknown);
  EXPECT_EQ(TypeRef{}, TypeRef::Unknown);
}

TEST(TypeRef, CopiesMovesAndAssignmentsKeepSharedNodesAlive) {
  const auto build = [] {
    return TypeRef::map(TypeRef::String,
                        TypeRef::union_of({TypeRef::array(TypeRef::named("Point")), TypeRef::Int,
                                           TypeRef::function(FunctionTypeRef{{TypeRef::Bool}, TypeRef::Unit})}));
  };
  const TypeRef original = build();
  const TypeRef payload_free = TypeRef::Float;
  struct Step {
    const char* name;
    TypeRef (*run)(const TypeRef&);
  };
  const Step steps[] = {
      {"copy", [](const TypeRef& t) { return TypeRef(t); }},
      {"copy-assign over a composite",
       [](const TypeRef& t) {
         TypeRef out = TypeRef::array(TypeRef::Char);
         out = t;
         return out;
       }},
      {"self copy-assign",
       [](const TypeRef& t) {
         TypeRef out = t;
         const TypeRef& alias = out;
         // Source and target are the same object. If the old node were released before the new one
         // is taken, its last reference could vanish in between.
         out = alias;
         return out;
       }},
      {"move out of a copy",
       [](const TypeRef& t) {
         TypeRef first = t;
         TypeRef second = std::move(first);
         EXPECT_EQ(first, TypeRef::Unknown);  // NOLINT(bugprone-use-after-move)
         return second;
       }},
      {"move-assign over a composite, then self move-assign",
       [](const TypeRef& t) {
         TypeRef first = t;
         TypeRef out = TypeRef::nullable(TypeRef::Int);
         out = std::move(first);
         TypeRef& alias = out;
         // Moving a type onto itself has to leave it as it was, although a move otherwise empties
         // its source.
         out = std::move(alias);
         return out;
       }},
      {"through an optional and a vector",
       [](const TypeRef& t) {
         std::vector<std::optional<TypeRef>> slots(3);
         slots[1] = t;
         slots.resize(100);
         return *slots[1];
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const TypeRef* input : {&original, &payload_free}) {
      TypeRef got = step.run(*input);
      EXPECT_EQ(got, *input);
      EXPECT_EQ(got.kind(), input->kind());
      EXPECT_EQ(got.hash(), input->hash());
    }
  }
  // The original outlives every copy and still reads as built.
  EXPECT_EQ(original, build());
  EXPECT_EQ(original.value().members()[0].element().name(), "Point");

  // Copies made and dropped on several threads at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&original] {
      std::vector<TypeRef> copies;
      for (int i = 0; i < 2000; ++i) copies.push_back(i % 2 == 0 ? original : original.value());
      for (const TypeRef& copy : copies) ASSERT_TRUE(copy == original || copy == original.value());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(original, build());
}

// A program of copies, moves, drops and builds over a few variables of
// random types, with the text of every variable after each step: run with
// and without spare references (and on several threads at once, over the
// same shared nodes), the texts must agree step by step, and every node
// must be gone once the variables and the scopes are.
struct ReferenceProgram {
  std::uint32_t number = 0;
  /// Opens a scope around the whole run, and a nested one around its
  /// middle third.
  bool spare = false;

  std::vector<std::string> run() const {
    zarn_test_support::RandomTypes random(number);
    constexpr std::size_t variables = 12;
    constexpr int steps = 3000;
    std::vector<TypeRef> vars(variables);
    std::vector<std::string> texts;
    // Declared after `vars`, so that open scopes are closed before the variables drop their types
    // at the end of the run.
    std::optional<SpareReferences> outer;
    std::optional<SpareReferences> inner;
    if (spare) outer.emplace();
    for (int step = 0; step < steps; ++step) {
      // With 3000 steps the inner scope is open from step 1000 to 1999. Opening and closing draw
      // nothing from `random`, so runs with and without spare references take the same steps and
      // their texts can be compared.
      if (spare && step == steps / 3) inner.emplace();
      if (spare && step == 2 * steps / 3) inner.reset();
      TypeRef& a = vars[random.pick(variables)];
      // May pick the same variable as `a`, so the steps below include assigning a variable to
      // itself or to a part of itself.
      const TypeRef& b = vars[random.pick(variables)];
      switch (random.pick(7)) {
        // Few shapes, so that the variables share nodes often.
        case 0: a = random.type(3, 2); break;
        case 1: a = b; break;
        case 2: a = TypeRef(b); break;
        case 3: a = TypeRef(); break;
        case 4: {
          TypeRef moved = b;
          a = std::move(moved);
          break;
        }
        // The part is copied before it is assigned. When `a` and `b` are one variable, the
        // assignment releases the type the part lives in, and the copy's own reference keeps the
        // part alive.
        case 5:
          // A part of a type outliving it.
          if (!b.members().empty()) a = TypeRef(b.members().front());
          else if (!b.fields().empty()) a = TypeRef(b.fields().front().type);
          else a = TypeRef::array(b);
          break;
        default: {
          std::vector<TypeRef> copies(20, b);
          a = copies.back();
          break;
        }
      }
      std::string text;
      // The twelve variables are all written out, not just the changed one, so damage to a node
      // shared with another variable shows at the step that caused it.
      for (const TypeRef& var : vars) text += format(var) + ";";
      texts.push_back(std::move(text));
    }
    return texts;
  }
};

TEST(SpareReferences, AgreeWithCountingEachCopyAndDropAndFreeEveryNodeAtTheEnd) {
  const std::size_t live_before = detail::live_type_nodes();
  constexpr std::uint32_t programs = 6;
  std::vector<std::vector<std::string>> counted(programs);
  for (std::uint32_t p = 0; p < programs; ++p) counted[p] = ReferenceProgram{p, false}.run();
  EXPECT_EQ(detail::live_type_nodes(), live_before);
  // Every program on its own thread, the even ones with spare references:
  // the threads copy and drop the same nodes at once.
  std::vector<std::vector<std::string>> concurrent(programs);
  std::vector<std::thread> threads;
  for (std::uint32_t p = 0; p < programs; ++p) {
    threads.emplace_back([&concurrent, p] { concurrent[p] = ReferenceProgram{p, p % 2 == 0}.run(); });
  }
  for (auto& thread : threads) thread.join();
  for (std::uint32_t p = 0; p < programs; ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(concurrent[p].size(), counted[p].size());
    for (std::size_t step = 0; step < counted[p].size(); ++step) {
      ASSERT_EQ(concurrent[p][step], counted[p][step]) << "step " << step;
    }
  }
  EXPECT_EQ(detail::live_type_nodes(), live_before);
}

TEST(SpareReferences, KeepDroppedNodesUntilTheLastScopeCloses) {
  const std::size_t live_before = detail::live_type_nodes();
  const auto build = [](int i) { return TypeRef::named("spare::T" + std::to_string(i)); };
  std::vector<std::uint64_t> ids;
  {
    SpareReferences outer;
    {
      SpareReferences inner;
      // More types than the table has entries: most are pushed out of it
      // again, giving their references back on the way.
      for (int i = 0; i < 500; ++i) {
        TypeRef type = build(i);
        ids.push_back(type.node_id());
        const std::vector<TypeRef> copies(3, type);
      }
    }
    // The inner scope closed: the last type dropped is still held, and no
    // more types than the table has entries.
    EXPECT_GT(detail::live_type_nodes(), live_before);
    EXPECT_LE(detail::live_type_nodes() - live_before, detail::SpareReferenceTable::entries);
    // The type is built again from its name and gets the old id, so the node really was kept and
    // not made anew.
    EXPECT_EQ(build(499).node_id(), ids[499]);
  }
  EXPECT_EQ(detail::live_type_nodes(), live_before);
  // With the last scope closed the node is gone, and the same name makes a new one. The id is
  // therefore not derived from the content and must not be stored as a lasting key for a type.
  EXPECT_NE(build(499).node_id(), ids[499]);
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TypeRef, FactoriesKeepTheDepthBound) {
  TypeRef t = TypeRef::Int;
  // `int` has depth 1 and each turn adds one level, so the loop starts at 1 to end exactly at the
  // bound.
  for (std::uint32_t i = 1; i < max_type_depth; ++i) t = TypeRef::array(t);
  EXPECT_EQ(t.depth(), max_type_depth);
  const TypeRef deepest = t;
  // One more level would pass the bound: the composite degrades to unknown,
  // whichever factory builds it.
  EXPECT_EQ(TypeRef::array(deepest), TypeRef::Unknown);
  EXPECT_EQ(TypeRef::nullable(deepest), TypeRef::Unknown);
  EXPECT_EQ(TypeRef::map(TypeRef::Int, deepest), TypeRef::Unknown);
  EXPECT_EQ(TypeRef::union_of({TypeRef::Int, deepest}), TypeRef::Unknown);
  EXPECT_EQ(TypeRef::object({{"f", deepest}}), TypeRef::Unknown);
  EXPECT_EQ(fun({deepest}, TypeRef::Int), TypeRef::Unknown);
  EXPECT_EQ(fun({}, deepest), TypeRef::Unknown);

  // However long a program keeps wrapping, nothing gets deeper, and
  // comparing, hashing, formatting and destroying stay on a small stack.
  TypeRef a = TypeRef::Int;
  TypeRef b = TypeRef::Int;
  for (int i = 0; i < 100000; ++i) {
    // Each turn adds two levels until the bound is near. Then one of the two factories gives
    // unknown and the growth starts over from there, so 100000 turns stay within the limit.
    a = TypeRef::nullable(TypeRef::array(a));
    b = TypeRef::nullable(TypeRef::array(b));
    ASSERT_LE(a.depth(), max_type_depth);
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(format(a).empty());
}

TEST(ParseTypeRef, DeepInputsFailWithoutExhaustingTheStack) {
  const std::size_t n = 100000;
  // One `array<` less than the bound, because the `int` inside is a level of its own.
  const std::string within = repeat("array<", max_type_depth - 1) + "int" +
                             repeat(">", max_type_depth - 1);
  const auto parsed = parse_type_ref(within);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->depth(), max_type_depth);
  EXPECT_EQ(format(*parsed), within);

  // Parentheses add no level to the type, but the parser still limits how deep they nest: `int` in
  // 100000 pairs is refused. The rows with exactly max_type_depth pieces are one level past the
  // bound, since the innermost `int` counts too. The rows with 100000 pieces would take that many
  // nested calls in a recursive parser without a limit.
  const std::string too_deep[] = {
      repeat("(", n),
      repeat("(", n) + "int" + repeat(")", n),
      repeat("array<", n),
      repeat("array<", n) + "int" + repeat(">", n),
      repeat("array<", max_type_depth) + "int" + repeat(">", max_type_depth),
      repeat("map<int, ", n) + "int" + repeat(">", n),
      repeat("P<", n) + "int" + repeat(">", n),
      repeat("fun(", n),
      repeat("fun() -> ", n) + "int",
      "int" + repeat("?", n),
      "int" + repeat("?", max_type_depth),
      repeat("(int | ", n) + "int" + repeat(")", n),
  };
  for (const std::string& text : too_deep) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(parse_type_ref(text), std::nullopt);
  }
  // Long but flat texts are fine.
  const auto wide = parse_type_ref("int" + repeat(" | int", n));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->members().size(), n + 1);
  EXPECT_EQ(parse_type_ref("int" + repeat("?", max_type_depth - 1))->depth(), max_type_depth);
}

// The one-pass search must agree with trying every word prefix in turn.
TEST(ParseLongestTypePrefix, AgreesWithParsingEachPrefix) {
  const std::string_view vocabulary[] = {
      "int", "string?", "|", "?", "(", ")", "()", "array<int>", "array<", ">", "map<string,",
      "int>", "fun(int)", "->", "fun()", "range", "=", "range=", "Pair<int,", "Pair", "<int>",
      "a::b", ",", "x", "caf\xC3\xA9", "fun(", "int)", "(int", "|int", "int??",
  };
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::vector<std::size_t> ends;
    const int words = 1 + static_cast<int>(rng() % 7);
    for (int w = 0; w < words; ++w) {
      if (w > 0) text += (rng() % 4 == 0) ? "\t " : " ";
      text += vocabulary[rng() % std::size(vocabulary)];
      ends.push_back(text.size());
    }
    std::optional<TypePrefix> expected;
    // Goes from the last word backwards and stops at the first prefix that parses, which is the
    // longest. For `int | string? )` the ends are 3, 5, 13 and 15; the text up to 15 fails on the
    // parenthesis and 13 is the answer.
    for (auto it = ends.rbegin(); it != ends.rend() && !expected; ++it) {
      if (auto t = parse_type_ref(std::string_view(text).substr(0, *it))) {
        expected = TypePrefix{*it, *t};
      }
    }
    const auto actual = parse_longest_type_prefix(text, ends);
    SCOPED_TRACE(text);
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (actual) {
      EXPECT_EQ(actual->end, expected->end);
      EXPECT_EQ(actual->type, expected->type);
    }
  }
}

std::string utf8(char32_t c) {
  std::string out;
  // The top bits of the first byte give the length, and each further byte carries six bits. U+3000
  // takes the third branch: E0 combined with 3 gives E3 and the two remaining groups are zero, so
  // the bytes are E3 80 80. Surrogates are not filtered here; the caller skips them.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(WhiteSpace, ExactlyTheUnicodeWhiteSpaceCharacters) {
  const auto is_white_space = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = utf8(c) + "x";
    // The `x` behind the character shows where it ends, so the expected length is the size less
    // one, for example 2 for U+00A0. A result that counted on into the `x` would fail.
    const std::size_t expected = is_white_space(c) ? text.size() - 1 : 0;
    ASSERT_EQ(white_space_len(text, 0), expected) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // Truncated sequences and positions past the end are no white space.
  EXPECT_EQ(white_space_len("\xE3\x80", 0), 0U);
  EXPECT_EQ(white_space_len("\xC2", 0), 0U);
  EXPECT_EQ(white_space_len(" ", 1), 0U);
  EXPECT_EQ(white_space_len(" ", 7), 0U);
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 a\xC2\xA0" "b\t\xE2\x80\xA8"), "a\xC2\xA0" "b");
  // After the leading no-break space is removed, a lone C2 is left. Seen from the end, it must not
  // be taken for half of a white space character.
  EXPECT_EQ(trim_white_space("\xC2\xA0\xC2"), "\xC2");
  EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Parser, OperationsMidTextAndPastTheEnd) {
  // Callers may run single operations on their own substrings and offsets.
  Parser mid("x: array<int> rest");
  mid.pos = 3;
  EXPECT_EQ(mid.parse_type(), TypeRef::array(TypeRef::Int));
  // The type ends at 13 and the blank after it is consumed as well, so pos points at the `r` of
  // `rest`. Text that remains is no error here, unlike in parse_type_ref.
  EXPECT_EQ(mid.pos, 14U);
  Parser after_fun("fun (int) -> int");
  after_fun.pos = 3;
  EXPECT_EQ(after_fun.parse_function_type(), fun({TypeRef::Int}, TypeRef::Int));
  // 3 is the end of `fun`, 4 is one past it and 100 far beyond. pos is set again before each
  // operation, as a failed one may have moved it.
  for (std::size_t pos : {std::size_t{3}, std::size_t{4}, std::size_t{100}}) {
    Parser p("fun");
    p.pos = pos;
    EXPECT_EQ(p.parse_type(), std::nullopt);
    p.pos = pos;
    EXPECT_EQ(p.parse_function_type(), std::nullopt);
    p.pos = pos;
    EXPECT_EQ(p.parse_pair_generic(), std::nullopt);
    p.pos = pos;
    EXPECT_FALSE(p.expect_char('f'));
  }
  Parser arrow("fun() -");
  arrow.pos = 3;
  EXPECT_EQ(arrow.parse_function_type(), std::nullopt);
}

// Whatever random text parses, its text form parses back to the same type.
TEST(ParseTypeRef, RandomTextsThatParseRoundTrip) {
  const std::string_view pieces[] = {
      "(", ")", "<", ">", ",", "|", "?", "->", "-", "=", " ", "\n", "\xC2\xA0", "\xC3",
      "int", "string", "range", "array", "map", "fun", "Fn", "Pair", "a::b", "x1",
  };
  std::mt19937 rng(7);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    const auto type = parse_type_ref(text);
    if (!type) continue;
    ++parsed;
    SCOPED_TRACE(text);
    // The types are compared, not the texts: format writes its own form, so extra blanks or
    // parentheses of the input are not kept.
    EXPECT_EQ(parse_type_ref(format(*type)), type) << format(*type);
  }
  // Texts that do not parse are skipped, so without this lower limit the test could pass after
  // checking nothing.
  EXPECT_GT(parsed, 100);
}

// A random type of the kinds the parser produces.
TypeRef random_type(std::mt19937& rng, int depth) {
  const TypeRef leaves[] = {TypeRef::Int, TypeRef::Unit, TypeRef::RangeInclusive, TypeRef::Range,
                            TypeRef::FnPtr, named("P"), named("a::b")};
  // Gives `min` to `min + 2` types. The minimum follows the grammar: a generic needs at least one
  // argument, a union needs two members to be written with a `|`, and a function may have no
  // parameters.
  const auto list = [&](std::size_t min) {
    std::vector<TypeRef> out;
    const std::size_t n = min + rng() % 3;
    for (std::size_t i = 0; i < n; ++i) out.push_back(random_type(rng, depth - 1));
    return out;
  };
  // At depth 0 no further number is drawn and a leaf is returned, which ends the recursion. Above
  // that, two of the eight values, 0 and 7, reach the default and give a leaf too.
  switch (depth <= 0 ? 0 : rng() % 8) {
    case 1: return TypeRef::generic("G", list(1));
    case 2: return TypeRef::array(random_type(rng, depth - 1));
    // C++ leaves open which of the two arguments is built first, so one seed may give different
    // types with different compilers. The tests hold for either order.
    case 3: return TypeRef::map(random_type(rng, depth - 1), random_type(rng, depth - 1));
    case 4: return TypeRef::nullable(random_type(rng, depth - 1));
    case 5: return TypeRef::union_of(list(2));
    case 6: return fun(list(0), random_type(rng, depth - 1));
    default: return leaves[rng() % std::size(leaves)];
  }
}

TEST(TypeRefFormat, RandomTypesParseBack) {
  std::mt19937 rng(99);
  for (int round = 0; round < 5000; ++round) {
    const TypeRef type = random_type(rng, 5);
    const std::string text = format(type);
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_type_ref(text), type);
  }
}

/// The nodes of a type's tree counted by walking it: every nested type a
/// type holds, whatever its variant.
std::uint64_t walked_tree_size(const TypeRef& root) {
  std::uint64_t count = 0;
  std::vector<const TypeRef*> stack{&root};
  while (!stack.empty()) {
    const TypeRef* t = stack.back();
    stack.pop_back();
    // Counts places, not nodes in memory: in a map of one type twice, that type is counted twice
    // although both parts are the same node.
    ++count;
    push_parts(*t, stack);
  }
  return count;
}

TEST(TypeRef, TreeSizeCountsEveryNestedType) {
  // Random types of every variant, objects and ambiguous types included,
  // with nodes shared between several places.
  std::mt19937 rng(7);
  std::vector<TypeRef> made = {TypeRef::Int, TypeRef::String};
  for (int round = 0; round < 3000; ++round) {
    const TypeRef a = made[rng() % made.size()];
    const TypeRef b = round % 3 == 0 ? random_type(rng, 3) : made[rng() % made.size()];
    TypeRef t;
    switch (rng() % 5) {
      // `x` is given twice and the later one stays, so the tree holds `b` two times and `a` not at
      // all; the stored size must not include the dropped field.
      case 0: t = TypeRef::object({{"x", a}, {"y", b}, {"x", b}}); break;
      case 1: t = TypeRef::ambiguous({a, b, a}); break;
      case 2: t = fun({a, b}, a); break;
      case 3: t = TypeRef::map(a, a); break;
      default: t = TypeRef::generic("G", {b, a}); break;
    }
    // Without this limit reused types could keep doubling, and walking each tree would take too
    // long.
    if (t.depth() > 12) continue;
    SCOPED_TRACE(format(t));
    ASSERT_EQ(std::uint64_t{t.tree_size()}, walked_tree_size(t));
    made.push_back(t);
  }
  // A map of one type twice, nested: the tree doubles per level, the count
  // stops at its maximum.
  TypeRef doubled = TypeRef::Int;
  for (int level = 1; level <= 40; ++level) {
    doubled = TypeRef::map(doubled, doubled);
    // Level 1 gives 2^2 - 1 = 3 nodes. Level 31 gives 2^32 - 1, the largest 32-bit value, so the
    // count is exact up to there and stays at that value from level 32 on. The exact number needs
    // 64 bits. It comes from the formula because level 40 has 2^41 - 1 places, too many to walk.
    const std::uint64_t exact = (std::uint64_t{1} << (level + 1)) - 1;
    EXPECT_EQ(std::uint64_t{doubled.tree_size()}, std::min<std::uint64_t>(exact, UINT32_MAX))
        << "level " << level;
  }
}

}  // namespace
}  // namespace zarn_hir::ty
