#include "zarn_db/infer/generics.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_db/infer/helpers.h"

// The walks here recurse over type structure, bounded by the depth limit of
// `TypeRef`.

namespace zarn_db::infer::generics {

using zarn_hir::ObjectField;
using zarn_hir::TypeKind;

namespace {

constexpr std::array<std::string_view, 16> builtin_type_words = {
    "Fn",    "int",    "any",     "bool",    "char",    "blob",    "float",   "FnPtr",
    "range", "never",  "string",  "range=",  "decimal", "Dynamic", "unknown", "timestamp"};

bool is_union_like(const TypeRef& type) noexcept {
  return type.kind() == TypeKind::Union || type.kind() == TypeKind::Ambiguous;
}

}  // namespace

namespace {

/// Whether a name is bindable: among the generic names and a type
/// parameter. The second test is made once per generic name (it compares
/// the name with every host type and type word), not per named part met.
class NameTest {
 public:
  NameTest(std::span<const HostType> host_types, const GenericNames& names)
      : host_types_(host_types), names_(names) {
    for (std::size_t i = 0; i < names.size() && i < 64; ++i) {
      if (is_generic_type_parameter(names[i], host_types)) generic_ |= std::uint64_t{1} << i;
    }
  }

  /// The position among the generic names of a named type that is
  /// bindable, else `no_slot`. Named types are shared nodes: the answers
  /// for the first few nodes asked about are kept by node, so that the
  /// members of a large argument type bound one by one compare no names.
  std::size_t slot(const TypeRef& named) const {
    const std::uint64_t id = named.node_id();
    for (std::size_t i = 0; i < known_count_; ++i) {
      if (known_[i].first == id) return known_[i].second;
    }
    const std::size_t found = slot_of_name(named.name());
    if (known_count_ < known_.size()) known_[known_count_++] = {id, found};
    return found;
  }

  static constexpr std::size_t no_slot = SIZE_MAX;

 private:
  std::size_t slot_of_name(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] != name) continue;
      if (i < 64) return ((generic_ >> i) & 1) != 0 ? i : no_slot;
      return is_generic_type_parameter(name, host_types_) ? i : no_slot;
    }
    return no_slot;
  }

  std::span<const HostType> host_types_;
  const GenericNames& names_;
  std::uint64_t generic_ = 0;
  mutable std::array<std::pair<std::uint64_t, std::size_t>, 8> known_{};
  mutable std::size_t known_count_ = 0;
};

}  // namespace

bool is_generic_type_parameter(std::string_view name, std::span<const HostType> host_types) {
  for (const HostType& host : host_types) {
    if (host.name == name) return false;
  }
  return std::find(builtin_type_words.begin(), builtin_type_words.end(), name) ==
         builtin_type_words.end();
}

void collect_type_generic_names(const TypeRef& type, std::span<const HostType> host_types,
                                GenericNames& names) {
  // Iterative and depth first; a type larger than inference keeps is read
  // only up to that size. A type without named parts has no name to give.
  if (!type.mentions_named()) return;
  // The stack is this thread's, reused from call to call (the walk calls
  // nothing that walks again).
  thread_local std::vector<const TypeRef*> stack;
  stack.assign(1, &type);
  std::size_t visited = 0;
  while (!stack.empty() && visited++ < helpers::max_inferred_type_nodes) {
    const TypeRef& t = *stack.back();
    stack.pop_back();
    if (!t.mentions_named()) {
      // Nothing to find inside: counted as the nodes the walk would have
      // visited there (its tree size, as the parts pushed below make it),
      // so that the size bound stops the walk where it would have.
      visited += t.tree_size() - 1;
      continue;
    }
    if (t.kind() == TypeKind::Named) {
      if (is_generic_type_parameter(t.name(), host_types) &&
          std::find(names.begin(), names.end(), t.name()) == names.end()) {
        names.emplace_back(t.name());
      }
      continue;
    }
    helpers::push_type_parts(t, stack);
  }
}

void bind_type_parameter(TypeBindings& bindings, const std::string& name, TypeRef type) {
  auto found = bindings.find(name);
  if (found == bindings.end()) {
    bindings.emplace(name, std::move(type));
  } else {
    found->second = helpers::join_types(found->second, type);
  }
}

namespace {

/// The bindings of one specialisation: one slot per generic name, by
/// position instead of hashing a copy of the name at every named part.
class FlatBindings {
 public:
  explicit FlatBindings(const GenericNames& names) : bound_(names.size()) {}

  const TypeRef* find(std::size_t slot) const { return bound_[slot] ? &*bound_[slot] : nullptr; }
  void set(std::size_t slot, TypeRef type) {
    if (!bound_[slot]) ++count_;
    bound_[slot] = std::move(type);
  }
  bool empty() const { return count_ == 0; }
  SlotBindings take() && { return std::move(bound_); }

 private:
  SlotBindings bound_;
  std::size_t count_ = 0;
};

/// `SlotBindings` read by substitution.
class SlotView {
 public:
  explicit SlotView(const SlotBindings& bound) : bound_(bound) {}

  const TypeRef* find(std::size_t slot) const {
    return slot < bound_.size() && bound_[slot] ? &*bound_[slot] : nullptr;
  }

 private:
  const SlotBindings& bound_;
};

/// `TypeBindings` seen as a store of bindings, by the generic names' slots.
class MapBindings {
 public:
  MapBindings(TypeBindings& bindings, const GenericNames& names)
      : bindings_(bindings), names_(names) {}

  const TypeRef* find(std::size_t slot) const {
    auto found = bindings_.find(names_[slot]);
    return found == bindings_.end() ? nullptr : &found->second;
  }
  void set(std::size_t slot, TypeRef type) { bindings_[names_[slot]] = std::move(type); }

 private:
  TypeBindings& bindings_;
  const GenericNames& names_;
};

/// `TypeBindings` read by substitution.
class MapView {
 public:
  MapView(const TypeBindings& bindings, const GenericNames& names)
      : bindings_(bindings), names_(names) {}

  const TypeRef* find(std::size_t slot) const {
    auto found = bindings_.find(names_[slot]);
    return found == bindings_.end() ? nullptr : &found->second;
  }

 private:
  const TypeBindings& bindings_;
  const GenericNames& names_;
};

/// Bindings made one after another, as `bind_type_parameter` makes them:
/// the joins into each slot's binding are kept as a chain (a union or
/// ambiguous type taking in the members of a large union one by one grows
/// one member list) and written back at the end.
template <class Store>
class Binder {
 public:
  explicit Binder(Store& bindings) : bindings_(bindings) {}
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;
  ~Binder() {
    for (auto& [slot, chain] : chains_) bindings_.set(slot, std::move(chain).finish());
  }

  void bind(std::size_t slot, const TypeRef& type) {
    for (auto& [bound, chain] : chains_) {
      if (bound == slot) {
        chain.join(type);
        return;
      }
    }
    if (const TypeRef* found = bindings_.find(slot)) {
      helpers::JoinChain chain(*found);
      chain.join(type);
      chains_.emplace_back(slot, std::move(chain));
    } else {
      chains_.emplace_back(slot, helpers::JoinChain(type));
    }
  }

 private:
  Store& bindings_;
  /// Per slot bound so far, in first-binding order (few names).
  std::vector<std::pair<std::size_t, helpers::JoinChain>> chains_;
};

template <class Store>
void bind_from(const TypeRef& pattern, const TypeRef& actual, const NameTest& test,
               Binder<Store>& bindings) {
  // Only named parts of the pattern bind: a pattern without any binds
  // nothing, whatever the actual type (large unions included).
  if (!pattern.mentions_named()) return;
  auto each_actual_member = [&] {
    for (const TypeRef& member : actual.members()) {
      bind_from(pattern, member, test, bindings);
    }
  };
  switch (pattern.kind()) {
    case TypeKind::Nullable:
      if (is_union_like(actual)) {
        // `T?` against many members: the slot is found once, and each
        // member that is no union binds (its inner type when nullable)
        // without a walk of its own.
        const std::size_t slot = pattern.inner().kind() == TypeKind::Named
                                     ? test.slot(pattern.inner())
                                     : NameTest::no_slot;
        if (slot == NameTest::no_slot) {
          each_actual_member();
          return;
        }
        for (const TypeRef& member : actual.members()) {
          if (is_union_like(member)) {
            bind_from(pattern, member, test, bindings);
          } else {
            bindings.bind(slot, member.kind() == TypeKind::Nullable ? member.inner() : member);
          }
        }
      } else if (actual.kind() == TypeKind::Nullable) {
        bind_from(pattern.inner(), actual.inner(), test, bindings);
      } else {
        bind_from(pattern.inner(), actual, test, bindings);
      }
      return;
    case TypeKind::Union:
    case TypeKind::Ambiguous:
      // Most members of a large parameter type name nothing: skipped here
      // rather than in a call each. (`for_each_binding_part` reads a
      // pattern the same way: keep the two alike.)
      for (const TypeRef& member : pattern.members()) {
        if (member.mentions_named()) bind_from(member, actual, test, bindings);
      }
      return;
    case TypeKind::Named:
      if (const std::size_t slot = test.slot(pattern); slot != NameTest::no_slot) {
        bindings.bind(slot, actual);
      }
      return;
    case TypeKind::Generic:
      if (is_union_like(actual)) {
        each_actual_member();
      } else if (actual.kind() == TypeKind::Generic && actual.name() == pattern.name() &&
                 !pattern.args().empty() && actual.args().size() == pattern.args().size()) {
        for (std::size_t i = 0; i < pattern.args().size(); ++i) {
          bind_from(pattern.args()[i], actual.args()[i], test, bindings);
        }
      }
      return;
    case TypeKind::Object:
      if (is_union_like(actual)) {
        each_actual_member();
      } else if (actual.kind() == TypeKind::Object) {
        auto actual_fields = actual.fields();
        for (const ObjectField& field : pattern.fields()) {
          auto found = std::find_if(actual_fields.begin(), actual_fields.end(),
                                    [&](const ObjectField& f) { return f.name == field.name; });
          if (found == actual_fields.end()) continue;
          bind_from(field.type, found->type, test, bindings);
        }
      }
      return;
    case TypeKind::Array:
      if (actual.kind() == TypeKind::Array) {
        bind_from(pattern.element(), actual.element(), test, bindings);
      } else if (is_union_like(actual)) {
        each_actual_member();
      }
      return;
    case TypeKind::Map:
      if (actual.kind() == TypeKind::Map) {
        bind_from(pattern.key(), actual.key(), test, bindings);
        bind_from(pattern.value(), actual.value(), test, bindings);
      } else if (is_union_like(actual)) {
        each_actual_member();
      }
      return;
    case TypeKind::Function:
      if (actual.kind() == TypeKind::Function) {
        const FunctionTypeRef& p = pattern.signature();
        const FunctionTypeRef& a = actual.signature();
        if (p.params.size() != a.params.size()) return;
        for (std::size_t i = 0; i < p.params.size(); ++i) {
          bind_from(p.params[i], a.params[i], test, bindings);
        }
        bind_from(p.ret, a.ret, test, bindings);
      } else if (is_union_like(actual)) {
        each_actual_member();
      }
      return;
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
      return;
  }
}

template <class Store>
void bind_receiver(std::span<const std::string> param_names, const TypeRef& receiver,
                   const GenericNames& names, Binder<Store>& bindings) {
  const TypeRef* current = &receiver;
  while (current->kind() == TypeKind::Nullable) current = &current->inner();
  if (is_union_like(*current)) {
    for (const TypeRef& member : current->members()) {
      bind_receiver(param_names, member, names, bindings);
    }
    return;
  }
  if (current->kind() != TypeKind::Generic || param_names.empty() || names.empty() ||
      current->args().size() != param_names.size()) {
    return;
  }
  for (std::size_t i = 0; i < param_names.size(); ++i) {
    auto found = std::find(names.begin(), names.end(), param_names[i]);
    if (found == names.end()) continue;
    bindings.bind(static_cast<std::size_t>(found - names.begin()), current->args()[i]);
  }
}

}  // namespace

void infer_type_bindings(const TypeRef& pattern, const TypeRef& actual,
                         std::span<const HostType> host_types, const GenericNames& names,
                         TypeBindings& bindings) {
  const NameTest test(host_types, names);
  MapBindings store(bindings, names);
  Binder<MapBindings> binder(store);
  bind_from(pattern, actual, test, binder);
}

void infer_receiver_type_bindings(std::span<const std::string> param_names,
                                  const TypeRef& receiver, const GenericNames& names,
                                  TypeBindings& bindings) {
  MapBindings store(bindings, names);
  Binder<MapBindings> binder(store);
  bind_receiver(param_names, receiver, names, binder);
}

namespace {

template <class Store>
FunctionTypeRef apply_to_signature(const FunctionTypeRef& signature, const NameTest& test,
                                   const Store& bindings);

template <class Store>
TypeRef apply_to_type(const TypeRef& type, const NameTest& test, const Store& bindings) {
  // A part that binds nothing comes back as it was (the same node), and a
  // compound type whose parts all came back equal is given back itself:
  // equal to what building it again would give, without the copies. Only
  // named parts are replaced: a type without any comes back at once.
  if (!type.mentions_named()) return type;
  auto apply = [&](const TypeRef& part) {
    return apply_to_type(part, test, bindings);
  };
  bool changed = false;
  // The parts with bindings substituted, built only once one of them
  // changes (`changed` then set): a part naming no type comes back as it
  // is without a call, so a large union of which a few members name a
  // parameter costs a pass over the others, and nothing is built when no
  // member changes.
  auto apply_all = [&](std::span<const TypeRef> parts) {
    std::vector<TypeRef> out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const TypeRef& part = parts[i];
      if (!part.mentions_named()) {
        if (changed) out.push_back(part);
        continue;
      }
      TypeRef applied = apply(part);
      if (!changed) {
        if (applied == part) continue;
        changed = true;
        out.reserve(parts.size());
        out.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i));
      }
      out.push_back(std::move(applied));
    }
    return out;
  };
  auto apply_one = [&](const TypeRef& part) {
    TypeRef out = apply(part);
    changed |= !(out == part);
    return out;
  };
  switch (type.kind()) {
    case TypeKind::Named: {
      const std::size_t slot = test.slot(type);
      if (slot == NameTest::no_slot) return type;
      const TypeRef* found = bindings.find(slot);
      return found == nullptr ? type : *found;
    }
    case TypeKind::Generic: {
      auto args = apply_all(type.args());
      if (!changed) return type;
      return TypeRef::generic(std::string(type.name()), std::move(args));
    }
    case TypeKind::Object: {
      std::vector<ObjectField> fields;
      fields.reserve(type.fields().size());
      for (const ObjectField& field : type.fields()) {
        fields.push_back(ObjectField{field.name, apply_one(field.type)});
      }
      if (!changed) return type;
      return TypeRef::object(std::move(fields));
    }
    case TypeKind::Array: {
      TypeRef element = apply_one(type.element());
      if (!changed) return type;
      return TypeRef::array(std::move(element));
    }
    case TypeKind::Map: {
      TypeRef key = apply_one(type.key());
      TypeRef value = apply_one(type.value());
      if (!changed) return type;
      return TypeRef::map(std::move(key), std::move(value));
    }
    case TypeKind::Nullable: {
      TypeRef inner = apply_one(type.inner());
      if (!changed) return type;
      return TypeRef::nullable(std::move(inner));
    }
    case TypeKind::Union: {
      auto members = apply_all(type.members());
      if (!changed) return type;
      return TypeRef::union_of(std::move(members));
    }
    case TypeKind::Ambiguous: {
      auto members = apply_all(type.members());
      if (!changed) return type;
      return TypeRef::ambiguous(std::move(members));
    }
    case TypeKind::Function: {
      FunctionTypeRef signature = apply_to_signature(type.signature(), test, bindings);
      const FunctionTypeRef& old = type.signature();
      changed = !(signature.ret == old.ret);
      for (std::size_t i = 0; i < signature.params.size(); ++i) {
        changed |= !(signature.params[i] == old.params[i]);
      }
      if (!changed) return type;
      return TypeRef::function(std::move(signature));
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

template <class Store>
FunctionTypeRef apply_to_signature(const FunctionTypeRef& signature, const NameTest& test,
                                   const Store& bindings) {
  FunctionTypeRef out;
  out.params.reserve(signature.params.size());
  for (const TypeRef& param : signature.params) {
    out.params.push_back(apply_to_type(param, test, bindings));
  }
  out.ret = apply_to_type(signature.ret, test, bindings);
  return out;
}

}  // namespace

TypeRef apply_bindings_to_type(const TypeRef& type, std::span<const HostType> host_types,
                               const GenericNames& names, const TypeBindings& bindings) {
  return apply_to_type(type, NameTest(host_types, names), MapView(bindings, names));
}

FunctionTypeRef apply_bindings_to_signature(const FunctionTypeRef& signature,
                                            std::span<const HostType> host_types,
                                            const GenericNames& names,
                                            const TypeBindings& bindings) {
  return apply_to_signature(signature, NameTest(host_types, names), MapView(bindings, names));
}

FunctionTypeRef specialize_signature_with_receiver_and_arg_types(
    const FunctionTypeRef& signature, const TypeRef* receiver,
    std::span<const std::string> receiver_param_names,
    const std::vector<std::optional<TypeRef>>* arg_types, std::span<const HostType> host_types) {
  GenericNames names;
  for (const TypeRef& param : signature.params) {
    collect_type_generic_names(param, host_types, names);
  }
  collect_type_generic_names(signature.ret, host_types, names);
  return specialize_signature_with_names(signature, names, receiver, receiver_param_names,
                                         arg_types, host_types);
}

namespace {

/// Binds each present argument type against the parameter at its position,
/// one argument's bindings joined in before the next one's.
void bind_args(const FunctionTypeRef& signature,
               const std::vector<std::optional<TypeRef>>& arg_types, const NameTest& test,
               FlatBindings& bindings) {
  const std::size_t n = std::min(signature.params.size(), arg_types.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!arg_types[i]) continue;
    Binder<FlatBindings> binder(bindings);
    bind_from(signature.params[i], *arg_types[i], test, binder);
  }
}

/// The signature with each part bounded: bindings may repeat a large type
/// at every use of a parameter.
FunctionTypeRef bounded_signature(FunctionTypeRef out) {
  for (TypeRef& param : out.params) param = helpers::bounded_type(std::move(param));
  out.ret = helpers::bounded_type(std::move(out.ret));
  return out;
}

}  // namespace

void append_binding_parts(const TypeRef& param, std::vector<TypeRef>& out) {
  for_each_binding_part(param, [&](const TypeRef& part) { out.push_back(part); });
}

SlotBindings bind_arg_types(const FunctionTypeRef& signature, const GenericNames& names,
                            const std::vector<std::optional<TypeRef>>& arg_types,
                            std::span<const HostType> host_types) {
  FlatBindings bindings(names);
  if (names.empty()) return std::move(bindings).take();
  bind_args(signature, arg_types, NameTest(host_types, names), bindings);
  return std::move(bindings).take();
}

FunctionTypeRef apply_slot_bindings(const FunctionTypeRef& signature, const GenericNames& names,
                                    const SlotBindings& bindings,
                                    std::span<const HostType> host_types) {
  if (names.empty()) return signature;
  const bool bound = std::any_of(bindings.begin(), bindings.end(),
                                 [](const std::optional<TypeRef>& type) { return type.has_value(); });
  return bounded_signature(
      bound ? apply_to_signature(signature, NameTest(host_types, names), SlotView(bindings))
            : signature);
}

FunctionTypeRef specialize_signature_with_names(
    const FunctionTypeRef& signature, const GenericNames& names, const TypeRef* receiver,
    std::span<const std::string> receiver_param_names,
    const std::vector<std::optional<TypeRef>>* arg_types, std::span<const HostType> host_types) {
  if (names.empty()) return signature;
  const NameTest test(host_types, names);
  FlatBindings bindings(names);
  if (receiver) {
    Binder<FlatBindings> binder(bindings);
    bind_receiver(receiver_param_names, *receiver, names, binder);
  }
  if (arg_types) bind_args(signature, *arg_types, test, bindings);
  // Nothing bound: every parameter stays as written.
  return bounded_signature(bindings.empty() ? signature
                                            : apply_to_signature(signature, test, bindings));
}

}  // namespace zarn_db::infer::generics
