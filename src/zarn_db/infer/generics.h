// Type parameters of signatures: names such as `T` that are no known type.
// Before a signature serves a call, the parameters are bound from the
// receiver's type arguments and the argument types, and the bindings are
// substituted into it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zarn_db/types.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer::generics {

using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;

/// Type parameter names in first-occurrence order, without repeats.
using GenericNames = std::vector<std::string>;
/// The type bound to each parameter name.
using TypeBindings = std::unordered_map<std::string, TypeRef>;

/// True unless the name is a host type's name or one of the builtin type
/// words.
bool is_generic_type_parameter(std::string_view name, std::span<const HostType> host_types);

/// Appends the type parameters the type mentions, depth first.
void collect_type_generic_names(const TypeRef& type, std::span<const HostType> host_types,
                                GenericNames& names);

/// Binds the name, joining into an earlier binding.
void bind_type_parameter(TypeBindings& bindings, const std::string& name, TypeRef type);

/// Binds the parameters of `pattern` (a parameter-side type) from `actual`.
void infer_type_bindings(const TypeRef& pattern, const TypeRef& actual,
                         std::span<const HostType> host_types, const GenericNames& names,
                         TypeBindings& bindings);

/// Binds a host type's parameter names from the type arguments of the
/// receiver.
void infer_receiver_type_bindings(std::span<const std::string> param_names,
                                  const TypeRef& receiver, const GenericNames& names,
                                  TypeBindings& bindings);

/// The type with every bound parameter replaced by its binding.
TypeRef apply_bindings_to_type(const TypeRef& type, std::span<const HostType> host_types,
                               const GenericNames& names, const TypeBindings& bindings);
FunctionTypeRef apply_bindings_to_signature(const FunctionTypeRef& signature,
                                            std::span<const HostType> host_types,
                                            const GenericNames& names,
                                            const TypeBindings& bindings);

/// The signature specialised for a call: its parameters bound from the
/// receiver (when given, with the receiver host type's parameter names) and
/// from the present argument types, position by position. An unchanged
/// copy when it mentions no parameter.
FunctionTypeRef specialize_signature_with_receiver_and_arg_types(
    const FunctionTypeRef& signature, const TypeRef* receiver,
    std::span<const std::string> receiver_param_names,
    const std::vector<std::optional<TypeRef>>* arg_types, std::span<const HostType> host_types);

/// As `specialize_signature_with_receiver_and_arg_types`, with the
/// signature's type parameters given: `names` must be what
/// `collect_type_generic_names` of its parameters, then of its return type,
/// collects (a caller that keeps them per signature spares walking it).
FunctionTypeRef specialize_signature_with_names(
    const FunctionTypeRef& signature, const GenericNames& names, const TypeRef* receiver,
    std::span<const std::string> receiver_param_names,
    const std::vector<std::optional<TypeRef>>* arg_types, std::span<const HostType> host_types);

/// The bindings of a signature's type parameters, one slot per name of its
/// `GenericNames` (empty where the name is not bound).
using SlotBindings = std::vector<std::optional<TypeRef>>;

/// Visits (or appends) the parts of a parameter type that binding an
/// argument against it reads: the members mentioning named types of a
/// union or ambiguous type, else the type itself when it mentions one. Two
/// parameters of the same parts bind the same from any argument, whatever
/// their other members.
template <class Visit>
void for_each_binding_part(const TypeRef& param, Visit&& visit) {
  // As binding reads a pattern: a union-like one member by member,
  // skipping those that mention no named type; any other one whole, when
  // it mentions one.
  if (!param.mentions_named()) return;
  if (param.kind() != zarn_hir::TypeKind::Union && param.kind() != zarn_hir::TypeKind::Ambiguous) {
    visit(param);
    return;
  }
  for (const TypeRef& member : param.members()) {
    if (member.mentions_named()) visit(member);
  }
}
void append_binding_parts(const TypeRef& param, std::vector<TypeRef>& out);

/// What `specialize_signature_with_names` binds without a receiver: each
/// present argument type bound against the parameter at its position, its
/// bindings joined in before the next one's.
SlotBindings bind_arg_types(const FunctionTypeRef& signature, const GenericNames& names,
                            const std::vector<std::optional<TypeRef>>& arg_types,
                            std::span<const HostType> host_types);

/// The signature with `bindings` (of `names`) substituted, each part
/// bounded: with the bindings of `bind_arg_types`, what
/// `specialize_signature_with_names` gives without a receiver.
FunctionTypeRef apply_slot_bindings(const FunctionTypeRef& signature, const GenericNames& names,
                                    const SlotBindings& bindings,
                                    std::span<const HostType> host_types);

}  // namespace zarn_db::infer::generics
