// Bindings of generic signatures taken again by their binding parts: a
// parameter that widened by members naming no type parameter binds as it
// did. The split into binding and substitution against specialising in one
// go, the claim about binding parts on generated signatures, and inference
// on generated programs of many same-named generic overloads against the
// rounds as written.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/generics.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using generics::GenericNames;
using testing::lower;
using zarn_hir::FileHir;
using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;
using Args = std::vector<std::optional<TypeRef>>;

FileTypeInference infer(const FileHir& hir) {
  const auto& catalog = builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  return infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
}

GenericNames names_of(const FunctionTypeRef& signature, std::span<const HostType> host_types) {
  GenericNames names;
  for (const TypeRef& param : signature.params) {
    generics::collect_type_generic_names(param, host_types, names);
  }
  generics::collect_type_generic_names(signature.ret, host_types, names);
  return names;
}

std::vector<TypeRef> parts_of(const FunctionTypeRef& signature) {
  std::vector<TypeRef> parts;
  for (const TypeRef& param : signature.params) {
    generics::append_binding_parts(param, parts);
    // A marker between parameters: parts of one never count as another's.
    parts.push_back(TypeRef::Unit);
  }
  return parts;
}

TEST(BoundParts, WideningByPlainMembersBindsAsBefore) {
  // Random signatures with type parameters (and a host type that is none),
  // and the same signatures with some parameters widened by plain members,
  // as a parameter taking in its calls' argument types widens. Binding and
  // substituting apart is specialising in one go; and a widened signature
  // of the same names and binding parts binds what the original binds.
  const auto& builtin_types = builtin::builtin_catalog().types;
  std::vector<HostType> host_types(builtin_types.begin(), builtin_types.end());
  host_types.push_back(HostType{"Point", {}, {}, std::nullopt});
  zarn_test_support::Xorshift random{0x9E3779B97F4A7C15ull};
  const TypeRef plain[] = {TypeRef::Int,
                           TypeRef::String,
                           TypeRef::Float,
                           TypeRef::nullable(TypeRef::Bool),
                           TypeRef::array(TypeRef::Int),
                           TypeRef::union_of({TypeRef::Char, TypeRef::String}),
                           TypeRef::named("Point"),
                           TypeRef::object({{"f", TypeRef::Int}})};
  std::function<TypeRef(int)> make = [&](int depth) -> TypeRef {
    const TypeRef leaves[] = {TypeRef::Int, TypeRef::named("T"), TypeRef::named("U"),
                              TypeRef::named("Player"), TypeRef::Float, TypeRef::named("Point"),
                              TypeRef::String};
    if (depth == 0 || random.below(3) == 0) return leaves[random.below(std::size(leaves))];
    switch (random.below(7)) {
      case 0:
        return TypeRef::array(make(depth - 1));
      case 1:
        return TypeRef::nullable(make(depth - 1));
      case 2: {
        std::vector<TypeRef> members;
        for (std::size_t i = 1 + random.below(4); i > 0; --i) members.push_back(make(depth - 1));
        return TypeRef::union_of(std::move(members));
      }
      case 3:
        return TypeRef::ambiguous({make(depth - 1), make(depth - 1), make(depth - 1)});
      case 4:
        return TypeRef::map(TypeRef::String, make(depth - 1));
      case 5:
        return TypeRef::function(FunctionTypeRef{{make(depth - 1)}, make(depth - 1)});
      default:
        return make(depth - 1);
    }
  };
  // Now and then a member naming a type parameter joins too: then the
  // parts differ, unless the parameter had that member already.
  const TypeRef named[] = {TypeRef::named("T"), TypeRef::array(TypeRef::named("U")),
                           TypeRef::nullable(TypeRef::named("T"))};
  auto widen = [&](const TypeRef& param) {
    std::vector<TypeRef> members{param};
    for (std::size_t i = 1 + random.below(3); i > 0; --i) {
      members.push_back(random.below(6) == 0 ? named[random.below(std::size(named))]
                                             : plain[random.below(std::size(plain))]);
    }
    // Plain members first or last, as joins in either order put them.
    if (random.below(2) == 0) std::swap(members.front(), members.back());
    return random.below(2) == 0 ? TypeRef::ambiguous(std::move(members))
                                : TypeRef::union_of(std::move(members));
  };
  std::size_t alike = 0;
  std::size_t other = 0;
  std::size_t bound = 0;
  for (int round = 0; round < 3000; ++round) {
    FunctionTypeRef signature;
    for (std::size_t i = 1 + random.below(3); i > 0; --i) signature.params.push_back(make(3));
    signature.ret = make(2);
    Args args;
    for (std::size_t i = 0; i < signature.params.size(); ++i) {
      if (random.below(5) == 0) {
        args.emplace_back();
      } else {
        args.emplace_back(random.below(2) == 0 ? plain[random.below(std::size(plain))] : make(3));
      }
    }
    const GenericNames names = names_of(signature, host_types);
    const generics::SlotBindings bindings =
        generics::bind_arg_types(signature, names, args, host_types);
    ASSERT_EQ(generics::apply_slot_bindings(signature, names, bindings, host_types),
              generics::specialize_signature_with_names(signature, names, nullptr, {}, &args,
                                                        host_types))
        << "round " << round << ": " << TypeRef::function(signature);
    for (const auto& slot : bindings) bound += slot ? 1 : 0;

    FunctionTypeRef widened = signature;
    for (TypeRef& param : widened.params) {
      if (random.below(2) == 0) param = widen(param);
    }
    const GenericNames widened_names = names_of(widened, host_types);
    if (widened_names != names) continue;
    const generics::SlotBindings widened_bindings =
        generics::bind_arg_types(widened, names, args, host_types);
    if (parts_of(widened) != parts_of(signature)) {
      other += widened_bindings != bindings ? 1 : 0;
      continue;
    }
    ++alike;
    ASSERT_EQ(widened_bindings, bindings)
        << "round " << round << ": " << TypeRef::function(signature) << " widened to "
        << TypeRef::function(widened);
  }
  // Most widened signatures keep their parts, some that do not bind
  // otherwise, and most bind something.
  EXPECT_GT(alike, 1000u);
  EXPECT_GT(other, 10u);
  EXPECT_GT(bound, 1000u);
}

/// `k` overloads of `pick`, each of two parameters, one documented with a
/// type parameter (`T?`, `array<T>` or `T`), the other with a plain type or
/// none; `calls` calls of `pick` with arguments of a few plain kinds and
/// unions of them, so that the parameters without a known type widen by
/// plain members round after round, and each widening specialises every
/// call's arguments again.
std::string widening_generic_overloads(std::size_t k, std::size_t calls, std::uint64_t seed) {
  zarn_test_support::Xorshift random{seed * 0xD1B54A32D192ED03ull + 5};
  const char* generic[] = {"T?", "array<T>", "T", "Player?"};
  const char* plain[] = {"int", "string", "bool", "float"};
  const char* values[] = {"1", "\"s\"", "true", "2.0", "[1]", "#{ a: 1 }", "v", "w"};
  std::string out = "fn h0() { 1 }\nfn h1() { \"s\" }\n";
  out += "let v = 1;\nv = \"x\";\nlet w = [2];\nw = 3.0;\n";
  for (std::size_t i = 0; i < k; ++i) {
    const bool generic_first = random.below(2) == 0;
    const std::string g = generic[random.below(std::size(generic))];
    out += "/// @param " + std::string(generic_first ? "a " : "b ") + g + "\n";
    if (random.below(2) == 0) {
      out += "/// @param " + std::string(generic_first ? "b " : "a ") +
             plain[random.below(std::size(plain))] + "\n";
    }
    out += "fn pick(a, b) { ";
    // Some bodies widen a parameter a round or two in.
    if (random.below(3) == 0) out += generic_first ? "b = h1(); " : "a = h0(); ";
    out += "a }\n";
  }
  for (std::size_t i = 0; i < calls; ++i) {
    out += "let r" + std::to_string(i) + " = pick(" + values[random.below(std::size(values))] +
           ", " + values[random.below(std::size(values))] + ");\n";
  }
  return out;
}

TEST(BoundParts, ManySameNamedGenericOverloadsSameAsLiteralRounds) {
  // Many overloads of one name, generic by a parameter, whose other
  // parameters widen over the rounds; and the generator's files, whose
  // repeated function names are overload lists of documented type
  // parameters. Every slot, symbol and the round count equal the rounds as
  // written, and bindings are taken again on the way.
  const std::uint64_t reused = calls::targets::bindings_reused();
  struct Case {
    std::size_t overloads;
    std::size_t calls;
  };
  const Case cases[] = {{6, 20}, {12, 40}, {24, 30}, {40, 60}};
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const std::string source = widening_generic_overloads(c.overloads, c.calls, seed);
      const FileHir hir = lower(source);
      EXPECT_EQ(testing::first_difference(infer(hir), testing::infer_file_types_literally(hir)), "")
          << source.substr(0, 800);
    }
  }
  for (std::uint64_t seed = 7; seed <= 8; ++seed) {
    const FileHir hir = lower(zarn_bench::generate_source(40000, seed));
    EXPECT_EQ(testing::first_difference(infer(hir), testing::infer_file_types_literally(hir)), "")
        << "generated file, seed " << seed;
  }
  EXPECT_GT(calls::targets::bindings_reused(), reused);
}

}  // namespace
}  // namespace zarn_db::infer
