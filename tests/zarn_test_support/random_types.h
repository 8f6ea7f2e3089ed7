// Random types of every variant for the tests of the type representation
// and of the type algebra, and a plain structural comparison of two types
// that walks both trees (the reference for the shared-node equality of
// `TypeRef`). Header only: each test binary links the type library itself.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_test_support {

using zarn_hir::FunctionTypeRef;
using zarn_hir::ObjectField;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

/// Whether two types have the same variant and the same contents, compared
/// by walking both trees (nothing taken from node identity or hashes).
inline bool structurally_equal(const TypeRef& a, const TypeRef& b) {
  std::vector<std::pair<const TypeRef*, const TypeRef*>> stack{{&a, &b}};
  auto push_lists = [&stack](std::span<const TypeRef> x, std::span<const TypeRef> y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) stack.emplace_back(&x[i], &y[i]);
    return true;
  };
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->kind() != y->kind() || x->name() != y->name()) return false;
    if (!push_lists(x->args(), y->args()) || !push_lists(x->members(), y->members())) return false;
    const auto fx = x->fields();
    const auto fy = y->fields();
    if (fx.size() != fy.size()) return false;
    for (std::size_t i = 0; i < fx.size(); ++i) {
      if (fx[i].name != fy[i].name) return false;
      stack.emplace_back(&fx[i].type, &fy[i].type);
    }
    const TypeKind kind = x->kind();
    if (kind == TypeKind::Array) stack.emplace_back(&x->element(), &y->element());
    if (kind == TypeKind::Nullable) stack.emplace_back(&x->inner(), &y->inner());
    if (kind == TypeKind::Map) {
      stack.emplace_back(&x->key(), &y->key());
      stack.emplace_back(&x->value(), &y->value());
    }
    if (kind == TypeKind::Function) {
      if (!push_lists(x->signature().params, y->signature().params)) return false;
      stack.emplace_back(&x->signature().ret, &y->signature().ret);
    }
  }
  return true;
}

/// Builds random types from a small alphabet, so that equal types come up
/// often along different ways of building them.
class RandomTypes {
 public:
  explicit RandomTypes(std::uint32_t seed) : rng_(seed) {}

  /// A type of every variant, at most `depth` levels deep: leaves (vague
  /// ones included), named and generic types, objects of up to
  /// `max_fields` fields, arrays, maps, nullable types, unions, ambiguous
  /// types and functions.
  TypeRef type(int depth, std::size_t max_fields = 6) {
    static const TypeRef leaves[] = {TypeRef::Int,   TypeRef::String, TypeRef::Unknown,
                                     TypeRef::Never, TypeRef::FnPtr,  TypeRef::Any,
                                     TypeRef::Bool,  TypeRef::Unit};
    if (depth <= 1) return leaves[pick(std::size(leaves))];
    auto list = [&](std::size_t min, std::size_t spread) {
      std::vector<TypeRef> out;
      const std::size_t n = min + pick(spread);
      for (std::size_t i = 0; i < n; ++i) out.push_back(type(depth - 1, max_fields));
      return out;
    };
    switch (pick(12)) {
      case 0: return TypeRef::named(pick(2) == 0 ? "P" : "a::Q");
      case 1: return TypeRef::generic("G", list(1, 2));
      case 2: {
        std::vector<ObjectField> fields;
        const std::size_t n = pick(max_fields + 1);
        for (std::size_t i = 0; i < n; ++i) {
          fields.push_back({"f" + std::to_string(pick(max_fields + 2)), type(depth - 1, max_fields)});
        }
        return TypeRef::object(std::move(fields));
      }
      case 3:
      case 4: return TypeRef::array(type(depth - 1, max_fields));
      case 5: return TypeRef::map(type(depth - 1, max_fields), type(depth - 1, max_fields));
      case 6: return TypeRef::nullable(type(depth - 1, max_fields));
      case 7: return TypeRef::union_of(list(1, 3));
      case 8: return TypeRef::ambiguous(list(1, 3));
      case 9: return TypeRef::function(FunctionTypeRef{list(0, 3), type(depth - 1, max_fields)});
      default: return leaves[pick(std::size(leaves))];
    }
  }

  /// A chain of one-field objects, arrays or nullable types around a leaf,
  /// `depth` levels in all (at the depth bound when asked for it).
  TypeRef chain(std::uint32_t depth) {
    TypeRef out = pick(2) == 0 ? TypeRef::Int : TypeRef::Unknown;
    for (std::uint32_t level = 1; level < depth; ++level) {
      switch (pick(3)) {
        case 0: out = TypeRef::object({{"next", std::move(out)}}); break;
        case 1: out = TypeRef::array(std::move(out)); break;
        default: out = TypeRef::nullable(std::move(out)); break;
      }
    }
    return out;
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

 private:
  std::mt19937 rng_;
};

}  // namespace zarn_test_support
