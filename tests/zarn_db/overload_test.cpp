// Overload scoring (argument against parameter, signature tallies and their
// order, best signatures, ranking grades) and generic specialisation of
// signatures by receiver and argument types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/overload.h"
#include "zarn_hir/ty.h"

namespace zarn_db {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;
using Args = std::vector<std::optional<TypeRef>>;

// The spellings listed here are built by hand before the parser is tried. Other text must parse:
// if it doesn't, the check fails but Unknown is returned, so the test goes on and may report
// further failures that follow from it.
TypeRef ty(std::string_view text) {
  if (text == "#{a: int}") return TypeRef::object({{"a", TypeRef::Int}});
  if (text == "#{a: int, b: string}") {
    return TypeRef::object({{"a", TypeRef::Int}, {"b", TypeRef::String}});
  }
  if (text == "#{b: string}") return TypeRef::object({{"b", TypeRef::String}});
  if (text == "#{a: string}") return TypeRef::object({{"a", TypeRef::String}});
  if (text == "empty-union") return TypeRef::union_of({});
  if (text == "empty-ambiguous") return TypeRef::ambiguous({});
  auto parsed = zarn_hir::parse_type_ref(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(TypeRef::Unknown);
}

// The text must spell a function type. The signature is returned by value, so it outlives the
// temporary type it is read from.
FunctionTypeRef sig(std::string_view text) { return ty(text).signature(); }

/// Argument types; "-" is an argument without a type.
Args args(std::vector<std::string_view> texts) {
  Args out;
  for (auto t : texts) out.push_back(t == "-" ? std::nullopt : std::optional<TypeRef>(ty(t)));
  return out;
}

TEST(OverloadScoring, ParamMatchScoreTable) {
  struct Case {
    std::string_view param, arg;
    int score;
  };
  // Scores run from 0, a conflict, to 3, a full match. In these rows 2 marks a difference in
  // nullability or missing type arguments, and 1 an unknown or any. A union is matched through its
  // members, on either side: int | string against string gives 3, against bool 0. Objects conflict
  // only over a field they share, so {a: int} against {b: string} is still 3, while {a: int}
  // against {a: string} is 0.
  const Case cases[] = {
      {"int", "int", 3},
      {"unknown", "unknown", 3},
      {"unknown", "int", 1},
      {"int", "any", 1},
      {"int | string", "string", 3},
      {"int | string", "bool", 0},
      {"empty-union", "int", 0},
      {"int", "empty-ambiguous", 0},
      {"empty-union", "unknown", 1},
      {"int?", "int", 2},
      {"int", "int?", 2},
      {"int?", "int?", 3},
      {"string?", "int", 0},
      {"array<int>", "array<unknown>", 1},
      {"array<int?>", "array<int>", 2},
      {"array<int>", "array<string>", 0},
      {"map<string, int>", "map<string, unknown>", 1},
      {"map<string, int>", "map<string, int?>", 2},
      {"Point", "Point<int>", 2},
      {"Point<int>", "Point", 2},
      {"Point<int>", "Point<int, int>", 0},
      {"Point<int, string>", "Point<int, unknown>", 1},
      {"#{a: int}", "#{a: int, b: string}", 3},
      {"#{a: int}", "#{b: string}", 3},
      {"#{a: int}", "#{a: string}", 0},
      {"Fn", "fun(int) -> int", 0},
      {"fun(int) -> int", "fun(int?) -> int", 2},
      {"fun(int) -> int", "fun(int, int) -> int", 0},
      {"int", "float", 0},
      {"int | string", "string | int", 3},
      {"int", "int | string", 3},
      {"float", "int | string", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overload::param_match_score(ty(c.param), ty(c.arg)), c.score)
        << c.param << " against " << c.arg;
  }
  // The result is not the lowest part. The parts 3, 1 and 2 give 2, although a 1 is among them;
  // compare the map rows above, where parts of 3 and 1 come to 1.
  const std::uint8_t parts[] = {3, 1, 2};
  EXPECT_EQ(overload::aggregate_nested_match_scores(parts), 2);
  // A single 0 makes the whole 0, however well the other parts match.
  const std::uint8_t with_zero[] = {3, 0, 2};
  EXPECT_EQ(overload::aggregate_nested_match_scores(with_zero), 0);
  // With no parts nothing can differ, so the result is the full score.
  EXPECT_EQ(overload::aggregate_nested_match_scores({}), 3);
}

TEST(OverloadScoring, SignatureScoresAndTheirOrder) {
  // The int is the one exact match, counted first. The second argument has no type and the third
  // parameter no argument, but neither is a mismatch, so all_match stays true.
  auto score = overload::signature_match_score(sig("fun(int, string, bool) -> int"),
                                               args({"int", "-"}));
  EXPECT_EQ(score, (overload::SignatureScore{1, 0, 1, 0, true}));
  auto mismatch = overload::signature_match_score(sig("fun(int, string) -> int"),
                                                  args({"int", "int"}));
  // Both parameters are any, so nothing matches exactly, yet nothing conflicts either. The
  // signature above has one exact match and one conflict, which makes the pair a test of which of
  // the two weighs more.
  auto vague = overload::signature_match_score(sig("fun(any, any) -> int"), args({"int", "int"}));
  EXPECT_FALSE(mismatch.all_match);
  // A signature with a mismatch loses to one without, whatever its exact count.
  EXPECT_EQ(vague.partial_cmp(mismatch), std::strong_ordering::greater);
  EXPECT_EQ(overload::SignatureScore{}.partial_cmp(overload::SignatureScore{}),
            std::strong_ordering::equal);
  // Just the third count differs, and the higher one loses.
  EXPECT_EQ((overload::SignatureScore{1, 0, 2, 0, true}).partial_cmp({1, 0, 1, 0, true}),
            std::strong_ordering::less);
  // With equal exact counts the second count decides, and here the higher one wins.
  EXPECT_EQ((overload::SignatureScore{1, 1, 0, 0, true}).partial_cmp({1, 0, 0, 0, true}),
            std::strong_ordering::greater);
}

TEST(OverloadScoring, BestSignatures) {
  // For two int arguments, index 0 takes one parameter too many, index 1 conflicts on its first,
  // and index 3 matches any less exactly than int. Indexes 2 and 4 tie, since they differ in the
  // return type alone and that isn't scored.
  const std::vector<FunctionTypeRef> candidates = {
      sig("fun(int, int, int) -> int"), sig("fun(string, int) -> int"), sig("fun(int, int) -> int"),
      sig("fun(int, any) -> int"),      sig("fun(int, int) -> bool")};
  const Args two = args({"int", "int"});
  EXPECT_EQ(overload::best_matching_signature_indexes(candidates, two),
            (std::vector<std::size_t>{2, 4}));
  // Of the tied signatures the single-result form returns the first, so the order of the
  // candidates matters.
  EXPECT_EQ(overload::best_matching_signature_index(std::span<const FunctionTypeRef>(candidates), two),
            std::optional<std::size_t>(2));
  // No candidate takes exactly one parameter, so none is returned. A call with fewer arguments
  // than parameters is not treated as a partial match here, unlike in the grading tested by
  // MatchQuality.
  EXPECT_TRUE(overload::best_matching_signature_indexes(candidates, args({"int"})).empty());
  // An empty candidate list gives no index, not index 0.
  EXPECT_EQ(overload::best_matching_signature_index(std::span<const FunctionTypeRef>(), two),
            std::nullopt);
  // Pointers and records with a signature field behave the same.
  std::vector<const FunctionTypeRef*> pointers;
  // The pointers refer into candidates, which must outlive them. Its size is fixed by then, so the
  // addresses hold.
  for (const auto& c : candidates) pointers.push_back(&c);
  EXPECT_EQ(overload::best_matching_signature_index(
                std::span<const FunctionTypeRef* const>(pointers), two),
            std::optional<std::size_t>(2));
  // The first record conflicts on its parameter, so the result shows that indexes count records in
  // the list given and not just those that match.
  const std::vector<infer::ImportedMethodSignature> methods = {
      {"m", sig("fun(string) -> int"), TypeRef::Int}, {"m", sig("fun(int) -> int"), TypeRef::Int}};
  EXPECT_EQ(overload::best_matching_signature_indexes(methods, args({"int"})),
            (std::vector<std::size_t>{1}));
}

TEST(OverloadScoring, MatchQuality) {
  struct Case {
    std::string_view signature;
    std::vector<std::string_view> arguments;
    int quality;
  };
  // Grade 4 is for a call that still lacks an argument: two ints match and a third parameter is
  // open. With the argument count complete, 3 means that all match exactly, 2 a weaker match, 1
  // nothing better than a vague one and 0 a conflict. An untyped argument beside an exact one
  // gives 2, but alone it gives 1. A call without parameters or arguments gets 1, not 3.
  const Case cases[] = {
      {"fun(int, int, int) -> int", {"int", "int"}, 4},
      {"fun() -> int", {}, 1},
      {"fun(int) -> int", {"int"}, 3},
      {"fun(int, int) -> int", {"int", "-"}, 2},
      {"fun(int?) -> int", {"int"}, 2},
      {"fun(int) -> int", {"any"}, 1},
      {"fun(int) -> int", {"-"}, 1},
      {"fun(int, string) -> int", {"int", "int"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overload::signature_match_quality(sig(c.signature), args(c.arguments)), c.quality)
        << c.signature;
  }
}

TEST(Generics, SpecialisationTable) {
  const auto& builtin_types = builtin::builtin_catalog().types;
  std::vector<HostType> host_types(builtin_types.begin(), builtin_types.end());
  // Registering Point and Box makes their names host types, so they are not taken for type
  // parameters. That is why fun(Point) stays as it is when called with a string.
  host_types.push_back(HostType{"Point", {}, {}, std::nullopt});
  host_types.push_back(HostType{"Box", {"T"}, {}, std::nullopt});
  struct Case {
    std::string_view signature;
    // A missing receiver or argument list is a case of its own: it reaches the call as a null
    // pointer, which differs from an empty list.
    std::optional<std::string_view> receiver;
    std::vector<std::string> receiver_params;
    std::optional<std::vector<std::string_view>> arguments;
    std::string_view expected;
  };
  // A parameter seen twice joins its types: T from int and float becomes int | float in all its
  // places. The map row works the same way, since K collects string and int from the two members
  // while V is int in both. Names that nothing binds stay as written, and surplus arguments are
  // ignored. A receiver binds only if its arguments match the parameter names in number, so
  // Box<int, int> with the single name T leaves T alone, and a nullable receiver is looked
  // through.
  const Case cases[] = {
      {"fun(T, T) -> T", std::nullopt, {}, {{"int", "float"}},
       "fun(int | float, int | float) -> int | float"},
      {"fun(array<T>) -> T", std::nullopt, {}, {{"array<string>"}},
       "fun(array<string>) -> string"},
      {"fun(T) -> U", std::nullopt, {}, {{"int"}}, "fun(int) -> U"},
      {"fun(A, B) -> B", std::nullopt, {}, {{"-", "int"}}, "fun(A, int) -> int"},
      {"fun(Point) -> int", std::nullopt, {}, {{"string"}}, "fun(Point) -> int"},
      {"fun(T) -> int", std::nullopt, {}, {{"int", "string"}}, "fun(int) -> int"},
      {"fun() -> T", "Box<int>", {"T"}, std::nullopt, "fun() -> int"},
      {"fun() -> T", "Box<int, int>", {"T"}, std::nullopt, "fun() -> T"},
      {"fun() -> T", "Box<int>?", {"T"}, std::nullopt, "fun() -> int"},
      {"fun(T?) -> T", std::nullopt, {}, {{"int | ()"}}, "fun((int | ())?) -> int | ()"},
      {"fun(int) -> string", std::nullopt, {}, {{"float"}}, "fun(int) -> string"},
      {"fun(map<K, V>) -> array<K>", std::nullopt, {}, {{"map<string, int> | map<int, int>"}},
       "fun(map<string | int, int>) -> array<string | int>"},
      {"fun(fun(T) -> U, T) -> U", std::nullopt, {}, {{"fun(int) -> bool", "-"}},
       "fun(fun(int) -> bool, int) -> bool"},
      {"fun(Box<T>) -> T", std::nullopt, {}, {{"Box<string>"}}, "fun(Box<string>) -> string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    std::optional<TypeRef> receiver;
    if (c.receiver) receiver = ty(*c.receiver);
    std::optional<Args> arg_types;
    if (c.arguments) arg_types = args(*c.arguments);
    FunctionTypeRef result = infer::generics::specialize_signature_with_receiver_and_arg_types(
        sig(c.signature), receiver ? &*receiver : nullptr, c.receiver_params,
        arg_types ? &*arg_types : nullptr, host_types);
    // The comparison is on formatted text, so the order of union members counts: int | float would
    // not equal float | int.
    EXPECT_EQ(zarn_hir::ty::format(result), c.expected);
  }
  // The names that must be refused come first. Point is refused as a registered host type while
  // point is accepted, so the lookup of host types is case-sensitive.
  EXPECT_FALSE(infer::generics::is_generic_type_parameter("range=", host_types));
  EXPECT_FALSE(infer::generics::is_generic_type_parameter("Dynamic", host_types));
  EXPECT_FALSE(infer::generics::is_generic_type_parameter("Point", host_types));
  EXPECT_TRUE(infer::generics::is_generic_type_parameter("point", host_types));
}


/// Substitution as a plain rebuild of every compound type, whatever it
/// binds: what `apply_bindings_to_type` must equal.
TypeRef apply_by_rebuilding(const TypeRef& type, std::span<const HostType> host_types,
                            const infer::generics::GenericNames& names,
                            const infer::generics::TypeBindings& bindings) {
  using zarn_hir::TypeKind;
  auto apply = [&](const TypeRef& part) {
    return apply_by_rebuilding(part, host_types, names, bindings);
  };
  auto apply_all = [&](std::span<const TypeRef> parts) {
    std::vector<TypeRef> out;
    for (const TypeRef& part : parts) out.push_back(apply(part));
    return out;
  };
  const TypeKind kind = type.kind();
  if (kind == TypeKind::Named) {
    const std::string name(type.name());
    // A name is replaced only if it was collected for this type and also counts as a type
    // parameter. Either condition alone leaves it untouched.
    if (std::find(names.begin(), names.end(), name) == names.end() ||
        !infer::generics::is_generic_type_parameter(name, host_types)) {
      return type;
    }
    auto found = bindings.find(name);
    // The bound type is inserted as it is and not searched for further parameters. With T bound to
    // array<T>, a T becomes array<T> once, so the recursion ends even when a binding mentions its
    // own name.
    return found == bindings.end() ? type : found->second;
  }
  if (kind == TypeKind::Generic) {
    // Just the arguments are substituted. The name of the generic type itself is kept, even if it
    // equals a bound parameter.
    return TypeRef::generic(std::string(type.name()), apply_all(type.args()));
  }
  if (kind == TypeKind::Object) {
    std::vector<zarn_hir::ObjectField> fields;
    for (const auto& field : type.fields()) fields.push_back({field.name, apply(field.type)});
    return TypeRef::object(std::move(fields));
  }
  if (kind == TypeKind::Array) return TypeRef::array(apply(type.element()));
  if (kind == TypeKind::Map) return TypeRef::map(apply(type.key()), apply(type.value()));
  if (kind == TypeKind::Nullable) return TypeRef::nullable(apply(type.inner()));
  // Unions go back through their factory, so members that become equal or nested by substitution
  // are treated as in any newly built union.
  if (kind == TypeKind::Union) return TypeRef::union_of(apply_all(type.members()));
  if (kind == TypeKind::Ambiguous) return TypeRef::ambiguous(apply_all(type.members()));
  if (kind == TypeKind::Function) {
    FunctionTypeRef out;
    out.params = apply_all(type.signature().params);
    out.ret = apply(type.signature().ret);
    return TypeRef::function(std::move(out));
  }
  // What is left has no parts to substitute, so the type is returned itself.
  return type;
}

TEST(Generics, SubstitutionEqualsRebuildingAndKeepsUnboundParts) {
  // Random types over two parameters and a host type name, against random
  // bindings of none, some or all of the parameters: the substitution
  // equals rebuilding every compound type, and a type it binds nothing in
  // comes back as the node it was.
  const auto& builtin_types = builtin::builtin_catalog().types;
  std::vector<HostType> host_types(builtin_types.begin(), builtin_types.end());
  host_types.push_back(HostType{"Point", {}, {}, std::nullopt});
  std::uint64_t random = 0x9E3779B97F4A7C15ull;
  // An xorshift generator. Its state must not start at zero, because zero maps to itself, and n
  // must not be zero. The fixed start value makes the sequence the same in each run.
  auto below = [&random](std::size_t n) {
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    return static_cast<std::size_t>(random % n);
  };
  // The generator calls itself, so it is held in a std::function that the lambda captures by
  // reference.
  std::function<TypeRef(int)> make = [&](int depth) -> TypeRef {
    const TypeRef leaves[] = {TypeRef::Int, TypeRef::String, TypeRef::Unknown,
                              TypeRef::named("T"), TypeRef::named("U"), TypeRef::named("Point")};
    // Depth 0 forces a leaf, which bounds the nesting. Above that a leaf still comes up about one
    // time in three, so types of many sizes appear.
    if (depth == 0 || below(3) == 0) return leaves[below(std::size(leaves))];
    switch (below(9)) {
      case 0: return TypeRef::array(make(depth - 1));
      // C++ leaves open which argument is evaluated first, so the types drawn from one start value
      // may differ between compilers.
      case 1: return TypeRef::map(make(depth - 1), make(depth - 1));
      case 2: return TypeRef::nullable(make(depth - 1));
      case 3: return TypeRef::union_of({make(depth - 1), make(depth - 1)});
      case 4: return TypeRef::ambiguous({make(depth - 1), make(depth - 1)});
      case 5: return TypeRef::object({{"b", make(depth - 1)}, {"a", make(depth - 1)}});
      case 6: return TypeRef::generic("Box", {make(depth - 1)});
      case 7: return TypeRef::function(FunctionTypeRef{{make(depth - 1)}, make(depth - 1)});
      default: return make(depth - 1);
    }
  };
  std::size_t unchanged = 0;
  for (int round = 0; round < 2000; ++round) {
    // The outer array makes sure that element() can be called on both types in the identity check
    // below.
    const TypeRef type = TypeRef::array(make(4));
    infer::generics::GenericNames names;
    infer::generics::collect_type_generic_names(type, host_types, names);
    infer::generics::TypeBindings bindings;
    for (const std::string& name : names) {
      // About one name in three is bound, so many rounds bind nothing. Float is not among the
      // leaves and so always changes the type, while a type from make may mention T or U again.
      if (below(3) == 0) bindings.emplace(name, below(2) ? TypeRef::Float : make(2));
    }
    const TypeRef applied = infer::generics::apply_bindings_to_type(type, host_types, names, bindings);
    ASSERT_EQ(applied, apply_by_rebuilding(type, host_types, names, bindings))
        << zarn_hir::ty::format(type);
    if (applied == type) {
      ++unchanged;
      // Equality has already been shown by value. Comparing the addresses of the elements shows in
      // addition that the substitution shared the node and did not build an equal copy.
      EXPECT_EQ(&applied.element(), &type.element()) << zarn_hir::ty::format(type);
    }
  }
  // Makes sure that the identity check ran often enough to mean something.
  EXPECT_GT(unchanged, 100u);
}

/// Binds as the rules read, joining each binding into the name's earlier
/// one as it is made (the patterns and actual types the test builds).
void plain_bindings(const TypeRef& pattern, const TypeRef& actual,
                    infer::generics::TypeBindings& bindings) {
  using zarn_hir::TypeKind;
  const bool union_like =
      actual.kind() == TypeKind::Union || actual.kind() == TypeKind::Ambiguous;
  // Matches the whole pattern against the members one after the other. Each call joins into the
  // same bindings, so the order of the members shapes the result.
  auto each_member = [&] {
    for (const TypeRef& member : actual.members()) plain_bindings(pattern, member, bindings);
  };
  const TypeKind kind = pattern.kind();
  if (kind == TypeKind::Named) {
    // A bare parameter takes the actual type whole, even if it is a union, so T against int |
    // string is bound once and not member by member.
    if (pattern.name() == "T" || pattern.name() == "U") {
      infer::generics::bind_type_parameter(bindings, std::string(pattern.name()), actual);
    }
  } else if (kind == TypeKind::Nullable) {
    // The union has to be split before the pattern's nullable is removed. Against int | string?
    // the members bind T to int and then to string; without the split, T would take the entire
    // union with its nullable member.
    if (union_like) return each_member();
    // A type that is not nullable also fits the pattern: T? against int binds T to int.
    plain_bindings(pattern.inner(),
                   actual.kind() == TypeKind::Nullable ? actual.inner() : actual, bindings);
  } else if (kind == TypeKind::Array) {
    // Any other kind of actual type binds nothing, so array<T> against int leaves the bindings as
    // they were and is no failure.
    if (actual.kind() == TypeKind::Array) {
      plain_bindings(pattern.element(), actual.element(), bindings);
    } else if (union_like) {
      each_member();
    }
  } else if (kind == TypeKind::Map) {
    if (actual.kind() == TypeKind::Map) {
      plain_bindings(pattern.key(), actual.key(), bindings);
      plain_bindings(pattern.value(), actual.value(), bindings);
    } else if (union_like) {
      each_member();
    }
  } else {
    // FAIL returns from the function it stands in, which needs a void return type. The test that
    // called it goes on.
    FAIL() << "no such pattern in this test";
  }
}

TEST(Generics, BindingsAgainstUnionsJoinMemberByMember) {
  // Patterns over two parameters against unions and ambiguous types of
  // random members (repeats, vague members, arrays with and without an
  // element type, nested unions): binding from the whole union at once
  // gives what joining each member's binding in turn gives, also on top
  // of earlier bindings.
  const std::vector<HostType> host_types;
  const infer::generics::GenericNames names{"T", "U"};
  std::uint64_t random = 0xD1B54A32D192ED03ull;
  auto below = [&random](std::size_t n) {
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    return static_cast<std::size_t>(random % n);
  };
  std::function<TypeRef(int)> member = [&](int depth) -> TypeRef {
    // The array is built anew in each call, so a name from A0 to A39 is drawn even when another
    // leaf is chosen. Forty names are few enough for repeats to occur in the larger unions.
    const TypeRef leaves[] = {TypeRef::Int, TypeRef::String, TypeRef::Unknown, TypeRef::Never,
                              TypeRef::named("A" + std::to_string(below(40))),
                              TypeRef::array(TypeRef::Unknown), TypeRef::array(TypeRef::Never)};
    if (depth == 0 || below(3) != 0) return leaves[below(std::size(leaves))];
    switch (below(6)) {
      case 0: return TypeRef::array(member(depth - 1));
      case 1: return TypeRef::map(TypeRef::String, member(depth - 1));
      case 2: return TypeRef::nullable(member(depth - 1));
      case 3: return TypeRef::union_of({member(depth - 1), member(depth - 1)});
      case 4: return TypeRef::ambiguous({member(depth - 1), member(depth - 1)});
      default: return TypeRef::object({{"a", member(depth - 1)}});
    }
  };
  const TypeRef t = TypeRef::named("T");
  const TypeRef u = TypeRef::named("U");
  // In the patterns with two parameters the actual type must be a map, or an array of maps, to
  // bind both. Other members add nothing to U.
  const TypeRef patterns[] = {TypeRef::nullable(t), TypeRef::array(t), TypeRef::map(u, t),
                              TypeRef::nullable(TypeRef::array(t)), TypeRef::array(TypeRef::map(t, u))};
  for (int round = 0; round < 3000; ++round) {
    std::vector<TypeRef> members;
    // Most rounds use 2 to 9 members. Every third round allows up to 61, so that long unions are
    // covered as well.
    const std::size_t count = 2 + below(round % 3 == 0 ? 60 : 8);
    for (std::size_t i = 0; i < count; ++i) members.push_back(member(2));
    const TypeRef actual =
        below(4) == 0 ? TypeRef::ambiguous(members) : TypeRef::union_of(members);
    const TypeRef& pattern = patterns[below(std::size(patterns))];
    infer::generics::TypeBindings expected;
    // In about a third of the rounds T already has a type, which the new bindings must join and
    // not replace.
    if (below(3) == 0) expected.emplace("T", member(2));
    // The copy has to be taken before plain_bindings fills expected. Taken later, it would start
    // from the finished answer.
    infer::generics::TypeBindings got = expected;
    plain_bindings(pattern, actual, expected);
    infer::generics::infer_type_bindings(pattern, actual, host_types, names, got);
    // Equal sizes, together with finding each expected name below, show that both maps hold the
    // same names.
    ASSERT_EQ(got.size(), expected.size()) << zarn_hir::ty::format(actual);
    for (const auto& [name, type] : expected) {
      ASSERT_TRUE(got.count(name)) << name;
      // Comparing the formatted text first gives a readable message that shows pattern and actual
      // type. The comparison of the types themselves follows.
      ASSERT_EQ(zarn_hir::ty::format(got.at(name)), zarn_hir::ty::format(type))
          << zarn_hir::ty::format(pattern) << " from " << zarn_hir::ty::format(actual);
      ASSERT_EQ(got.at(name), type);
    }
  }
}

TEST(Generics, BindingAgainstALargeUnionGrowsLinearly) {
  // `T?` bound from a union of k distinct types joins k members into T:
  // the members taken in grow with k, not with k squared.
  const std::vector<HostType> host_types;
  const infer::generics::GenericNames names{"T"};
  auto steps_for = [&](std::size_t k) {
    std::vector<TypeRef> members;
    // The number in each name makes all members distinct, so none can be merged away and T really
    // ends up with k members. Named types and arrays alternate.
    for (std::size_t i = 0; i < k; ++i) {
      members.push_back(i % 2 ? TypeRef::named("C" + std::to_string(i))
                              : TypeRef::array(TypeRef::named("E" + std::to_string(i))));
    }
    const TypeRef actual = TypeRef::union_of(members);
    infer::generics::TypeBindings bindings;
    // The counter keeps running across calls, so the cost is the difference between its values
    // after and before the binding. Building the union is left out because the first reading comes
    // after it.
    const std::uint64_t before = infer::helpers::member_steps();
    infer::generics::infer_type_bindings(TypeRef::nullable(TypeRef::named("T")), actual,
                                         host_types, names, bindings);
    EXPECT_EQ(bindings.at("T"), actual);
    return infer::helpers::member_steps() - before;
  };
  const std::uint64_t small = steps_for(250);
  const std::uint64_t large = steps_for(1000);
  // Shows that the counter really moves: with a count of zero on both sides, the bound below would
  // hold without proving anything.
  EXPECT_GT(small, 250u);
  // Four times the members may cost at most 4.6 times the steps. Linear growth gives about 4 and
  // quadratic growth about 16, so the limit separates them with a little room for fixed costs.
  // Scaling both sides keeps the comparison in whole numbers.
  EXPECT_LE(large * 10, small * 46) << small << " then " << large;
}

}  // namespace
}  // namespace zarn_db
