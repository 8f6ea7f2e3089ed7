// Scoring against unions and ambiguous types: the member-set scoring of
// `param_match_score` against scoring every member pair, on generated types
// of every kind (nested, repeated and empty members included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zarn_db/overload.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db {
namespace {

using overload::score_compatible;
using overload::score_exact;
using overload::score_mismatch;
using overload::score_vague;
using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

// --- the plain scoring: every member against the other side ---------------------

std::uint8_t plain_score(const TypeRef& param, const TypeRef& arg);

// An exact match one level down makes the types around it only compatible; other scores pass
// through unchanged. Take a nullable Int against a nullable union of Int and Bool: the inner types
// score exact, yet the outer types are not equal.
std::uint8_t plain_to_compatible(std::uint8_t score) {
  return score == score_exact ? score_compatible : score;
}

// The rule for combining parts is the library's own and not a second copy, so this scoring is
// independent only in which parts it forms.
std::uint8_t plain_aggregate(const std::vector<std::uint8_t>& parts) {
  return overload::aggregate_nested_match_scores(parts);
}

// Starts from a mismatch, so an empty member list matches nothing, and relies on a better match
// having a larger score. Each member goes in as the parameter, even when the list came from the
// argument, so in that case the two sides change places.
std::uint8_t plain_best_member(std::span<const TypeRef> members, const TypeRef& other) {
  std::uint8_t best = score_mismatch;
  for (const TypeRef& member : members) best = std::max(best, plain_score(member, other));
  return best;
}

// Last step of `plain_score`, reached only once equality, vagueness, ambiguity, unions and
// nullables are dealt with, so neither side is one of those at this level. Nested types go back
// through `plain_score`, where they may be.
std::uint8_t plain_by_argument(const TypeRef& param, const TypeRef& arg) {
  const TypeKind kind = arg.kind();
  if (kind == TypeKind::Named) {
    if (param.kind() == TypeKind::Named && param.name() == arg.name()) return score_exact;
    if (param.kind() == TypeKind::Generic && param.name() == arg.name()) return score_compatible;
    return score_mismatch;
  }
  if (kind == TypeKind::Generic) {
    // A bare name and a generic of the same name are compatible whatever the type arguments are:
    // `P` against `P` of Int never looks at Int. The branch for a named argument does the same in
    // the other direction.
    if (param.kind() == TypeKind::Named && param.name() == arg.name()) return score_compatible;
    if (param.kind() != TypeKind::Generic || param.name() != arg.name() ||
        param.args().size() != arg.args().size()) {
      return score_mismatch;
    }
    std::vector<std::uint8_t> parts;
    for (std::size_t i = 0; i < arg.args().size(); ++i) {
      parts.push_back(plain_score(param.args()[i], arg.args()[i]));
    }
    return plain_aggregate(parts);
  }
  if (kind == TypeKind::Object) {
    if (param.kind() != TypeKind::Object) return score_mismatch;
    std::vector<std::uint8_t> parts;
    // Only names found on both sides give a part, so objects with no name in common aggregate an
    // empty list. Repeated names pair up in every combination: two fields `a` on each side make
    // four parts.
    for (const ObjectField& field : param.fields()) {
      for (const ObjectField& other : arg.fields()) {
        if (other.name == field.name) parts.push_back(plain_score(field.type, other.type));
      }
    }
    return plain_aggregate(parts);
  }
  if (kind == TypeKind::Array) {
    if (param.kind() != TypeKind::Array) return score_mismatch;
    return plain_to_compatible(plain_score(param.element(), arg.element()));
  }
  if (kind == TypeKind::Map) {
    if (param.kind() != TypeKind::Map) return score_mismatch;
    return plain_aggregate(
        {plain_score(param.key(), arg.key()), plain_score(param.value(), arg.value())});
  }
  if (kind == TypeKind::Function) {
    if (param.kind() != TypeKind::Function) return score_mismatch;
    const FunctionTypeRef& p = param.signature();
    const FunctionTypeRef& a = arg.signature();
    // The counts must agree before the loop may index both lists. The return type is added after
    // the loop, so even functions without parameters have one part to aggregate.
    if (p.params.size() != a.params.size()) return score_mismatch;
    std::vector<std::uint8_t> parts;
    for (std::size_t i = 0; i < p.params.size(); ++i) {
      parts.push_back(plain_score(p.params[i], a.params[i]));
    }
    parts.push_back(plain_score(p.ret, a.ret));
    return plain_aggregate(parts);
  }
  // Every other kind: equality was tested before.
  return score_mismatch;
}

// The order of these tests is part of the rule. Equality comes first, so a vague type against
// itself is exact and not vague. Vagueness comes before any look at members, and a union parameter
// is opened before a nullable argument is.
std::uint8_t plain_score(const TypeRef& param, const TypeRef& arg) {
  if (param == arg) return score_exact;
  if (overload::is_vague_for_scoring(param) || overload::is_vague_for_scoring(arg)) {
    return score_vague;
  }
  if (param.kind() == TypeKind::Ambiguous) return plain_best_member(param.members(), arg);
  if (arg.kind() == TypeKind::Ambiguous) return plain_best_member(arg.members(), param);
  if (param.kind() == TypeKind::Union) return plain_best_member(param.members(), arg);
  if (arg.kind() == TypeKind::Nullable) {
    if (param.kind() == TypeKind::Nullable) {
      return plain_to_compatible(plain_score(param.inner(), arg.inner()));
    }
    // Only the argument is nullable here, and its inner type takes the parameter's place. For
    // parameter `Player` and a nullable `Player` argument the inner score is exact, so the result
    // is compatible.
    return plain_to_compatible(plain_score(arg.inner(), param));
  }
  if (arg.kind() == TypeKind::Union) return plain_best_member(arg.members(), param);
  if (param.kind() == TypeKind::Nullable) {
    return plain_to_compatible(plain_score(param.inner(), arg));
  }
  return plain_by_argument(param, arg);
}

// --- generated types ------------------------------------------------------------

using Random = zarn_test_support::Xorshift;

// Order and count matter: the growth test below takes the first six entries for one union and the
// last six for the other, so that the two sides share no plain type.
const TypeRef kPlain[] = {TypeRef::Bool,   TypeRef::Int,  TypeRef::Float, TypeRef::Decimal,
                          TypeRef::String, TypeRef::Char, TypeRef::Blob,  TypeRef::Timestamp,
                          TypeRef::FnPtr,  TypeRef::Unit, TypeRef::Range, TypeRef::RangeInclusive};
const TypeRef kVague[] = {TypeRef::Unknown, TypeRef::Any, TypeRef::Never, TypeRef::Dynamic};

/// A type of any kind, at most `depth` levels deep; unions and ambiguous
/// types draw their members from `pool` (types made before) as well as
/// fresh ones, so that both sides often share members.
TypeRef random_type(Random& random, std::size_t depth, const std::vector<TypeRef>& pool) {
  // At depth 0 only picks 0 to 2 remain, and none of them recurses, which ends the generation.
  // Above that, picks 9 and 10 make a union and 11 an ambiguous type.
  const std::size_t pick = random.below(depth == 0 ? 3 : 12);
  switch (pick) {
    case 0:
    case 1:
      return kPlain[random.below(std::size(kPlain))];
    case 2:
      return random.below(4) == 0 ? kVague[random.below(std::size(kVague))]
                                  : TypeRef::named(random.below(2) ? "P" : "Q");
    case 3:
      return TypeRef::nullable(random_type(random, depth - 1, pool));
    case 4:
      return TypeRef::array(random_type(random, depth - 1, pool));
    case 5:
      // C++ leaves the order of these two calls open, so one seed may build different types under
      // different compilers.
      return TypeRef::map(random_type(random, depth - 1, pool),
                          random_type(random, depth - 1, pool));
    case 6:
      return TypeRef::generic(random.below(2) ? "P" : "Q", {random_type(random, depth - 1, pool)});
    case 7: {
      std::vector<ObjectField> fields;
      // Zero to two fields with freely drawn names, so empty objects and objects that repeat a
      // name both occur.
      for (std::size_t i = random.below(3); i > 0; --i) {
        fields.push_back(
            ObjectField{random.below(2) ? "a" : "b", random_type(random, depth - 1, pool)});
      }
      return TypeRef::object(std::move(fields));
    }
    case 8: {
      FunctionTypeRef signature;
      for (std::size_t i = random.below(3); i > 0; --i) {
        signature.params.push_back(random_type(random, depth - 1, pool));
      }
      signature.ret = random_type(random, depth - 1, pool);
      return TypeRef::function(std::move(signature));
    }
    default: {
      // Mostly plain members, as the unions inference builds are, with a
      // few of every other kind (another union among them).
      std::vector<TypeRef> members;
      // The inner draw picks the limit: about one time in four up to 23 members, otherwise up to
      // 5. A count of zero gives a type with no members.
      const std::size_t count = random.below(random.below(4) == 0 ? 24 : 6);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = random.below(10);
        if (from < 5) {
          members.push_back(kPlain[random.below(std::size(kPlain))]);
        } else if (from < 7 && !pool.empty()) {
          members.push_back(pool[random.below(pool.size())]);
        } else {
          members.push_back(random_type(random, depth - 1, pool));
        }
      }
      return pick == 11 ? TypeRef::ambiguous(std::move(members))
                        : TypeRef::union_of(std::move(members));
    }
  }
}

TEST(OverloadUnionScoring, MemberSetScoringEqualsScoringEveryPair) {
  Random random{0x853C49E6748FEA9Bull};
  std::vector<TypeRef> pool;
  std::size_t seen[4] = {};
  for (int round = 0; round < 40000; ++round) {
    const TypeRef param = random_type(random, 1 + random.below(3), pool);
    // About one round in five reuses the parameter as the argument, which keeps up the supply of
    // exact scores.
    const TypeRef arg =
        random.below(5) == 0 ? param : random_type(random, 1 + random.below(3), pool);
    // Types join the pool only after both sides are drawn, so a round builds on types of earlier
    // rounds. From 64 entries on, a random one is replaced, which bounds the pool but keeps it
    // changing.
    if (pool.size() < 64) {
      pool.push_back(random.below(2) ? param : arg);
    } else {
      pool[random.below(pool.size())] = random.below(2) ? param : arg;
    }
    const std::uint8_t expected = plain_score(param, arg);
    ASSERT_EQ(overload::param_match_score(param, arg), expected)
        << "round " << round << ": " << param << " against " << arg;
    ASSERT_EQ(overload::param_match_score(arg, param), plain_score(arg, param))
        << "round " << round << ": " << arg << " against " << param;
    // The score serves as an index, so the four score values must lie between 0 and 3.
    ++seen[expected];
  }
  // Every score came up often.
  for (std::size_t score = 0; score < 4; ++score) EXPECT_GT(seen[score], 1000u) << score;
}

TEST(OverloadUnionScoring, SignatureScoresOfRepeatedPairsEqualThePlainTally) {
  // Signatures and argument lists drawn from one small pool, so that the
  // same parameter and argument nodes meet again and again, in both
  // orders, beside payload-free types and missing arguments: each tally
  // against the plain scoring of every position.
  Random random{0x2545F4914F6CDD1Dull};
  std::vector<TypeRef> pool;
  // Each new type draws on the pool as filled so far, so later entries can hold earlier ones as
  // members.
  for (int i = 0; i < 40; ++i) pool.push_back(random_type(random, 1 + random.below(3), pool));
  pool.push_back(TypeRef::Int);
  pool.push_back(TypeRef::Unknown);
  // Returns a copy, so the swap below changes the signature and the arguments but not the pool.
  auto draw = [&] { return pool[random.below(pool.size())]; };
  std::size_t all_match = 0;
  for (int round = 0; round < 20000; ++round) {
    FunctionTypeRef signature;
    std::vector<std::optional<TypeRef>> args;
    const std::size_t n = random.below(4);
    for (std::size_t i = 0; i < n; ++i) {
      signature.params.push_back(draw());
      if (random.below(6) == 0) {
        args.emplace_back();
      } else if (random.below(4) == 0 && round > 0) {
        // The pair of an earlier position the other way round.
        args.push_back(signature.params[random.below(i + 1)]);
        // After the swap, parameter `i` is the type from the chosen position and the argument is
        // the one just drawn. The choice may fall on `i` itself; both sides are then the same type
        // and score exact.
        std::swap(signature.params[i], *args.back());
      } else {
        args.push_back(draw());
      }
    }
    overload::SignatureScore expected;
    for (std::size_t i = 0; i < n; ++i) {
      if (!args[i]) {
        // A missing argument counts as vague and leaves `all_match` alone; only a mismatch clears
        // it.
        ++expected.vague;
        continue;
      }
      switch (plain_score(signature.params[i], *args[i])) {
        case score_exact:
          ++expected.exact;
          break;
        case score_compatible:
          ++expected.compatible;
          break;
        case score_vague:
          ++expected.vague;
          break;
        default:
          ++expected.mismatches;
          expected.all_match = false;
          break;
      }
    }
    ASSERT_EQ(overload::signature_match_score(signature, args), expected)
        << "round " << round << ": " << TypeRef::function(signature);
    // Rounds without parameters match with nothing scored, so they must not help to reach the
    // minimum below.
    if (expected.all_match && n > 0) ++all_match;
  }
  EXPECT_GT(all_match, 1000u);
}

TEST(OverloadUnionScoring, UnionsOfPlainTypesAgainstEachOther) {
  // Large unions of plain types with one kind of non-plain member: the
  // cases where only one pair decides.
  const TypeRef player = TypeRef::named("Player");
  const TypeRef points = TypeRef::array(TypeRef::Int);
  struct Case {
    std::vector<TypeRef> param;
    std::vector<TypeRef> arg;
    std::uint8_t score;
  };
  // In the third case `Player` meets a nullable `Player`: the inner types are exact, so the pair
  // is compatible, and the pairs with Int or Bool are mismatches that cannot lower the best. The
  // last two cases have one side without members, which leaves the starting mismatch.
  const Case cases[] = {
      {{TypeRef::Int, TypeRef::String}, {TypeRef::Bool, TypeRef::String}, score_exact},
      {{TypeRef::Int, TypeRef::String}, {TypeRef::Bool, TypeRef::Float}, score_mismatch},
      {{TypeRef::Int, player}, {TypeRef::Bool, TypeRef::nullable(player)}, score_compatible},
      {{TypeRef::Int, TypeRef::nullable(TypeRef::Int)}, {TypeRef::Bool, TypeRef::Int}, score_exact},
      {{TypeRef::Float, TypeRef::nullable(TypeRef::Int)},
       {TypeRef::Bool, TypeRef::Int},
       score_compatible},
      {{TypeRef::Bool, TypeRef::array(TypeRef::Unknown)}, {TypeRef::String, points}, score_vague},
      {{TypeRef::Bool, TypeRef::generic("Player", {TypeRef::Int})},
       {player, TypeRef::Int},
       score_compatible},
      {{TypeRef::Bool, TypeRef::union_of({TypeRef::Int, TypeRef::Char})},
       {TypeRef::Char},
       score_exact},
      {{}, {TypeRef::Int}, score_mismatch},
      {{TypeRef::Int}, {}, score_mismatch},
  };
  for (const Case& c : cases) {
    // Each case runs in four forms, since a union and an ambiguous type with the same members must
    // score alike here.
    for (TypeKind param_kind : {TypeKind::Union, TypeKind::Ambiguous}) {
      for (TypeKind arg_kind : {TypeKind::Union, TypeKind::Ambiguous}) {
        const TypeRef param = param_kind == TypeKind::Union ? TypeRef::union_of(c.param)
                                                            : TypeRef::ambiguous(c.param);
        const TypeRef arg =
            arg_kind == TypeKind::Union ? TypeRef::union_of(c.arg) : TypeRef::ambiguous(c.arg);
        EXPECT_EQ(overload::param_match_score(param, arg), c.score) << param << " against " << arg;
        EXPECT_EQ(overload::param_match_score(param, arg), plain_score(param, arg));
      }
    }
  }
}

TEST(OverloadUnionScoring, UnionAgainstUnionGrowsWithTheirSizes) {
  // Two unions of `n` members each, mostly plain types that the other
  // lacks (a parameter and an argument grown by many joins), with a few
  // named, array and nullable members: the scores made grow with `n`, not
  // with `n * n`.
  const auto unions = [](std::size_t n) {
    std::vector<TypeRef> param;
    std::vector<TypeRef> arg;
    // No pair of members across the two unions scores above a mismatch, so a search cannot end
    // early on a good match.
    param.push_back(TypeRef::named("Player"));
    arg.push_back(TypeRef::array(TypeRef::Int));
    arg.push_back(TypeRef::nullable(TypeRef::named("Point")));
    for (std::size_t i = 0; i < n; ++i) {
      // Repeats keep the same kinds on each side, as long members lists of
      // raw unions may.
      param.push_back(kPlain[i % 6]);
      arg.push_back(kPlain[6 + i % 6]);
    }
    return std::pair{TypeRef::union_of(std::move(param)), TypeRef::union_of(std::move(arg))};
  };
  std::uint64_t previous = 0;
  for (std::size_t n = 250; n <= 4000; n *= 4) {
    const auto [param, arg] = unions(n);
    // The counter keeps running between calls, so only the difference around the two scorings is
    // used.
    const std::uint64_t before = overload::param_match_visits();
    EXPECT_EQ(overload::param_match_score(param, arg), plain_score(param, arg));
    EXPECT_EQ(overload::param_match_score(arg, param), plain_score(arg, param));
    const std::uint64_t count = overload::param_match_visits() - before;
    // The first size has nothing to compare with. Sizes grow fourfold (250, 1000, 4000), and the
    // limit is 4.6 times the previous count plus 100: after 1000 visits, 4700 are allowed. Linear
    // growth to 4000 passes, while quadratic growth to 16000 fails.
    if (previous != 0) {
      EXPECT_LE(count * 10, previous * 46 + 1000) << n << ": " << previous << " then " << count;
    }
    previous = count;
  }
}

}  // namespace
}  // namespace zarn_db
