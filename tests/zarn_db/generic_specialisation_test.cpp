// Specialising a signature for a call: the per-signature bindings of
// `specialize_signature_with_names` against binding through the public
// `TypeBindings` functions one argument at a time and substituting the
// result, on generated signatures, receivers and argument types.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db {
namespace {

using infer::generics::GenericNames;
using infer::generics::TypeBindings;
using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;
using Args = std::vector<std::optional<TypeRef>>;

/// Specialisation as a sequence of the public steps: receiver bindings,
/// then each present argument's bindings joined in, then substitution, each
/// part bounded.
FunctionTypeRef specialize_plainly(const FunctionTypeRef& signature, const GenericNames& names,
                                   const TypeRef* receiver,
                                   const std::vector<std::string>& receiver_names, const Args& args,
                                   std::span<const HostType> host_types) {
  if (names.empty()) return signature;
  TypeBindings bindings;
  if (receiver != nullptr) {
    infer::generics::infer_receiver_type_bindings(receiver_names, *receiver, names, bindings);
  }
  for (std::size_t i = 0; i < signature.params.size() && i < args.size(); ++i) {
    if (!args[i]) continue;
    infer::generics::infer_type_bindings(signature.params[i], *args[i], host_types, names,
                                         bindings);
  }
  FunctionTypeRef out = bindings.empty() ? signature
                                         : infer::generics::apply_bindings_to_signature(
                                               signature, host_types, names, bindings);
  for (TypeRef& param : out.params) param = infer::helpers::bounded_type(std::move(param));
  out.ret = infer::helpers::bounded_type(std::move(out.ret));
  return out;
}

TEST(GenericSpecialisation, FlatBindingsEqualBindingThroughTheMap) {
  const auto& builtin_types = builtin::builtin_catalog().types;
  std::vector<HostType> host_types(builtin_types.begin(), builtin_types.end());
  host_types.push_back(HostType{"Point", {}, {}, std::nullopt});
  zarn_test_support::Xorshift random{0xD1B54A32D192ED03ull};
  std::function<TypeRef(int)> make = [&](int depth) -> TypeRef {
    const TypeRef leaves[] = {TypeRef::Int,        TypeRef::String,        TypeRef::Unknown,
                              TypeRef::named("T"), TypeRef::named("U"),    TypeRef::named("Player"),
                              TypeRef::Float,      TypeRef::named("Point")};
    if (depth == 0 || random.below(3) == 0) return leaves[random.below(std::size(leaves))];
    switch (random.below(9)) {
      case 0:
        return TypeRef::array(make(depth - 1));
      case 1:
        return TypeRef::map(make(depth - 1), make(depth - 1));
      case 2:
        return TypeRef::nullable(make(depth - 1));
      case 3: {
        std::vector<TypeRef> members;
        for (std::size_t i = 1 + random.below(6); i > 0; --i) members.push_back(make(depth - 1));
        return TypeRef::union_of(std::move(members));
      }
      case 4:
        return TypeRef::ambiguous({make(depth - 1), make(depth - 1)});
      case 5:
        return TypeRef::object({{"b", make(depth - 1)}, {"a", make(depth - 1)}});
      case 6:
        return TypeRef::generic("Box", {make(depth - 1), make(depth - 1)});
      case 7:
        return TypeRef::function(FunctionTypeRef{{make(depth - 1)}, make(depth - 1)});
      default:
        return make(depth - 1);
    }
  };
  const std::vector<std::string> receiver_names = {"T", "U"};
  std::size_t specialised = 0;
  for (int round = 0; round < 4000; ++round) {
    FunctionTypeRef signature;
    for (std::size_t i = random.below(4); i > 0; --i) signature.params.push_back(make(3));
    signature.ret = make(3);
    GenericNames names;
    for (const TypeRef& param : signature.params) {
      infer::generics::collect_type_generic_names(param, host_types, names);
    }
    infer::generics::collect_type_generic_names(signature.ret, host_types, names);
    Args args;
    for (std::size_t i = 0; i < signature.params.size(); ++i) {
      if (random.below(5) == 0) {
        args.emplace_back();
      } else {
        args.emplace_back(make(3));
      }
    }
    std::optional<TypeRef> receiver;
    if (random.below(4) == 0) receiver = TypeRef::generic("Box", {make(2), make(2)});
    const TypeRef* receiver_type = receiver ? &*receiver : nullptr;
    const FunctionTypeRef expected =
        specialize_plainly(signature, names, receiver_type, receiver_names, args, host_types);
    ASSERT_EQ(infer::generics::specialize_signature_with_names(signature, names, receiver_type,
                                                               receiver_names, &args, host_types),
              expected)
        << "round " << round << ": " << TypeRef::function(signature);
    if (!(expected == signature)) ++specialised;
  }
  // Most signatures bind something.
  EXPECT_GT(specialised, 1000u);
}

/// The binding of `T` that a parameter `T?` or `array<T>` takes from an
/// argument type, bound into `bindings` as the plain joins one by one make
/// it: union and ambiguous arguments bind member by member, a nullable
/// member by its inner type (for `T?`), an array member by its element
/// (for `array<T>`).
void bind_plainly(bool nullable, const TypeRef& actual, TypeBindings& bindings) {
  const auto kind = actual.kind();
  if (kind == zarn_hir::TypeKind::Union || kind == zarn_hir::TypeKind::Ambiguous) {
    for (const TypeRef& member : actual.members()) bind_plainly(nullable, member, bindings);
  } else if (nullable) {
    infer::generics::bind_type_parameter(
        bindings, "T", kind == zarn_hir::TypeKind::Nullable ? actual.inner() : actual);
  } else if (kind == zarn_hir::TypeKind::Array) {
    infer::generics::bind_type_parameter(bindings, "T", actual.element());
  }
}

/// A union or ambiguous type of `k` members, most of them distinct objects,
/// the others drawn from a few arrays, nullable and vague types and nested
/// unions and ambiguous types (which the binding walks into).
TypeRef many_members(std::size_t k, zarn_test_support::Xorshift& random, bool ambiguous) {
  const TypeRef few[] = {TypeRef::Int,
                         TypeRef::Unknown,
                         TypeRef::nullable(TypeRef::String),
                         TypeRef::array(TypeRef::Unknown),
                         TypeRef::array(TypeRef::Int),
                         TypeRef::array(TypeRef::nullable(TypeRef::Float)),
                         TypeRef::union_of({TypeRef::Bool, TypeRef::array(TypeRef::String)}),
                         TypeRef::ambiguous({TypeRef::Char, TypeRef::nullable(TypeRef::Int)})};
  std::vector<TypeRef> members;
  for (std::size_t i = 0; i < k; ++i) {
    if (random.below(4) == 0) {
      members.push_back(few[random.below(std::size(few))]);
    } else {
      const TypeRef field = TypeRef::object({{"f" + std::to_string(i), TypeRef::Int}});
      members.push_back(random.below(3) == 0 ? TypeRef::array(field) : field);
    }
  }
  return ambiguous ? TypeRef::ambiguous(std::move(members))
                   : TypeRef::union_of(std::move(members));
}

TEST(GenericSpecialisation, ManyMembersBindAsThePlainJoinsOneByOne) {
  // A parameter `T?` or `array<T>` after a first parameter `T`, called with
  // a first argument already bound (some ambiguous, so that every member of
  // the second joins into an ambiguous binding) and a second argument of
  // many members: the return type `T` is the plain joins one by one.
  zarn_test_support::Xorshift random{0x2545F4914F6CDD1Dull};
  const TypeRef t = TypeRef::named("T");
  const TypeRef firsts[] = {TypeRef::Int, TypeRef::ambiguous({TypeRef::Int, TypeRef::String}),
                            TypeRef::union_of({TypeRef::Float, TypeRef::Bool}),
                            TypeRef::array(TypeRef::Unknown)};
  const std::span<const HostType> host_types = builtin::builtin_catalog().types;
  for (int round = 0; round < 200; ++round) {
    const bool nullable = round % 2 == 0;
    const FunctionTypeRef signature{{t, nullable ? TypeRef::nullable(t) : TypeRef::array(t)}, t};
    const TypeRef first = firsts[random.below(std::size(firsts))];
    const TypeRef second = many_members(1 + random.below(60), random, random.below(2) == 0);
    TypeBindings bindings;
    infer::generics::bind_type_parameter(bindings, "T", first);
    bind_plainly(nullable, second, bindings);
    const Args args = {first, second};
    const FunctionTypeRef got = infer::generics::specialize_signature_with_receiver_and_arg_types(
        signature, nullptr, {}, &args, host_types);
    ASSERT_EQ(got.ret, infer::helpers::bounded_type(bindings.at("T")))
        << TypeRef::function(signature) << " with " << second;
  }
}

TEST(GenericSpecialisation, BindingManyMembersGrowsLinearly) {
  // `T` bound by a first argument to an ambiguous type, then by a parameter
  // `T?` to each member of a second argument of k members: the members the
  // joins take in and compare grow with k, not with k squared.
  const TypeRef t = TypeRef::named("T");
  const FunctionTypeRef signature{{t, TypeRef::nullable(t)}, t};
  const std::span<const HostType> host_types = builtin::builtin_catalog().types;
  auto steps_for = [&](std::size_t k) {
    zarn_test_support::Xorshift random{7};
    const Args args = {TypeRef::ambiguous({TypeRef::Int, TypeRef::String}),
                       many_members(k, random, true)};
    const std::uint64_t before = infer::helpers::member_steps();
    (void)infer::generics::specialize_signature_with_receiver_and_arg_types(signature, nullptr, {},
                                                                            &args, host_types);
    return infer::helpers::member_steps() - before;
  };
  const std::uint64_t small = steps_for(250);
  const std::uint64_t large = steps_for(1000);
  EXPECT_GT(small, 250u);
  EXPECT_LE(large * 10, small * 46) << small << " then " << large;
}

}  // namespace
}  // namespace zarn_db
