// Walks over generic signatures: collecting type parameter names (which
// passes over parts naming no type without entering them) and substituting
// bindings (which builds only the parts that change), each against the
// plain walk on generated types, large unions and types past the size
// bound included; and inference on generated programs of many same-named
// overloads, generic and not, against the rounds as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using generics::GenericNames;
using zarn_hir::FileHir;
using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

/// The names walk as first written: every node popped, named or not, up to
/// the size bound.
void collect_plainly(const TypeRef& type, std::span<const HostType> host_types,
                     GenericNames& names) {
  if (!type.mentions_named()) return;
  std::vector<const TypeRef*> stack{&type};
  std::size_t visited = 0;
  while (!stack.empty() && visited++ < helpers::max_inferred_type_nodes) {
    const TypeRef& t = *stack.back();
    stack.pop_back();
    if (t.kind() == TypeKind::Named) {
      if (generics::is_generic_type_parameter(t.name(), host_types) &&
          std::find(names.begin(), names.end(), t.name()) == names.end()) {
        names.emplace_back(t.name());
      }
      continue;
    }
    helpers::push_type_parts(t, stack);
  }
}

/// Substitution as first written: every compound part built again from its
/// substituted parts, each named part bound in `bound` replaced.
TypeRef substitute_plainly(const TypeRef& type, const std::map<std::string, TypeRef>& bound) {
  auto each = [&](std::span<const TypeRef> parts) {
    std::vector<TypeRef> out;
    for (const TypeRef& part : parts) out.push_back(substitute_plainly(part, bound));
    return out;
  };
  switch (type.kind()) {
    case TypeKind::Named: {
      auto found = bound.find(std::string(type.name()));
      return found == bound.end() ? type : found->second;
    }
    case TypeKind::Generic:
      return TypeRef::generic(std::string(type.name()), each(type.args()));
    case TypeKind::Object: {
      std::vector<ObjectField> fields;
      for (const ObjectField& field : type.fields()) {
        fields.push_back(ObjectField{field.name, substitute_plainly(field.type, bound)});
      }
      return TypeRef::object(std::move(fields));
    }
    case TypeKind::Array:
      return TypeRef::array(substitute_plainly(type.element(), bound));
    case TypeKind::Map:
      return TypeRef::map(substitute_plainly(type.key(), bound),
                          substitute_plainly(type.value(), bound));
    case TypeKind::Nullable:
      return TypeRef::nullable(substitute_plainly(type.inner(), bound));
    case TypeKind::Union:
      return TypeRef::union_of(each(type.members()));
    case TypeKind::Ambiguous:
      return TypeRef::ambiguous(each(type.members()));
    case TypeKind::Function: {
      const FunctionTypeRef& signature = type.signature();
      return TypeRef::function(
          FunctionTypeRef{each(signature.params), substitute_plainly(signature.ret, bound)});
    }
    case TypeKind::Unknown:
    case TypeKind::Any:
    case TypeKind::Never:
    case TypeKind::Dynamic:
    case TypeKind::Bool:
    case TypeKind::Int:
    case TypeKind::Float:
    case TypeKind::Decimal:
    case TypeKind::String:
    case TypeKind::Char:
    case TypeKind::Blob:
    case TypeKind::Timestamp:
    case TypeKind::FnPtr:
    case TypeKind::Unit:
    case TypeKind::Range:
    case TypeKind::RangeInclusive:
      return type;
  }
  return type;
}

/// Generated types: small ones of every kind, and now and then a union or
/// ambiguous type of many members of which few name a type (parameters
/// widened by their calls), or a plain part large enough that a named part
/// after it sits near the size bound of the names walk.
struct TypeMaker {
  zarn_test_support::Xorshift random;

  TypeRef plain_object(std::size_t fields) {
    std::vector<ObjectField> out;
    for (std::size_t i = 0; i < fields; ++i) {
      out.push_back(ObjectField{"f" + std::to_string(i),
                                random.below(2) == 0 ? TypeRef::Int
                                                     : TypeRef::array(TypeRef::String)});
    }
    return TypeRef::object(std::move(out));
  }

  TypeRef make(int depth) {
    const TypeRef leaves[] = {TypeRef::Int,         TypeRef::String,         TypeRef::Unknown,
                              TypeRef::named("T"),  TypeRef::named("U"),     TypeRef::named("Player"),
                              TypeRef::Float,       TypeRef::named("Point"), TypeRef::Bool};
    if (depth == 0 || random.below(4) == 0) return leaves[random.below(std::size(leaves))];
    switch (random.below(12)) {
      case 0:
        return TypeRef::array(make(depth - 1));
      case 1:
        return TypeRef::map(make(depth - 1), make(depth - 1));
      case 2:
        return TypeRef::nullable(make(depth - 1));
      case 3:
      case 4: {
        std::vector<TypeRef> members;
        for (std::size_t i = 1 + random.below(5); i > 0; --i) members.push_back(make(depth - 1));
        return random.below(2) == 0 ? TypeRef::union_of(std::move(members))
                                    : TypeRef::ambiguous(std::move(members));
      }
      case 5: {
        // Many members, few of them naming a type.
        std::vector<TypeRef> members;
        for (std::size_t i = 2 + random.below(40); i > 0; --i) {
          members.push_back(random.below(8) == 0 ? make(depth - 1) : plain_object(1 + random.below(3)));
        }
        return random.below(2) == 0 ? TypeRef::union_of(std::move(members))
                                    : TypeRef::ambiguous(std::move(members));
      }
      case 6:
        return TypeRef::object({{"b", make(depth - 1)}, {"a", make(depth - 1)}});
      case 7:
        return TypeRef::generic("Box", {make(depth - 1), make(depth - 1)});
      case 8:
        return TypeRef::function(FunctionTypeRef{{make(depth - 1)}, make(depth - 1)});
      case 9: {
        // A plain part of about the walk's size bound before a named one.
        const std::size_t fields = helpers::max_inferred_type_nodes / 3 - 40 + random.below(80);
        return TypeRef::union_of({plain_object(fields), make(depth - 1), TypeRef::named("U")});
      }
      default:
        return make(depth - 1);
    }
  }
};

TEST(InferGenericWalks, NamesAndSubstitutionSameAsThePlainWalks) {
  const auto& builtin_types = builtin::builtin_catalog().types;
  std::vector<HostType> host_types(builtin_types.begin(), builtin_types.end());
  host_types.push_back(HostType{"Point", {}, {}, std::nullopt});
  TypeMaker maker{{0x9E3779B97F4A7C15ull}};
  std::size_t changed = 0;
  std::size_t unchanged = 0;
  std::size_t past_bound = 0;
  for (int round = 0; round < 3000; ++round) {
    FunctionTypeRef signature;
    for (std::size_t i = maker.random.below(4); i > 0; --i) signature.params.push_back(maker.make(3));
    signature.ret = maker.make(3);
    GenericNames names;
    GenericNames plain;
    for (const TypeRef& part : signature.params) {
      generics::collect_type_generic_names(part, host_types, names);
      collect_plainly(part, host_types, plain);
      if (part.tree_size() > helpers::max_inferred_type_nodes) ++past_bound;
    }
    generics::collect_type_generic_names(signature.ret, host_types, names);
    collect_plainly(signature.ret, host_types, plain);
    ASSERT_EQ(names, plain) << "round " << round << ": " << TypeRef::function(signature);

    // Some names bound (to types that may name a parameter themselves),
    // others left as they are.
    generics::TypeBindings bindings;
    generics::SlotBindings slots(names.size());
    std::map<std::string, TypeRef> bound;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (maker.random.below(4) == 0) continue;
      const TypeRef to = maker.random.below(5) == 0 ? TypeRef::named(names[i]) : maker.make(2);
      bindings.emplace(names[i], to);
      slots[i] = to;
      bound.emplace(names[i], to);
    }
    FunctionTypeRef expected;
    for (const TypeRef& param : signature.params) {
      expected.params.push_back(substitute_plainly(param, bound));
    }
    expected.ret = substitute_plainly(signature.ret, bound);
    ASSERT_EQ(generics::apply_bindings_to_signature(signature, host_types, names, bindings),
              expected)
        << "round " << round << ": " << TypeRef::function(signature);
    for (std::size_t i = 0; i < signature.params.size(); ++i) {
      ASSERT_EQ(generics::apply_bindings_to_type(signature.params[i], host_types, names, bindings),
                expected.params[i]);
    }
    // The slot form bounds every part as well.
    FunctionTypeRef bounded = expected;
    for (TypeRef& param : bounded.params) param = helpers::bounded_type(std::move(param));
    bounded.ret = helpers::bounded_type(std::move(bounded.ret));
    ASSERT_EQ(generics::apply_slot_bindings(signature, names, slots, host_types),
              names.empty() ? signature : bounded)
        << "round " << round << ": " << TypeRef::function(signature);
    if (expected == signature) {
      ++unchanged;
    } else {
      ++changed;
    }
  }
  // Both outcomes of substitution, and parts past the walk's bound, occur.
  EXPECT_GT(changed, 500u);
  EXPECT_GT(unchanged, 500u);
  EXPECT_GT(past_bound, 20u);
}

TEST(InferGenericWalks, SpecialisationsOfSharedMembersSameAsThePlainWalk) {
  // Large union-like parameters made of members drawn from one small pool,
  // so that the same member nodes are substituted again and again: under
  // other bindings, other name lists (a name listed twice, where its first
  // slot decides; a host type's name, never bound), and the same bindings
  // back to back.
  const auto& builtin_types = builtin::builtin_catalog().types;
  std::vector<HostType> host_types(builtin_types.begin(), builtin_types.end());
  host_types.push_back(HostType{"Point", {}, {}, std::nullopt});
  TypeMaker maker{{0xD1B54A32D192ED03ull}};
  std::vector<TypeRef> pool;
  for (int i = 0; i < 24; ++i) pool.push_back(maker.make(3));
  const TypeRef t = TypeRef::named("T");
  const TypeRef u = TypeRef::named("U");
  const TypeRef point = TypeRef::named("Point");
  pool.push_back(TypeRef::function(FunctionTypeRef{{t, TypeRef::Int}, u}));
  pool.push_back(TypeRef::function(FunctionTypeRef{{TypeRef::nullable(point)}, t}));
  pool.push_back(TypeRef::array(TypeRef::union_of({t, u, TypeRef::String})));
  pool.push_back(TypeRef::object({{"a", t}, {"b", point}}));
  const std::vector<GenericNames> name_lists = {
      {"T", "U"}, {"U", "T"}, {"T", "U", "T"}, {"Point", "T", "U"}, {"U"}, {"T", "V", "U"}};
  const std::vector<TypeRef> targets = {TypeRef::Int, TypeRef::String, TypeRef::array(t), u,
                                        TypeRef::union_of({TypeRef::Int, point})};
  std::size_t changed = 0;
  for (int round = 0; round < 1500; ++round) {
    FunctionTypeRef signature;
    for (std::size_t p = 1 + maker.random.below(3); p > 0; --p) {
      std::vector<TypeRef> members;
      for (std::size_t m = 2 + maker.random.below(20); m > 0; --m) {
        members.push_back(pool[maker.random.below(pool.size())]);
      }
      signature.params.push_back(maker.random.below(2) == 0 ? TypeRef::union_of(std::move(members))
                                                             : TypeRef::ambiguous(std::move(members)));
    }
    signature.ret = pool[maker.random.below(pool.size())];
    const GenericNames& names = name_lists[maker.random.below(name_lists.size())];
    // The same signature under two draws of bindings, the second often
    // equal to the first.
    generics::SlotBindings first;
    for (int draw = 0; draw < 2; ++draw) {
      generics::SlotBindings slots(names.size());
      if (draw == 1 && maker.random.below(2) == 0) {
        slots = first;
      } else {
        for (auto& slot : slots) {
          if (maker.random.below(4) != 0) slot = targets[maker.random.below(targets.size())];
        }
      }
      first = slots;
      // Each name bound by its first slot, unless it names a host type.
      std::map<std::string, TypeRef> bound;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (bound.contains(names[i]) || names[i] == "Point") continue;
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
            names.begin() + static_cast<std::ptrdiff_t>(i)) {
          continue;
        }
        if (slots[i]) bound.emplace(names[i], *slots[i]);
      }
      FunctionTypeRef expected;
      for (const TypeRef& param : signature.params) {
        expected.params.push_back(helpers::bounded_type(substitute_plainly(param, bound)));
      }
      expected.ret = helpers::bounded_type(substitute_plainly(signature.ret, bound));
      ASSERT_EQ(generics::apply_slot_bindings(signature, names, slots, host_types), expected)
          << "round " << round << " draw " << draw << ": " << TypeRef::function(signature);
      if (!(expected == signature)) ++changed;
    }
  }
  EXPECT_GT(changed, 1000u);
}

TEST(InferGenericWalks, NamedPartAtTheSizeBoundOfTheNamesWalk) {
  // A plain object of `k` fields (3 nodes each with an array field, 2 with
  // an int one) before `T` in a union: `T` is found exactly while the walk
  // reaches it within the bound, counting the nodes of the object it passes
  // over.
  const std::span<const HostType> host_types = builtin::builtin_catalog().types;
  const std::size_t bound = helpers::max_inferred_type_nodes;
  for (const std::size_t k : {std::size_t{1}, std::size_t{40}, bound / 2, bound - 5, bound - 4,
                              bound - 3, bound - 2, bound - 1, bound, 2 * bound}) {
    std::vector<ObjectField> fields;
    for (std::size_t i = 0; i < k; ++i) fields.push_back(ObjectField{"f" + std::to_string(i), TypeRef::Int});
    const TypeRef type = TypeRef::union_of({TypeRef::object(std::move(fields)), TypeRef::named("T")});
    GenericNames names;
    GenericNames plain;
    generics::collect_type_generic_names(type, host_types, names);
    collect_plainly(type, host_types, plain);
    ASSERT_EQ(names, plain) << k << " fields";
    // The union, the object and its fields come before `T`.
    EXPECT_EQ(names.size(), k + 3 <= helpers::max_inferred_type_nodes ? 1u : 0u) << k;
  }
}

/// Many overloads of one name, of one to three parameters, each documented
/// with known types, type parameters in several shapes or nothing, with
/// bodies that widen a parameter from a later call's result now and then;
/// and many calls with argument types that repeat (literals) or change over
/// the rounds (results of other calls).
std::string same_named_overloads(std::size_t overloads, std::size_t calls, std::uint64_t seed) {
  zarn_test_support::Xorshift random{seed * 0x9E3779B97F4A7C15ull + 5};
  const char* annotations[] = {"int",      "string",        "T",          "T?", "array<T>",
                               "Player?",  "map<string, T>", "int | string", "float"};
  const char* values[] = {"1", "\"s\"", "2.0", "[1]", "#{ a: 1 }", "true", "()"};
  std::string out = "fn h() { [\"x\"] }\n";
  for (std::size_t i = 0; i < overloads; ++i) {
    const std::size_t arity = 1 + random.below(3);
    if (random.below(4) != 0) {
      out += "/**\n";
      for (std::size_t p = 0; p < arity; ++p) {
        out += " * @param a" + std::to_string(p) + " " +
               annotations[random.below(std::size(annotations))] + "\n";
      }
      if (random.below(2) == 0) out += " * @return T\n";
      out += " */\n";
    }
    out += "fn pick(";
    for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    out += ") { ";
    if (random.below(3) == 0) out += "a0 = h(); ";
    out += "a" + std::to_string(random.below(arity)) + " }\n";
  }
  for (std::size_t i = 0; i < calls; ++i) {
    const std::size_t count = 1 + random.below(3);
    std::string args;
    for (std::size_t p = 0; p < count; ++p) {
      args += p ? ", " : "";
      args += i > 0 && random.below(4) == 0 ? "r" + std::to_string(random.below(i))
                                            : values[random.below(std::size(values))];
    }
    out += "let r" + std::to_string(i) + " = pick(" + args + ");\n";
  }
  return out;
}

TEST(InferGenericWalks, ManySameNamedOverloadsSameAsLiteralRounds) {
  // Every slot, every symbol type and the round count equal the rounds as
  // written; the smallest programs also round by round against the rounds
  // without remembered answers.
  const zarn_hir::ExternalSignatureIndex external;
  struct Case {
    std::size_t overloads;
    std::size_t calls;
    bool round_by_round;
  };
  const Case cases[] = {{8, 30, true}, {20, 60, false}, {48, 90, false}};
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const std::string source = same_named_overloads(c.overloads, c.calls, seed);
      SCOPED_TRACE(source.substr(0, 600));
      if (c.round_by_round) {
        ASSERT_NO_FATAL_FAILURE(testing::expect_memos_change_nothing(source, external));
      } else {
        testing::expect_same_as_literal_rounds(source);
      }
    }
  }
  for (std::uint64_t seed = 11; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    testing::expect_same_as_literal_rounds(zarn_bench::generate_source(40000, seed));
  }
}

}  // namespace
}  // namespace zarn_db::infer
