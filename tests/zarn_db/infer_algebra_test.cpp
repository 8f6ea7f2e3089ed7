// The type algebra of inference: joins, union and ambiguous member lists,
// vague parts, refinement by expected types, informative expectations and
// element types; also deep types at the depth bound.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_db/infer/helpers.h"
#include "zarn_base/strings.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/random_types.h"

namespace zarn_db::infer::helpers {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;
using zarn_test_support::structurally_equal;

/// A type from its annotation text; `#{a: int, b: string}` gives an object
/// (flat field types only), `amb<A | B>` the ambiguous type of A and B.
TypeRef ty(std::string_view text) {
  if (text.substr(0, 2) == "#{") {
    std::vector<ObjectField> fields;
    std::string_view body = text.substr(2, text.size() - 3);
    while (!body.empty()) {
      std::size_t comma = body.find(',');
      std::string_view part = body.substr(0, comma);
      std::size_t colon = part.find(':');
      std::string name(zarn_base::trim_white_space(part.substr(0, colon)));
      fields.push_back({name, ty(zarn_base::trim_white_space(part.substr(colon + 1)))});
      body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
    }
    return TypeRef::object(std::move(fields));
  }
  if (text.substr(0, 4) == "amb<") {
    TypeRef members = ty(text.substr(4, text.size() - 5));
    return TypeRef::ambiguous({members.members().begin(), members.members().end()});
  }
  auto parsed = zarn_hir::parse_type_ref(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(TypeRef::Unknown);
}

std::string text(const TypeRef& type) { return zarn_hir::ty::format(type); }

TEST(TypeAlgebra, JoinTable) {
  struct Case {
    std::string_view left, right, expected;
  };
  const Case cases[] = {
      {"int", "int", "int"},
      {"unknown", "string", "string"},
      {"string", "never", "string"},
      {"any", "int", "any | int"},
      {"int | string", "bool", "int | string | bool"},
      {"int", "int | string", "int | string"},
      {"array<unknown>", "array<int>", "array<int>"},
      {"array<int>", "array<string>", "array<int | string>"},
      {"#{}", "map<string, int>", "map<string, int>"},
      {"array<int>", "#{}", "array<int>"},
      {"#{a: int}", "#{a: string, b: bool}", "#{ a: int | string, b: bool }"},
      {"array<int>", "map<int, string>", "array<int | string>"},
      {"map<int, string>", "array<int>", "array<int | string>"},
      {"map<unknown, string>", "array<int>", "array<int | string>"},
      {"array<int>", "map<string, string>", "array<int> | map<string, string>"},
      {"map<string, int>", "map<string, bool>", "map<string, int | bool>"},
      {"Fn", "fun(int) -> bool", "fun(int) -> bool"},
      {"fun(int) -> bool", "Fn", "fun(int) -> bool"},
      {"fun(int) -> bool", "fun(string) -> int", "fun(int | string) -> bool | int"},
      {"fun(int) -> bool", "fun() -> int", "(fun(int) -> bool) | fun() -> int"},
      {"int", "int?", "int | int?"},
      {"amb<int | float>", "string", "ambiguous<int | float | string>"},
      {"amb<int | float>", "float", "ambiguous<int | float>"},
      {"string", "amb<int | float>", "ambiguous<int | float | string>"},
      {"array<never>", "array<unknown>", "array<unknown>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " with " + std::string(c.right));
    EXPECT_EQ(text(join_types(ty(c.left), ty(c.right))), c.expected);
  }
}

/// Whether two composite types of one kind share their node.
bool same_node(const TypeRef& a, const TypeRef& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == zarn_hir::TypeKind::Array) return &a.element() == &b.element();
  if (a.kind() == zarn_hir::TypeKind::Map) return &a.key() == &b.key();
  if (a.kind() == zarn_hir::TypeKind::Object) return a.fields().data() == b.fields().data();
  if (a.kind() == zarn_hir::TypeKind::Function) return &a.signature() == &b.signature();
  return false;
}

TEST(TypeAlgebra, JoinAddingNothingGivesBackThatSide) {
  // A join of composites that comes out equal to one side is that side
  // itself: nothing is built, and a merge comparing the result with what it
  // holds compares one word.
  struct Case {
    std::string_view left, right;
    bool gives_left;
  };
  const Case cases[] = {
      {"array<int | string>", "array<int>", true},
      {"array<int>", "array<int | string>", false},
      {"array<int>", "array<never>", true},
      {"map<string, int | bool>", "map<string, bool>", true},
      {"map<string, int>", "map<string, int | bool>", false},
      {"#{a: int | string, b: bool}", "#{a: string}", true},
      {"#{a: int | string, b: bool}", "#{b: bool, a: int}", true},
      {"fun(int | string) -> bool", "fun(int) -> bool", true},
      {"fun(int) -> never", "fun(int) -> bool", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " with " + std::string(c.right));
    const TypeRef left = ty(c.left);
    const TypeRef right = ty(c.right);
    const TypeRef joined = join_types(left, right);
    EXPECT_EQ(joined, c.gives_left ? left : right);
    EXPECT_TRUE(same_node(joined, c.gives_left ? left : right));
  }
  // One more field, or a wider field, builds a new object.
  const TypeRef left = ty("#{a: int}");
  EXPECT_FALSE(same_node(join_types(left, ty("#{a: int, b: bool}")), left));
  EXPECT_FALSE(same_node(join_types(left, ty("#{a: string}")), left));
}

TEST(TypeAlgebra, UnionMembersStayFlatAndUnique) {
  struct Case {
    std::vector<std::string_view> start;
    std::string_view pushed;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {{"array<unknown>", "int"}, "array<string>", {"array<string>", "int"}},
      {{"array<string>"}, "array<unknown>", {"array<string>"}},
      {{"array<unknown>"}, "array<never>", {"array<unknown>", "array<never>"}},
      {{"int"}, "int | string | int", {"int", "string"}},
      {{}, "int", {"int"}},
      // The informed array is already present: replacing the uninformed one
      // would list it twice.
      {{"array<unknown>", "array<int>"}, "array<int>", {"array<unknown>", "array<int>"}},
  };
  for (const Case& c : cases) {
    std::vector<TypeRef> members;
    for (auto t : c.start) members.push_back(ty(t));
    push_union_member(members, ty(c.pushed));
    std::vector<std::string> got;
    for (const TypeRef& m : members) got.push_back(text(m));
    EXPECT_EQ(got, std::vector<std::string>(c.expected.begin(), c.expected.end())) << c.pushed;
  }
  EXPECT_EQ(text(make_union(TypeRef::union_of({}), TypeRef::union_of({}))), text(TypeRef::union_of({})));
  std::vector<TypeRef> amb{ty("int")};
  push_ambiguous_member(amb, ty("amb<int | string>"));
  push_ambiguous_member(amb, ty("float | bool"));
  ASSERT_EQ(amb.size(), 3u);
  EXPECT_EQ(text(amb[2]), "float | bool");
  EXPECT_EQ(text(make_ambiguous_type({ty("int"), ty("int")})), "int");
}

TEST(TypeAlgebra, VaguePartsAndRefinement) {
  struct Vague {
    std::string_view type;
    bool vague;
  };
  const Vague vague[] = {
      {"unknown", true},  {"never", true},           {"Fn", true},
      {"int", false},     {"any", false},            {"array<unknown>", true},
      {"int?", false},    {"unknown?", true},        {"map<string, never>", true},
      {"fun(int) -> unknown", true}, {"fun(unknown) -> int", true},
      {"fun(int) -> int", false},    {"int | unknown", false},
      {"Box<unknown>", false},       {"#{a: unknown}", true}, {"amb<int | float>", true},
  };
  for (const Vague& c : vague) EXPECT_EQ(type_has_vague_parts(ty(c.type)), c.vague) << c.type;

  struct Refine {
    std::string_view current, expected;
    bool refinable;
  };
  const Refine refine[] = {
      {"array<unknown>", "array<int>", true},
      {"array<int>", "array<string>", false},
      {"int", "string", false},
      {"Fn", "fun() -> int", true},
      {"Fn", "int", false},
      {"unknown", "int", true},
      {"unknown", "unknown", false},
      {"never", "string", true},
      {"map<string, unknown>", "map<string, int>", true},
      {"map<string, unknown>", "array<int>", false},
      {"unknown?", "int?", true},
      {"fun(unknown) -> int", "fun(int) -> int", true},
      {"fun(unknown) -> int", "fun(int, int) -> int", false},
      {"#{a: unknown}", "#{a: int}", true},
      {"#{a: int}", "#{a: string}", false},
      {"int | unknown", "int", false},
  };
  for (const Refine& c : refine) {
    EXPECT_EQ(can_refine_with_expected(ty(c.current), ty(c.expected)), c.refinable)
        << c.current << " by " << c.expected;
  }
}

TEST(TypeAlgebra, InformativeExpectationAndElementTypes) {
  struct Case {
    std::string_view type;
    std::optional<std::string_view> expected;
  };
  const Case informative[] = {
      {"unknown | int", "int"},
      {"any", std::nullopt},
      {"any | Dynamic", std::nullopt},
      {"int | string | never", "int | string"},
      {"amb<unknown | float>", "float"},
      {"array<unknown>", "array<unknown>"},
  };
  for (const Case& c : informative) {
    auto got = informative_expected_type(ty(c.type));
    EXPECT_EQ(got ? std::optional<std::string>(text(*got)) : std::nullopt,
              c.expected ? std::optional<std::string>(*c.expected) : std::nullopt)
        << c.type;
  }
  const Case items[] = {
      {"array<int>?", "int"},
      {"array<int>??", "int"},
      {"array<int> | map<int, string>", "int | string"},
      {"map<string, int>", std::nullopt},
      {"map<never, int>", "int"},
      {"string", std::nullopt},
      {"string | int", std::nullopt},
      {"amb<array<int> | array<float>>", "int | float"},
  };
  for (const Case& c : items) {
    auto got = array_item_type(ty(c.type));
    EXPECT_EQ(got ? std::optional<std::string>(text(*got)) : std::nullopt,
              c.expected ? std::optional<std::string>(*c.expected) : std::nullopt)
        << c.type;
  }
}

/// array<...array<base>...> nested `depth` times.
TypeRef nested_array(TypeRef base, std::uint32_t depth) {
  for (std::uint32_t i = 0; i < depth; ++i) base = TypeRef::array(std::move(base));
  return base;
}

TEST(TypeAlgebra, DeepTypesAtTheDepthBound) {
  const std::uint32_t bound = zarn_hir::ty::max_type_depth;
  for (std::uint32_t depth : {bound / 2, bound - 2, bound - 1, bound, 2 * bound}) {
    SCOPED_TRACE(depth);
    TypeRef ints = nested_array(TypeRef::Int, depth);
    TypeRef strings = nested_array(TypeRef::String, depth);
    TypeRef joined = join_types(ints, strings);
    EXPECT_LE(joined.depth(), bound);
    EXPECT_EQ(join_types(ints, ints), ints);
    EXPECT_EQ(join_types(joined, ints), join_types(joined, ints));
    EXPECT_LE(make_union(joined, TypeRef::Int).depth(), bound);
    EXPECT_FALSE(text(joined).empty());
    (void)type_has_vague_parts(joined);
    (void)can_refine_with_expected(joined, ints);
    (void)array_item_type(joined);
    TypeRef copy = joined;
    EXPECT_EQ(copy.hash(), joined.hash());
  }
}

// --- the join as its rules read, for comparison -------------------------------------

/// Adds a member to a flat list as `push_union_member` and
/// `push_ambiguous_member` do, comparing members by walking them.
void plain_push(std::vector<TypeRef>& members, const TypeRef& ty, TypeKind flatten) {
  if (ty.kind() == flatten) {
    for (const TypeRef& member : ty.members()) plain_push(members, member, flatten);
    return;
  }
  for (const TypeRef& member : members) {
    if (structurally_equal(member, ty)) return;
  }
  if (!members.empty() && is_informed_array(ty)) {
    for (TypeRef& member : members) {
      if (is_uninformed_array(member)) {
        member = ty;
        return;
      }
    }
  } else if (is_uninformed_array(ty)) {
    for (const TypeRef& member : members) {
      if (is_informed_array(member)) return;
    }
  }
  members.push_back(ty);
}

TypeRef plain_collection(std::vector<TypeRef> given, TypeKind kind) {
  std::vector<TypeRef> members;
  for (const TypeRef& t : given) plain_push(members, t, kind);
  if (members.size() == 1) return members.front();
  return kind == TypeKind::Union ? TypeRef::union_of(std::move(members))
                                 : TypeRef::ambiguous(std::move(members));
}

/// The join rule by rule, each part built anew and compared by walking:
/// no shared-node shortcut and nothing remembered.
TypeRef plain_join(const TypeRef& left, const TypeRef& right) {
  const TypeKind lk = left.kind();
  const TypeKind rk = right.kind();
  auto members_then = [](const TypeRef& many, const TypeRef& one) {
    std::vector<TypeRef> out(many.members().begin(), many.members().end());
    out.push_back(one);
    return out;
  };
  auto is_container = [](TypeKind k) {
    return k == TypeKind::Object || k == TypeKind::Array || k == TypeKind::Map;
  };
  if (structurally_equal(left, right)) return left;
  if (is_vague_element(left)) return right;
  if (is_vague_element(right)) return left;
  if (lk == TypeKind::Ambiguous) return plain_collection(members_then(left, right), lk);
  if (rk == TypeKind::FnPtr && lk == TypeKind::Function) return left;
  if (rk == TypeKind::Function && lk == TypeKind::FnPtr) return right;
  if (rk == TypeKind::Ambiguous) return plain_collection(members_then(right, left), rk);
  if (is_empty_object(left) && is_container(rk)) return right;
  if (is_empty_object(right) && is_container(lk)) return left;
  if (lk == TypeKind::Array && rk == TypeKind::Array) {
    return TypeRef::array(plain_join(left.element(), right.element()));
  }
  if (rk == TypeKind::Map && lk == TypeKind::Array && is_int_like_key(right.key())) {
    return TypeRef::array(plain_join(left.element(), right.value()));
  }
  if (rk == TypeKind::Map && lk == TypeKind::Map) {
    return TypeRef::map(plain_join(left.key(), right.key()), plain_join(left.value(), right.value()));
  }
  if (lk == TypeKind::Function && rk == TypeKind::Function &&
      left.signature().params.size() == right.signature().params.size()) {
    FunctionTypeRef joined;
    for (std::size_t i = 0; i < left.signature().params.size(); ++i) {
      joined.params.push_back(plain_join(left.signature().params[i], right.signature().params[i]));
    }
    joined.ret = plain_join(left.signature().ret, right.signature().ret);
    return TypeRef::function(std::move(joined));
  }
  if (lk == TypeKind::Object && rk == TypeKind::Object) {
    std::vector<ObjectField> fields(left.fields().begin(), left.fields().end());
    for (const ObjectField& field : right.fields()) {
      auto same = std::find_if(fields.begin(), fields.end(),
                               [&](const ObjectField& f) { return f.name == field.name; });
      if (same == fields.end()) {
        fields.push_back(field);
      } else {
        same->type = plain_join(same->type, field.type);
      }
    }
    return TypeRef::object(std::move(fields));
  }
  if (rk == TypeKind::Array && lk == TypeKind::Map && is_int_like_key(left.key())) {
    return TypeRef::array(plain_join(right.element(), left.value()));
  }
  return plain_collection({left, right}, TypeKind::Union);
}

TEST(TypeAlgebra, JoinAgreesWithItsRulesOnRandomTypes) {
  // Random types of every variant, chains near the depth bound, and the
  // joins made so far fed back in (types that grew by a level or a member,
  // joined again with what they grew from): the join (with its memo of
  // deep joins and its shortcuts over shared nodes) must give what the
  // rules give. Every pair is joined twice, the second time from the memo.
  zarn_test_support::RandomTypes random(23);
  std::vector<TypeRef> pool;
  for (int i = 0; i < 300; ++i) pool.push_back(random.type(1 + static_cast<int>(random.pick(5)), 4));
  for (int i = 0; i < 20; ++i) {
    pool.push_back(random.chain(zarn_hir::ty::max_type_depth - static_cast<std::uint32_t>(random.pick(4))));
  }
  std::size_t deep_joins = 0;
  for (int i = 0; i < 20000; ++i) {
    const TypeRef left = pool[random.pick(pool.size())];
    const TypeRef right = pool[random.pick(pool.size())];
    const TypeRef expected = plain_join(left, right);
    for (int twice = 0; twice < 2; ++twice) {
      const TypeRef got = join_types(left, right);
      ASSERT_TRUE(structurally_equal(got, expected))
          << text(left) << " with " << text(right) << ": " << text(got) << ", not " << text(expected);
    }
    if (std::min(left.depth(), right.depth()) >= 3) ++deep_joins;
    if (random.pick(4) == 0 && expected.tree_size() < 200) pool.push_back(expected);
  }
  EXPECT_GT(deep_joins, 1000u);
}

/// `informative_expected_type` as its rules read, one member at a time.
std::optional<TypeRef> plain_informative(const TypeRef& type) {
  const TypeKind kind = type.kind();
  if (kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
      kind == TypeKind::Dynamic) {
    return std::nullopt;
  }
  if (kind != TypeKind::Union && kind != TypeKind::Ambiguous) return type;
  std::vector<TypeRef> kept;
  for (const TypeRef& member : type.members()) {
    if (auto part = plain_informative(member)) kept.push_back(*part);
  }
  if (kept.empty()) return std::nullopt;
  return plain_collection(std::move(kept), kind);
}

TEST(TypeAlgebra, LongMemberListsAgreeWithTheirRules) {
  // Lists long enough for the members to be found by hash: repeats, nested
  // unions and ambiguous types, uninformed arrays replaced by informed ones
  // (and informed ones keeping uninformed ones out), and vague members that
  // the informative part drops. Every way of building them (the ambiguous
  // type of a list, a union grown member by member, an ambiguous type
  // joined with one more member on either side, the informative part twice
  // over, the second time remembered) must give what adding members one at
  // a time gives.
  zarn_test_support::RandomTypes random(41);
  std::vector<TypeRef> pool;
  for (int i = 0; i < 120; ++i) pool.push_back(random.type(1 + static_cast<int>(random.pick(3)), 3));
  for (const TypeRef& element : {TypeRef::Unknown, TypeRef::Never, TypeRef::Int, TypeRef::String,
                                 TypeRef::Bool, TypeRef::named("P")}) {
    pool.push_back(TypeRef::array(element));
  }
  for (int round = 0; round < 400; ++round) {
    std::vector<TypeRef> given;
    const std::size_t n = 8 + random.pick(50);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t choice = random.pick(pool.size() + 4);
      if (choice < pool.size()) {
        given.push_back(pool[choice]);
      } else if (choice == pool.size()) {
        given.push_back(TypeRef::array(TypeRef::Unknown));
      } else {
        given.push_back(TypeRef::array(pool[random.pick(pool.size())]));
      }
    }
    const TypeRef ambiguous = make_ambiguous_type(given);
    ASSERT_TRUE(structurally_equal(ambiguous, plain_collection(given, TypeKind::Ambiguous)))
        << text(ambiguous);
    // Asked again for the same members (remembered), and for the members
    // with one changed, which must not be taken for them.
    ASSERT_TRUE(make_ambiguous_type(given) == ambiguous);
    std::vector<TypeRef> changed = given;
    changed[random.pick(changed.size())] = pool[random.pick(pool.size())];
    ASSERT_TRUE(structurally_equal(make_ambiguous_type(changed),
                                   plain_collection(changed, TypeKind::Ambiguous)));
    // Lists of two and three members (remembered too), and again.
    const std::vector<TypeRef> few(given.begin(), given.begin() + 2 + round % 2);
    const std::vector<TypeRef> few_changed(changed.begin(), changed.begin() + 2 + round % 2);
    for (const std::vector<TypeRef>* members : {&few, &few_changed, &few}) {
      ASSERT_TRUE(structurally_equal(make_ambiguous_type(*members),
                                     plain_collection(*members, TypeKind::Ambiguous)));
    }

    TypeRef grown = given.front();
    TypeRef plain_grown = given.front();
    for (std::size_t i = 1; i < given.size(); ++i) {
      grown = make_union(grown, given[i]);
      plain_grown = plain_collection({plain_grown, given[i]}, TypeKind::Union);
      ASSERT_TRUE(structurally_equal(grown, plain_grown)) << text(grown) << "\n" << text(plain_grown);
    }

    const TypeRef one = random.pick(2) == 0 ? given[random.pick(given.size())]
                                            : pool[random.pick(pool.size())];
    if (ambiguous.kind() == TypeKind::Ambiguous) {
      ASSERT_TRUE(structurally_equal(join_types(ambiguous, one), plain_join(ambiguous, one)))
          << text(ambiguous) << " with " << text(one);
      ASSERT_TRUE(structurally_equal(join_types(one, ambiguous), plain_join(one, ambiguous)))
          << text(one) << " with " << text(ambiguous);
    }
    // A member joined into a type that holds it already: given back as it
    // stands only where its members would be rebuilt as they are (not so
    // for the raw lists, with their repeats and arrays not yet replaced).
    const TypeRef member = given[random.pick(given.size())];
    for (const TypeRef& type : {ambiguous, grown, TypeRef::union_of(given), TypeRef::ambiguous(given)}) {
      for (int twice = 0; twice < 2; ++twice) {
        ASSERT_TRUE(structurally_equal(join_types(type, member), plain_join(type, member)))
            << text(type) << " with " << text(member);
        ASSERT_TRUE(structurally_equal(make_union(type, member),
                                       plain_collection({type, member}, TypeKind::Union)))
            << text(type) << " with " << text(member);
      }
    }
    for (const TypeRef& type : {ambiguous, grown, TypeRef::union_of(given), TypeRef::ambiguous(given)}) {
      const auto expected = plain_informative(type);
      for (int twice = 0; twice < 2; ++twice) {
        const auto got = informative_expected_type(type);
        ASSERT_EQ(got.has_value(), expected.has_value()) << text(type);
        if (got) {
          ASSERT_TRUE(structurally_equal(*got, *expected)) << text(type) << ": " << text(*got);
        }
      }
    }
  }
}

TEST(TypeAlgebra, RefinableBySomeExpectationIsRefinementByAnyOfThem) {
  // Over random types: refinable exactly when some expected type refines
  // it. The expected types tried are random ones and, for each type, one of
  // its own kind carrying no vague part (an empty object, arrays, maps and
  // nullable types of int, a function of its arity over int), which any
  // refinable type of that kind takes.
  zarn_test_support::RandomTypes random(89);
  std::vector<TypeRef> pool;
  for (int i = 0; i < 400; ++i) pool.push_back(random.type(1 + static_cast<int>(random.pick(4)), 3));
  for (const char* extra : {"array<unknown>", "map<unknown, int>", "map<int, never>", "int?",
                            "unknown?", "fun(unknown) -> int", "fun(int) -> int", "Fn"}) {
    pool.push_back(ty(extra));
  }
  std::size_t refinable = 0;
  for (const TypeRef& current : pool) {
    std::vector<TypeRef> expected(pool.begin(), pool.begin() + 60);
    FunctionTypeRef informed;
    informed.params.assign(current.signature().params.size(), TypeRef::Int);
    informed.ret = TypeRef::Int;
    for (const TypeRef& own : {TypeRef::object({}), TypeRef::array(TypeRef::Int),
                               TypeRef::array(TypeRef::String), TypeRef::map(TypeRef::Int, TypeRef::Int),
                               TypeRef::nullable(TypeRef::Int), TypeRef::function(informed)}) {
      expected.push_back(own);
    }
    bool some = false;
    for (const TypeRef& x : expected) some = some || can_refine_with_expected(current, x);
    EXPECT_EQ(refinable_by_some_expectation(current), some) << text(current);
    if (some) ++refinable;
  }
  EXPECT_GT(refinable, 50u);
  EXPECT_LT(refinable, pool.size() - 50);
}

TEST(TypeAlgebra, JoinKeepsLeftOnlyWhereTheJoinGivesItBack) {
  // Unions and ambiguous types of up to 40 members (found by a scan below
  // 16, by a table past it), built by the joins or as given (repeats,
  // nested lists, arrays left beside informed ones), joined with their
  // members, with lists of some of their members of either kind, and with
  // other types: where the shortcut says the join gives the left type
  // back, the rules must give it too; and a list the joins built, joined
  // with a list of its own members they built too, is found whenever its
  // members rebuild into it.
  zarn_test_support::RandomTypes random(73);
  std::vector<TypeRef> pool;
  for (int i = 0; i < 150; ++i) pool.push_back(random.type(1 + static_cast<int>(random.pick(3)), 3));
  for (int i = 0; i < 40; ++i) {
    pool.push_back(TypeRef::object({{"f" + std::to_string(i), TypeRef::Int}}));
  }
  for (const char* extra : {"array<unknown>", "array<never>", "array<int>", "array<string>",
                            "int | string", "amb<int | bool>", "unknown", "never"}) {
    pool.push_back(ty(extra));
  }
  std::size_t kept = 0;
  std::size_t found = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<TypeRef> given;
    for (std::size_t n = 2 + random.pick(round % 3 == 0 ? 38 : 10); n > 0; --n) {
      given.push_back(pool[random.pick(pool.size())]);
    }
    TypeRef grown = given.front();
    for (std::size_t i = 1; i < given.size(); ++i) grown = make_union(grown, given[i]);
    const TypeRef lefts[] = {make_ambiguous_type(given), grown, TypeRef::union_of(given),
                             TypeRef::ambiguous(given)};
    for (const TypeRef& left : lefts) {
      std::vector<TypeRef> rights = {given[random.pick(given.size())],
                                     pool[random.pick(pool.size())], left};
      const auto members = left.members();
      if (!members.empty()) {
        std::vector<TypeRef> some;
        for (const TypeRef& member : members) {
          if (random.pick(3) == 0) some.push_back(member);
        }
        if (some.size() < 2) some = {members.front(), members.back()};
        const std::vector<TypeRef> with_other = {members.front(), pool[random.pick(pool.size())]};
        const std::vector<TypeRef>* lists[] = {&some, &with_other};
        for (const std::vector<TypeRef>* list : lists) {
          rights.push_back(make_ambiguous_type(*list));
          rights.push_back(TypeRef::ambiguous(*list));
          rights.push_back(TypeRef::union_of(*list));
        }
        // Found whenever the members rebuild into themselves (not so where
        // an informed array took an uninformed one's place).
        const TypeRef built = make_ambiguous_type(some);
        const bool rebuilds = structurally_equal(
            plain_collection({members.begin(), members.end()}, left.kind()), left);
        if (left == lefts[0] && left.kind() == TypeKind::Ambiguous && members.size() >= 2 &&
            built.kind() == TypeKind::Ambiguous && rebuilds) {
          ++found;
          EXPECT_TRUE(join_keeps_left(left, built)) << text(left) << " with " << text(built);
        }
      }
      for (const TypeRef& right : rights) {
        if (!join_keeps_left(left, right)) continue;
        ++kept;
        ASSERT_TRUE(structurally_equal(plain_join(left, right), left))
            << text(left) << " with " << text(right);
      }
    }
  }
  EXPECT_GT(kept, 3000u);
  EXPECT_GT(found, 500u);
}

TEST(TypeAlgebra, JoinChainGivesTheJoinsOneByOne) {
  // Types joined in turn into a first one, through the unions they build
  // (long enough for their members to be found by hash), vague members,
  // ambiguous types met on the way, arrays with and without an element
  // type (informed ones taking the place of uninformed ones, and lists
  // left holding both): the chain gives what `join_types` one join at a
  // time gives.
  zarn_test_support::RandomTypes random(57);
  std::vector<TypeRef> pool;
  for (int i = 0; i < 150; ++i) pool.push_back(random.type(1 + static_cast<int>(random.pick(3)), 3));
  for (int i = 0; i < 40; ++i) pool.push_back(TypeRef::named("N" + std::to_string(i)));
  for (const char* vague : {"unknown", "never", "array<unknown>", "array<never>", "array<int>",
                            "array<string>", "int | string", "amb<int | bool>"}) {
    pool.push_back(ty(vague));
  }
  for (int round = 0; round < 3000; ++round) {
    TypeRef expected = pool[random.pick(pool.size())];
    JoinChain chain(expected);
    const std::size_t count = random.pick(round % 4 == 0 ? 80 : 10);
    for (std::size_t i = 0; i < count; ++i) {
      const TypeRef& next = pool[random.pick(pool.size())];
      expected = join_types(expected, next);
      chain.join(next);
    }
    const TypeRef got = std::move(chain).finish();
    ASSERT_TRUE(structurally_equal(got, expected)) << text(got) << ", not " << text(expected);
    if (random.pick(8) == 0 && expected.tree_size() < 300) pool.push_back(expected);
  }
  // Types taking in many members one by one, some of them at the depth
  // bound (a union or ambiguous type holding one would pass it).
  TypeRef deep = TypeRef::Int;
  while (deep.depth() < zarn_hir::ty::max_type_depth) deep = TypeRef::array(deep);
  const TypeRef deep_objects[] = {TypeRef::object({{"d", deep.element()}}), deep};
  for (int round = 0; round < 300; ++round) {
    TypeRef expected = TypeRef::ambiguous(
        {pool[random.pick(pool.size())], TypeRef::named("A" + std::to_string(round))});
    JoinChain chain(expected);
    for (std::size_t i = 0; i < 40; ++i) {
      const TypeRef& next = random.pick(10) == 0 ? deep_objects[random.pick(2)]
                                                 : pool[random.pick(pool.size())];
      expected = join_types(expected, next);
      chain.join(next);
    }
    const TypeRef got = std::move(chain).finish();
    ASSERT_TRUE(structurally_equal(got, expected)) << text(got) << ", not " << text(expected);
  }
  // Unions and ambiguous types built as given, whose members rebuild into
  // fewer (an array without an element type beside one with it, repeats),
  // down to a single member that the next join no longer takes as a member
  // list; then arrays and other types joined into them.
  const TypeRef arrays[] = {ty("array<unknown>"), ty("array<int>"), ty("array<string>"),
                            ty("array<never>"), ty("amb<array<int> | array<unknown>>")};
  for (int round = 0; round < 600; ++round) {
    std::vector<TypeRef> members;
    for (std::size_t i = 2 + random.pick(3); i > 0; --i) {
      members.push_back(random.pick(3) == 0 ? pool[random.pick(pool.size())]
                                            : arrays[random.pick(std::size(arrays) - 1)]);
    }
    TypeRef expected =
        round % 2 == 0 ? TypeRef::union_of(members) : TypeRef::ambiguous(std::move(members));
    JoinChain chain(expected);
    for (std::size_t i = 0; i < 6; ++i) {
      const TypeRef& next = random.pick(4) == 0 ? pool[random.pick(pool.size())]
                                                : arrays[random.pick(std::size(arrays))];
      expected = join_types(expected, next);
      chain.join(next);
    }
    const TypeRef got = std::move(chain).finish();
    ASSERT_TRUE(structurally_equal(got, expected)) << text(got) << ", not " << text(expected);
  }
}

TEST(TypeAlgebra, LongMemberListsGrowLinearly) {
  // The ambiguous type of k members, joined with some of its members and
  // with one more, and the informative part of a union of them with a
  // vague member: the members taken in and compared grow with k, not with
  // k squared.
  auto steps_for = [](std::size_t k) {
    std::vector<TypeRef> distinct;
    for (std::size_t i = 0; i < k; ++i) {
      distinct.push_back(TypeRef::object({{"f" + std::to_string(i), TypeRef::Int}}));
    }
    const std::uint64_t before = member_steps();
    const TypeRef ambiguous = make_ambiguous_type(distinct);
    for (std::size_t i = 0; i < k; i += k / 8) (void)join_types(ambiguous, distinct[i]);
    (void)join_types(TypeRef::String, ambiguous);
    std::vector<TypeRef> with_vague = distinct;
    with_vague.push_back(TypeRef::Unknown);
    (void)informative_expected_type(TypeRef::union_of(with_vague));
    return member_steps() - before;
  };
  const std::uint64_t small = steps_for(250);
  const std::uint64_t large = steps_for(1000);
  EXPECT_GT(small, 250u);
  EXPECT_LE(large * 10, small * 46 + 1000) << small << " then " << large;
}

TEST(TypeAlgebra, JoinsOfMembersAlreadyHeldCostWhatIsJoinedIn) {
  // A parameter shared by k overloads holds the ambiguous type of k
  // members; calls pass it smaller ambiguous types of some of them, or one
  // of them. Joining those into it gives it back without a member list
  // built, in steps that grow with the members passed, not with k: the
  // same joins into 4k members cost about as many steps.
  auto counts_for = [](std::size_t k) {
    std::vector<TypeRef> distinct;
    for (std::size_t i = 0; i < k; ++i) {
      distinct.push_back(TypeRef::object({{"g" + std::to_string(i), TypeRef::Int}}));
    }
    const TypeRef whole = make_ambiguous_type(distinct);
    std::vector<TypeRef> passed;
    for (std::size_t i = 0; i + 3 < k; i += k / 16) {
      passed.push_back(make_ambiguous_type({distinct[i], distinct[i + 1], distinct[i + 3]}));
      passed.push_back(distinct[i + 2]);
    }
    (void)join_types(whole, passed.front());
    const std::uint64_t steps = member_steps();
    const std::uint64_t builds = member_list_builds();
    for (int repeat = 0; repeat < 50; ++repeat) {
      for (const TypeRef& type : passed) {
        EXPECT_TRUE(join_types(whole, type) == whole);
        EXPECT_TRUE(join_keeps_left(whole, type));
      }
    }
    return std::pair(member_steps() - steps, member_list_builds() - builds);
  };
  const auto [small_steps, small_builds] = counts_for(64);
  const auto [large_steps, large_builds] = counts_for(256);
  EXPECT_GT(small_steps, 0u);
  EXPECT_EQ(small_builds, 0u);
  EXPECT_EQ(large_builds, 0u);
  EXPECT_LE(large_steps * 10, small_steps * 12) << small_steps << " then " << large_steps;
}

}  // namespace
}  // namespace zarn_db::infer::helpers
