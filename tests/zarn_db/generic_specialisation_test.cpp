// Specialising a signature for a call: the per-signature bindings of
// `specialize_signature_with_names` against binding through the public
// `TypeBindings` functions one argument at a time and substituting the
// result, on generated signatures, receivers and argument types.
#include <gtest/gtest.h>

#include <functional>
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

}  // namespace
}  // namespace zarn_db
